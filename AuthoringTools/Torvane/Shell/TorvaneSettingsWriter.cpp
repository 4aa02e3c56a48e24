#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"

#include "Utility/Files/ZReplacingWrite.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QDataStream>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QVariantMap>
#include <QWindow>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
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

// Syncs an open file to disk; false with errno kept when that fails.
bool sync_to_disk(int fd)
{
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// The settings file as one write attempt found it.
struct FileState
{
    bool exists = false;
    QByteArray bytes;
    mode_t mode = 0;

    bool operator==(const FileState& other) const
    {
        return exists == other.exists && bytes == other.bytes && mode == other.mode;
    }
};

// The file's bytes and mode (nothing when it is not there); empty when read, else why the
// writer leaves the file alone: it cannot be read, or it refuses writing. A file without
// write permission for us is one the user made read-only; the program's settings objects
// (QSettings) do not write it either, so no new file is put in its place. The mode bits
// decide even for a user whom the system lets write anyway (root).
QString read_file(const QString& file, FileState& state)
{
    state = FileState();
    QFile in(file);
    if (!in.exists())
        return QString();
    struct stat st{};
    if (!in.open(QIODevice::ReadOnly) || ::fstat(in.handle(), &st) != 0)
        return QStringLiteral("the file cannot be read: %1").arg(in.errorString());
    state.exists = true;
    state.mode = st.st_mode;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(QFile::encodeName(file).constData(), W_OK) != 0)
        return QStringLiteral("the file is read-only: no settings are written to it");
    state.bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("the file cannot be read: %1").arg(in.errorString());
    return QString();
}

// ---- The settings file's text, in the INI layout of QSettings -------------------------
//
// The copy is written here, not through a settings object: each write of QSettings takes a
// lock file of its own and syncs both that and the file to disk, which on a slow disk held
// the writer (and the program's end) for seconds. The text is the one QSettings writes for
// a file it makes, without a text codec: the "General" section first, then the others,
// each key in order of name, values escaped as QSettings escapes them, so that the
// program's settings objects read every value back as it was set.

const char hex_digits[] = "0123456789ABCDEF";

bool is_hex_digit(ushort ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// A section or key name: letters, digits, '_', '-' and '.' as they are, '/' as '\',
// anything else as %XX or %UXXXX.
void append_escaped_key(const QString& key, QByteArray& out)
{
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex_digits[ch / 16];
            out += hex_digits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex_digits[(ch >> shift) & 0xF];
        }
    }
}

