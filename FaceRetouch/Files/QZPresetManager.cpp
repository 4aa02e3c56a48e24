/*
 * Builds the per-section preset lists from a built-in and a user folder and keeps the user's index
 * in step with them. load() reads both indexes, reconciles them with the preset files found in the
 * user folder and fills `sections`; the later changes work on those lists. The lists share
 * ownership of the presets, while the three defaults are weak pointers that turn null once nothing
 * else holds the preset. add_preset() saves the index itself; after a deletion the caller has to
 * call save_index(). Applying a preset hands the editor a session stream, a file or a plain reset.
 */
#include "FaceRetouch/Files/QZPresetManager.h"

#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Files/QZPresetIndexFile.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFileFinder.h"
#include "Utility/Streams/ZOut.h"
#include "Utility/Streams/ZRMemory.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Highest suffix numbered_file_name() tries, so its search ends even in a folder where every
// number is taken.
constexpr int MAX_NUMBERED_NAME = 1000000;

bool holds_filename(const QZPresetList& list, const ZUString& filename)
{
    return find_preset_by_filename(list, filename) != nullptr;
}

// Works on a copy, so the stored folder path keeps its value. The name may also be a wildcard, as
// in list_user_preset_files().
ZFilePath file_in(const ZFilePath& folder, const ZUString& name)
{
    ZFilePath path = folder;
    path.set_name(name);
    return path;
}

} // namespace

// ---- list helpers ---------------------------------------------------------------------

std::shared_ptr<QZPreset> find_preset_by_filename(const QZPresetList& list, const ZUString& filename)
{
    for (const std::shared_ptr<QZPreset>& p : list)
        if (p && same_preset_file_name(p->inq_filename(), filename))
            return p;
    return nullptr;
}

// The lookup runs against the growing target, so a file name that occurs twice in the source is
// appended once and the first entry wins. Pointers are copied, not presets: both lists then share
// the same objects.
bool append_missing_presets(QZPresetList& target, const QZPresetList& source)
{
    bool appended = false;
    for (const std::shared_ptr<QZPreset>& p : source)
        if (p && !holds_filename(target, p->inq_filename())) {
            target.push_back(p);
            appended = true;
        }
    return appended;
}

bool prune_presets(QZPresetList& target, const QZPresetList& first, const QZPresetList& second)
{
    // Null entries are dropped as well and count as a removal. The survivors keep their order,
    // which is the order the user sees saved in the index.
    const auto end = std::remove_if(target.begin(), target.end(), [&](const std::shared_ptr<QZPreset>& p) {
        return !p || (!holds_filename(first, p->inq_filename()) && !holds_filename(second, p->inq_filename()));
    });
    // Has to be worked out before erase(), which invalidates both iterators.
    const bool removed = end != target.end();
    target.erase(end, target.end());
    return removed;
}

// ---- loading and saving -------------------------------------------------------------------

QString QZPresetManager::reset_preset_name()
{
    return QStringLiteral("Reset to Original");
}

// The user's index leads: its entries keep their order and content, and the other two sources only
// add what it lacks. With a, b, c in the user index, a, d in the built-in index and b alone as a
// file in the user folder, c is pruned and d appended, giving a, b, d.
void QZPresetManager::load(const ZFilePath& builtin, const ZFilePath& user, int32_t setting_in)
{
    builtin_folder = builtin;
    user_folder = user;
    setting = setting_in;

    QZPresetList b;
    std::shared_ptr<QZPreset> female, male, child;
    read_builtin_index(b, female, male, child);
    female_default = female;
    male_default = male;
    child_default = child;

    QZPresetList u;
    std::shared_ptr<QZPreset> user_female, user_male, user_child;
    read_user_index(u, user_female, user_male, user_child);
    // Each default is replaced on its own, so a subject the user index does not name leaves the
    // built-in choice in place here.
    if (user_female)
        female_default = user_female;
    if (user_male)
        male_default = user_male;
    if (user_child)
        child_default = user_child;

    QZPresetList f;
    list_user_preset_files(f);

    // Every step is stored in its own variable: called inside the condition below, a later step
    // would be skipped as soon as an earlier one returned true. Built-in presets go in before the
    // files, so if both offer a file name the user index lacks, the built-in entry is taken.
    const bool d = prune_presets(u, b, f);
    const bool e = append_missing_presets(u, b);
    const bool g_files = append_missing_presets(u, f);
    // Appends directly instead of through add_preset(), which would reverse the order and rewrite
    // the index for each preset.
    for (const std::shared_ptr<QZPreset>& p : u)
        section_list(p->inq_section()).push_back(p);
    const bool g = ensure_reset_preset();
    const bool defaults = update_defaults();
    if (defaults || d || e || g_files || g)
        save_index();
}

