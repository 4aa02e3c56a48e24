#include "Utility/Files/ZFileNameCodec.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Utility/tests/FileSizeLimitSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

using FileSizeLimitSupport::FileSizeLimit;

// Distinct bytes, so that a file cut short or shifted never compares equal.
QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes through commit_save_file in small pieces, as a streaming writer does, so the
// final bytes sit in the device's buffer until the commit.
bool write_in_pieces(const QString& path, const QByteArray& bytes, QString* reason)
{
    QSaveFile file;
    set_save_file_target(file, path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int at = 0; at < bytes.size(); at += 1000) {
        const QByteArray piece = bytes.mid(at, 1000);
        if (file.write(piece) != piece.size()) {
            // A write refused before the commit: the caller says why, as a writer does.
            *reason = path + QStringLiteral(": ") + inq_write_failure(file);
            file.cancelWriting();
            return false;
        }
    }
    return commit_save_file(file, reason);
}

bool write_whole(const QString& path, const QByteArray& bytes, QString* reason)
{
    return write_file_replacing(path, bytes, reason);
}

struct Writer
{
    const char* name;
    std::function<bool(const QString&, const QByteArray&, QString*)> write;
};

const Writer writers[] = {{"whole", write_whole}, {"pieces", write_in_pieces}};

constexpr int new_size = 100000;

class ReplacingWrite : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("target.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old_bytes), old_bytes.size());
    }

    QStringList entries() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
    QString path;
    const QByteArray old_bytes = pattern(3000, 1);
};

} // namespace

// A file-size limit a little below the new content's size: the shortfall lies within the
// last buffered bytes (1, 200, 2,000 bytes) or beyond them (17,000, 40,000). Every one is
// reported, and the old file stays as it was with nothing left beside it.
TEST_P(ReplacingWrite, ShortWriteIsReportedAndKeepsTheOldFile)
{
    const int cut = GetParam();
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        QString reason;
        bool written = true;
        {
            FileSizeLimit limit(rlim_t(new_size - cut));
            ASSERT_TRUE(limit.ok);
            written = writer.write(path, pattern(new_size, 2), &reason);
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(reason.contains(path)) << reason.toStdString();
        // The system's reason, and figures that are true: the bytes up to the limit did
        // reach the disk.
        EXPECT_TRUE(reason.contains(QString::fromStdString(std::generic_category().message(EFBIG))))
            << reason.toStdString();
        EXPECT_FALSE(reason.contains(QStringLiteral("Unknown error"))) << reason.toStdString();
        if (reason.contains(QStringLiteral("reached the disk")))
            EXPECT_TRUE(reason.contains(QStringLiteral("only %1 of %2 ").arg(new_size - cut).arg(new_size)))
                << reason.toStdString();
        EXPECT_EQ(read_all(path), old_bytes);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("target.bin")});
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, ReplacingWrite, ::testing::Values(1, 200, 2000, 17000, 40000));

TEST(ReplacingWriteWhole, WholeWriteReplacesTheFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("target.bin"));
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        for (const int size : {0, 1, 16384, new_size}) {
            const QByteArray bytes = pattern(size, char(size));
            QString reason;
            EXPECT_TRUE(writer.write(path, bytes, &reason)) << reason.toStdString();
            EXPECT_TRUE(reason.isEmpty());
            EXPECT_EQ(read_all(path), bytes);
        }
    }
    // Exactly at the limit is still whole.
    FileSizeLimit limit{rlim_t(new_size)};
    ASSERT_TRUE(limit.ok);
    EXPECT_TRUE(write_file_replacing(path, pattern(new_size, 5)));
    EXPECT_EQ(read_all(path), pattern(new_size, 5));
}

TEST(ReplacingWriteWhole, MissingFolderIsReported)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("absent/target.bin"));
    QString reason;
    EXPECT_FALSE(write_file_replacing(path, QByteArray("abc"), &reason));
    EXPECT_TRUE(reason.contains(path)) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// The bytes land whole or the old file stays exactly as it was, with nothing left beside it;
