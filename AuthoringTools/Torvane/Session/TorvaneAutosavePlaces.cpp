#include "AuthoringTools/Torvane/Session/TorvaneAutosavePlaces.h"

#include "Utility/Files/ZFilePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TorvaneAutosavePlaces {

namespace {

QString system_reason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

} // namespace

QString write_failure_in(const QString& folder)
{
    // The test file is written only inside the folder itself, never in a folder above it
    // (the home folder, the root): a missing folder is made level by level as the autosave
    // makes it, and the first level that cannot be made gives the reason.
    const QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat status {};
    if (::stat(QFile::encodeName(existing).constData(), &status) != 0) {
        const QStringList levels = existing.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString made;
        for (const QString& level : levels) {
            made += QLatin1Char('/') + level;
            const QByteArray native = QFile::encodeName(made);
            if (::stat(native.constData(), &status) == 0) {
                if (S_ISDIR(status.st_mode))
                    continue;
                return system_reason(ENOTDIR);
            }
            if (::mkdir(native.constData(), 0777) != 0)
                return system_reason(errno);
        }
    }
    const QByteArray probe =
        QFile::encodeName(QDir(existing).filePath(QStringLiteral(".torvane-write-check-%1").arg(::getpid())));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return system_reason(errno);
    // A lock file's worth of bytes: a disk with no byte free still takes an empty file.
    const char bytes[256] = {};
    int error = 0;
    const ssize_t written = ::write(fd, bytes, sizeof bytes);
    if (written != ssize_t(sizeof bytes))
        error = written < 0 ? errno : ENOSPC;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    ::unlink(probe.constData());
    return error != 0 ? system_reason(error) : QString();
}

QString fallback_folder_path()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative $XDG_STATE_HOME is not used: the folder would move with the working folder.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    QString folder = state;
    for (const QString& level : {QCoreApplication::organizationName(), QCoreApplication::applicationName()})
        if (!level.isEmpty())
            folder += QLatin1Char('/') + level;
    return folder + QStringLiteral("/autosave");
}

QString own_folder(const QString& folder)
{
    // Only a folder that is this user's own is used or read, never a link or one somebody
    // else made under that name; its mode is the user's choice.
    struct stat status {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &status) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return QString();
    return folder;
}

QString make_own_folder(const QString& folder, QString* reason)
{
    const QByteArray native = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).absolutePath();
    int error = 0;
    if (!QDir().mkpath(parent))
        error = -1;
    else if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        error = errno;
    if (error == 0 && !own_folder(folder).isEmpty())
        return folder;
    if (reason != nullptr) {
        if (error == 0)
            *reason = QCoreApplication::translate("TorvaneSession", "%1 is not a folder of this user's own").arg(folder);
        else {
            const QString why = error > 0 ? system_reason(error) : write_failure_in(parent);
            *reason = QCoreApplication::translate("TorvaneSession", "%1 could not be made: %2")
                          .arg(folder, why.isEmpty() ? QCoreApplication::translate("TorvaneSession", "unknown error")
                                                     : why);
        }
    }
    return QString();
}

QString older_temporary_folder_path()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("torvane-autosave-%1").arg(::getuid()));
}

QString older_temporary_folder()
{
    return own_folder(older_temporary_folder_path());
}

bool move_whole(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    if (::rename(source.constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // A copy is new to its file system: the work's own time is kept on it, as the date the
    // work is offered under.
    struct stat original {};
    if (::stat(source.constData(), &original) != 0)
        return false;
    try {
        ZFilePath moving(from);
        moving.move_to(ZFilePath(to), true);
    } catch (const std::exception&) {
        return false;
    }
    // A copy whose original could not be removed would be offered twice: it goes again.
    struct stat status {};
    if (::lstat(source.constData(), &status) == 0) {
        QFile::remove(to);
        return false;
    }
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0);
    return true;
}

} // namespace TorvaneAutosavePlaces
