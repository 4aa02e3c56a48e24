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

#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// removes it when it makes its own in that system temporary folder. Folders of processes
// that still run, of other users, links, other names and public folders stay.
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
        bool removed;
    };
    const Case cases[] = {
        {"ended process", "torvane-" + dead + "-aB3xYz", Case::folder, true},
        {"running process", "torvane-" + running + "-aB3xYz", Case::folder, false},
        {"link", "torvane-" + dead + "-Link00", Case::link, false},
        {"public", "torvane-" + dead + "-Publc0", Case::public_folder, false},
        {"another user's", "torvane-" + dead + "-Other0", Case::other_user, false},
        {"no process id", "torvane-aB3xYz", Case::folder, false},
        {"another name", "other-" + dead + "-aB3xYz", Case::folder, false},
    };
    const QString root = system_tmp.path();
    const QString linked = root + "/kept-by-link";
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile(linked + "/photo.jpg").open(QIODevice::WriteOnly));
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
        if (c.kind == Case::public_folder) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        if (c.kind == Case::other_user && ::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 54321, 54321), 0);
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
}
