/*
 * Lists folders through QDir and offers free functions for common path questions. VDir keeps the
 * entries of its latest listing, so list must run before inq_name has anything to return. The free
 * functions each build a short-lived VDir, and the recursive ones gather the folders first and
 * then list them one at a time. Names come back bare, while the path functions put the canonical
 * folder in front.
 */
#include "Vision/OrvixVisionLib/Core/VDir.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QDir>
#include <QFileInfo>

namespace OrvixVisionLib {

VDir::VDir(const VString& path_in) : path(path_in) {}

int VDir::list(const VString& filter, int kind)
{
    QDir dir(path.to_qstring());
    QDir::Filters flags;
    // kind is a pair of bits, 1 for files and 2 for folders, so 3 sets both flags. The name filter
    // applies to folder names as well.
    if (kind & 1)
        flags |= QDir::Files;
    if (kind & 2)
        flags |= QDir::Dirs;
    if (kind & 3)
        flags |= QDir::NoDotAndDotDot | QDir::NoSymLinks;
    dir.setFilter(flags);
    dir.setNameFilters(QStringList {filter.to_qstring()});
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    // A missing folder gives an empty list and a count of 0, and the entries of an earlier listing
    // are dropped.
    entries = dir.exists() ? dir.entryInfoList() : QFileInfoList();
    return entries.size();
}

VString VDir::inq_name(int i) const
{
    if (i < 0 || i >= entries.size()) {
        report_diagnostic("VDir::inq_name - invalid file index requested");
        return VString();
    }
    return VString(entries[i].fileName());
}

std::vector<VString> VDir::inq_subdirectories()
{
    std::vector<VString> folders;
    // This replaces the entries kept from an earlier list call, so indices from that call no
    // longer apply.
    const int n = list("*", 2);
    for (int i = 0; i < n; ++i)
        folders.push_back(path + "/" + inq_name(i));
    return folders;
}

std::vector<VString> VDir::inq_all_subdirectories()
{
    std::vector<VString> result = inq_subdirectories();
    // result is also the work queue: folders appended here are visited later by the same loop,
    // which gives the level order. An index is used because push_back can move the storage and
    // would invalidate iterators. list leaves out symbolic links, so a link back to a parent
    // cannot make the walk endless.
    for (std::size_t i = 0; i < result.size(); ++i) {
        VDir child(result[i]);
        for (const VString& sub : child.inq_subdirectories())
            result.push_back(sub);
    }
    return result;
}

VString with_trailing_slash(const VString& path)
{
    if (path.is_empty())
        return VString("/");
    const QString text = path.to_qstring();
    if (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\')))
        return path;
    return path + "/";
}

bool dir_exists(const VString& path)
{
    // QDir takes an empty path as the working folder, which would count as existing, so emptiness
    // is tested first.
    return !path.is_empty() && QDir(path.to_qstring()).exists();
}

VString inq_canonical_dir(const VString& folder)
{
    // The inner call turns an empty folder into "/" before QDir could read it as the working
    // folder. canonicalPath is empty for a missing folder, and the outer call turns that into "/"
    // too.
    return with_trailing_slash(VString(QDir(with_trailing_slash(folder).to_qstring()).canonicalPath()));
}

VString inq_dir_name(const VString& folder)
{
    if (folder.is_empty())
        return VString();
    const QString canonical = QDir(folder.to_qstring()).canonicalPath();
    // The root has no last component, so fileName would give an empty string.
    if (canonical == QLatin1String("/"))
        return VString("/");
    return VString(QFileInfo(canonical).fileName());
}

VString current_dir()
{
    return VString(QDir::currentPath());
}

bool is_within_dir(const VString& folder, const VString& path)
{
    // Canonical paths have links and ".." resolved, so "/data/a/../b" does not count as inside
    // "/data/a". They are empty for anything that does not exist, and the answer is then false.
    const QString dir = QDir(folder.to_qstring()).canonicalPath();
    const QString target = QFileInfo(path.to_qstring()).canonicalFilePath();
    if (dir.isEmpty() || target.isEmpty())
        return false;
    // Whole components: "/data/a" holds "/data/a/x" but not "/data/ab".
    if (target == dir)
        return true;
    // The root already ends in "/"; a second one would make a prefix that no canonical path starts
    // with.
    const QString prefix = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    return target.startsWith(prefix);
}

bool make_dir_path(const VString& path)
{
    // mkpath also succeeds for a folder that is already there, so this test is what makes true
    // mean newly created.
    if (QDir(path.to_qstring()).exists())
        return false;
    return QDir().mkpath(path.to_qstring());
}

std::vector<VString> list_file_names(const VString& folder, const VString& filter)
{
    VDir dir(folder);
    const int n = dir.list(filter, 1);
    std::vector<VString> names;
    for (int i = 0; i < n; ++i)
        names.push_back(dir.inq_name(i));
    return names;
}

std::vector<VString> list_file_names(const VString& folder)
{
    return list_file_names(folder, VString("*"));
}

std::vector<VString> list_file_paths(const VString& folder, const VString& filter)
{
    const VString canonical = inq_canonical_dir(folder);
    std::vector<VString> paths;
    // For a missing folder canonical is "/", but the listing is empty, so no wrong path is formed.
    for (const VString& name : list_file_names(folder, filter))
        paths.push_back(canonical + name);
    return paths;
}

std::vector<VString> list_file_paths(const VString& folder)
{
    return list_file_paths(folder, VString("*"));
}

VString first_file_name(const VString& folder, const VString& filter)
{
    // The first name in the order used by list, by name ignoring case. The whole folder is listed
    // to find it.
    const std::vector<VString> names = list_file_names(folder, filter);
    return names.empty() ? VString() : names.front();
}

VString first_file_path(const VString& folder, const VString& filter)
{
    const std::vector<VString> paths = list_file_paths(folder, filter);
    return paths.empty() ? VString() : paths.front();
}

std::vector<VString> list_subdirectories(const VString& folder)
{
    return VDir(folder).inq_subdirectories();
}

std::vector<VString> list_all_subdirectories(const VString& folder)
{
    return VDir(folder).inq_all_subdirectories();
}

namespace {

std::vector<VString> recursive_folders(const VString& folder)
{
    std::vector<VString> folders = list_all_subdirectories(folder);
    folders.push_back(folder);
    return folders;
}

} // namespace

std::vector<VString> list_file_names_recursive(const VString& folder, const VString& filter)
{
    // Names carry no folder, so the same name can appear more than once when several folders hold
    // it.
    std::vector<VString> names;
    for (const VString& f : recursive_folders(folder))
        for (const VString& name : list_file_names(f, filter))
            names.push_back(name);
    return names;
}

std::vector<VString> list_file_paths_recursive(const VString& folder, const VString& filter)
{
    std::vector<VString> paths;
    // With folders /a, /a/b and /a/b/c, the files of b come first, then those of c, then those of
    // a.
    for (const VString& f : recursive_folders(folder))
        for (const VString& path : list_file_paths(f, filter))
            paths.push_back(path);
    return paths;
}

} // namespace OrvixVisionLib