ZFilePath QZPresetManager::builtin_presets_folder()
{
    ZFilePath folder = ZFilePath::data_folder();
    folder.add_directory("Presets");
    return folder;
}

ZFilePath QZPresetManager::user_presets_folder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a per-user location the path stays empty, and the manager then neither reads, lists
    // nor saves user presets.
    if (data.isEmpty())
        return ZFilePath();
    ZFilePath folder(data, true);
    folder.add_directory("Presets");
    return folder;
}

void QZPresetManager::load_program_folders(int32_t setting_in)
{
    load(builtin_presets_folder(), user_presets_folder(), setting_in);
}

void QZPresetManager::read_index(const ZFilePath& path, bool builtin, QZPresetList& out,
                                 std::shared_ptr<QZPreset>& female, std::shared_ptr<QZPreset>& male,
                                 std::shared_ptr<QZPreset>& child) const
{
    // Checked up front because opening a missing file throws, and an index that does not exist yet
    // would be logged as an error.
    if (path.is_empty() || !path.exists())
        return;
    QZPresetIndexFile index(path);
    try {
        index.read();
    } catch (const ZException& e) {
        zout() << "Error reading presets file: " << e.message() << "\n";
        return;
    }
    out = index.inq_presets();
    // Overwrites whatever type the built-in index stated.
    if (builtin)
        for (const std::shared_ptr<QZPreset>& p : out)
            p->set_type(QZPreset::TYPE_BUILTIN);
    female = index.inq_female_default();
    male = index.inq_male_default();
    child = index.inq_child_default();
}

void QZPresetManager::read_builtin_index(QZPresetList& out, std::shared_ptr<QZPreset>& female,
                                         std::shared_ptr<QZPreset>& male, std::shared_ptr<QZPreset>& child) const
{
    // An empty folder would leave a bare "index.txt", looked up in the current folder.
    if (!builtin_folder.is_empty())
        read_index(file_in(builtin_folder, ZUString(index_file_name())), true, out, female, male, child);
}

void QZPresetManager::read_user_index(QZPresetList& out, std::shared_ptr<QZPreset>& female,
                                      std::shared_ptr<QZPreset>& male, std::shared_ptr<QZPreset>& child) const
{
    if (!user_folder.is_empty())
        read_index(file_in(user_folder, ZUString(index_file_name())), false, out, female, male, child);
}

void QZPresetManager::list_user_preset_files(QZPresetList& out) const
{
    if (user_folder.is_empty())
        return;
    // The loop has no step of its own: take() hands over a match and moves the finder on.
    for (ZFileFinder finder(file_in(user_folder, ZUString("*.qzr"))); !finder.is_done();) {
        const ZUString name = finder.take().inq_name();
        // The wildcard ignores case; user preset files end in ".qzr" exactly.
        if (!name.to_qstring().endsWith(QLatin1String(".qzr")))
            continue;
        // The file name is the only source of name and section here. load() uses these values just
        // for files that no index lists.
        const QZPresetFileName parsed = parse_preset_file_name(name);
        out.push_back(std::make_shared<QZPreset>(name, parsed.name, parsed.section, QZPreset::TYPE_USER));
    }
}

