#include "Utility/Files/ZReplacingWrite.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace {

bool fail(QSaveFile& file, QString* reason, const QString& text)
{
    if (reason != nullptr)
        *reason = QStringLiteral("Unable to write %1: %2").arg(file.fileName(), text);
    file.cancelWriting();
    return false;
}

// The device's own error text, or a plain one when the device has none.
QString device_error(const QSaveFile& file)
{
    return file.error() != QFileDevice::NoError && !file.errorString().isEmpty() ? file.errorString()
                                                                                  : QStringLiteral("write failed");
}

} // namespace

bool commit_save_file(QSaveFile& file, QString* reason)
{
    if (!file.isOpen())
        return fail(file, reason, QStringLiteral("the file is not open"));
    const qint64 expected = file.pos();
    const bool flushed = file.flush();
    // The size on disk, not what the device took: a flush that writes part of the buffer
    // may not say so.
    const qint64 on_disk = file.size();
    if (!flushed || on_disk != expected)
        return fail(file, reason,
                    QStringLiteral("only %1 of %2 bytes reached the disk (%3)")
                        .arg(on_disk)
                        .arg(expected)
                        .arg(device_error(file)));
    if (!file.commit()) {
        if (reason != nullptr)
            *reason = QStringLiteral("Unable to write %1: %2").arg(file.fileName(), device_error(file));
        return false;
    }
    return true;
}

bool write_file_replacing(const QString& path, const QByteArray& bytes, QString* reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file, reason, device_error(file));
    if (file.write(bytes) != bytes.size())
        return fail(file, reason, device_error(file));
    return commit_save_file(file, reason);
}
