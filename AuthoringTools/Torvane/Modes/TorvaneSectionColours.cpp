#include "AuthoringTools/Torvane/Modes/TorvaneSectionColours.h"

#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace {

// The property key of the mode's section; null for a mode of no section.
const char* section_colour_key(const QString& name)
{
    if (name.startsWith(QLatin1String("MARKUP_")))
        return "MARKUP_SECTION_IDENTIFIER_COLOR";
    if (name == QLatin1String("EDIT_SHAPE") || name == QLatin1String("EDIT_TOOLS"))
        return "SHAPE_SECTION_IDENTIFIER_COLOR";
    if (name.startsWith(QLatin1String("EDIT_CONSTRAINTS")))
        return "CONSTRAINTS_SECTION_IDENTIFIER_COLOR";
    if (name.startsWith(QLatin1String("EDIT_FACE")))
        return "FACE_SECTION_IDENTIFIER_COLOR";
    if (name.startsWith(QLatin1String("EDIT_SKIN")))
        return "SKIN_SECTION_IDENTIFIER_COLOR";
    if (name == QLatin1String("EDIT_PICTURE"))
        return "PICTURE_SECTION_IDENTIFIER_COLOR";
    return nullptr;
}

} // namespace

QColor inq_section_identifier_color(const OrvixVisionLib::VString& mode_name)
{
    return inq_section_identifier_color(inq_application_properties(), mode_name);
}

QColor inq_section_identifier_color(const QVariantMap* table, const OrvixVisionLib::VString& mode_name)
{
    const char* key = section_colour_key(mode_name.to_qstring());
    if (key == nullptr || table == nullptr)
        return QColor();
    return inq_application_colour(table, key);
}
