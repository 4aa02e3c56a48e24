#include "AuthoringTools/Torvane/Modes/TorvaneSectionColours.h"

#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace {

// The property key of the mode's section (the markup's, or an editing section's from
// the section registry); empty for a mode of no section.
QString section_colour_key(const QString& name)
{
    if (name.startsWith(QLatin1String("MARKUP_")))
        return QStringLiteral("MARKUP_SECTION_IDENTIFIER_COLOR");
    const TorvaneSectionRow* row = TorvaneSectionRegistry::find_by_mode(name);
    return row != nullptr ? row->colour_key : QString();
}

} // namespace

QColor inq_section_identifier_color(const OrvixVisionLib::VString& mode_name)
{
    return inq_section_identifier_color(inq_application_properties(), mode_name);
}

QColor inq_section_identifier_color(const QVariantMap* table, const OrvixVisionLib::VString& mode_name)
{
    const QString key = section_colour_key(mode_name.to_qstring());
    if (key.isEmpty() || table == nullptr)
        return QColor();
    return inq_application_colour(table, key);
}
