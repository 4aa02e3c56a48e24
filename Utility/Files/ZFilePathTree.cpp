#include "Utility/Files/ZFilePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "Utility/Core/ZUString.h"

// Folder operations of ZFilePath: sizes and the removal of folders and whole trees.

namespace {

// The path the operations act on: the full path when the path names a file, the folder
// path (without its trailing '/') otherwise.
QString operand(const ZFilePath& path)
{
    return path.inq_name().length() > 0 ? path.inq_full_path().to_qstring() : path.inq_folder_path().to_qstring();
}

}  // namespace

int64_t ZFilePath::inq_file_size() const
{
    return QFileInfo(inq_full_path().to_qstring()).size();
}

bool ZFilePath::remove_directory() const
{
    const QString folder = inq_folder_path().to_qstring();
    return !folder.isEmpty() && QDir().rmdir(folder);
}

bool ZFilePath::remove_directory_tree() const
{
    const QString root = operand(*this);
    const QFileInfo info(root);
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link given as the tree itself goes alone: its target is not part of it.
    if (info.isSymLink())
        return QFile::remove(root);
    bool ok = true;
    // Every entry, hidden ones and links included, in name order. A link is removed
    // itself, never followed: what it points at lies outside this tree.
    const QDir dir(root);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString entry = dir.filePath(name);
        const QFileInfo e(entry);
        if (e.isSymLink()) {
            ok = QFile::remove(entry) && ok;
        } else if (e.isDir()) {
            ok = ZFilePath(entry, true).remove_directory_tree() && ok;
        } else {
            ok = ZFilePath(entry).delete_file() && ok;
        }
    }
    return ZFilePath(root, true).remove_directory() && ok;
}
