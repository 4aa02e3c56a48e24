// The file stamp: what tells a file changed on disk from one whose status alone changed
// (its mode, a hard link, an extended attribute), and its text form kept in the settings.
#include "AuthoringTools/Torvane/Session/TorvaneFileStamp.h"
#include "AuthoringTools/Torvane/tests/FileStatusTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class TorvaneFileStampTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
    static bool write_file(const QString& file_path, const QByteArray& bytes)
    {
        QFile file(file_path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }

    TestApplicationMember app;
    QTemporaryDir dir;
};

} // namespace

// A file whose mode, links or extended attributes changed holds the same bytes: no change.
// Other bytes under the same size, time and identity are one, as is every change of size,
// time or identity, and a file gone.
TEST_F(TorvaneFileStampTest, StatusChangesAloneAreNoChangeAndOtherBytesAre)
{
    const QByteArray bytes = QByteArray("!#QZB \n") + QByteArray(4000, 'k') + QByteArray("end");
    const struct
    {
        const char* name;
        std::function<bool(const QString&)> change;
        bool status_only;
        bool changed;
    } cases[] = {
        {"nothing", [](const QString&) { return true; }, false, false},
        {"mode changed", file_status::change_mode, true, false},
        {"hard link made", file_status::make_hard_link, true, false},
        {"extended attribute set", file_status::set_extended_attribute, true, false},
        {"bytes rewritten with the same size and the old time put back", file_status::rewrite_keeping_size_and_time,
         true, true},
        {"time of last change moved",
         [](const QString& p) {
             QFile file(p);
             return file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-30),
                                     QFileDevice::FileModificationTime);
         },
         false, true},
        {"grown",
         [](const QString& p) {
             QFile file(p);
             return file.open(QIODevice::Append) && file.write("more") == 4;
         },
         false, true},
        {"replaced by a rename with the same bytes, size and time",
         [](const QString& p) {
             const QString other = p + QStringLiteral(".theirs");
             struct stat info;
             if (::stat(QFile::encodeName(p).constData(), &info) != 0 || !QFile::copy(p, other))
                 return false;
             const struct timespec times[2] = {info.st_atim, info.st_mtim};
             return ::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0) == 0 &&
                    std::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()) == 0;
         },
         false, true},
        {"removed", [](const QString& p) { return QFile::remove(p); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("project.kzb");
        QFile::remove(file);
        QFile::remove(file + QStringLiteral(".backup"));
        ASSERT_TRUE(write_file(file, bytes));
        const TorvaneFileStamp stamp = TorvaneFileStamp::with_content_of(file);
        ASSERT_TRUE(stamp.exists);
        EXPECT_EQ(stamp.content_digest, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        EXPECT_FALSE(stamp.is_changed_at(file));
        ASSERT_TRUE(file_status::wait_past_status_time(dir.path(), stamp.status_changed_ns));
        if (!c.change(file)) {
            if (errno == ENOTSUP)
                continue;
            FAIL() << "the change could not be made: " << std::strerror(errno);
        }
        if (c.status_only) {
            // Else the case would tell nothing: the status change time did move.
            ASSERT_NE(TorvaneFileStamp::of(file).status_changed_ns, stamp.status_changed_ns);
            const TorvaneFileStamp now = TorvaneFileStamp::of(file);
            EXPECT_EQ(now.size, stamp.size);
            EXPECT_EQ(now.modified_ns, stamp.modified_ns);
            EXPECT_EQ(now.inode, stamp.inode);
            // Without the bytes' digest a status change cannot be told from a rewrite.
            TorvaneFileStamp without_digest = stamp;
            without_digest.content_digest.clear();
            EXPECT_TRUE(without_digest.is_changed_at(file));
        }
        // The bytes are read only when the status alone changed.
        EXPECT_EQ(TorvaneFileStamp::looked_at_since(file, stamp).content_digest.isEmpty(), !c.status_only);
        EXPECT_EQ(stamp.is_changed_at(file), c.changed);
    }
    // A file that was missing and still is has not changed; one that came has.
    const TorvaneFileStamp missing = TorvaneFileStamp::with_content_of(path("missing.kzb"));
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.is_changed_at(path("missing.kzb")));
    ASSERT_TRUE(write_file(path("missing.kzb"), bytes));
    EXPECT_TRUE(missing.is_changed_at(path("missing.kzb")));
}

// The text kept in the settings gives the stamp back; any other text gives none.
TEST_F(TorvaneFileStampTest, TextFormGivesTheStampBackAndRefusesEverythingElse)
{
    ASSERT_TRUE(write_file(path("a.kzb"), "bytes"));
    for (const TorvaneFileStamp& stamp : {TorvaneFileStamp::with_content_of(path("a.kzb")),
                                          TorvaneFileStamp::of(path("a.kzb")), TorvaneFileStamp()}) {
        const std::optional<TorvaneFileStamp> back = TorvaneFileStamp::from_text(stamp.to_text());
        ASSERT_TRUE(back.has_value()) << stamp.to_text().toStdString();
        EXPECT_TRUE(*back == stamp) << stamp.to_text().toStdString();
    }
    const QString digest(64, QLatin1Char('a'));
    const char* const refused[] = {
        "",
        "1",
        "2 1 5 10 11 2049 77 -",
        "1 1 5 10 11 2049 77",
        "1 1 5 10 11 2049 77 - extra",
        "1 2 5 10 11 2049 77 -",
        "1 1 -5 10 11 2049 77 -",
        "1 1 five 10 11 2049 77 -",
        "1 1 5 10 11 -2049 77 -",
        "1 1 5 10 11 2049 99999999999999999999999 -",
        "1 1 5 10 11 2049 77 abc",
        "1 1 5 10 11 2049 77 " /* digest of 63 */ "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        "1 1 5 10 11 2049 77 " "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
        "1 1 5 10 11 2049 77 " "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
        "1 0 5 10 11 2049 77 -",
        "1 0 -1 0 0 0 0 " "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        "1  1 5 10 11 2049 77 -",
    };
    for (const char* text : refused)
        EXPECT_FALSE(TorvaneFileStamp::from_text(QLatin1String(text)).has_value()) << text;
    const std::optional<TorvaneFileStamp> taken =
        TorvaneFileStamp::from_text(QStringLiteral("1 1 5 10 11 2049 77 ") + digest);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->size, 5);
    EXPECT_EQ(taken->content_digest, QByteArray(32, char(0xAA)));
}
