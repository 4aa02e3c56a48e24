#pragma once

#include "Utility/Core/ZByteBuffer.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The face editor's presets grouped by section, each section's list in the
// order shown to the user. Section 0 holds the session presets, which travel
// with a project as one byte block instead of living in a presets folder.
// Presets are shared: a caller may keep one while the collection drops it.
class FacePresetCollection
{
public:
    struct Preset
    {
        QString name;
        // The preset's settings (a face-editor state stream).
        ZByteBuffer data;
        int32_t section = 0;
    };
    using PresetList = std::vector<std::shared_ptr<Preset>>;

    static constexpr int32_t SESSION_SECTION = 0;

    // The section's list, created empty when missing.
    PresetList& section_list(int32_t section) { return sections[section]; }
    // Copies the section's list; false, and `out` untouched, when the section
    // has no list.
    bool copy_section(int32_t section, PresetList& out) const;
    // The index-th preset of a section; null outside the list or for a
    // missing section.
    std::shared_ptr<Preset> preset_at(int32_t section, int index) const;
    bool has_session_presets() const;
    // Puts the preset first in its section's list (nothing for null).
    void add_preset(std::shared_ptr<Preset> preset);
    // Removes section 0 with its presets; nothing when there is none.
    void remove_session_entry() { sections.erase(SESSION_SECTION); }

private:
    std::map<int32_t, PresetList> sections;
};
