#include "Utility/Files/ZReplacingWrite.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The property of a QSaveFile set with set_save_file_target: the path of the file it replaces.
const char* const replaced_property = "replacedFile";
// The longest name a folder holds, in bytes.
constexpr int longest_name = 255;
// What QSaveFile's temporary name adds to the name it writes: "." and 6 characters.
constexpr int save_file_decoration = 7;

// What a replacing write's name ends with, after its 16 random hex digits.
const QString written_name_end = QStringLiteral(".tmp");

// The start of a replacing write's name for the file named `name`: ".", the name's start
// cut where a character begins, and "."; 16 random hex digits and written_name_end follow.
// The name's start is cut so that QSaveFile's own temporary for the whole name still fits.
QByteArray written_name_start(const QByteArray& name)
{
    const int longest_start = longest_name - save_file_decoration - 1 - (1 + 16 + int(written_name_end.size()));
    int keep = int(name.size());
    if (keep > longest_start) {
        // The byte at the cut is the name's own: back over the continuation bytes of the
        // character the cut falls in (three at most; a name that is no UTF-8 is cut near there).
        keep = longest_start;
        for (int back = 0; back < 3 && (uchar(name.at(keep)) & 0xC0) == 0x80; ++back)
            --keep;
    }
    return '.' + name.left(keep) + '.';
}

bool is_lower_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_letter_or_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

QString random_hex()
{
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != ssize_t(sizeof bits)) {
        std::random_device device;
        bits = (std::uint64_t(device()) << 32) ^ device();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return QString::fromLatin1(text);
}

// The file the QSaveFile replaces, for messages.
QString target_of(const QSaveFile& file)
{
    const QString replaced = file.property(replaced_property).toString();
    return replaced.isEmpty() ? file.fileName() : replaced;
}

QString system_reason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

bool fail(QSaveFile& file, QString* reason, const QString& text)
{
    if (reason != nullptr)
        *reason = QStringLiteral("Unable to write %1: %2").arg(target_of(file), text);
    file.cancelWriting();
    return false;
}

// Before the commit of a QSaveFile set with set_save_file_target: the file it replaces must be
// writable, as QSaveFile asks of the file it replaces itself, and its permissions go to
// the new file, so that a private file stays private.
bool take_replaced_files_permissions(QSaveFile& file, const QString& replaced, QString* reason)
{
    const QByteArray native = QFile::encodeName(replaced);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return true;  // a new file
    if (::access(native.constData(), W_OK) != 0)
        return fail(file, reason, system_reason(errno));
    if (::fchmod(file.handle(), status.st_mode & 07777) != 0)
        return fail(file, reason, system_reason(errno));
    return true;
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

QString replaced_file(const QString& target)
{
    QFileInfo info(target);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) {
        const QString linked = info.symLinkTarget();
        if (linked.isEmpty())
            break;
        info.setFile(linked);
    }
    return info.isSymLink() ? target : info.filePath();
}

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

QByteArray replacing_write_name(const QByteArray& name)
{
    return written_name_start(name) + random_hex().toLatin1() + written_name_end.toLatin1();
}

bool is_replacing_write_name(const QByteArray& name, const QByteArray& candidate, bool with_save_file_part)
{
    const QByteArray start = written_name_start(name);
    const QByteArray end = written_name_end.toLatin1();
    if (!candidate.startsWith(start) || candidate.size() < start.size() + 16 + end.size())
        return false;
    int at = int(start.size());
    for (const int digits_end = at + 16; at < digits_end; ++at)
        if (!is_lower_hex_digit(candidate.at(at)))
            return false;
    if (candidate.mid(at, end.size()) != end)
        return false;
    at += int(end.size());
    if (at == candidate.size())
        return true;
    // QSaveFile's own name for it: "." and 6 letters or digits.
    if (!with_save_file_part || candidate.size() - at != save_file_decoration || candidate.at(at) != '.')
        return false;
    for (++at; at < candidate.size(); ++at)
        if (!is_letter_or_digit(candidate.at(at)))
            return false;
    return true;
}