// A text value: control characters, quotes, backslashes and all beyond ASCII escaped, in
// quotes when it holds ';', ',' or '=' or begins or ends with a space.
void append_escaped_text(const QString& text, QByteArray& out)
{
    const int start = out.size();
    bool quoted = false;
    bool escape_next_if_digit = false;
    for (const QChar c : text) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            quoted = true;
        // A hexadecimal escape ends where the next character is no hexadecimal digit.
        if (escape_next_if_digit && is_hex_digit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escape_next_if_digit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escape_next_if_digit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escape_next_if_digit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (quoted || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A value as text, before escaping: numbers, flags and texts as they read; byte arrays,
// rectangles, sizes and points in their @ forms; anything else as its QDataStream bytes.
QString value_text(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        const bool date_time = value.userType() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(date_time ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return (date_time ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant(")) +
               QString::fromLatin1(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    }
}

// A value: a list of texts (or of other than one value) as its items separated by ", ".
void append_value(const QVariant& value, QByteArray& out)
{
    const int type = value.userType();
    if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || value.toList().size() == 1)) {
        append_escaped_text(value_text(value), out);
        return;
    }
    const QVariantList items = value.toList();
    // An empty list reads back as an invalid value, which reads as an empty list.
    if (items.isEmpty())
        out += "@Invalid()";
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        append_escaped_text(value_text(items.at(i)), out);
    }
}

// The file's text for the keys and values: a section per key's first group.
QByteArray settings_text(const QVariantMap& values)
{
    QMap<QString, QVariantMap> sections;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        QByteArray name;
        append_escaped_key(section.key(), name);
        if (!text.isEmpty())
            text += '\n';
        if (name.isEmpty())
            text += "[General]";
        else if (qstricmp(name.constData(), "general") == 0)
            text += "[%General]";
        else
            text += '[' + name + ']';
        text += '\n';
        for (auto it = section->constBegin(); it != section->constEnd(); ++it) {
            append_escaped_key(it.key(), text);
            text += '=';
            append_value(it.value(), text);
            text += '\n';
        }
    }
    return text;
}

// The keys and values of a settings file's text, as QSettings reads them (from the copy,
// a file that no settings object of the program shares), with the changes made; empty
// when read, else why not.
QString changed_values(const QString& copy_path, const QVariantMap& changes, QVariantMap& values)
{
    values.clear();
    QSettings stored(copy_path, QSettings::IniFormat);
    for (const QString& key : stored.allKeys())
        values.insert(key, stored.value(key));
    if (stored.status() != QSettings::NoError)
        return QStringLiteral("the file cannot be read as settings");
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (it.value().isValid()) {
            values.insert(it.key(), it.value());
            continue;
        }
        // Removed with the keys below it, as QSettings removes a key.
        const QString below = it.key() + QLatin1Char('/');
        for (auto key = values.begin(); key != values.end();)
            key = key.key() == it.key() || key.key().startsWith(below) ? values.erase(key) : std::next(key);
    }
    return QString();
}

// How often a write starts again from the file when the file changed while its copy was
// being made; after that the write fails (its changes wait for the next one).
constexpr int longest_attempts = 8;

// The copy of the settings file that one write attempt makes beside it, made exclusively
// under a fresh name; removed when it goes, unless it was renamed over the file. It is named
// as every replacing write of the program names its file (replacing_write_name: ".", the
// file's name, ".", 16 random hexadecimal digits, ".tmp"): a person's copy beside the file
// ("Torvane.conf.backup") and the copies that the program's settings objects (QSettings)
// write ("Torvane.conf" and six letters) are never taken for one.
class SettingsCopy
{
public:
    SettingsCopy() = default;
    SettingsCopy(const SettingsCopy&) = delete;
    SettingsCopy& operator=(const SettingsCopy&) = delete;
    ~SettingsCopy()
    {
        if (!path.isEmpty() && !renamed)
            ::unlink(QFile::encodeName(path).constData());
    }

    // Empty when made and open, else why not.
    QString make(const QFileInfo& info)
    {
        int error = EEXIST;
        for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
            const QString candidate = info.absoluteDir().filePath(
                QFile::decodeName(replacing_write_name(QFile::encodeName(info.fileName()))));
            const int fd = ::open(QFile::encodeName(candidate).constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                error = errno;
                continue;
            }
            path = candidate;
            if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                return file.errorString();
            }
            return QString();
        }
        return QString::fromLocal8Bit(std::strerror(error));
    }

    QFile file;
    QString path;
    bool renamed = false;
};

