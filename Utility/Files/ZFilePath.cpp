/*
 * Splits a path into a directory and a name, edits the two as text, and runs file-system
 * operations on what they name. ZUString and 8-bit text becomes a QString before it is stored or
 * parsed, and set_full_path does the parsing. The operations join the parts again, then go through
 * Qt or, as native bytes, to POSIX calls. rename_to and move_to also change the object, which
 * takes on the target path once the file has moved. The application folder is held once per
 * process behind a mutex; data_folder starts from it, and data_file builds on data_folder.
 */
#include "Utility/Files/ZFilePath.h"

#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZReplacingWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <mutex>
#include <vector>

namespace
{
constexpr QChar kSeparator = QLatin1Char('/');
// Block size for copy_replacing as well as same_contents.
constexpr qint64 kCompareBlock = 65536;

// The application folder, guarded: start-up may store it while other threads already
// ask for data files.
struct ApplicationFolder
{
    std::mutex lock;
    ZFilePath folder;
};

// The static is built on the first call, which C++ makes safe between threads, so the folder can
// be used even while other static objects are being set up.
ApplicationFolder& application_folder_storage()
{
    static ApplicationFolder storage;
    return storage;
}

// Goes through Qt's local 8-bit codec, so a name decoded with QFile::decodeName must meet the same
// codec here to give its original bytes again.
QByteArray encode(const QString& path)
{
    return QFile::encodeName(path);
}

// The folder of the running executable, from the kernel's link to it.
QString executable_folder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return QString();
        // readlink neither ends the text with a zero nor reports that it was cut. A result that
        // fills the buffer may be incomplete, so only a shorter one is accepted; otherwise the
        // buffer doubles (4096, 8192, ...) and the link is read again.
        if (static_cast<size_t>(n) < buffer.size()) {
            const QString exe = QFile::decodeName(QByteArray(buffer.data(), static_cast<int>(n)));
            return QFileInfo(exe).absolutePath();
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Copies a file onto a target through a new file beside the target that is
// renamed over it, for moves between file systems.
bool copy_replacing(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes to a temporary file, so the old target stays whole until the commit, and
    // every early return leaves it as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (;;) {
        const QByteArray block = in.read(kCompareBlock);
        // An empty block means either the end of the file or a read error. Without the error check
        // a half-read source would be committed as a complete copy.
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError) {
                out.cancelWriting();
                return false;
            }
            break;
        }
        if (out.write(block) != block.size()) {
            out.cancelWriting();
            return false;
        }
    }
    return commit_save_file(out);
}
} // namespace

ZFilePath::ZFilePath() = default;

ZFilePath::ZFilePath(const ZUString& text, bool as_folder)
    : ZFilePath(text.to_qstring(), as_folder)
{
}

ZFilePath::ZFilePath(const QString& text, bool as_folder)
{
    // With as_folder, "/usr/lib" and "/usr/lib/" both end as directory "/usr/lib/" with an empty
    // name: the second has no name left to move, so name_to_directory does nothing.
    set_full_path(text);
    if (as_folder)
        name_to_directory();
}

ZFilePath::ZFilePath(const char* text, bool as_folder)
    : ZFilePath(QString::fromUtf8(text), as_folder)
{
}

ZFilePath ZFilePath::application_folder()
{
    ApplicationFolder& storage = application_folder_storage();
    std::lock_guard<std::mutex> guard(storage.lock);
    // The copy is made before the guard lets go, so a caller never sees a folder that another
    // thread is half way through storing.
    return storage.folder;
}

void ZFilePath::set_application_folder(const ZFilePath& folder)
{
    ApplicationFolder& storage = application_folder_storage();
    std::lock_guard<std::mutex> guard(storage.lock);
    storage.folder = folder;
}

