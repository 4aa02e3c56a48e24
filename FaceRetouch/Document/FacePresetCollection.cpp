/*
 * Looks up and edits preset lists keyed by section number. Lookups go through find, so asking
 * about a missing section never creates it.
 */
#include "FaceRetouch/Document/FacePresetCollection.h"

bool FacePresetCollection::copy_section(int32_t section, PresetList& out) const
{
    const auto it = sections.find(section);
    if (it == sections.end())
        return false;
    out = it->second;
    return true;
}

std::shared_ptr<FacePresetCollection::Preset> FacePresetCollection::preset_at(int32_t section, int index) const
{
    const auto it = sections.find(section);
    if (it == sections.end() || index < 0 || index >= int(it->second.size()))
        return nullptr;
    return it->second[size_t(index)];
}

bool FacePresetCollection::has_session_presets() const
{
    const auto it = sections.find(SESSION_SECTION);
    return it != sections.end() && !it->second.empty();
}

void FacePresetCollection::add_preset(std::shared_ptr<Preset> preset)
{
    if (!preset)
        return;
    // Indexing creates a missing section's list. The section number is read here, before the move
    // below empties the pointer.
    PresetList& list = sections[preset->section];
    list.insert(list.begin(), std::move(preset));
}
