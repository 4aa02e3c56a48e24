#pragma once

#include "FaceRetouch/Files/QZPreset.h"
#include "Utility/Files/ZFilePath.h"

#include <cstdint>
#include <map>
#include <memory>

class QZFaceEditor;

// Every preset of the face editor, grouped by section, and the two presets
// folders behind them: the built-in folder delivered with the program (read
// only) and the user's folder, each with its "index.txt". Loading merges the
// two; the user's index is kept up to date as presets are added, renamed and
// deleted. Deleted built-in presets are marked, never removed from disk. A
// default preset is kept for female, male and child subjects. Session
// presets, which travel with a project, are held under section 0.
//
// Failures of presets are silent to the user: they go to the debug output
// and the program carries on. The manager takes no locks.
class QZPresetManager
{
public:
    QZPresetManager() = default;
    QZPresetManager(const QZPresetManager&) = delete;
    QZPresetManager& operator=(const QZPresetManager&) = delete;

    // ---- loading and saving ------------------------------------------------------------
    // Stores the folders and the setting and builds the sections from both
    // folders. Called once, on an empty manager.
    void load(const ZFilePath& builtin_folder, const ZFilePath& user_folder, int32_t setting);
    // Loads the program's own folders: "Presets" of the data folder as the
    // built-in folder and "Presets" of the per-user data folder as the user's.
    void load_program_folders(int32_t setting);
    // Those two folders (folder paths).
    static ZFilePath builtin_presets_folder();
    static ZFilePath user_presets_folder();
    // Writes the user index from the sections (section 0 is left out). Nothing
    // while the manager has no user folder.
    void save_index();
    // Read one index file when it exists: its list replaces `out`, and the
    // defaults it names are stored in the out values. The built-in reader
    // marks every preset built in. A failing read changes none of the outs.
    void read_builtin_index(QZPresetList& out, std::shared_ptr<QZPreset>& female, std::shared_ptr<QZPreset>& male,
                            std::shared_ptr<QZPreset>& child) const;
    void read_user_index(QZPresetList& out, std::shared_ptr<QZPreset>& female, std::shared_ptr<QZPreset>& male,
                         std::shared_ptr<QZPreset>& child) const;
    // One user preset per ".qzr" file of the user folder, sorted by name, its
    // section and name taken from the file name.
    void list_user_preset_files(QZPresetList& out) const;

    // ---- queries ---------------------------------------------------------------------
    int32_t inq_setting() const { return setting; }
    const ZFilePath& inq_builtin_folder() const { return builtin_folder; }
    const ZFilePath& inq_user_folder() const { return user_folder; }
    // The section's list, created empty when missing.
    QZPresetList& section_list(int32_t section) { return sections[section]; }
    // Copies the section's list; false, and `out` untouched, without one.
    bool copy_section(int32_t section, QZPresetList& out) const;
    // The index-th preset of a section; null outside the list or the sections.
    std::shared_ptr<QZPreset> preset_at(int32_t section, int index) const;
    // The position of that very object in its section's list, or -1.
    int32_t index_of_preset(const std::shared_ptr<QZPreset>& preset) const;
    bool has_session_presets() const;
    // The preset of that type and file name; of several, the one in the
    // highest section (the first within a section). Null when none.
    std::shared_ptr<QZPreset> find_preset(int32_t type, const ZUString& filename) const;
    // The child default for a child, else the male default for gender 1,
    // else the female default. Null when that default is empty.
    std::shared_ptr<QZPreset> default_preset(int32_t gender, bool child) const;
    std::shared_ptr<QZPreset> inq_female_default() const { return female_default.lock(); }
    std::shared_ptr<QZPreset> inq_male_default() const { return male_default.lock(); }
    std::shared_ptr<QZPreset> inq_child_default() const { return child_default.lock(); }
    // The preset's file: in the built-in folder for built-in presets (deleted
    // or not), in the user folder for user presets. An empty path for a
    // preset without a file name or with one that could leave the folder.
    ZFilePath preset_path(const QZPreset& preset) const;