// Only the Data folder is checked for existence; the configured folder and the installed one are
// returned as they are. For an executable in /opt/t/bin/ the candidates are /opt/t/bin/Data/ and
// then /opt/t/share/torvane/.
ZFilePath ZFilePath::data_folder()
{
    const QString configured = qEnvironmentVariable("TORVANE_DATA_DIR");
    if (!configured.isEmpty())
        return ZFilePath(configured, true);

    ZFilePath program = application_folder();
    if (program.is_empty())
        program = ZFilePath(executable_folder(), true);

    // add_directory and up_directory change the path in place, so each candidate starts from its
    // own copy of the program folder.
    ZFilePath beside = program;
    beside.add_directory("Data");
    if (beside.is_folder())
        return beside;

    ZFilePath installed = program;
    installed.up_directory();
    installed.add_directory("share/torvane");
    return installed;
}

ZFilePath ZFilePath::data_file(const QString& name)
{
    return data_file(QString(), name);
}

ZFilePath ZFilePath::data_file(const QString& subfolder, const QString& name)
{
    // The leading '/' must be looked for before the split, which drops empty parts: "/etc" would
    // otherwise turn into the harmless-looking relative part "etc" instead of being refused.
    if (!is_bare_name(name) || subfolder.startsWith(kSeparator))
        return ZFilePath();
    const QStringList parts = subfolder.split(kSeparator, Qt::SkipEmptyParts);
    // Whole components are compared, so "a..b" is accepted while "a/../b" is not.
    for (const QString& part : parts)
        if (part == QLatin1String("..") || part.contains(QChar(0)))
            return ZFilePath();

    ZFilePath path = data_folder();
    // Joining the parts again also tidies the text: "maps//big/" is added as "maps/big".
    if (!parts.isEmpty())
        path.add_directory(parts.join(kSeparator));
    path.set_name(name);
    return path;
}

bool ZFilePath::is_bare_name(const QString& name)
{
    // A zero character is refused because POSIX calls end the path there and would act on a
    // shorter name than the one checked.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(kSeparator) && !name.contains(QChar(0));
}

void ZFilePath::set_full_path(const ZUString& text)
{
    set_full_path(text.to_qstring());
}

void ZFilePath::set_full_path(const char* text)
{
    set_full_path(QString::fromUtf8(text));
}

// Splits at the last '/': "/usr/lib" gives directory "/usr/" and name "lib", while "/usr/lib/"
// gives an empty name. Nothing is looked up on disk, so a folder written without its final '/'
// ends up in the name.
void ZFilePath::set_full_path(const QString& text)
{
    const int c = text.lastIndexOf(kSeparator);
    if (c < 0) {
        // Text without a '/' replaces the name alone and keeps the directory: "b.txt" set on
        // "/a/c.txt" gives "/a/b.txt". Call clear first when the old directory must not remain.
        name_ = text;
    } else if (c == 0) {
        directory_ = QString(kSeparator);
        name_ = text.mid(1);
    } else {
        set_directory(text.left(c + 1));
        name_ = text.mid(c + 1);
    }
}

void ZFilePath::clear()
{
    directory_.clear();
    name_.clear();
}

// Compares text, not places on disk: "/a/b/" held as a folder differs from "/a/b" held as
// directory "/a/" and name "b".
bool ZFilePath::operator==(const ZFilePath& other) const
{
    // QString equality treats a null and an empty text alike.
    return directory_ == other.directory_ && name_ == other.name_;
}

QString ZFilePath::full_qpath() const
{
    // Plain joining is enough because a directory that is not empty ends with '/'.
    return directory_ + name_;
}

QString ZFilePath::folder_qpath() const
{
    if (directory_.size() > 1 && directory_.endsWith(kSeparator))
        return directory_.left(directory_.size() - 1);
    return directory_;
}

ZUString ZFilePath::inq_full_path() const
{
    return ZUString::from_qstring(full_qpath());
}

QByteArray ZFilePath::inq_native_path() const
{
    return encode(full_qpath());
}

ZUString ZFilePath::inq_folder_path() const
{
    return ZUString::from_qstring(folder_qpath());
}

ZUString ZFilePath::inq_directory() const
{
    return ZUString::from_qstring(directory_);
}

ZUString ZFilePath::inq_name() const
{
    return ZUString::from_qstring(name_);
}