// a cut at the first byte and empty contents included.
TEST(ReplacingWriteWhole, NewContentsLandWholeOrNotAtAll)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("target.bin"));
    const std::string old_bytes(300, 'o');
    const std::string new_bytes(5000, 'n');
    ASSERT_TRUE(write_file_replacing(path, QByteArray::fromStdString(old_bytes)));
    EXPECT_EQ(read_all(path), QByteArray::fromStdString(old_bytes));

    struct Case {
        const char* name;
        rlim_t limit;   // 0: none
        bool ok;
    };
    for (const Case c : {Case{"cut short at 1000 bytes", 1000, false}, Case{"cut short at 0 bytes", 0, false},
                         Case{"room for all", 100000, true}}) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        {
            FileSizeLimit limit(c.limit);
            ok = write_file_replacing(path, QByteArray::fromStdString(new_bytes));
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(read_all(path), QByteArray::fromStdString(c.ok ? new_bytes : old_bytes));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        if (c.ok)
            ASSERT_TRUE(write_file_replacing(path, QByteArray::fromStdString(old_bytes)));
    }
    // No folder to write beside: refused, nothing made.
    const QString lost = folder.filePath(QStringLiteral("absent/target.bin"));
    EXPECT_FALSE(write_file_replacing(lost, QByteArray::fromStdString(new_bytes)));
    EXPECT_FALSE(QFile::exists(lost));
    // Empty contents make an empty file.
    EXPECT_TRUE(write_file_replacing(path, QByteArray()));
    EXPECT_EQ(read_all(path), QByteArray());
}

// A disk that fills up part way through the file (a small file system of its own, mounted in
// a child process's private mount namespace): the reason is the system's, "No space left on
// device", for a write that stops part way and for one cut within the last buffered bytes.
TEST(ReplacingWriteWhole, FullDiskIsToldWithTheSystemsReason)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray mount_point = folder.path().toLocal8Bit();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        const auto say = [&](const QByteArray& text) {
            [[maybe_unused]] const ssize_t n = ::write(channel[1], text.constData(), size_t(text.size()));
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("torvane-test", mount_point.constData(), "tmpfs", 0, "size=64k") != 0)
            say("skip: no file system of its own can be mounted here");
        const QString target = folder.filePath(QStringLiteral("target.bin"));
        QByteArray reasons;
        for (const Writer& writer : writers) {
            QString reason;
            const bool written = writer.write(target, pattern(200000, 3), &reason);
            reasons += (written ? QByteArray("written") : reason.toUtf8()) + '\n';
        }
        say(reasons);
    }
    ::close(channel[1]);
    QByteArray told;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, int(n));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (told.startsWith("skip:"))
        GTEST_SKIP() << told.toStdString();
    const QList<QByteArray> lines = told.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << told.toStdString();
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(line.contains(QByteArray::fromStdString(std::generic_category().message(ENOSPC))))
            << line.toStdString();
        EXPECT_FALSE(line.contains("Unknown error")) << line.toStdString();
    }
}

// Names up to the 255-byte limit are replaced again and again, whatever room QSaveFile's own
// temporary name would need beside them, and keep their permissions; nothing is left beside
// them. A name past the limit is refused with the system's reason.
TEST(ReplacingWriteNames, LongNamesAreReplacedAndTooLongOnesToldWithTheSystemsReason)
{
    struct Case {
        const char* what;
        QString name;
        bool fits;
    };
    const QString e_acute = QString(QChar(0xE9));  // two bytes in UTF-8
    const Case cases[] = {
        {"248 bytes", QString(244, QLatin1Char('a')) + QStringLiteral(".kzb"), true},
        {"249 bytes", QString(245, QLatin1Char('b')) + QStringLiteral(".kzb"), true},
        {"255 bytes", QString(251, QLatin1Char('c')) + QStringLiteral(".kzb"), true},
        {"255 bytes, two-byte characters", QString(1, QLatin1Char('d')) + e_acute.repeated(125) + QStringLiteral(".kzb"), true},
        {"256 bytes", QString(252, QLatin1Char('f')) + QStringLiteral(".kzb"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.name);
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = folder.filePath(c.name);
            for (const char seed : {char(1), char(2), char(3)}) {
                QString reason;
                const bool written = writer.write(path, pattern(5000, seed), &reason);
                EXPECT_EQ(written, c.fits) << reason.toStdString();
                if (!c.fits) {
                    EXPECT_TRUE(reason.contains(QString::fromStdString(std::generic_category().message(ENAMETOOLONG))))
                        << reason.toStdString();
                    EXPECT_TRUE(reason.contains(path)) << reason.toStdString();
                    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
                    break;
                }
                EXPECT_EQ(read_all(path), pattern(5000, seed));
                EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                          QStringList{c.name});
                if (seed == 1)
                    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
                else
                    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        }
    }
}

