/*
 * Checks where reports go: to the debug channel, which ReportCapture records, and also to a log
 * file while one is open. The log is shared by the whole process, so the fixture closes it after
 * each test and keeps its files in a temporary folder. The file tests write, close the log, read
 * the bytes back and skip the banner before comparing. Others cover number formatting under a
 * foreign locale, the length limit, threads and the replaceable message box.
 */
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <string>
#include <thread>

using namespace OrvixVisionLib;

namespace {

// A file that cannot be opened reads as empty, which makes banner_length return -1 and the content
// checks fail.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The banner every opener writes: 24 "=", the asctime line, 24 "=" and a blank line.
int banner_length(const QByteArray& content)
{
    const QByteArray rule = "========================\n";
    if (!content.startsWith(rule))
        return -1;
    // The search starts behind the first rule, and the extra line feed ties the match to the
    // closing rule with its blank line. The result is the offset of the first byte after the
    // banner.
    const int end = content.indexOf(rule + "\n", rule.size());
    return end < 0 ? -1 : end + rule.size() + 1;
}

class LogFileTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT leaves the test early, so no open log leaks into the next test. It
    // also comes before the folder is removed, as members are destroyed after TearDown.
    void TearDown() override { close_log_file(); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST(VReport, SendsOneDebugMessageAndNoFileWithoutLog)
{
    close_log_file();
    ReportCapture capture;
    report_diagnostic("VFile::read - file is not open\n");
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.last(), "VFile::read - file is not open\n");
    report_message("Image Size: %d %d %d\n", 3, 4, 5);
    EXPECT_EQ(capture.last(), "Image Size: 3 4 5\n");
    report_error_vstring("%s -- %d", "VX::y", 2);
    EXPECT_EQ(capture.last(), "VX::y -- 2");
    EXPECT_FALSE(is_log_file_open());
}

TEST(VReport, FormatsNumbersInTheCLocaleWhateverTheProcessLocale)
{
    ReportCapture capture;
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied into a string.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        SKIP_OR_FAIL_ON_CI("no locale with a decimal comma installed");
    // Under such a locale plain printf formatting would give "2,5" here.
    report_message("%.1f", 2.5);
    const VString formatted = VString::format("%.2f", 0.25);
    // The locale is restored before the checks, so it is back in place whatever they find.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(capture.last(), "2.5");
    EXPECT_EQ(formatted, "0.25");
}

TEST(VReport, CutsLongMessagesToTheBuffer)
{
    ReportCapture capture;
    const std::string text(20000, 'x');
    report_diagnostic("%s", text.c_str());
    // 16383 characters and the terminating null fill a buffer of 16384.
    EXPECT_EQ(capture.last().size(), 16383);
}

TEST_F(LogFileTest, WritesExactTextAfterTheBanner)
{
    // The two escaped bytes are UTF-8 for an accented e, so the log is also opened under a name
    // outside ASCII.
    const QString log = path("log \xC3\xA9.txt");
    open_log_file(VString(log));
    ASSERT_TRUE(is_log_file_open());
    report_diagnostic("VFile::read - file is not open\n");
    report_line("Message");
    report_line_vstring("%d%%", 50);
    // The percent sign arrives in an argument and must not be read as a format again; report_text
    // likewise leaves its "%d" alone.
    report_diagnostic("%s", "name 100%.png");
    report_text("raw %d");
    close_log_file();

    const QByteArray content = file_bytes(log);
    const int banner = banner_length(content);
    ASSERT_GT(banner, 0);
    // Only the report_line calls add a line feed, so the last two texts run together.
    EXPECT_EQ(content.mid(banner), "VFile::read - file is not open\nMessage\n50%\nname 100%.pngraw %d");
}

TEST_F(LogFileTest, TruncatesOrAppendsAndClosesThePreviousLog)
{
    const QString first = path("first.txt");
    const QString second = path("second.txt");
    open_log_file(VString(first));
    report_message("one");
    open_log_file(VString(second)); // closes the first, whose content is on disk
    const QByteArray first_content = file_bytes(first);
    EXPECT_TRUE(first_content.endsWith("one"));

    open_log_file(VString(first));
    report_message("two");
    close_log_file();
    QByteArray content = file_bytes(first);
    EXPECT_FALSE(content.contains("one"));
    EXPECT_TRUE(content.endsWith("two"));

    open_log_file_append(VString(first));
    report_message("three");
    close_log_file();
    content = file_bytes(first);
    // Appending adds a new banner straight after the old text, and "two" ended without a line
    // feed.
    EXPECT_TRUE(content.contains("two========================\n"));
    EXPECT_TRUE(content.endsWith("three"));
}

TEST_F(LogFileTest, UnopenableLogLeavesReportsOnTheDebugChannel)
{
    open_log_file(VString(path("no/such/folder/log.txt")));
    EXPECT_FALSE(is_log_file_open());
    ReportCapture capture;
    report_diagnostic("still reported\n");
    EXPECT_EQ(capture.last(), "still reported\n");
    close_log_file();
}

TEST_F(LogFileTest, DefaultAndTimestampedNames)
{
    const QString previous = QDir::currentPath();
    // The default names are relative to the current folder, which belongs to the whole process and
    // is therefore set back before the checks.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    open_default_log_file();
    report_message("x");
    close_log_file();
    open_timestamped_log_file();
    close_log_file();
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(path("log.txt")));
    // The underscore in the pattern keeps log.txt out of the list.
    const QStringList logs = QDir(dir.path()).entryList({"Log_*.txt"});
    ASSERT_EQ(logs.size(), 1);
    // Cuts the four characters of "Log_" and the four of ".txt"; a rest that is not a number
    // converts to 0 and fails.
    EXPECT_TRUE(logs[0].mid(4, logs[0].size() - 8).toLongLong() > 1500000000);
}

TEST_F(LogFileTest, ConcurrentReportsKeepTheirLines)
{
    const QString log = path("threads.txt");
    open_log_file(VString(log));
    {
        ReportCapture capture;
        std::vector<std::thread> threads;
        // Each thread captures t by value, since the loop changes the variable while threads are
        // already running.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    report_line("thread %d line %d", t, i);
            });
        // All threads must be joined before the count is read and before the capture goes out of
        // scope.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(capture.count(), 800);
    }
    close_log_file();
    const QByteArray content = file_bytes(log);
    const QList<QByteArray> lines = content.mid(banner_length(content)).split('\n');
    EXPECT_EQ(lines.size(), 801); // the last line feed leaves one empty piece
    // A line broken up by another thread would leave a piece that does not start with "thread ".
    // The order of lines is not checked.
    for (int i = 0; i < 800; ++i)
        EXPECT_TRUE(lines[i].startsWith("thread ")) << lines[i].constData();
}

TEST(VReport, MessageBoxGoesToTheInstalledOutput)
{
    QString shown;
    set_message_box_output([&shown](const QString& text) { shown = text; });
    show_message_box("Failed to open %s", "\xC3\xA9.png");
    // The installed function refers to the local string, so it has to be removed before the test
    // returns.
    set_message_box_output(nullptr);
    EXPECT_EQ(shown, QString::fromUtf8("Failed to open \xC3\xA9.png"));
}

TEST(VReport, PrintStringVectorIsVerbatim)
{
    ReportCapture capture;
    print_string_vector(make_string_vector("a%d", "b"));
    EXPECT_EQ(capture.inq_messages(), (QStringList {"a%d\n", "b\n"}));
}
