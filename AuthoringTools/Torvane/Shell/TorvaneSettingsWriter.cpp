#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::mutex hook_mutex;

std::function<void()>& sync_hook()
{
    static std::function<void()> hook;
    return hook;
}

void run_sync_hook()
{
    std::function<void()> hook;
    {
        const std::lock_guard<std::mutex> lock(hook_mutex);
        hook = sync_hook();
    }
    if (hook)
        hook();
}

// Syncs a written file to disk; false with errno kept when that fails.
bool sync_to_disk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result == 0;
}

// The file's bytes (empty when it is not there); false with why not.
bool read_file(const QString& file, QByteArray& bytes, bool& exists, QString& failure)
{
    QFile in(file);
    exists = in.exists();
    bytes.clear();
    if (!exists)
        return true;
    if (!in.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("the file cannot be read: %1").arg(in.errorString());
        return false;
    }
    bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        failure = QStringLiteral("the file cannot be read: %1").arg(in.errorString());
        return false;
    }
    return true;
}

// How often a write starts again from the file when the file changed while its copy was
// being made; after that the write fails (its changes wait for the next one).
constexpr int longest_attempts = 8;

// Puts the changes into a copy of the settings file beside it and renames the copy over
// the file. The copy is read and written by a settings object of its own, so that the
// file keeps the layout QSettings reads. The file is read, and the copy renamed over it,
// under the lock file that the program's settings objects take while they write theirs,
// but the lock is not held while the copy is written and synced to disk: a settings object
// that writes meanwhile does not wait for the disk. When the file changed meanwhile, the
// copy is made again from the new one, so that no change written beside this one is lost.
// Empty when written, else why not.
QString write_changes(const QString& file, const QVariantMap& changes, const std::function<void()>& after_sync)
{
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("the folder %1 cannot be made").arg(info.absolutePath());
    const QString lock_name = file + QStringLiteral(".lock");
    QString failure;
    for (int attempt = 0; attempt < longest_attempts; ++attempt) {
        QByteArray current;
        bool existed = false;
        {
            QLockFile lock(lock_name);
            if (!lock.lock())
                return QStringLiteral("the lock file cannot be taken");
            if (!read_file(file, current, existed, failure))
                return failure;
        }
        QTemporaryFile copy(file + QStringLiteral(".XXXXXX"));
        copy.setAutoRemove(true);
        if (!copy.open())
            return QStringLiteral("no new file can be made beside it: %1").arg(copy.errorString());
        const QString copy_path = copy.fileName();
        if (copy.write(current) != current.size() || !copy.flush())
            return QStringLiteral("the new file cannot be written: %1").arg(copy.errorString());
        copy.close();
        {
            QSettings store(copy_path, QSettings::IniFormat);
            for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
                if (it.value().isValid())
                    store.setValue(it.key(), it.value());
                else
                    store.remove(it.key());
            }
            store.sync();
            if (store.status() != QSettings::NoError)
                return QStringLiteral("the new file cannot be written");
        }
        if (existed)
            QFile::setPermissions(copy_path, QFileInfo(file).permissions());
        run_sync_hook();
        const bool synced = sync_to_disk(copy_path);
        after_sync();
        if (!synced)
            return QStringLiteral("the new file cannot be synced: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        QLockFile lock(lock_name);
        if (!lock.lock())
            return QStringLiteral("the lock file cannot be taken");
        QByteArray now;
        bool exists_now = false;
        if (!read_file(file, now, exists_now, failure))
            return failure;
        if (exists_now != existed || now != current)
            continue;
        if (::rename(QFile::encodeName(copy_path).constData(), QFile::encodeName(file).constData()) != 0)
            return QStringLiteral("the new file cannot replace it: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Renamed: nothing is left beside the file to remove.
        copy.setAutoRemove(false);
        return QString();
    }
    return QStringLiteral("the file kept changing while it was written");
}

} // namespace

struct TorvaneSettingsWriter::Shared
{
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable written;
    QString file;
    // Set and not yet taken by the thread, then taken and being written; a write that
    // failed leaves its changes to the next write.
    QVariantMap pending;
    QVariantMap writing;
    // Changes made (each set_value) and changes the file holds, counted.
    quint64 made = 0;
    quint64 held = 0;
    // Changes whose write failed, counted likewise.
    quint64 failed = 0;
    quint64 writes_ended = 0;
    // The process is ending: the thread writes nothing more and stops at its next safe
    // point (between writes, or as a sync to disk returns), where it touches nothing that
    // the process's end destroys; it waits there until the process is gone.
    bool ending = false;
    bool parked = false;