// What writes replacing a file left beside it when they were given up goes, and only that:
// this user's regular files under exactly the temporary names a write to that file makes
// (the hidden ".<start of name>.<16 hex digits>.tmp", and that with QSaveFile's ".XXXXXX"),
// unchanged for the time given. The names a person gives a copy or a note beside the file
// ("work.kzb.backup", "work.kzb.201226"), other near names, other targets' names, folders,
// links and files changed lately stay.
TEST(ReplacingWriteNames, LeftoversOfWritesToTheFileGoAndNothingElse)
{
    const QString long_name = QString(251, QLatin1Char('c')) + QStringLiteral(".kzb");
    // The hidden name's start: "." and the name's first 226 bytes, then "."
    // (255 - 7 - 1 - 21, the tail being "." 16 hex digits ".tmp").
    const QString short_start = QLatin1Char('.') + QString(226, QLatin1Char('c')) + QLatin1Char('.');
    const struct
    {
        const char* what;
        QString target;
        QStringList left;
        QStringList others;
    } cases[] = {
        {"short name", QStringLiteral("work.kzb"),
         {".work.kzb.0123456789abcdef.tmp", ".work.kzb.0123456789abcdef.tmp.AbCdEf"},
         {"work.kzb.backup", "work.kzb.201226", "work.kzb.before", "work.kzb.BACKUP", "work.kzb.orig01",
          "work.kzb.AbCdEf", "work.kzb.q1W2e3", "work.kzb.tmp", "work.kzb", ".work.kzb.AbCdEf",
          ".work.kzb.0123456789ABCDEF.tmp", ".work.kzb.0123456789abcde.tmp", ".work.kzb.0123456789abcdef.tmp.AbC",
          ".work.kzb.0123456789abcdef.tmpx", ".work.kzb.0123456789abcdef.tmp.AbCdEf.x",
          "work.kzb.0123456789abcdef.tmp", ".other.kzb.0123456789abcdef.tmp", ".work.kz.0123456789abcdef.tmp"}},
        {"249 bytes and more", long_name,
         {short_start + "0123456789abcdef.tmp", short_start + "0123456789abcdef.tmp.AbCdEf"},
         {short_start + "0123456789ABCDEF.tmp", short_start + "0123456789abcde.tmp",
          short_start + "0123456789abcdef.tmp.AbC", QLatin1Char('.') + QString(225, QLatin1Char('c')) +
                                                        ".0123456789abcdef.tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const QString& name : c.left + c.others)
            ASSERT_TRUE(UtilityTestSupport::write_file_left_long_ago(folder.filePath(name))) << name.toStdString();
        // Named as leftovers, yet a folder, a link and a file changed lately.
        const QString left_name = c.left.last();
        const QString folder_name = left_name.left(left_name.size() - 6) + "Folder";
        const QString link_name = left_name.left(left_name.size() - 6) + "LinkTo";
        const QString recent_name = left_name.left(left_name.size() - 6) + "Recent";
        ASSERT_TRUE(QDir(folder.path()).mkdir(folder_name));
        ASSERT_TRUE(QFile::link(folder.filePath(c.left.first()), folder.filePath(link_name)));
        QFile recent(folder.filePath(recent_name));
        ASSERT_TRUE(recent.open(QIODevice::WriteOnly));
        recent.close();

        EXPECT_EQ(remove_leftover_save_files(folder.filePath(c.target), 60), c.left.size());
        QStringList expected = c.others;
        expected << folder_name << link_name << recent_name;
        expected.sort();
        QStringList present = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                            QDir::NoDotAndDotDot);
        present.sort();
        EXPECT_EQ(present.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
}

// A write asks its steps in order: its last bytes flushed, the file synced, then whether it
// may take the target's place, the rename over the target and its end. Only the rename
// follows that question: refused, the write replaces nothing and leaves nothing beside the
// file. Every name it has beside the target on the way is one that the sweep of leftovers
// takes; the user's own file beside it stays.
TEST(ReplacingWriteNames, CommitAsksItsStepsInOrderAndARefusedWriteReplacesNothing)
{
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("work.kzb"));
        const QStringList own{QStringLiteral("work.kzb"), QStringLiteral("work.kzb.backup")};
        for (const QString& name : own)
            ASSERT_TRUE(write_file_replacing(folder.filePath(name), QByteArray("old")));
        const auto entries = [&folder] {
            QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                              QDir::NoDotAndDotDot);
            names.sort();
            return names;
        };
        QStringList steps;
        QStringList written_names;
        SaveCommitSteps commit_steps;
        commit_steps.at = [&](const char* step) {
            steps << QString::fromLatin1(step);
            for (const QString& name : entries())
                if (!own.contains(name))
                    written_names << name;
        };
        commit_steps.may_replace = [&] {
            steps << QStringLiteral("may replace");
            return allowed;
        };
        QSaveFile file;
        set_save_file_target(file, path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(pattern(new_size, 4)), new_size);
        QString reason;
        EXPECT_EQ(commit_save_file(file, &reason, &commit_steps), allowed) << reason.toStdString();
        const QStringList asked =
            allowed ? QStringList{"flush", "sync", "may replace", "rename", "renamed"}
                    : QStringList{"flush", "sync", "may replace"};
        EXPECT_EQ(steps, asked);
        EXPECT_EQ(read_all(path), allowed ? pattern(new_size, 4) : QByteArray("old"));
        EXPECT_EQ(entries(), own);

        // Before its commit the file may have no name at all (a file system that makes
        // unnamed files); once committed it has its hidden one until the rename.
        written_names.removeDuplicates();
        if (allowed)
            ASSERT_FALSE(written_names.isEmpty());
        for (const QString& name : written_names)
            ASSERT_TRUE(UtilityTestSupport::write_file_left_long_ago(folder.filePath(name))) << name.toStdString();
        EXPECT_EQ(remove_leftover_save_files(path, 60), written_names.size()) << written_names.join(' ').toStdString();
        EXPECT_EQ(entries(), own);
    }
}

