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
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>
#include <sys/stat.h>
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