void QZPresetManager::save_index()
{
    // A manager that was never given a user folder has no index to write
    // (and must not write one into the current folder).
    if (user_folder.is_empty())
        return;
    try {
        const ZFilePath path = file_in(user_folder, ZUString(index_file_name()));
        QZPresetIndexFile index(path);
        // An expired default locks to null, which the index accepts as "no default".
        index.set_defaults(female_default.lock(), male_default.lock(), child_default.lock());
        // The map runs through the sections in ascending order and each list from front to back.
        // load() appends in file order, so this is what carries the order of the presets over to
        // the next start.
        for (const auto& [section, list] : sections)
            for (const std::shared_ptr<QZPreset>& p : list)
                index.add_preset(p);
        index.write();
    } catch (const ZException& e) {
        zout() << "Error writing presets file: " << e.message() << "\n";
    }
}

// ---- queries ------------------------------------------------------------------------------

bool QZPresetManager::copy_section(int32_t section, QZPresetList& out) const
{
    const auto it = sections.find(section);
    if (it == sections.end())
        return false;
    // Copies the pointers: later insertions and removals do not show in the copy, but changes to a
    // preset itself do.
    out = it->second;
    return true;
}

std::shared_ptr<QZPreset> QZPresetManager::preset_at(int32_t section, int index) const
{
    const auto it = sections.find(section);
    // The index is tested as a signed int before the cast below, where -1 would wrap to a huge
    // position.
    if (it == sections.end() || index < 0 || index >= int(it->second.size()))
        return nullptr;
    return it->second[size_t(index)];
}

int32_t QZPresetManager::index_of_preset(const std::shared_ptr<QZPreset>& preset) const
{
    if (!preset)
        return -1;
    const auto it = sections.find(preset->inq_section());
    if (it == sections.end())
        return -1;
    const auto at = std::find(it->second.begin(), it->second.end(), preset);
    return at == it->second.end() ? -1 : int32_t(at - it->second.begin());
}

bool QZPresetManager::has_session_presets() const
{
    const auto it = sections.find(QZPreset::SECTION_SESSION);
    // section_list() creates a list on mere access, so section 0 can exist and still be empty.
    return it != sections.end() && !it->second.empty();
}

std::shared_ptr<QZPreset> QZPresetManager::find_preset(int32_t type, const ZUString& filename) const
{
    std::shared_ptr<QZPreset> found;
    for (const auto& [section, list] : sections)
        for (const std::shared_ptr<QZPreset>& p : list)
            if (p && p->inq_type() == type && same_preset_file_name(p->inq_filename(), filename)) {
                found = p;
                // Leaves only the inner loop. The search goes on in the next section, and a match
                // there replaces this one: with matches in sections 1 and 3, the one from 3 is
                // returned.
                break;
            }
    return found;
}

std::shared_ptr<QZPreset> QZPresetManager::default_preset(int32_t gender, bool child) const
{
    if (child)
        return child_default.lock();
    if (gender == 1)
        return male_default.lock();
    return female_default.lock();
}

ZFilePath QZPresetManager::preset_path(const QZPreset& preset) const
{
    const ZUString& name = preset.inq_filename();
    // The name can come from the text of an index, and the path is used to delete and rename
    // files, so an unacceptable name gives no path at all. The reset preset ends here too, having
    // no file name.
    if (name.length() == 0 || !is_acceptable_preset_file_name(name))
        return ZFilePath();
    const ZFilePath& folder = preset.inq_type() == QZPreset::TYPE_USER ? user_folder : builtin_folder;
    if (folder.is_empty())
        return ZFilePath();
    return file_in(folder, name);
}

// ---- changes ------------------------------------------------------------------------------

void QZPresetManager::add_preset(std::shared_ptr<QZPreset> preset)
{
    if (!preset)
        return;
    QZPresetList& list = section_list(preset->inq_section());
    // The empty list comes first because front() must not be called on one. The section should not
    // hold the preset already, since no duplicate check is made and it would be listed twice.
    if (list.empty())
        list.push_back(std::move(preset));
    else if (list.front() && list.front()->is_reset_preset())
        list.insert(list.begin() + 1, std::move(preset));
    else
        list.insert(list.begin(), std::move(preset));
    save_index();
}

