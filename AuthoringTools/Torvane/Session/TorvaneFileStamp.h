#pragma once

#include <QString>
#include <QtGlobal>

// What tells a file apart from its replacement: its size, the times of its last change and
// last status change (nanoseconds), and its identity (device and inode). A file replaced by
// a rename has another identity and a new status change time even when it keeps the size
// and the time of last change (cp -p, touch -r, rsync).
struct TorvaneFileStamp
{
    bool exists = false;
    qint64 size = -1;
    qint64 modified_ns = 0;
    qint64 status_changed_ns = 0;
    quint64 device = 0;
    quint64 inode = 0;

    // The file the path leads to as it is now; a stamp that does not exist when the system
    // cannot tell (missing, a folder on the way that cannot be read).
    static TorvaneFileStamp of(const QString& local_path);
    bool operator==(const TorvaneFileStamp& other) const = default;
};
