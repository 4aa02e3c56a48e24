#pragma once

#include <QColor>
#include <QVariantMap>

namespace OrvixVisionLib {
class VString;
}

// The identifier colour of the section a mode belongs to (markup, shape, constraints,
// face, skin or picture), read from the application property table by its
// "<SECTION>_SECTION_IDENTIFIER_COLOR" key. An invalid colour for a mode of no section
// (the null and navigator modes, the left canvas's plain view) and before the table exists.
QColor inq_section_identifier_color(const OrvixVisionLib::VString& mode_name);
// The same from the given table (null: an invalid colour).
QColor inq_section_identifier_color(const QVariantMap* table, const OrvixVisionLib::VString& mode_name);
