#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZTmpFile.h"
#include "Utility/Files/ZTmpPath.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ctime>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace
{
QString q(const ZUString& s)
{
    return s.to_qstring();
}

struct stat stat_of(const QString& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Points the system's temporary folder somewhere else for the life of the object.
class ScopedTmpDir : public UtilityTestSupport::ScopedEnv
{
public:
    explicit ScopedTmpDir(const QString& folder) : ScopedEnv("TMPDIR", QFile::encodeName(folder)) {}
};

class TemporaryFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(system_tmp.isValid()); }

    QTemporaryDir system_tmp;
    ScopedTmpDir redirect{system_tmp.path()};
};
} // namespace

TEST_F(TemporaryFiles, FileIsPrivateAndWritable)
{
    ZTmpFile tmp("TV-", "png");
    const QString path = q(tmp.inq_path().inq_full_path());
    const QString folder = q(tmp.inq_path().inq_folder_path());

    // A private folder of ours inside the system's temporary folder.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), system_tmp.path());
    const struct stat folder_stat = stat_of(folder);
    EXPECT_TRUE(S_ISDIR(folder_stat.st_mode));
    EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);
    EXPECT_EQ(folder_stat.st_uid, ::geteuid());

    const struct stat file_stat = stat_of(path);
    EXPECT_TRUE(S_ISREG(file_stat.st_mode));
    EXPECT_EQ(file_stat.st_mode & 0777, 0600u);

    ASSERT_NE(tmp.inq_file(), nullptr);
    EXPECT_TRUE(tmp.inq_file()->write("payload", 7));
    tmp.close();
    EXPECT_EQ(tmp.inq_file(), nullptr);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "payload");
}

TEST_F(TemporaryFiles, NamesHaveTheirFormAndNeverRepeat)
{
    struct
    {
        const char* prefix;
        const char* extension;
        const char* pattern;
    } cases[] = {
        {"TV-", "png", "^TV-[0-9A-Z]{20}\\.png$"},
        {"TV-", ".png", "^TV-[0-9A-Z]{20}\\.png$"},
        {"TV-", "", "^TV-[0-9A-Z]{20}$"},
        {"", ".tmp", "^[0-9A-Z]{20}\\.tmp$"},
    };
    for (const auto& c : cases) {
        const QString name = q(ZTmpFile::random_name(c.prefix, c.extension));
        EXPECT_TRUE(QRegularExpression(c.pattern).match(name).hasMatch()) << name.toStdString();
    }

    std::set<QString> names;
    for (int i = 0; i < 200; ++i) {
        ZTmpPath reserved("QZB-", ".jpg");
        reserved.delete_on_destroy = true;
        EXPECT_TRUE(reserved.inq_path().is_file());
        names.insert(q(reserved.inq_path().inq_name()));
    }
    EXPECT_EQ(names.size(), 200u);
}

TEST_F(TemporaryFiles, ReservedPathStaysOrGoesWithItsOwner)
{
    ZFilePath kept;
    {
        ZTmpPath reserved("TV-");
        kept = reserved.inq_path();
        EXPECT_EQ(q(kept.inq_extension()), ".tmp");
        EXPECT_TRUE(kept.is_file());
        EXPECT_EQ(QFileInfo(q(kept.inq_full_path())).size(), 0);
    }
    EXPECT_TRUE(kept.is_file());
    EXPECT_TRUE(kept.delete_file());

    ZFilePath dropped;
    {
        ZTmpPath reserved("TV-", "raw");
        reserved.delete_on_destroy = true;
        dropped = reserved.inq_path();
        EXPECT_TRUE(dropped.is_file());
    }
    EXPECT_FALSE(dropped.exists());

    ZTmpPath early("TV-");
    EXPECT_TRUE(early.delete_file());
    EXPECT_FALSE(early.inq_path().exists());
    EXPECT_FALSE(early.delete_file());
}

