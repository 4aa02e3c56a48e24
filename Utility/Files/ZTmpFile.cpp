#include "Utility/Files/ZTmpFile.h"

#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZWFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kAttempts = 1000;
constexpr int kRandomCharacters = 20;
constexpr char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The file inside each private folder that its process holds locked (flock) for as long
// as it runs: a process that can take the lock knows the folder's owner has ended, whatever
// process ids it sees (a process in another PID namespace that shares the system's
// temporary folder has ids of its own).
constexpr char kOwnerLock[] = ".owner.lock";
// A folder without that lock (one an older version made, or one made an instant ago) is
// taken for abandoned only when its process id is gone and it has not changed for this
// long.
constexpr std::time_t kUnlockedFolderAgeSeconds = 60;

std::function<void()>& owner_lock_hook()
{
    static std::function<void()> hook;
    return hook;
}

// Random bytes from the kernel; names must not be guessable by other users.
void random_bytes(unsigned char* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::getrandom(out + done, n - done, 0);
        if (got > 0) {
            done += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // No getrandom: the standard library's non-deterministic source.
        std::random_device device;
        for (; done < n; ++done)
            out[done] = static_cast<unsigned char>(device());
    }
}

// The private folders of this process, removed with their contents at exit.
// Normally there is one; another is made when the system's temporary folder
// changes or the current one is gone or no longer private. Earlier folders
// stay until exit, since their files may still be in use.
class PrivateFolder
{
public:
    ~PrivateFolder()
    {
        for (const QString& folder : made)
            if (is_private(folder))
                QDir(folder).removeRecursively();
    }

    // The current folder inside `parent`; empty when none can be made. The first time a
    // parent is used, the folders that ended processes left in it are removed.
    QString get(const QString& parent)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!made.empty() && parent == current_parent && is_private(made.back()))
            return made.back();
        if (!swept.contains(parent)) {
            swept.append(parent);
            remove_abandoned_folders(parent);
        }
        // The process's id in the name tells, after a crash, whose folder it was.
        QByteArray pattern =
            QFile::encodeName(parent + QStringLiteral("/torvane-%1-XXXXXX").arg(qint64(::getpid())));
        if (::mkdtemp(pattern.data()) == nullptr)
            return QString();
        hold_owner_lock(pattern);
        made.push_back(QFile::decodeName(pattern));
        current_parent = parent;
        return made.back();
    }

private:
    // Locks the folder's owner lock for the rest of the process (the descriptor is never
    // closed; a program started from here does not inherit it). The lock's file is made
    // under a name of its own, locked, and only then renamed into place: another process's
    // sweep never finds an owner lock there that it can take while this one is being made
    // (until the rename the folder is judged as one without the lock). Where the lock
    // cannot be taken, the file goes again and the folder is judged as an unlocked one.
    static void hold_owner_lock(const QByteArray& folder)
    {
        const QByteArray lock_path = folder + '/' + kOwnerLock;
        const QByteArray making_path = lock_path + ".new";
        const int fd = ::open(making_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        if (owner_lock_hook())
            owner_lock_hook()();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making_path.constData(), lock_path.constData()) != 0) {
            ::close(fd);
            ::unlink(making_path.constData());
        }
    }

    // Whether the owner of a private folder has ended: its owner lock can be taken; for a
    // folder without one, its process id is gone here and it has not changed for a while.
    static bool owner_has_ended(const QString& folder, qint64 pid, const struct stat& folder_stat)
    {
        const QByteArray lock_path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kOwnerLock));
        const int fd = ::open(lock_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            struct stat lock_stat{};
            const bool free =
                ::fstat(fd, &lock_stat) == 0 && S_ISREG(lock_stat.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            return free;
        }
        if (errno != ENOENT)
            return false;
        return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH &&
               std::time(nullptr) - folder_stat.st_mtime >= kUnlockedFolderAgeSeconds;
    }

    // Removes the private folders in `parent` whose processes have ended (owner_has_ended):
    // a process ended without its clean-up (killed, crashed) leaves its folder and its files
    // behind. Only folders named as this class names them, made by this user, private and
    // not links, are touched.
    static void remove_abandoned_folders(const QString& parent)
    {
        static const QRegularExpression name(QStringLiteral("^torvane-([0-9]{1,10})-[A-Za-z0-9]{6}$"));
        const QStringList entries = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                                           QDir::System | QDir::NoSymLinks);
        for (const QString& entry : entries) {
            const QRegularExpressionMatch match = name.match(entry);
            if (!match.hasMatch())
                continue;
            bool number = false;
            const qint64 pid = match.captured(1).toLongLong(&number);
            if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == qint64(::getpid()))
                continue;
            const QString folder = parent + QLatin1Char('/') + entry;
            struct stat st{};
            if (is_private(folder, &st) && owner_has_ended(folder, pid, st))
                QDir(folder).removeRecursively();
        }
    }

    // A folder of ours, not a link, that only we can enter (mkdtemp's 0700); what lstat
    // says of it goes to `st` when given.
    static bool is_private(const QString& path, struct stat* st_out = nullptr)
    {
        struct stat st{};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        if (st_out != nullptr)
            *st_out = st;
        return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
    }

    std::mutex mutex;
    std::vector<QString> made;
    QString current_parent;
    // The parents whose abandoned folders were removed.
    QStringList swept;
};

PrivateFolder& private_folder_holder()
{
    static PrivateFolder holder;
    return holder;
}
} // namespace

ZTmpFile::ZTmpFile(const ZUString& prefix, const ZUString& extension)
{
    create(prefix, extension);
}

ZTmpFile::~ZTmpFile() = default;

ZFilePath ZTmpFile::private_folder()
{
    const ZFilePath system = ZFilePath::temp_folder();
    const QString parent = system.inq_folder_path().to_qstring();
    const QString folder = parent.isEmpty() ? QString() : private_folder_holder().get(parent);
    if (folder.isEmpty())
        throw ZFileException(system, ZFileException::code_temporary);
    return ZFilePath(folder, true);
}

void ZTmpFile::set_owner_lock_hook(std::function<void()> hook)
{
    owner_lock_hook() = std::move(hook);
}

void ZTmpFile::create(const ZUString& prefix, const ZUString& extension)
{
    file.reset();
    path = private_folder();
    file = std::make_unique<ZWFile>();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path.set_name(random_name(prefix, extension));
        if (file->create_new(path)) {
            // The folder is ours alone (0700), so setting the mode through
            // the name cannot reach another file.
            ::chmod(path.inq_native_path().constData(), S_IRUSR | S_IWUSR);
            return;
        }
    }
    file.reset();
    throw ZFileException(path, ZFileException::code_temporary);
}

ZUString ZTmpFile::random_name(const ZUString& prefix, const ZUString& extension)
{
    // Bytes of 252 and above are drawn again, so that each of the 36
    // characters is equally likely.
    QString random;
    while (random.size() < kRandomCharacters) {
        unsigned char bytes[32];
        random_bytes(bytes, sizeof bytes);
        for (unsigned char b : bytes)
            if (b < 252 && random.size() < kRandomCharacters)
                random += QLatin1Char(kCharacters[b % 36]);
    }

    QString name = prefix.to_qstring() + random;
    const QString ext = extension.to_qstring();
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        name += QLatin1Char('.');
    name += ext;
    return ZUString::from_qstring(name);
}

void ZTmpFile::close()
{
    // The file object goes whether or not the close succeeds.
    std::unique_ptr<ZWFile> closing = std::move(file);
    if (closing)
        closing->close(true);
}

std::unique_ptr<ZWFile> ZTmpFile::release_file()
{
    return std::move(file);
}