ZUString ZFilePath::inq_extension() const
{
    // Only the last dot counts: "a.tar.gz" gives ".gz". A leading dot counts too, so ".profile" is
    // all extension and its base name is empty.
    const int dot = name_.lastIndexOf(QLatin1Char('.'));
    return ZUString::from_qstring(dot < 0 ? QString() : name_.mid(dot));
}

ZUString ZFilePath::inq_base_name() const
{
    const int dot = name_.lastIndexOf(QLatin1Char('.'));
    return ZUString::from_qstring(dot < 0 ? name_ : name_.left(dot));
}

ZUString ZFilePath::describe() const
{
    return ZUString::from_qstring(name_ + QLatin1String(" - ") + directory_);
}

bool ZFilePath::is_absolute() const
{
    return directory_.startsWith(kSeparator);
}

bool ZFilePath::is_empty() const
{
    return directory_.isEmpty() && name_.isEmpty();
}

void ZFilePath::set_directory(const ZUString& text)
{
    set_directory(text.to_qstring());
}

void ZFilePath::set_directory(const char* text)
{
    set_directory(QString::fromUtf8(text));
}

void ZFilePath::set_directory(const QString& text)
{
    directory_ = text;
    // Keeps the rule that full_qpath and up_directory rely on: the directory ends with exactly the
    // separator they expect.
    if (!directory_.endsWith(kSeparator))
        directory_ += kSeparator;
}

void ZFilePath::add_directory(const ZUString& text)
{
    add_directory(text.to_qstring());
}

void ZFilePath::add_directory(const char* text)
{
    add_directory(QString::fromUtf8(text));
}

void ZFilePath::add_directory(const QString& text)
{
    // The directory already brings its own '/', so one leading '/' of the added text is dropped:
    // "/usr/" with "/lib" becomes "/usr/lib/", not "/usr//lib/".
    directory_ += text.startsWith(kSeparator) ? text.mid(1) : text;
    if (!directory_.endsWith(kSeparator))
        directory_ += kSeparator;
}

bool ZFilePath::up_directory()
{
    const int n = directory_.size();
    // The root "/" and an empty directory have no parent. The check also keeps the search below
    // from starting at -1, which Qt takes as the last character.
    if (n < 2)
        return false;
    // Starts before the trailing '/'. For "/usr/lib/" (n = 9) the search begins at 7 and finds 4,
    // and truncating to 5 leaves "/usr/". A single relative folder such as "a/" has no earlier
    // '/', so it stays unchanged and the answer is false.
    const int previous = directory_.lastIndexOf(kSeparator, n - 2);
    if (previous < 0)
        return false;
    directory_.truncate(previous + 1);
    return true;
}

void ZFilePath::name_to_directory()
{
    if (name_.isEmpty())
        return;
    directory_ += name_;
    directory_ += kSeparator;
    name_.clear();
}

// Reverses name_to_directory and overwrites whatever name was there. The root and a single
// relative folder are left as they are.
void ZFilePath::directory_to_name()
{
    const int n = directory_.size();
    if (n < 2)
        return;
    const int previous = directory_.lastIndexOf(kSeparator, n - 2);
    if (previous < 0)
        return;
    // The length leaves out both separators: for "/usr/lib/", previous is 4 and 9 - 2 - 4 = 3
    // characters from position 5 give "lib".
    name_ = directory_.mid(previous + 1, n - 2 - previous);
    directory_.truncate(previous + 1);
}

void ZFilePath::set_name(const ZUString& text)
{
    name_ = text.to_qstring();
}

void ZFilePath::set_name(const char* text)
{
    name_ = QString::fromUtf8(text);
}

void ZFilePath::set_name(const QString& text)
{
    name_ = text;
}

void ZFilePath::set_extension(const ZUString& text)
{
    set_extension(text.to_qstring());
}

void ZFilePath::set_extension(const char* text)
{
    set_extension(QString::fromUtf8(text));
}

void ZFilePath::set_extension(const QString& text)
{
    // The old extension goes first, even when the new text is empty, so an empty text simply
    // removes it. "a.tar.gz" with "zip" or ".zip" becomes "a.tar.zip".
    remove_extension();
    if (text.isEmpty())
        return;
    if (!text.startsWith(QLatin1Char('.')))
        name_ += QLatin1Char('.');
    name_ += text;
}

