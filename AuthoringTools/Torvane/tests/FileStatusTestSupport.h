#pragma once

#include "AuthoringTools/Torvane/Session/TorvaneFileStamp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Changes of a file's status alone and of its bytes behind its back, for the file stamp's
// tests. Each returns whether the change was made.
namespace file_status {

// Until the clock the file system stamps status changes with has passed the time given
// (ns): a change made after this has another status change time. False when that does
// not come within a generous bound.
inline bool wait_past_status_time(const QString& folder, qint64 status_changed_ns)
{
    const QString probe = QDir(folder).filePath(QStringLiteral(".status-clock"));
    const bool passed = QTest::qWaitFor(
        [&] {
            const int fd = ::open(QFile::encodeName(probe).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            ::futimens(fd, nullptr);
            ::close(fd);
            return TorvaneFileStamp::of(probe).status_changed_ns > status_changed_ns;
        },
        10000);
    QFile::remove(probe);
    return passed;
}

inline bool change_mode(const QString& path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &info) == 0 && ::chmod(native.constData(), (info.st_mode & 07777) ^ S_IWGRP) == 0;
}

inline bool make_hard_link(const QString& path)
{
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(path + QStringLiteral(".backup")).constData()) ==
           0;
}

// False with errno ENOTSUP where the file system keeps no user attributes.
inline bool set_extended_attribute(const QString& path)
{
    return ::setxattr(QFile::encodeName(path).constData(), "user.torvane.test", "1", 1, 0) == 0;
}

// One byte in the middle flipped in place, and the old time of last change put back: the
// same size, time and identity, other bytes.
inline bool rewrite_keeping_size_and_time(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0 || info.st_size < 1)
        return false;
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    char byte = 0;
    const off_t middle = info.st_size / 2;
    bool ok = ::pread(fd, &byte, 1, middle) == 1;
    byte = char(byte ^ 0x5A);
    ok = ok && ::pwrite(fd, &byte, 1, middle) == 1;
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ok = ok && ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace file_status