    // ---- changes ---------------------------------------------------------------------
    // Puts the preset first in its section (second when the reset preset is
    // first) and saves the user index.
    void add_preset(std::shared_ptr<QZPreset> preset);
    // Deletes the index-th preset of a section: it leaves its list, and a
    // built-in one comes back at the end of the list, marked deleted. Other
    // indexes do nothing. Does not save.
    void delete_preset_at(int32_t section, int index);
    // Deletes a user preset's file or marks a built-in preset deleted, and
    // refills a default that was this preset. Does not change the lists or save.
    void delete_preset(const std::shared_ptr<QZPreset>& preset);
    // Gives the preset a new name, renames a user preset's file to match and
    // saves the user index when `save` is set. The same name changes nothing.
    void rename_preset(const std::shared_ptr<QZPreset>& preset, const QString& name, bool save);
    // Renames a user preset's file after its display name; the preset keeps
    // its old file name when the rename fails.
    void rename_preset_file(const std::shared_ptr<QZPreset>& preset);
    // A file name for a user preset of that name and section that the user
    // folder does not hold yet: "shape_Slim face.qzr", then numbered
    // ("shape_Slim face_1.qzr", ...); an empty name is numbered from
    // "unnamed", a name that cannot be part of a file name from "preset".
    ZUString choose_file_name(const QString& name, int32_t section) const;
    void set_female_default(const std::shared_ptr<QZPreset>& preset) { female_default = preset; }
    void set_male_default(const std::shared_ptr<QZPreset>& preset) { male_default = preset; }
    void set_child_default(const std::shared_ptr<QZPreset>& preset) { child_default = preset; }
    // Fills empty defaults from the GLOBAL section; true when any was set.
    bool update_defaults();
    // Puts "Reset to Original" first in the GLOBAL section when it has none;
    // true when it did.
    bool ensure_reset_preset();
    // Removes section 0 with all its presets.
    void remove_session_presets() { sections.erase(QZPreset::SECTION_SESSION); }

    // ---- applying --------------------------------------------------------------------
    // Applies the preset to the editor's current face: a session preset's
    // stream, the reset to defaults, or the stream of the preset's file. Only
    // the controls the stream lists change. The editor then refreshes its
    // background state. `held` (may be null) receives whether the stream held
    // values of the held sections; the reset leaves it alone. False when the
    // stream could not be read.
    bool apply_preset(QZFaceEditor& editor, const QZPreset& preset, uint8_t* held = nullptr) const;
    // The same for a preset file given by its path (one the lists need not hold).
    bool apply_preset_file(QZFaceEditor& editor, const ZFilePath& path, uint8_t* held = nullptr) const;

    // The name of "index.txt" and of the reset preset.
    static const char* index_file_name() { return "index.txt"; }
    static QString reset_preset_name();

private:
    void read_index(const ZFilePath& path, bool builtin, QZPresetList& out, std::shared_ptr<QZPreset>& female,
                    std::shared_ptr<QZPreset>& male, std::shared_ptr<QZPreset>& child) const;
    ZUString numbered_file_name(const QString& base, int32_t section) const;
    bool user_file_exists(const ZUString& name) const;

    int32_t setting = 1;
    ZFilePath builtin_folder;
    ZFilePath user_folder;
    std::map<int32_t, QZPresetList> sections;
    std::weak_ptr<QZPreset> female_default;
    std::weak_ptr<QZPreset> male_default;
    std::weak_ptr<QZPreset> child_default;
};

// The first preset of the list with an equal file name, or null.
std::shared_ptr<QZPreset> find_preset_by_filename(const QZPresetList& list, const ZUString& filename);
// Appends to `target`, in order, each preset of `source` whose file name the
// target does not hold yet; true when any was appended.
bool append_missing_presets(QZPresetList& target, const QZPresetList& source);
// Removes from `target` each preset whose file name is in neither other list;
// true when any was removed.
bool prune_presets(QZPresetList& target, const QZPresetList& first, const QZPresetList& second);