void ZFilePath::remove_extension()
{
    const int dot = name_.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name_.truncate(dot);
}

void ZFilePath::insert_before_extension(const ZUString& text)
{
    insert_before_extension(text.to_qstring());
}

void ZFilePath::insert_before_extension(const char* text)
{
    insert_before_extension(QString::fromUtf8(text));
}

void ZFilePath::insert_before_extension(const QString& text)
{
    const int dot = name_.lastIndexOf(QLatin1Char('.'));
    // "map.png" with "_2" becomes "map_2.png"; without a dot the text goes to the end.
    name_.insert(dot < 0 ? name_.size() : dot, text);
}

void ZFilePath::append_plus()
{
    // Goes after the extension and becomes part of it: "a.txt" turns into "a.txt+", whose
    // extension is ".txt+".
    name_ += QLatin1Char('+');
}

void ZFilePath::append_tilde()
{
    name_ += QLatin1Char('~');
}

ZFilePath::Kind ZFilePath::inq_kind(int64_t* size) const
{
    // Set before anything can fail, so the caller's value is defined on every return.
    if (size != nullptr)
        *size = 0;
    const QByteArray native = inq_native_path();
    struct stat info;
    // Any failure of stat counts as missing, including a link whose target is gone or a parent
    // folder that may not be searched.
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0)
        return Kind::missing;
    if (S_ISREG(info.st_mode)) {
        if (size != nullptr)
            *size = int64_t(info.st_size);
        return Kind::regular;
    }
    if (S_ISDIR(info.st_mode))
        return Kind::folder;
    if (S_ISFIFO(info.st_mode))
        return Kind::pipe;
    if (S_ISSOCK(info.st_mode))
        return Kind::socket;
    // Character and block devices, and anything else that is not a file of bytes.
    return Kind::device;
}

bool ZFilePath::exists() const
{
    // A folder path is tested without its trailing '/', so anything standing there counts, a
    // regular file too; is_folder tells them apart.
    const QString path = name_.isEmpty() ? folder_qpath() : full_qpath();
    return !path.isEmpty() && QFile::exists(path);
}

bool ZFilePath::is_file() const
{
    return QFileInfo(full_qpath()).isFile();
}

bool ZFilePath::is_folder() const
{
    return QFileInfo(full_qpath()).isDir();
}

bool ZFilePath::is_link() const
{
    return QFileInfo(full_qpath()).isSymLink();
}

bool ZFilePath::is_readable() const
{
    return QFileInfo(full_qpath()).isReadable();
}

bool ZFilePath::is_writable() const
{
    const QFileInfo info(full_qpath());
    // Asks for read access as well, so a file that may be written but not read answers false.
    return info.isReadable() && info.isWritable();
}

uint32_t ZFilePath::inq_modified_time() const
{
    const QFileInfo info(full_qpath());
    if (!info.exists())
        return 0;
    const qint64 seconds = info.lastModified().toSecsSinceEpoch();
    // Times outside the 32-bit range give 0 instead of wrapping: one second before 1970 would
    // otherwise come back as 4294967295.
    if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(seconds);
}

bool ZFilePath::delete_file() const
{
    // unlink needs no write permission on the file itself, so a read-only
    // file goes as well; a folder is never removed here.
    const QByteArray path = inq_native_path();
    return !path.isEmpty() && ::unlink(path.constData()) == 0;
}

bool ZFilePath::make_writable() const
{
    const QString path = full_qpath();
    const QFileDevice::Permissions current = QFile::permissions(path);
    if (!QFileInfo::exists(path))
        return false;
    // Adding to the current bits keeps execute permission and the rights of group and others.
    return QFile::setPermissions(path, current | QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadUser | QFileDevice::WriteUser);
}

bool ZFilePath::make_folder() const
{
    // Only the directory part is created and the name is ignored: "/a/b" makes "/a", while "/a/b/"
    // makes "/a/b". A folder that already exists counts as success.
    const QString folder = folder_qpath();
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return false;
    return QDir().mkpath(folder);
}