void set_save_file_target(QSaveFile& file, const QString& target)
{
    const QString replaced = replaced_file(target);
    const int slash = replaced.lastIndexOf(QLatin1Char('/'));
    const QByteArray name = QFile::encodeName(replaced.mid(slash + 1));
    file.setFileName(replaced.left(slash + 1) + QFile::decodeName(replacing_write_name(name)));
    file.setProperty(replaced_property, replaced);
}

int remove_leftover_save_files(const QString& target, int unchanged_seconds)
{
    const QString replaced = replaced_file(target);
    const int slash = replaced.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = QFile::encodeName(slash >= 0 ? replaced.left(slash + 1) : QStringLiteral("./"));
    const QByteArray name = QFile::encodeName(replaced.mid(slash + 1));
    if (name.isEmpty())
        return 0;
    // Exactly the names a write to this target makes: the hidden one, and QSaveFile's name
    // for it until it is whole. Never the user's own names beside the file. The folder is
    // listed and matched in the file system's bytes, whether or not they are UTF-8.
    std::vector<QByteArray> own;
    if (DIR* const listing = ::opendir(folder.constData())) {
        while (const dirent* const entry = ::readdir(listing)) {
            const QByteArray candidate(entry->d_name);
            if (is_replacing_write_name(name, candidate, true))
                own.push_back(candidate);
        }
        ::closedir(listing);
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const QByteArray& candidate : own) {
        const QByteArray path = folder + candidate;
        struct stat status {};
        // Only this user's regular files, not links; one changed lately may belong to a
        // write that goes on (another instance saving the same file).
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() ||
            now - status.st_mtime < unchanged_seconds)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

bool commit_save_file(QSaveFile& file, QString* reason, const SaveCommitSteps* steps)
{
    const auto at = [steps](const char* step) {
        if (steps != nullptr && steps->at)
            steps->at(step);
    };
    const auto may_replace = [steps] { return steps == nullptr || !steps->may_replace || steps->may_replace(); };
    if (!file.isOpen())
        return fail(file, reason, QStringLiteral("the file is not open"));
    const qint64 expected = file.pos();
    at("flush");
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
    const QString replaced = file.property(replaced_property).toString();
    if (!replaced.isEmpty() && !take_replaced_files_permissions(file, replaced, reason))
        return false;
    // A QSaveFile named as the target renames it inside its commit: asked before.
    if (replaced.isEmpty() && !may_replace())
        return fail(file, reason, QStringLiteral("the write was given up"));
    at("sync");
    // Closes the file, syncs it to the disk and renames it to its own name beside the target.
    if (!file.commit()) {
        if (reason != nullptr)
            *reason = QStringLiteral("Unable to write %1: %2")
                          .arg(target_of(file),
                               file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString());
        return false;
    }
    if (!replaced.isEmpty()) {
        const QByteArray written = QFile::encodeName(file.fileName());
        // Only the rename over the target follows: a write given up until now replaces nothing.
        if (!may_replace()) {
            ::unlink(written.constData());
            if (reason != nullptr)
                *reason = QStringLiteral("Unable to write %1: the write was given up").arg(replaced);
            return false;
        }
        at("rename");
        if (::rename(written.constData(), QFile::encodeName(replaced).constData()) != 0) {
            const int error = errno;
            ::unlink(written.constData());
            if (reason != nullptr)
                *reason = QStringLiteral("Unable to write %1: %2").arg(replaced, system_reason(error));
            return false;
        }
    }
    at("renamed");
    return true;
}

bool write_file_replacing(const QString& path, const QByteArray& bytes, QString* reason)
{
    QSaveFile file;
    set_save_file_target(file, path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file, reason, inq_write_failure(file));
    if (file.write(bytes) != bytes.size())
        return fail(file, reason, inq_write_failure(file));
    return commit_save_file(file, reason);
}
