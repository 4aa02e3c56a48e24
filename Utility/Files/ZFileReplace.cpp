#include "Utility/Files/ZFileReplace.h"

#include <QSaveFile>
#include <QString>

bool replace_file_contents(const std::string& path, const void* bytes, int64_t size)
{
    if (size < 0 || (size > 0 && bytes == nullptr))
        return false;
    QSaveFile file(QString::fromStdString(path));
    // A buffered write reports every byte as taken and a short final flush at commit
    // would go unseen: unbuffered, each write says how much reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const char* at = static_cast<const char*>(bytes);
    int64_t left = size;
    while (left > 0) {
        const qint64 written = file.write(at, left);
        if (written <= 0) {
            file.cancelWriting();
            file.commit();
            return false;
        }
        at += written;
        left -= written;
    }
    if (file.size() != size) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}