void QZPresetManager::delete_preset_at(int32_t section, int index)
{
    const auto it = sections.find(section);
    if (it == sections.end() || index < 0 || index >= int(it->second.size()))
        return;
    // Keeps the preset alive past the erase; the list may have been its last owner, and the
    // defaults are compared with this pointer.
    const std::shared_ptr<QZPreset> preset = it->second[size_t(index)];
    // Taken out before delete_preset(), whose refill of the defaults scans the GLOBAL list and
    // could pick this very preset again.
    it->second.erase(it->second.begin() + index);
    if (!preset)
        return;
    delete_preset(preset);
    // A deleted built-in preset stays listed so that the saved index still names it; otherwise
    // load() would append it afresh from the built-in index. Deleting one that is already marked
    // just moves it to the end.
    if (preset->inq_type() == QZPreset::TYPE_BUILTIN_DELETED)
        sections[section].push_back(preset);
}

// The preset should have left its list before this call, as in delete_preset_at(), because the
// refill below considers everything in the GLOBAL section.
void QZPresetManager::delete_preset(const std::shared_ptr<QZPreset>& preset)
{
    if (!preset)
        return;
    if (preset->inq_type() == QZPreset::TYPE_USER && preset->inq_filename().length() > 0) {
        const ZFilePath path = preset_path(*preset);
        if (!path.is_empty())
            path.delete_file();
    } else if (preset->inq_type() == QZPreset::TYPE_BUILTIN) {
        preset->set_type(QZPreset::TYPE_BUILTIN_DELETED);
    }
    bool cleared = false;
    // One preset can be the default for several subjects, so all three are checked, and the refill
    // waits until the last is cleared.
    for (std::weak_ptr<QZPreset>* d : {&female_default, &male_default, &child_default})
        if (d->lock() == preset) {
            d->reset();
            cleared = true;
        }
    if (cleared)
        update_defaults();
}

void QZPresetManager::rename_preset(const std::shared_ptr<QZPreset>& preset, const QString& name, bool save)
{
    if (!preset || preset->inq_name() == name)
        return;
    // Must precede the file rename, which derives the new file name from the preset's current
    // name.
    preset->set_name(name);
    if (preset->inq_type() == QZPreset::TYPE_USER)
        rename_preset_file(preset);
    if (save)
        save_index();
}

void QZPresetManager::rename_preset_file(const std::shared_ptr<QZPreset>& preset)
{
    if (!preset || preset->inq_type() != QZPreset::TYPE_USER || preset->inq_filename().length() == 0)
        return;
    ZFilePath path = preset_path(*preset);
    if (path.is_empty())
        return;
    // The preset's present file still counts as taken, so a name that leads to that same file name
    // gets a number instead.
    const ZUString new_name = choose_file_name(preset->inq_name(), preset->inq_section());
    // The stored file name changes only after the file has moved. load() matches presets by it,
    // and an entry without a file or built-in counterpart is pruned.
    if (path.rename_to(file_in(user_folder, new_name)))
        preset->set_filename(new_name);
}

bool QZPresetManager::user_file_exists(const ZUString& name) const
{
    return file_in(user_folder, name).exists();
}

// Starts at 1 and takes the first gap: with _1 and _3 present the result ends in _2. The bare base
// is not tried.
ZUString QZPresetManager::numbered_file_name(const QString& base, int32_t section) const
{
    ZUString candidate;
    for (int i = 1; i <= MAX_NUMBERED_NAME; ++i) {
        candidate = compose_preset_file_name(section, base + QLatin1Char('_') + QString::number(i));
        if (!user_file_exists(candidate))
            return candidate;
    }
    return candidate;
}

ZUString QZPresetManager::choose_file_name(const QString& name, int32_t section) const
{
    if (name.isEmpty())
        return numbered_file_name(QStringLiteral("unnamed"), section);
    // Characters no file name may hold. Control characters are refused too:
    // a line break would also break the file name's line in the index.
    static const QRegularExpression forbidden(QStringLiteral("[/:*?\"<>|\\x00-\\x1f]"));
    // One forbidden character discards the whole name for the file: "Day/Night" is stored as
    // "preset_1", or the next free number, while the preset keeps its display name.
    if (name.contains(forbidden))
        return numbered_file_name(QStringLiteral("preset"), section);
    const ZUString candidate = compose_preset_file_name(section, name);
    if (!user_file_exists(candidate))
        return candidate;
    return numbered_file_name(name, section);
}