// Puts the changes into a copy of the settings file beside it and renames the copy over
// the file. A settings file kept as a symbolic link (into a folder of dotfiles) stays a
// link: the file it names is the one replaced, as the program's settings objects replace
// it, and the copy is made beside that one. The copy, written in the file's own layout, is synced to disk once, before it
// is renamed: the file's name then never leads to a text that is not whole. The folder is
// not synced after the rename: until it is on disk the name leads to the old file, which
// is whole too. The writer holds a lock (flock) on the copy for as long as the copy is
// there, so that another instance does not take it for a killed writer's.
//
// The file is renamed over under the lock file that the program's settings objects take
// while they write theirs, after a check that the file is still what the copy was made
// from; it is read without the lock, as they replace it whole (by a rename) when they
// write. The lock is not held while the copy is written and synced: a settings object
// that writes meanwhile does not wait for the disk. When the file changed meanwhile, the
// copy is made again from the new one, so that no change written beside this one is lost.
// Empty when written, else why not.
QString write_changes(const QString& file, const QVariantMap& changes, const std::function<void()>& after_sync)
{
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("the folder %1 cannot be made").arg(info.absolutePath());
    const QString lock_name = file + QStringLiteral(".lock");
    for (int attempt = 0; attempt < longest_attempts; ++attempt) {
        const QFileInfo replaced(replaced_file(file));
        FileState current;
        QString failure = read_file(replaced.filePath(), current);
        if (!failure.isEmpty())
            return failure;
        SettingsCopy copy_file;
        failure = copy_file.make(replaced);
        if (!failure.isEmpty())
            return QStringLiteral("no new file can be made beside %1: %2").arg(replaced.filePath(), failure);
        QFile& copy = copy_file.file;
        if (::flock(copy.handle(), LOCK_EX | LOCK_NB) != 0)
            return QStringLiteral("the new file cannot be locked: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QString& copy_path = copy_file.path;
        if (copy.write(current.bytes) != current.bytes.size() || !copy.flush())
            return QStringLiteral("the new file cannot be written: %1").arg(copy.errorString());
        QVariantMap values;
        failure = changed_values(copy_path, changes, values);
        if (!failure.isEmpty())
            return failure;
        const QByteArray text = settings_text(values);
        if (!copy.seek(0) || copy.write(text) != text.size() || !copy.flush() || !copy.resize(text.size()))
            return QStringLiteral("the new file cannot be written: %1").arg(copy.errorString());
        if (current.exists)
            ::fchmod(copy.handle(), current.mode & 07777);
        run_sync_hook();
        const bool synced = sync_to_disk(copy.handle());
        const int sync_error = errno;
        after_sync();
        if (!synced)
            return QStringLiteral("the new file cannot be synced: %1")
                .arg(QString::fromLocal8Bit(std::strerror(sync_error)));
        QLockFile lock(lock_name);
        if (!lock.lock())
            return QStringLiteral("the lock file cannot be taken");
        FileState now;
        failure = read_file(replaced.filePath(), now);
        if (!failure.isEmpty())
            return failure;
        if (!(now == current) || replaced_file(file) != replaced.filePath())
            continue;
        if (::rename(QFile::encodeName(copy_path).constData(), QFile::encodeName(replaced.filePath()).constData()) != 0)
            return QStringLiteral("the new file cannot replace it: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Renamed: nothing is left beside the file to remove.
        copy_file.renamed = true;
        return QString();
    }
    return QStringLiteral("the file kept changing while it was written");
}

// How long a copy beside the settings file, not locked by its writer, is left alone after
// its last change: a writer locks its copy an instant after making it.
constexpr std::time_t unlocked_copy_age_seconds = 60;

// Removes one copy beside the settings file that a killed writer left: a regular file of
// ours whose lock can be taken and that has not changed for a while.
void remove_copy_if_left(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat by_name{};
    if (::lstat(name.constData(), &by_name) != 0 || !S_ISREG(by_name.st_mode) || by_name.st_uid != ::geteuid())
        return;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat opened{};
    // Removed while the lock is held here, so that no writer can take it meanwhile.
    if (::fstat(fd, &opened) == 0 && opened.st_dev == by_name.st_dev && opened.st_ino == by_name.st_ino &&
        std::time(nullptr) - opened.st_mtime >= unlocked_copy_age_seconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(name.constData());
    ::close(fd);
}

// Removes what writers of the file that were killed left beside it: their copies, named as
// only the writer names them (SettingsCopy), beside the file a link at the settings file's
// name names when it is one, and the file's lock file when it is stale, judged by QLockFile
// itself: the lock file goes when the process it names is gone, or it is older than
// QLockFile's stale time, and no one holds its lock (flock), which a live holder in another
// PID namespace does. Nothing else beside the file is removed: a copy that the program's
// settings objects left cannot be told from a file a person made. `between` runs after each
// file.
void remove_leftovers(const QString& file, const std::function<void()>& between)
{
    const QFileInfo replaced(replaced_file(file));
    const QByteArray replaced_name = QFile::encodeName(replaced.fileName());
    const QDir copies_folder = replaced.absoluteDir();
    for (const QString& entry : copies_folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!is_replacing_write_name(replaced_name, QFile::encodeName(entry), false))
            continue;
        remove_copy_if_left(copies_folder.filePath(entry));
        between();
    }
    // The lock file lies beside the settings file's own name, where its settings objects
    // take it.
    const QString lock = file + QStringLiteral(".lock");
    struct stat st{};
    QLockFile stale(lock);
    if (::lstat(QFile::encodeName(lock).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        stale.tryLock(0))
        stale.unlock();
    between();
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
    // The holds taken (hold_writes) and not let go: while there are any, changes wait,
    // but for those made before the last flush, which are written.
    int holds = 0;
    quint64 flushed_to = 0;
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
        // What killed writers left beside the file goes before the first write.
        try {
            remove_leftovers(file, [this] { park_if_ending(); });
        } catch (const std::exception& e) {
            OrvixVisionLib::report_diagnostic("TorvaneSettingsWriter -- %s: what was left beside it stays: %s\n",
                                              file.toUtf8().constData(), e.what());
        } catch (...) {
            OrvixVisionLib::report_diagnostic("TorvaneSettingsWriter -- %s: what was left beside it stays\n",
                                              file.toUtf8().constData());
        }
        // A failure is told when it is not the one told last: a file that refuses every
        // write is told of once, not at each change.
        QString told;
        for (;;) {
            QVariantMap batch;
            quint64 taken = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] {
                    return ending || (!pending.isEmpty() && (holds == 0 || std::max(held, failed) < flushed_to));
                });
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
            if (!failure.isEmpty() && failure != told)
                OrvixVisionLib::report_diagnostic("TorvaneSettingsWriter -- %s: %s\n", file.toUtf8().constData(),
                                                  failure.toUtf8().constData());
            told = failure;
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

QVariant TorvaneSettingsWriter::inq_kept_value(const QSettings& settings, const QString& key) const
{
    if (const std::optional<QVariant> value = inq_value(key))
        return *value;
    return settings.contains(key) ? settings.value(key) : QVariant();
}

quint64 TorvaneSettingsWriter::inq_writes_ended() const
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->writes_ended;
}

bool TorvaneSettingsWriter::flush(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->flushed_to = std::max(shared->flushed_to, shared->made);
    shared->changed.notify_all();
    const quint64 wanted = shared->made;
    return shared->written.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                                    [&] { return shared->held >= wanted || shared->failed >= wanted; }) &&
           shared->held >= wanted;
}

void TorvaneSettingsWriter::hold_writes()
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    ++shared->holds;
}