TEST_F(TemporaryFiles, ReleasedFileBelongsToTheCaller)
{
    std::unique_ptr<ZWFile> file;
    ZFilePath path;
    {
        ZTmpFile tmp("TV-", "bin");
        path = tmp.inq_path();
        file = tmp.release_file();
        EXPECT_EQ(tmp.inq_file(), nullptr);
        EXPECT_EQ(tmp.release_file(), nullptr);
    }
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->is_open());
    EXPECT_TRUE(file->write("abc", 3));
    file->close(true);
    EXPECT_EQ(QFileInfo(q(path.inq_full_path())).size(), 3);
}

TEST_F(TemporaryFiles, PrivateFolderIsMadeAgainWhenItHasGone)
{
    const ZFilePath first = ZTmpFile::private_folder();
    ASSERT_TRUE(QDir(q(first.inq_folder_path())).removeRecursively());
    ZTmpPath reserved("TV-");
    reserved.delete_on_destroy = true;
    EXPECT_TRUE(reserved.inq_path().is_file());
    EXPECT_NE(ZTmpFile::private_folder(), first);
}

TEST_F(TemporaryFiles, UnusableTemporaryFolderThrowsCodeFive)
{
    // Nothing can be created below /proc, not even by root.
    ScopedTmpDir unusable("/proc/no-such-folder");
    try {
        ZTmpFile tmp("TV-", "png");
        FAIL() << "created " << q(tmp.inq_path().inq_full_path()).toStdString();
    } catch (const ZFileException& e) {
        EXPECT_EQ(e.code, 5);
        EXPECT_TRUE(q(e.message()).startsWith("ZFileException: Failed to generate a temporary file: "));
    }
}

// A process ended without its clean-up (kill -9) leaves its private folder: the next process
// removes it when it makes its own in that system temporary folder. A folder's owner is
// judged by the lock it holds on the folder's ".owner.lock" for as long as it runs, not by
// its process id (a process in another PID namespace that shares the folder has ids of its
// own): a held lock keeps the folder whatever its id, a free one lets it go. A folder
// without the lock goes only when its process id is gone and it has not changed for a
// minute. Folders of other users, links, other names and public folders stay.
TEST_F(TemporaryFiles, FoldersOfEndedProcessesAreRemovedAtTheFirstUse)
{
    // An id no process has: a child's after it was waited for.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString dead = QString::number(ended);
    const QString running = QString::number(::getppid());

    struct Case {
        const char* what;
        QString name;
        enum { folder, link, public_folder, other_user } kind;
        enum { none, free, held } lock;
        bool recent;
        bool removed;
    };
    const Case cases[] = {
        {"ended process", "torvane-" + dead + "-aB3xYz", Case::folder, Case::none, false, true},
        {"ended process, made a moment ago", "torvane-" + dead + "-Recnt0", Case::folder, Case::none, true, false},
        {"running process", "torvane-" + running + "-aB3xYz", Case::folder, Case::none, false, false},
        {"lock held, process id gone here", "torvane-" + dead + "-Held00", Case::folder, Case::held, false, false},
        {"lock held, made a moment ago", "torvane-" + dead + "-Held01", Case::folder, Case::held, true, false},
        {"lock free, process id in use", "torvane-" + running + "-Free00", Case::folder, Case::free, true, true},
        {"link", "torvane-" + dead + "-Link00", Case::link, Case::none, false, false},
        {"public", "torvane-" + dead + "-Publc0", Case::public_folder, Case::free, false, false},
        {"another user's", "torvane-" + dead + "-Other0", Case::other_user, Case::free, false, false},
        {"no process id", "torvane-aB3xYz", Case::folder, Case::free, false, false},
        {"another name", "other-" + dead + "-aB3xYz", Case::folder, Case::free, false, false},
    };
    const QString root = system_tmp.path();
    const QString linked = root + "/kept-by-link";
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile(linked + "/photo.jpg").open(QIODevice::WriteOnly));
    // The locks held by another process: flock locks belong to an open file, so this
    // process's own opening conflicts with the sweep's.
    std::vector<int> held_locks;
    for (const Case& c : cases) {
        const QString folder = root + "/" + c.name;
        if (c.kind == Case::link) {
            ASSERT_EQ(::symlink(QFile::encodeName(linked).constData(), QFile::encodeName(folder).constData()), 0);
            continue;
        }
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        QFile copy(folder + "/QZB-kept.jpg");
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("bytes");
        if (c.lock != Case::none) {
            const int fd = ::open(QFile::encodeName(folder + "/.owner.lock").constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            if (c.lock == Case::held) {
                ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
                held_locks.push_back(fd);
            } else {
                ::close(fd);
            }
        }
        if (c.kind == Case::public_folder) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        if (c.kind == Case::other_user && ::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 54321, 54321), 0);
        }
        if (!c.recent) {
            const std::time_t hour_ago = std::time(nullptr) - 3600;
            const utimbuf times{hour_ago, hour_ago};
            ASSERT_EQ(::utime(QFile::encodeName(folder).constData(), &times), 0);
        }
    }

    const QString own = q(ZTmpFile::private_folder().inq_folder_path());
    EXPECT_TRUE(QFileInfo(own).fileName().startsWith("torvane-" + QString::number(::getpid()) + "-")) << own.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == Case::other_user && ::geteuid() != 0)
            continue;  // only root can give a folder to another user
        const QFileInfo after(root + "/" + c.name);
        EXPECT_EQ(!after.exists() && !after.isSymLink(), c.removed);
    }
    EXPECT_TRUE(QFile::exists(linked + "/photo.jpg"));
    // The new folder's own lock is held for as long as this process runs.
    const int own_lock = ::open(QFile::encodeName(own + "/.owner.lock").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own_lock, 0);
    EXPECT_NE(::flock(own_lock, LOCK_EX | LOCK_NB), 0);
    ::close(own_lock);
    for (const int fd : held_locks)
        ::close(fd);
}

