#include "AuthoringTools/Torvane/Session/TorvaneFileStamp.h"

#include <QFile>

#include <sys/stat.h>

TorvaneFileStamp TorvaneFileStamp::of(const QString& local_path)
{
    TorvaneFileStamp stamp;
    struct stat info;
    if (local_path.isEmpty() || ::stat(QFile::encodeName(local_path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(info.st_size);
    stamp.modified_ns = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.status_changed_ns = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    return stamp;
}