void TorvaneSettingsWriter::let_writes_go()
{
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->holds == 0 || --shared->holds > 0)
            return;
    }
    shared->changed.notify_all();
}

bool TorvaneSettingsWriter::inq_holding_writes() const
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->holds > 0;
}

void TorvaneSettingsWriter::store_values(const QVariantMap& values)
{
    TorvaneSettingsWriter& writer = instance();
    QSettings settings;
    // A key whose change this writer has not written yet goes on through it: written
    // beside it, a newer value could be written over by the older one.
    const QStringList keys = values.keys();
    if (writer.inq_holding_writes() ||
        std::any_of(keys.begin(), keys.end(), [&writer](const QString& key) { return writer.inq_value(key); })) {
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (it.value().isValid() || writer.inq_kept_value(settings, it.key()).isValid())
                writer.set_value(it.key(), it.value());
        return;
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.value().isValid())
            settings.setValue(it.key(), it.value());
        else
            settings.remove(it.key());
    }
}

namespace {

// Holds the settings writer's writes at each close of its window (see hold_writes_when_closed).
class CloseWatch : public QObject
{
public:
    explicit CloseWatch(QWindow* window_in) : QObject(window_in), window(window_in) {}
    // The holds of the closes it kept go with the window.
    ~CloseWatch() override
    {
        for (; holds > 0; --holds)
            TorvaneSettingsWriter::instance().let_writes_go();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && event->type() == QEvent::Close) {
            // Taken before the window hears of the close, whose handling changes settings (its
            // place, the autosave's record); looked at again once the close has been handled,
            // in an event of its own: a window still shown refused it.
            TorvaneSettingsWriter::instance().hold_writes();
            ++holds;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (window->isVisible() && holds > 0) {
                        --holds;
                        TorvaneSettingsWriter::instance().let_writes_go();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWindow* const window;
    int holds = 0;
};

} // namespace

void TorvaneSettingsWriter::hold_writes_when_closed(QWindow* window)
{
    if (window != nullptr)
        window->installEventFilter(new CloseWatch(window));
}

void TorvaneSettingsWriter::set_sync_hook(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(hook_mutex);
    sync_hook() = std::move(hook);
}
