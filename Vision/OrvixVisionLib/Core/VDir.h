#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QFileInfoList>

#include <vector>

namespace OrvixVisionLib {

// Lists one folder: files (kind 1), folders (kind 2) or both (3), without
// "." and "..", symbolic links and hidden entries, by name ignoring case.
class VDir
{
public:
    explicit VDir(const VString& path_in);

    // The number of entries matching the wildcard filter; they are kept.
    int list(const VString& filter, int kind);
    // The file name of entry i of the last listing; out of range reports and
    // gives an empty string.
    VString inq_name(int i) const;
    // path + "/" + name for each sub-folder.
    std::vector<VString> inq_subdirectories();
    // Every descendant folder, level by level.
    std::vector<VString> inq_all_subdirectories();

private:
    VString path;
    QFileInfoList entries;
};

// "/" for an empty path; the path itself when it ends in "/" or "\"; else path + "/".
VString with_trailing_slash(const VString& path);
bool dir_exists(const VString& path);
// The canonical folder with a trailing "/"; "/" for a folder that does not exist.
VString inq_canonical_dir(const VString& folder);
// The folder's own name, from its canonical path.
VString inq_dir_name(const VString& folder);
VString current_dir();
// True when the canonical path lies inside the canonical folder (or is it),
// comparing whole path components.
bool is_within_dir(const VString& folder, const VString& path);
// Creates the folder and its missing parents; false when it already existed
// or could not be made.
bool make_dir_path(const VString& path);
std::vector<VString> list_file_names(const VString& folder);
std::vector<VString> list_file_names(const VString& folder, const VString& filter);
std::vector<VString> list_file_paths(const VString& folder);
std::vector<VString> list_file_paths(const VString& folder, const VString& filter);
VString first_file_name(const VString& folder, const VString& filter);
VString first_file_path(const VString& folder, const VString& filter);
std::vector<VString> list_subdirectories(const VString& folder);
std::vector<VString> list_all_subdirectories(const VString& folder);
// The descendant folders first (breadth first), the folder itself last.
std::vector<VString> list_file_names_recursive(const VString& folder, const VString& filter);
std::vector<VString> list_file_paths_recursive(const VString& folder, const VString& filter);

} // namespace OrvixVisionLib
