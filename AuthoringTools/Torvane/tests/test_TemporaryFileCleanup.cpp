/*
 * Checks that the cleanup deletes old files with a given name prefix from the private temporary
 * folder, reports what it met, and then stays idle for a week. The fixture redirects the folder
 * and clears the stored timestamp, the tests fill it with backdated entries, and the outcome is
 * read from the returned counts, the entries left and QSettings. That timestamp links one call to
 * the next, so it must be set or cleared before a call.
 */
#include "AuthoringTools/Torvane/Shell/TemporaryFileCleanup.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

namespace {

const char* const key = "CleanupTimestamp";
const char* const format = "yyyyMMdd hh:mm:ss";

// Points the system temporary folder at a folder of the test, so that the program's private
// temporary folder is made inside it, and restores both afterwards.
class CleanupTest : public ::testing::Test
{
protected:
    CleanupTest()
    {
        previous_tmpdir = qgetenv("TMPDIR");
        // Has to come before the private folder is asked for, or the entries would be made in the
        // user's real temporary folder.
        qputenv("TMPDIR", system_temp.path().toUtf8());
        folder = ZTmpFile::private_folder().inq_full_path().to_qstring();
        QSettings().remove(key);
    }
    ~CleanupTest() override
    {
        QSettings().remove(key);
        if (previous_tmpdir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_tmpdir);
    }

    // A file (or folder) of the given size, last modified that many days ago.
    QString make_entry(const QString& name, int size, int days_old, bool as_folder = false)
    {
        const QString p = QDir(folder).filePath(name);
        if (as_folder) {
            EXPECT_TRUE(QDir(folder).mkdir(name));
        } else {
            // The file closes at the end of this block, before the time is set; a later flush
            // would make it look freshly modified.
            QFile file(p);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
        }
        // The extra minute puts the entry clearly past the whole number of days, not on the
        // boundary.
        const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days_old) * 86400 - 60;
        const utimbuf times{when, when};
        EXPECT_EQ(::utime(QFile::encodeName(p).constData(), &times), 0);
        return p;
    }
    static long long stat_size(const QString& p)
    {
        struct stat st{};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_size : -1;
    }

    // Declared first, so the application outlives the other members and is still there when the
    // destructor body uses QSettings.
    TestApplicationMember app;
    QTemporaryDir system_temp;
    QByteArray previous_tmpdir;
    QString folder;
};

} // namespace

TEST_F(CleanupTest, WeekOldEntriesGoAndTheRunIsCounted)
{
    const QString old_file = make_entry("QZB-OLD.png", 1000, 10);
    const QString new_file = make_entry("QZB-NEW.png", 300, 3);
    const QString old_folder = make_entry("QZB-FOLDER", 0, 10, true);
    const QString other = make_entry("other.png", 50, 30);
    // A folder's own size depends on the file system, so it is measured. With 4096 bytes the total
    // is 5396, the average 1798 by whole division and the largest 4096.
    const long long folder_size = stat_size(old_folder);

    const auto counts = cleanup_temp_files("QZB-", false);
    ASSERT_TRUE(counts.has_value());
    // The prefix leaves out other.png, old as it is.
    EXPECT_EQ(counts->count, 3);
    EXPECT_EQ(counts->skipped, 1);
    EXPECT_EQ(counts->problems, 1);
    EXPECT_EQ(counts->total_size, 1000 + 300 + folder_size);
    EXPECT_EQ(counts->average_size, (1000 + 300 + folder_size) / 3);
    EXPECT_EQ(counts->max_size, std::max(1000LL, folder_size));
    EXPECT_FALSE(QFile::exists(old_file));
    EXPECT_TRUE(QFile::exists(new_file));
    EXPECT_TRUE(QFile::exists(old_folder));
    EXPECT_TRUE(QFile::exists(other));

    const QDateTime stored = QDateTime::fromString(QSettings().value(key).toString(), format);
    ASSERT_TRUE(stored.isValid());
    EXPECT_EQ(stored.daysTo(QDateTime::currentDateTime()), 0);

    // Within the week nothing happens.
    const QString another = make_entry("QZB-ANOTHER.png", 10, 20);
    // The entry is 20 days old, so only the timestamp just stored keeps it.
    EXPECT_FALSE(cleanup_temp_files("QZB-", false).has_value());
    EXPECT_TRUE(QFile::exists(another));
}

// The weekly gate: seven midnights since the last run let it run again, six do not, and a
// stored text that is no date counts as no run at all.
TEST_F(CleanupTest, WeeklyGate)
{
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        QString stored;
        bool runs;
    } cases[] = {
        {QString(), true},
        {now.addDays(-7).toString(format), true},
        {now.addDays(-6).toString(format), false},
        {now.addDays(-1).toString(format), false},
        {"not a date", true},
        {now.addDays(-7).toString("yyyy-MM-dd hh:mm:ss"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // A null string stands for no stored value at all.
        if (c.stored.isNull())
            QSettings().remove(key);
        else
            QSettings().setValue(key, c.stored);
        const auto counts = cleanup_temp_files("QZB-", false);
        ASSERT_EQ(counts.has_value(), c.runs);
        if (c.runs) {
            EXPECT_EQ(counts->count, 0);
            EXPECT_EQ(counts->total_size, 0);
            // With no entries the average must be 0, not a division by zero.
            EXPECT_EQ(counts->average_size, 0);
            EXPECT_EQ(counts->max_size, 0);
        } else {
            // A refused call must leave the timestamp alone, or frequent calls would postpone the
            // next run forever.
            EXPECT_EQ(QSettings().value(key).toString(), c.stored);
        }
    }
}
