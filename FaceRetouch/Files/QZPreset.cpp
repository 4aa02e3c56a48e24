/*
 * Holds a preset's fields and the rules built on them: whom it is offered to, when two presets
 * count as the same, and which words stand for its section and type. Composing and parsing a file
 * name use the same prefix table, so a changed prefix also changes the section that existing files
 * are sorted into.
 */
#include "FaceRetouch/Files/QZPreset.h"

#include "Utility/Files/ZFilePath.h"

namespace {

// Indexed by section - 1, so the order must follow the Section enum; the prefixes below are in the
// same order but differ in places, as with LIGHTING and "light".
constexpr const char* SECTION_KEYWORDS[] = {"GLOBAL", "SHAPE", "SKIN", "EYE", "TEETH",
                                            "LIGHTING", "HAIR", "PICTURE", "MAKEUP"};
constexpr const char* SECTION_PREFIXES[] = {"global", "shape", "skin", "eye", "teeth",
                                            "light", "hair", "pic", "makeup"};
// Indexed by the type value itself, which starts at 0.
constexpr const char* TYPE_KEYWORDS[] = {"USER", "BUILTIN", "BUILTIN_DELETED"};

bool is_named_section(int32_t section)
{
    return section >= QZPreset::SECTION_GLOBAL && section <= QZPreset::SECTION_MAKEUP;
}

} // namespace

QZPreset::QZPreset(const ZUString& filename_in, const QString& name_in, int32_t section_in, int32_t type_in)
    : filename(filename_in), name(name_in), section(section_in), type(type_in)
{
}

// Fields are listed by hand because data must stay behind; a new field has to be added here and in
// operator=.
QZPreset::QZPreset(const QZPreset& other)
    : filename(other.filename),
      name(other.name),
      section(other.section),
      type(other.type),
      gender_filter(other.gender_filter),
      age_filter(other.age_filter)
{
}

QZPreset& QZPreset::operator=(const QZPreset& other)
{
    if (this != &other) {
        filename = other.filename;
        name = other.name;
        section = other.section;
        type = other.type;
        gender_filter = other.gender_filter;
        age_filter = other.age_filter;
    }
    return *this;
}

bool QZPreset::is_reset_preset() const
{
    return type == TYPE_BUILTIN && filename.length() == 0;
}

bool QZPreset::same_preset(const QZPreset& other) const
{
    // Only user against non-user counts, so a built-in preset still matches its BUILTIN_DELETED
    // entry.
    return section == other.section && same_preset_file_name(filename, other.filename) &&
           (type == TYPE_USER) == (other.type == TYPE_USER);
}

bool QZPreset::is_visible_for(int32_t gender, bool child) const
{
    // An adult of unknown gender (0) fails both tests and sees only presets without a gender
    // filter.
    if (!child) {
        if (gender_filter == GENDER_FEMALE && gender != 2)
            return false;
        if (gender_filter == GENDER_MALE && gender != 1)
            return false;
    }
    if (age_filter == AGE_ADULT && child)
        return false;
    if (age_filter == AGE_CHILD && !child)
        return false;
    return true;
}

const char* QZPreset::section_keyword(int32_t s)
{
    return is_named_section(s) ? SECTION_KEYWORDS[s - 1] : "";
}

const char* QZPreset::section_prefix(int32_t s)
{
    return is_named_section(s) ? SECTION_PREFIXES[s - 1] : "";
}

const char* QZPreset::type_keyword(int32_t t)
{
    return (t >= TYPE_USER && t <= TYPE_BUILTIN_DELETED) ? TYPE_KEYWORDS[t] : "";
}

bool same_preset_file_name(const ZUString& a, const ZUString& b)
{
    return a == b;
}

ZUString compose_preset_file_name(int32_t section, const QString& name)
{
    return ZUString::from_qstring(QString::fromLatin1(QZPreset::section_prefix(section)) + QLatin1Char('_') + name +
                                  QStringLiteral(".qzr"));
}

// "skin_Soft.v2.qzr" gives section 3 and "Soft.v2"; "my_look.qzr" has no known prefix and gives
// section 1 and "my_look".
QZPresetFileName parse_preset_file_name(const ZUString& file_name)
{
    const QString whole = file_name.to_qstring();
    QZPresetFileName result;
    result.name = whole;
    const int underscore = whole.indexOf(QLatin1Char('_'));
    if (underscore >= 1) {
        const QString prefix = whole.left(underscore);
        for (int32_t s = QZPreset::SECTION_GLOBAL; s <= QZPreset::SECTION_MAKEUP; ++s)
            if (prefix == QLatin1String(QZPreset::section_prefix(s))) {
                result.section = s;
                result.name = whole.mid(underscore + 1);
                break;
            }
    }
    // With nothing after the prefix, as in "skin_", the whole file name serves as the name, while
    // the section found stays.
    if (result.name.isEmpty())
        result.name = whole;
    const int dot = result.name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        result.name.truncate(dot);
    return result;
}

bool is_acceptable_preset_file_name(const ZUString& file_name)
{
    if (file_name.length() == 0)
        return true;
    // The extension test is case-sensitive: "a.QZR" is refused.
    const QString name = file_name.to_qstring();
    // A bare name cannot leave its folder: no "/" and never "." or "..".
    return ZFilePath::is_bare_name(name) && name.endsWith(QLatin1String(".qzr"));
}