bool ZFilePath::rename_to(const ZFilePath& target)
{
    const QByteArray from = inq_native_path();
    const QByteArray to = target.inq_native_path();
    if (from.isEmpty() || to.isEmpty())
        return false;
    // Refuses an existing target in the same system call, so nothing that
    // appears there in between is overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        *this = target;
        return true;
    }
    // Only errors that mean this call cannot do the job here lead on to the fallback. An existing
    // target reports EEXIST and ends here, as do a missing source and denied access.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EXDEV)
        return false;
    // File systems without the exclusive form, and moves between file
    // systems, which Qt does by copying.
    if (!QFile::rename(full_qpath(), target.full_qpath()))
        return false;
    *this = target;
    return true;
}

void ZFilePath::move_to(const ZFilePath& target, bool replace)
{
    bool moved = false;
    if (!replace) {
        // rename_to has already set this path to the target when it succeeds, so only the other
        // branch has to do so.
        moved = rename_to(target);
    } else {
        const QByteArray from = inq_native_path();
        const QByteArray to = target.inq_native_path();
        if (!from.isEmpty() && !to.isEmpty()) {
            // rename(2) swaps the new file in atomically: the target holds
            // either its old or its new content at every moment.
            if (::rename(from.constData(), to.constData()) == 0)
                moved = true;
            else if (errno == EXDEV && is_file() && copy_replacing(full_qpath(), target.full_qpath())) {
                // The target is complete; a source that cannot be removed
                // stays behind without making the move fail.
                delete_file();
                moved = true;
            }
        }
        if (moved)
            *this = target;
    }
    // The path changes only on success, so the exception still carries the source path.
    if (!moved)
        throw ZFileException(*this, 4);
}

bool ZFilePath::copy_to(const ZFilePath& target) const
{
    return QFile::copy(full_qpath(), target.full_qpath());
}

bool ZFilePath::same_contents(const ZFilePath& other) const
{
    QFile first(full_qpath());
    QFile second(other.full_qpath());
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    std::vector<char> a(kCompareBlock);
    std::vector<char> b(kCompareBlock);
    for (;;) {
        const qint64 na = first.read(a.data(), kCompareBlock);
        const qint64 nb = second.read(b.data(), kCompareBlock);
        // Unequal counts mean that one file ended earlier, so the sizes need no separate
        // comparison.
        if (na < 0 || nb < 0 || na != nb)
            return false;
        if (std::memcmp(a.data(), b.data(), static_cast<size_t>(na)) != 0)
            return false;
        // A short block marks the end of both files. Two equal files of exactly 65536 bytes take a
        // second round that reads 0 bytes, and two empty files match in the first.
        if (na < kCompareBlock)
            return true;
    }
}

ZFilePath ZFilePath::current_directory()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            ZFilePath path;
            path.set_full_path(QFile::decodeName(buffer.data()));
            return path;
        }
        // ERANGE only says that the buffer is too small, so it is doubled and the call repeated;
        // any other error, such as a removed current folder, ends the loop.
        if (errno != ERANGE)
            return ZFilePath();
        buffer.resize(buffer.size() * 2);
    }
}

bool ZFilePath::set_current_directory(const ZUString& folder)
{
    return set_current_directory(folder.to_qstring());
}

bool ZFilePath::set_current_directory(const char* folder)
{
    return set_current_directory(QString::fromUtf8(folder));
}

bool ZFilePath::set_current_directory(const QString& folder)
{
    const QByteArray path = encode(folder);
    // The current directory belongs to the whole process: after this call, relative paths in every
    // thread resolve against the new folder.
    return !path.isEmpty() && ::chdir(path.constData()) == 0;
}

ZFilePath ZFilePath::temp_folder()
{
    const QString folder = QDir::tempPath();
    if (folder.isEmpty())
        return ZFilePath();
    // The folder flag puts the last component into the directory, so set_name can follow directly:
    // "/tmp" becomes "/tmp/".
    return ZFilePath(folder, true);
}
