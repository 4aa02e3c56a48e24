#pragma once

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// A named set of face-editor settings that the user applies in one step. A
// preset belongs to one section of the face editor and is built in (delivered
// with the program), the user's own, or a session preset kept inside a
// project. File presets keep their settings in a ".qzr" file holding a
// face-editor state stream; a session preset holds that stream in `data`.
// Presets are always held through shared pointers: the manager's lists, the
// index files and the defaults share the same objects.
class QZPreset
{
public:
    enum Section : int32_t {
        SECTION_SESSION = 0,
        SECTION_GLOBAL = 1,
        SECTION_SHAPE = 2,
        SECTION_SKIN = 3,
        SECTION_EYE = 4,
        SECTION_TEETH = 5,
        SECTION_LIGHTING = 6,
        SECTION_HAIR = 7,
        SECTION_PICTURE = 8,
        SECTION_MAKEUP = 9,
    };
    enum Type : int32_t {
        TYPE_USER = 0,
        TYPE_BUILTIN = 1,
        TYPE_BUILTIN_DELETED = 2,
    };
    // Gender filter: none, female subjects only, male subjects only.
    enum GenderFilter : int32_t { GENDER_ANY = 0, GENDER_FEMALE = 1, GENDER_MALE = 2 };
    // Age filter: none, adults only, children only.
    enum AgeFilter : int32_t { AGE_ANY = 0, AGE_ADULT = 1, AGE_CHILD = 2 };

    // Empty names, every number 0, no data.
    QZPreset() = default;
    // Both filters 0, no data.
    QZPreset(const ZUString& filename, const QString& name, int32_t section, int32_t type);
    // Copying takes the file name, name, section, type and filters; the data
    // is never copied (a copy made by construction has none, an assignment
    // keeps the target's).
    QZPreset(const QZPreset& other);
    QZPreset& operator=(const QZPreset& other);

    const ZUString& inq_filename() const { return filename; }
    const QString& inq_name() const { return name; }
    int32_t inq_section() const { return section; }
    int32_t inq_type() const { return type; }
    int32_t inq_gender_filter() const { return gender_filter; }
    int32_t inq_age_filter() const { return age_filter; }
    const ZByteBuffer& inq_data() const { return data; }
    ZByteBuffer& inq_data() { return data; }

    void set_filename(const ZUString& value) { filename = value; }
    void set_name(const QString& value) { name = value; }
    void set_section(int32_t value) { section = value; }
    void set_type(int32_t value) { type = value; }
    void set_gender_filter(int32_t value) { gender_filter = value; }
    void set_age_filter(int32_t value) { age_filter = value; }

    // The "Reset to Original" preset: built in and without a file name.
    bool is_reset_preset() const;
    // Same section, equal file names, and both or neither are user presets.
    bool same_preset(const QZPreset& other) const;
    // Whether the preset is offered for a subject: `gender` is the face
    // editor's subject code (1 male, 2 female, 0 unknown), `child` whether the
    // subject is a child. A child sees presets of either gender filter.
    bool is_visible_for(int32_t gender, bool child) const;

    // The section's keyword in index files ("GLOBAL" ... "MAKEUP"); empty
    // outside 1 to 9.
    static const char* section_keyword(int32_t section);
    // The section's file-name prefix ("global" ... "makeup"); empty outside 1 to 9.
    static const char* section_prefix(int32_t section);
    // The type's keyword ("USER", "BUILTIN", "BUILTIN_DELETED"); empty for another value.
    static const char* type_keyword(int32_t type);

private:
    ZUString filename;
    QString name;
    int32_t section = 0;
    int32_t type = 0;
    int32_t gender_filter = 0;
    int32_t age_filter = 0;
    ZByteBuffer data;
};

using QZPresetList = std::vector<std::shared_ptr<QZPreset>>;

// File names compare code unit by code unit; an absent name equals an empty one.
bool same_preset_file_name(const ZUString& a, const ZUString& b);

// A preset file's name for a section and a display name: prefix, "_", name,
// ".qzr" (the prefix is empty outside the sections 1 to 9).
ZUString compose_preset_file_name(int32_t section, const QString& name);

// The section and display name a preset file's name stands for: a known
// prefix before the first "_" gives its section and the rest as the name;
// otherwise section 1 and the whole file name. The name loses its last
// extension.
struct QZPresetFileName {
    int32_t section = QZPreset::SECTION_GLOBAL;
    QString name;
};
QZPresetFileName parse_preset_file_name(const ZUString& file_name);

// A file name that may be joined to a presets folder: empty (the presets
// that have no file), or a bare name (no "/", not "..") ending in ".qzr".
// File names read from index files pass this before anything opens, renames
// or deletes the file.
bool is_acceptable_preset_file_name(const ZUString& file_name);