    // With the mutex held.
    [[noreturn]] void park(std::unique_lock<std::mutex>& lock)
    {
        parked = true;
        written.notify_all();
        for (;;)
            changed.wait(lock);
    }

    void park_if_ending()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (ending)
            park(lock);
    }

    void run()
    {
        for (;;) {
            QVariantMap batch;
            quint64 taken = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return ending || !pending.isEmpty(); });
                if (ending)
                    park(lock);
                // Still readable from memory while they are written.
                writing = pending;
                pending.clear();
                batch = writing;
                taken = made;
            }
            QString failure;
            try {
                failure = write_changes(file, batch, [this] { park_if_ending(); });
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = QStringLiteral("unknown error");
            }
            if (!failure.isEmpty())
                OrvixVisionLib::report_diagnostic("TorvaneSettingsWriter -- %s: %s\n", file.toUtf8().constData(),
                                                  failure.toUtf8().constData());
            const std::lock_guard<std::mutex> lock(mutex);
            if (failure.isEmpty()) {
                held = taken;
            } else {
                failed = taken;
                // Kept for the next write, under what was set meanwhile.
                for (auto it = writing.constBegin(); it != writing.constEnd(); ++it)
                    if (!pending.contains(it.key()))
                        pending_after_failure.insert(it.key(), it.value());
            }
            writing.clear();
            ++writes_ended;
            written.notify_all();
        }
    }

    // What a failed write did not write: not written again until something changes, so
    // that a file that cannot be written is not tried in a loop; still read from memory.
    QVariantMap pending_after_failure;
};

namespace {

// How long the process's end waits for a write under way to end.
constexpr int longest_wait_at_exit_ms = 2000;

} // namespace

TorvaneSettingsWriter::TorvaneSettingsWriter() : shared(std::make_shared<Shared>())
{
    // Made here, before the handler below is registered, so that what the settings objects
    // use goes after it at the process's end.
    shared->file = QSettings().fileName();
    // The thread holds the shared part: it outlives any caller, also at the program's end.
    std::thread([part = shared] { part->run(); }).detach();
    // At the process's end the thread stops before the objects it uses are destroyed: a
    // write under way is given a bounded time (the program's end flushed before).
    static std::shared_ptr<Shared> at_exit;
    at_exit = shared;
    std::atexit([] {
        const std::shared_ptr<Shared> part = at_exit;
        if (!part)
            return;
        std::unique_lock<std::mutex> lock(part->mutex);
        part->ending = true;
        part->changed.notify_all();
        part->written.wait_for(lock, std::chrono::milliseconds(longest_wait_at_exit_ms),
                               [&] { return part->parked; });
    });
}

TorvaneSettingsWriter& TorvaneSettingsWriter::instance()
{
    // Never destroyed: its thread may be inside a write when the program ends.
    static TorvaneSettingsWriter* const writer = new TorvaneSettingsWriter();
    return *writer;
}

void TorvaneSettingsWriter::set_value(const QString& key, const QVariant& value)
{
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        // A failed write's changes go with this one.
        for (auto it = shared->pending_after_failure.constBegin(); it != shared->pending_after_failure.constEnd(); ++it)
            if (!shared->pending.contains(it.key()))
                shared->pending.insert(it.key(), it.value());
        shared->pending_after_failure.clear();
        shared->pending.insert(key, value);
        ++shared->made;
    }
    shared->changed.notify_one();
}

std::optional<QVariant> TorvaneSettingsWriter::inq_value(const QString& key) const
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    for (const QVariantMap* map : {&shared->pending, &shared->writing, &shared->pending_after_failure}) {
        const auto found = map->constFind(key);
        if (found != map->constEnd())
            return found.value();
    }
    return std::nullopt;
}

quint64 TorvaneSettingsWriter::inq_writes_ended() const
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->writes_ended;
}

bool TorvaneSettingsWriter::flush(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    const quint64 wanted = shared->made;
    return shared->written.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                                    [&] { return shared->held >= wanted || shared->failed >= wanted; }) &&
           shared->held >= wanted;
}

void TorvaneSettingsWriter::set_sync_hook(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(hook_mutex);
    sync_hook() = std::move(hook);
}