namespace {

// The names in a folder, in the file system's bytes, in order.
QList<QByteArray> names_in(const QString& folder)
{
    QList<QByteArray> names;
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Names given in bytes, readable in a test's output.
std::string shown(const QList<QByteArray>& names)
{
    QByteArray text;
    for (const QByteArray& name : names)
        text += name.toPercentEncoding(" .") + '\n';
    return text.toStdString();
}

// A file under a name given in bytes, last changed an hour ago.
bool make_file_left_long_ago(const QString& folder, const QByteArray& name)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "left", 4) == 4;
    ::close(fd);
    const std::time_t hour_ago = std::time(nullptr) - 3600;
    const utimbuf times{hour_ago, hour_ago};
    return written && ::utime(path.constData(), &times) == 0;
}

} // namespace

// A name that is not valid UTF-8 (a Latin-1 "é", lone continuation bytes), which the
// program keeps byte for byte: the sweep takes what writes to that file left beside it, a
// name replacing_write_name gave among them, matched byte for byte; the same names in
// valid UTF-8 or with the replacement character, and the user's own names, stay.
TEST(ReplacingWriteNames, LeftoversOfANameThatIsNotUtf8GoByItsBytes)
{
    ZFileNameCodec::install();
    if (QTextCodec::codecForLocale()->name() != QByteArray("UTF-8 keeping bytes"))
        SKIP_OR_FAIL_ON_CI("the test runs in a UTF-8 locale");
    const QByteArray tail = ".0123456789abcdef.tmp";
    // 250 bytes, two Latin-1 letters just before the cut at 226 bytes.
    const QByteArray long_name = QByteArray(224, 'n') + "\xe9\xe9" + QByteArray(20, 'n') + ".kzb";
    const QByteArray long_start = '.' + long_name.left(226) + '.';
    const struct
    {
        const char* what;
        QByteArray target;
        QList<QByteArray> left;
        QList<QByteArray> others;
    } cases[] = {
        {"Latin-1 letter", "caf\xe9.kzb",
         {".caf\xe9.kzb" + tail, ".caf\xe9.kzb" + tail + ".AbCdEf"},
         {"caf\xe9.kzb", "caf\xe9.kzb.backup", ".caf\xc3\xa9.kzb" + tail, ".caf\xef\xbf\xbd.kzb" + tail,
          ".caf\xe9.kzb.0123456789ABCDEF.tmp", ".caf\xe9.kzb" + tail + ".AbC"}},
        {"lone continuation bytes", "\x80\xbf work.kzb",
         {".\x80\xbf work.kzb" + tail},
         {"\x80\xbf work.kzb.201226", ". work.kzb" + tail, ".\xef\xbf\xbd\xef\xbf\xbd work.kzb" + tail}},
        {"250 bytes", long_name,
         {long_start + "0123456789abcdef.tmp", long_start + "0123456789abcdef.tmp.q1W2e3"},
         {long_name, '.' + long_name.left(225) + ".0123456789abcdef.tmp",
          '.' + long_name.left(225) + "\xc3\xa9.0123456789abcdef.tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // A name this program's writes give, beside those written out here.
        const QList<QByteArray> left = c.left + QList<QByteArray>{replacing_write_name(c.target)};
        for (const QByteArray& name : left + c.others)
            ASSERT_TRUE(make_file_left_long_ago(folder.path(), name)) << name.toStdString();
        const QString target = QFile::decodeName(QFile::encodeName(folder.path()) + '/' + c.target);
        EXPECT_EQ(remove_leftover_save_files(target, 60), left.size());
        QList<QByteArray> expected = c.others;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown(names_in(folder.path())), shown(expected));
    }
}

// The start a replacing write's name takes from the target's name: the whole name up to
// 226 bytes, else its first 226 bytes cut back to where a character begins. Only the name's
// own bytes decide, also when the bytes after it in memory would continue a character
// (the name a slice of a longer buffer).
TEST(ReplacingWriteNames, TheNamesStartIsTakenFromTheNameItselfUpToTheLimit)
{
    const QByteArray e_acute = "\xc3\xa9";
    const struct
    {
        const char* what;
        QByteArray name;
        QByteArray start;
    } cases[] = {
        {"one byte", "a", "a"},
        {"ends in a two-byte letter", "caf" + e_acute, "caf" + e_acute},
        {"225 bytes", QByteArray(225, 'a'), QByteArray(225, 'a')},
        {"226 bytes", QByteArray(226, 'b'), QByteArray(226, 'b')},
        {"226 bytes ending in a two-byte letter", QByteArray(224, 'c') + e_acute, QByteArray(224, 'c') + e_acute},
        {"227 bytes", QByteArray(227, 'd'), QByteArray(226, 'd')},
        {"227 bytes, a letter across the cut", QByteArray(225, 'f') + e_acute, QByteArray(225, 'f')},
        {"228 bytes, a letter just before the cut", QByteArray(224, 'g') + e_acute + "gg",
         QByteArray(224, 'g') + e_acute},
    };
    const QRegularExpression ending(QStringLiteral("^\\.[0-9a-f]{16}\\.tmp$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The name is followed in memory by bytes that would continue a character.
        const QByteArray buffer = c.name + "\x80\x80\x80\x80";
        const QByteArray name = QByteArray::fromRawData(buffer.constData(), c.name.size());
        const QByteArray written = replacing_write_name(name);
        const QByteArray expected_start = '.' + c.start;
        EXPECT_EQ(written.left(expected_start.size()).toHex().toStdString(), expected_start.toHex().toStdString());
        EXPECT_TRUE(ending.match(QString::fromLatin1(written.mid(expected_start.size()))).hasMatch())
            << written.mid(expected_start.size()).toStdString();
        EXPECT_LE(written.size() + 7, 255);
    }
}
