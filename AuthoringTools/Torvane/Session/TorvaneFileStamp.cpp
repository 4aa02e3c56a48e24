#include "AuthoringTools/Torvane/Session/TorvaneFileStamp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The version of the stamp's text form.
const QString text_version = QStringLiteral("1");
// The length of a SHA-256 digest in bytes.
constexpr int digest_bytes = 32;

} // namespace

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

TorvaneFileStamp TorvaneFileStamp::with_content_of(const QString& local_path)
{
    TorvaneFileStamp stamp = of(local_path);
    if (stamp.exists)
        stamp.content_digest = digest_of(local_path);
    return stamp;
}

QByteArray TorvaneFileStamp::digest_of(const QString& local_path)
{
    // Only a regular file's bytes: a named pipe or a device is not read (nor waited on).
    const QByteArray native = QFile::encodeName(local_path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QByteArray();
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 20);
    bool whole = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        hash.addData(buffer.data(), int(n));
    }
    ::close(fd);
    return whole ? hash.result() : QByteArray();
}

namespace {

// The same file as far as its size, time of last change and identity tell.
bool same_size_time_and_identity(const TorvaneFileStamp& a, const TorvaneFileStamp& b)
{
    return a.size == b.size && a.modified_ns == b.modified_ns && a.device == b.device && a.inode == b.inode;
}

} // namespace

TorvaneFileStamp TorvaneFileStamp::looked_at_since(const QString& local_path, const TorvaneFileStamp& then)
{
    TorvaneFileStamp now = of(local_path);
    if (now.exists && then.exists && same_size_time_and_identity(now, then) &&
        now.status_changed_ns != then.status_changed_ns && !then.content_digest.isEmpty())
        now.content_digest = digest_of(local_path);
    return now;
}

bool TorvaneFileStamp::is_changed_to(const TorvaneFileStamp& now) const
{
    if (now.exists != exists)
        return true;
    if (!exists)
        return false;
    if (!same_size_time_and_identity(now, *this))
        return true;
    // Nothing at all happened to the file since.
    if (now.status_changed_ns == status_changed_ns)
        return false;
    // Only its status changed, or its bytes were rewritten and the old time put back: the
    // bytes tell. Without their digest then and now it cannot be told: it is changed.
    return content_digest.isEmpty() || now.content_digest.isEmpty() || now.content_digest != content_digest;
}

QString TorvaneFileStamp::to_text() const
{
    return QStringList{text_version,
                       exists ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(size),
                       QString::number(modified_ns),
                       QString::number(status_changed_ns),
                       QString::number(device),
                       QString::number(inode),
                       content_digest.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(content_digest.toHex())}
        .join(QLatin1Char(' '));
}

std::optional<TorvaneFileStamp> TorvaneFileStamp::from_text(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(' '));
    if (fields.size() != 8 || fields[0] != text_version)
        return std::nullopt;
    TorvaneFileStamp stamp;
    if (fields[1] != QLatin1String("0") && fields[1] != QLatin1String("1"))
        return std::nullopt;
    stamp.exists = fields[1] == QLatin1String("1");
    bool ok[5] = {};
    stamp.size = fields[2].toLongLong(&ok[0]);
    stamp.modified_ns = fields[3].toLongLong(&ok[1]);
    stamp.status_changed_ns = fields[4].toLongLong(&ok[2]);
    stamp.device = fields[5].toULongLong(&ok[3]);
    stamp.inode = fields[6].toULongLong(&ok[4]);
    for (const bool field_ok : ok)
        if (!field_ok)
            return std::nullopt;
    // A stamp of a missing file is the empty stamp; an existing file has a size.
    if (stamp.exists ? stamp.size < 0 : !(stamp == TorvaneFileStamp()))
        return std::nullopt;
    if (fields[7] != QLatin1String("-")) {
        const QString& hex = fields[7];
        if (!stamp.exists || hex.size() != 2 * digest_bytes)
            return std::nullopt;
        for (const QChar c : hex)
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
                return std::nullopt;
        stamp.content_digest = QByteArray::fromHex(hex.toLatin1());
    }
    return stamp;
}