// Another process sweeps the system's temporary folder while this one makes its private
// folder, held between making the folder's owner lock file and locking it: the sweep finds
// no lock it can take there and leaves the folder, in which the maker then makes its file.
TEST_F(TemporaryFiles, AFolderBeingMadeStaysWhileAnotherProcessSweeps)
{
    int held[2] = {-1, -1};
    int go_on[2] = {-1, -1};
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
        // The maker: says it is held, then waits to go on; its exit code says whether its
        // file was made in its folder.
        ZTmpFile::set_owner_lock_hook([&] {
            char byte = 1;
            if (::write(held[1], &byte, 1) != 1 || ::read(go_on[0], &byte, 1) != 1)
                ::_exit(3);
        });
        int code = 0;
        try {
            ZTmpFile tmp("TV-", "tmp");
            code = tmp.inq_file() != nullptr && tmp.inq_file()->write("bytes", 5) ? 0 : 2;
            tmp.close();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    ::close(held[1]);
    ::close(go_on[0]);
    char byte = 0;
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    const QString pattern = "torvane-" + QString::number(maker) + "-*";
    ASSERT_EQ(QDir(system_tmp.path()).entryList({pattern}, QDir::Dirs | QDir::Hidden).size(), 1);

    // This process's first use of the folder sweeps it.
    const QString own = q(ZTmpFile::private_folder().inq_folder_path());
    EXPECT_EQ(QDir(system_tmp.path()).entryList({pattern}, QDir::Dirs | QDir::Hidden).size(), 1)
        << "the folder being made was removed";

    ASSERT_EQ(::write(go_on[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(maker, &status, 0), maker);
    ::close(held[0]);
    ::close(go_on[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the maker's file was not made";
    EXPECT_TRUE(QFileInfo(own).isDir());
}
