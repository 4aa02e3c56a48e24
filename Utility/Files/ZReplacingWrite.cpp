#include "Utility/Files/ZReplacingWrite.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QSaveFile& file, QString* reason, const QString& text)
{
    if (reason != nullptr)
        *reason = QStringLiteral("Unable to write %1: %2").arg(file.fileName(), text);
    file.cancelWriting();
    return false;
}

// The bytes the open file holds on disk, or -1 when that cannot be asked. QFileDevice::size()
// answers 0 after a failed flush, whatever reached the disk.
qint64 size_on_disk(const QFileDevice& file)
{
    struct stat status {};
    if (file.handle() < 0 || ::fstat(file.handle(), &status) != 0)
        return -1;
    return qint64(status.st_size);
}

} // namespace

QString inq_write_failure(QFileDevice& file)
{
    // A write that stops part way (the disk filled up, a file-size limit was reached) returns
    // the bytes it wrote and leaves no error behind, so the device says "Unknown error" or
    // nothing. The next write at that point fails with the system's own reason: one byte is
    // tried there, in a file whose write has failed and is being given up anyway.
    if (file.handle() >= 0) {
        const char zero = 0;
        ssize_t written = 0;
        do
            written = ::write(file.handle(), &zero, 1);
        while (written < 0 && errno == EINTR);
        if (written < 0)
            return QString::fromStdString(std::generic_category().message(errno));
    }
    if (file.error() != QFileDevice::NoError && !file.errorString().isEmpty())
        return file.errorString();
    return QStringLiteral("write failed");
}

bool commit_save_file(QSaveFile& file, QString* reason)
{
    if (!file.isOpen())
        return fail(file, reason, QStringLiteral("the file is not open"));
    const qint64 expected = file.pos();
    const bool flushed = file.flush();
    // The size on disk, not what the device took: a flush that writes part of the buffer
    // may not say so.
    const qint64 on_disk = size_on_disk(file);
    if (!flushed || on_disk != expected) {
        const QString why = inq_write_failure(file);
        return fail(file, reason,
                    on_disk >= 0 ? QStringLiteral("only %1 of %2 bytes reached the disk (%3)")
                                       .arg(std::min(on_disk, expected))
                                       .arg(expected)
                                       .arg(why)
                                 : why);
    }
    if (!file.commit()) {
        if (reason != nullptr)
            *reason = QStringLiteral("Unable to write %1: %2")
                          .arg(file.fileName(),
                               file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString());
        return false;
    }
    return true;
}

bool write_file_replacing(const QString& path, const QByteArray& bytes, QString* reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file, reason, inq_write_failure(file));
    if (file.write(bytes) != bytes.size())
        return fail(file, reason, inq_write_failure(file));
    return commit_save_file(file, reason);
}