// Takes the first suitable preset in list order for each empty default and leaves filled ones
// alone. False means nothing was set, not that all defaults are filled.
bool QZPresetManager::update_defaults()
{
    std::shared_ptr<QZPreset> female = female_default.lock();
    std::shared_ptr<QZPreset> male = male_default.lock();
    std::shared_ptr<QZPreset> child = child_default.lock();
    if (female && male && child)
        return false;
    const auto it = sections.find(QZPreset::SECTION_GLOBAL);
    if (it == sections.end())
        return false;
    bool set = false;
    const QZPresetList list = it->second;
    for (const std::shared_ptr<QZPreset>& p : list) {
        // The reset preset normally stands first in this list and could otherwise be taken before
        // any real preset.
        if (!p || p->inq_section() != QZPreset::SECTION_GLOBAL || p->is_reset_preset())
            continue;
        const int32_t gender = p->inq_gender_filter();
        const int32_t age = p->inq_age_filter();
        if (!female && age != QZPreset::AGE_CHILD && gender != QZPreset::GENDER_MALE) {
            // The local pointer is set along with the member, so a later preset in the loop cannot
            // replace the choice.
            female = p;
            female_default = p;
            set = true;
        }
        if (!male && age != QZPreset::AGE_CHILD && gender != QZPreset::GENDER_FEMALE) {
            male = p;
            male_default = p;
            set = true;
        }
        // Stricter than the two above: a child default must be open to any gender. A preset for
        // any gender whose age filter is neither child nor adult can fill all three defaults at
        // once.
        if (!child && age != QZPreset::AGE_ADULT && gender == QZPreset::GENDER_ANY) {
            child = p;
            child_default = p;
            set = true;
        }
    }
    return set;
}

bool QZPresetManager::ensure_reset_preset()
{
    QZPresetList& global = section_list(QZPreset::SECTION_GLOBAL);
    for (const std::shared_ptr<QZPreset>& p : global)
        if (p && p->is_reset_preset())
            return false;
    // Goes to the front because add_preset() looks for it there. It has no file name;
    // apply_preset() recognises it by is_reset_preset() instead of opening a file.
    global.insert(global.begin(),
                  std::make_shared<QZPreset>(ZUString(), reset_preset_name(), QZPreset::SECTION_GLOBAL,
                                             QZPreset::TYPE_BUILTIN));
    return true;
}

// ---- applying -----------------------------------------------------------------------------

bool QZPresetManager::apply_preset(QZFaceEditor& editor, const QZPreset& preset, uint8_t* held) const
{
    if (preset.inq_section() != QZPreset::SECTION_SESSION && !preset.is_reset_preset())
        return apply_preset_file(editor, preset_path(preset), held);
    bool applied = false;
    try {
        if (preset.inq_section() == QZPreset::SECTION_SESSION) {
            ZByteBuffer data(preset.inq_data());
            // The stream is given the buffer's address, so the buffer has to stay in scope until
            // the snapshot is applied.
            ZRMemory in(&data);
            applied = editor.apply_state_snapshot(in, true, held);
        } else {
            editor.reset_face_to_defaults();
            applied = true;
        }
    } catch (const ZException& e) {
        zout() << "Error reading preset: " << e.message() << "\n";
        applied = false;
    }
    // Runs after a failure too, so the background state is refreshed whatever part of the preset
    // took effect.
    editor.sync_background_control();
    return applied;
}

bool QZPresetManager::apply_preset_file(QZFaceEditor& editor, const ZFilePath& path, uint8_t* held) const
{
    bool applied = false;
    try {
        // An empty path, which preset_path() returns for a name it refuses, counts as a failure
        // without a file being opened.
        applied = !path.is_empty() && editor.apply_state_file(path, true, held);
    } catch (const ZException& e) {
        zout() << "Error reading preset: " << e.message() << "\n";
        applied = false;
    }
    editor.sync_background_control();
    return applied;
}
