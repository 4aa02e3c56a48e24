/*
 * Checks the system report from two sides: first as made on the real computer, compared with
 * values the tests fetch for themselves, then as made from small files written below a temporary
 * root, where the exact result can be foretold. In both cases the report text is split into lines
 * and a value is looked up by its label, so the label table is shared by the two halves. The
 * application's settings and the clipboard are shared by the whole process, which is why the tests
 * that use them run in a fixture that clears the language and web settings around each test.
 */
#include "AuthoringTools/Torvane/Shell/HostSystemInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"
#include "Utility/ImageFiles/ZRawImageLoader.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

const char* const computer_labels[] = {
    "Operating System: \t",
    "Language: \t",
    "Computer Name: \t",
    "Processor: \t",
    "Number of Physical Processors: ",
    "Bios: ",
    "Bios Release Date: ",
    "System Model: ",
    "System Manufacturer: ",
    "Memory: ",
    "Free Disk Space on Boot Partition: ",
    "FreePhysicalMemory: ",
    "FreeSpaceInPagingFiles: ",
    "FreeVirtualMemory: ",
    "Current Date/Time: ",
};

// The value of a line beginning with the label, or "<missing>".
QString value_of(const QStringList& lines, const QString& label)
{
    // The first match wins, so pass the label with its colon and trailing blanks: "Bios: " cannot
    // match the "Bios Release Date: " line, whereas "Bios" could match either.
    for (const QString& line : lines) {
        if (line.startsWith(label))
            return line.mid(label.size());
    }
    // Differs from an empty value and from the report's own "unknown", so a lost line shows up as
    // such in a failed comparison.
    return QStringLiteral("<missing>");
}

// MemTotal of /proc/meminfo in KB, read with the C++ library.
long long meminfo_total_kb()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long long value = -1;
    std::string unit;
    // Each turn takes a name, a number and a unit. A line without a unit would shift the words
    // that follow, so this suits MemTotal, which stands at the top of the table, and not just any
    // entry.
    while (meminfo >> key >> value >> unit) {
        if (key == "MemTotal:")
            return value;
    }
    return -1;
}

// Clearing before each test gives the English product code and the empty addresses a known start;
// clearing afterwards keeps the host name set by the address test from reaching later ones.
class TorvaneSystemInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { clear_language_and_web_settings(); }
    void TearDown() override { clear_language_and_web_settings(); }
};

TEST_F(TorvaneSystemInfoTest, ReportLinesAreInOrderWithThisMachinesValues)
{
    TorvaneSystemInfo info;
    const QString report = info.inq_system_info();
    ASSERT_TRUE(report.endsWith(QLatin1Char('\n')));
    // The final newline is cut off first, as splitting would otherwise add an empty last entry and
    // upset both the count and lines.last().
    const QStringList lines = report.left(report.size() - 1).split(QLatin1Char('\n'));
    // Four lines about the application come before the computer's and the Qt line comes after
    // them: 5 + 15 labels = 20 lines.
    ASSERT_EQ(lines.size(), 5 + static_cast<int>(std::size(computer_labels)));

    EXPECT_EQ(lines[0], QLatin1String("Application: Torvane (64-bit)"));
    EXPECT_EQ(lines[1], QLatin1String("Version: 3.5.1.0"));
    ZRawImageLoader loader;
    // The version may be null, and the product line is then expected to end after the product
    // code, with no loader part.
    const char* raw_version = loader.inq_version();
    QString product_line = QStringLiteral("Product code: TV-L-en-v3.5.1");
    if (raw_version != nullptr)
        product_line += QStringLiteral(" / ZRaw-v") + QString::fromUtf8(raw_version).trimmed();
    EXPECT_EQ(lines[2], product_line);
    EXPECT_EQ(lines[3], QLatin1String("Platform: Linux"));
    for (size_t i = 0; i < std::size(computer_labels); ++i)
        EXPECT_TRUE(lines[4 + static_cast<int>(i)].startsWith(QLatin1String(computer_labels[i]))) << i;
    EXPECT_EQ(lines.last(), QStringLiteral("Qt: %1/%2").arg(QLatin1String(QT_VERSION_STR), QLatin1String(qVersion())));

    // The values are this computer's.
    char host[256] = {};
    // One byte is held back so that the zeroed buffer still ends the string if the name is cut
    // short.
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(value_of(lines, QStringLiteral("Computer Name: \t")), QString::fromLocal8Bit(host));
    // Only the end is compared, since the processor's model name differs from machine to machine.
    EXPECT_TRUE(value_of(lines, QStringLiteral("Processor: \t"))
                    .endsWith(QStringLiteral("(%1 logical processors)").arg(std::thread::hardware_concurrency())));
    // The table counts in KB and memory_mb takes bytes, hence the factor 1024.
    EXPECT_EQ(value_of(lines, QStringLiteral("Memory: ")), QStringLiteral("%1 MB").arg(HostSystemInfo::memory_mb(meminfo_total_kb() * 1024)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ Bytes$"))
                    .match(value_of(lines, QStringLiteral("Free Disk Space on Boot Partition: ")))
                    .hasMatch());
    // The seconds may begin with a blank instead of a digit, as in "09:05: 7".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d, \\d\\d:\\d\\d:[ \\d]\\d$"))
                    .match(value_of(lines, QStringLiteral("Current Date/Time: ")))
                    .hasMatch());
}

TEST_F(TorvaneSystemInfoTest, ReportUsesTheInstalledLanguageInTheProductCode)
{
    // Must be a named object: the translation has to be in place while the report is made on the
    // next line.
    ScopedTestTranslation german(true);
    const QStringList lines = TorvaneSystemInfo().inq_system_info().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("Product code: TV-L-de-v3.5.1"))) << lines[2].toStdString();
}

TEST_F(TorvaneSystemInfoTest, ClipboardGetsTheReport)
{
    TorvaneSystemInfo info;
    info.copy_to_clipboard();
    const QString copied = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    const QString report = info.inq_system_info();
    // Free memory, free disk space and the time may move between the two reports.
    const QRegularExpression moving(QStringLiteral("^(Free[^:]*: |Current Date/Time: ).*$"),
                                    QRegularExpression::MultilineOption);
    // Each moving line is reduced to its label, so its presence and place are still compared while
    // its value is not. The replacement works in place, hence the copies.
    EXPECT_EQ(QString(copied).replace(moving, QStringLiteral("\\1")), QString(report).replace(moving, QStringLiteral("\\1")));
    // Rules out two empty texts, which would have passed the comparison above.
    EXPECT_TRUE(copied.startsWith(QLatin1String("Application: Torvane (64-bit)\n")));
}

TEST_F(TorvaneSystemInfoTest, AddressesAreEmptyUntilConfigured)
{
    TorvaneSystemInfo info;
    EXPECT_FALSE(info.inq_web_addresses_configured());
    EXPECT_EQ(info.inq_support_url(), QString());
    EXPECT_EQ(info.inq_forum_url(), QString());
    EXPECT_EQ(info.inq_updates_url(), QString());

    // Set after the object was made and seen by that same object, so the addresses must follow the
    // setting at the time of the call.
    QSettings().setValue(QStringLiteral("WebAddresses/ProductHost"), QStringLiteral("products.example.org"));
    EXPECT_TRUE(info.inq_web_addresses_configured());
    EXPECT_EQ(info.inq_support_url(), QLatin1String("https://products.example.org/support/"));
    EXPECT_EQ(info.inq_forum_url(), QLatin1String("https://products.example.org/forum/"));
    EXPECT_TRUE(info.inq_updates_url().startsWith(QLatin1String("https://products.example.org/updates/?p=TV-L-en-3.5.1&o=")));
}

// A computer described by files in a folder laid out like the system's.
class FakeComputer
{
public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    FakeComputer() { EXPECT_TRUE(folder.isValid()); }
    void write(const QString& relative, const QByteArray& text)
    {
        const QString file_path = folder.path() + QLatin1Char('/') + relative;
        // Opening a file for writing does not create its folders, so they are made first. The
        // relative path is given without a leading slash.
        QDir().mkpath(QFileInfo(file_path).path());
        QFile file(file_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString root() const { return folder.path(); }

private:
    // Removed together with the object, so the computer must outlive every report read from its
    // root.
    QTemporaryDir folder;
};

TEST(HostSystemInfo, ReadsTheSystemFilesBelowItsRoot)
{
    FakeComputer computer;
    computer.write(QStringLiteral("etc/os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    // Three processor entries with the physical ids 0, 0 and 1 give three logical and two physical
    // processors.
    computer.write(QStringLiteral("proc/cpuinfo"),
                   "processor\t: 0\nphysical id\t: 0\nmodel name\t: Test CPU @ 2.00GHz\n\n"
                   "processor\t: 1\nphysical id\t: 0\nmodel name\t: Test CPU @ 2.00GHz\n\n"
                   "processor\t: 2\nphysical id\t: 1\nmodel name\t: Test CPU @ 2.00GHz\n\n");
    // MemFree and MemAvailable differ on purpose: the free physical memory expected below is
    // 8000000, the available figure. The total is 16384000 / 1024 = 16000 MB.
    computer.write(QStringLiteral("proc/meminfo"),
                   "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\n"
                   "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
    computer.write(QStringLiteral("sys/class/dmi/id/bios_vendor"), "Firmware Inc.\n");
    computer.write(QStringLiteral("sys/class/dmi/id/bios_version"), "1.2.3\n");
    computer.write(QStringLiteral("sys/class/dmi/id/bios_date"), "01/02/2024\n");
    computer.write(QStringLiteral("sys/class/dmi/id/product_name"), "Model 7\n");
    computer.write(QStringLiteral("sys/class/dmi/id/sys_vendor"), "Maker Ltd\n");

    const HostSystemInfo info(computer.root());
    EXPECT_EQ(info.inq_logical_processor_count(), 3);
    EXPECT_EQ(info.inq_physical_processor_count(), 2);
    const QStringList lines = info.inq_system_info_text().split(QLatin1Char('\n'));
    // One more than the labels, for the empty entry after the final newline.
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(computer_labels)) + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_TRUE(value_of(lines, QStringLiteral("Operating System: \t")).startsWith(QLatin1String("Debian GNU/Linux 12 (bookworm) ")));
    EXPECT_EQ(value_of(lines, QStringLiteral("Processor: \t")), QLatin1String("Test CPU @ 2.00GHz (3 logical processors)"));
    EXPECT_EQ(value_of(lines, QStringLiteral("Number of Physical Processors: ")), QLatin1String("2"));
    EXPECT_EQ(value_of(lines, QStringLiteral("Bios: ")), QLatin1String("Firmware Inc. 1.2.3"));
    // The file's date is month first: 01/02/2024 is the second of January.
    EXPECT_EQ(value_of(lines, QStringLiteral("Bios Release Date: ")), QLatin1String("20240102"));
    EXPECT_EQ(value_of(lines, QStringLiteral("System Model: ")), QLatin1String("Model 7"));
    EXPECT_EQ(value_of(lines, QStringLiteral("System Manufacturer: ")), QLatin1String("Maker Ltd"));
    EXPECT_EQ(value_of(lines, QStringLiteral("Memory: ")), QLatin1String("16000 MB"));
    EXPECT_EQ(value_of(lines, QStringLiteral("FreePhysicalMemory: ")), QLatin1String("8000000 KB"));
    EXPECT_EQ(value_of(lines, QStringLiteral("FreeSpaceInPagingFiles: ")), QLatin1String("1500000 KB"));
    // Available memory plus free swap: 8000000 + 1500000.
    EXPECT_EQ(value_of(lines, QStringLiteral("FreeVirtualMemory: ")), QLatin1String("9500000 KB"));
    EXPECT_FALSE(info.is_virtual_machine());
}

TEST(HostSystemInfo, MissingFilesReadAsUnknown)
{
    FakeComputer computer;
    // The root is an empty folder, so a value taken from the real computer instead would show
    // here.
    const HostSystemInfo info(computer.root());
    const QStringList lines = info.inq_system_info_text().split(QLatin1Char('\n'));
    EXPECT_EQ(value_of(lines, QStringLiteral("Processor: \t")), QLatin1String("unknown"));
    // A count has no "unknown" form; without a processor table it is 0.
    EXPECT_EQ(value_of(lines, QStringLiteral("Number of Physical Processors: ")), QLatin1String("0"));
    for (const char* label : {"Bios: ", "Bios Release Date: ", "System Model: ", "System Manufacturer: ", "Memory: ",
                              "FreePhysicalMemory: ", "FreeSpaceInPagingFiles: ", "FreeVirtualMemory: "})
        EXPECT_EQ(value_of(lines, QLatin1String(label)), QLatin1String("unknown")) << label;
}

TEST(HostSystemInfo, VirtualMachinesAreRecognisedByTheirModel)
{
    struct Case
    {
        const char* vendor;
        const char* product;
        bool virtual_machine;
    };
    // The product name decides, by a part of it and in any mix of case: "my vmWare box" counts.
    const Case cases[] = {
        {"innotek GmbH", "VirtualBox", true},
        {"VMware, Inc.", "VMware Virtual Platform", true},
        {"VMware, Inc.", "VMware7,1", true},
        {"Oracle", "VIRTUALBOX test", true},
        {"Someone", "my vmWare box", true},
        // The maker alone does not count.
        {"VMware, Inc.", "Standard PC", false},
        {"innotek GmbH", "", false},
        {"QEMU", "Standard PC (Q35 + ICH9, 2009)", false},
        {"Dell Inc.", "XPS 13", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so no file is carried over from the one before.
        FakeComputer computer;
        computer.write(QStringLiteral("sys/class/dmi/id/sys_vendor"), QByteArray(c.vendor) + '\n');
        computer.write(QStringLiteral("sys/class/dmi/id/product_name"), QByteArray(c.product) + '\n');
        EXPECT_EQ(HostSystemInfo(computer.root()).is_virtual_machine(), c.virtual_machine) << c.product;
    }
}

TEST(HostSystemInfo, MemoryIsRoundedToTheNearestMegabyteHalvesDown)
{
    // Half a megabyte is 524288 bytes: exactly that much over is dropped, one byte more rounds up,
    // so 1572864 gives 1 and 1572865 gives 2. A negative -1 passes through unchanged.
    const struct
    {
        long long bytes;
        long long mb;
    } cases[] = {
        {(8LL << 30) + (4LL << 30), 12288}, {1572864, 1}, {1572865, 2}, {0, 0}, {524288, 0}, {524289, 1}, {-1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostSystemInfo::memory_mb(c.bytes), c.mb) << c.bytes;
    // From the system's table: 1.5 MiB in kB.
    FakeComputer computer;
    computer.write(QStringLiteral("proc/meminfo"), "MemTotal:       1536 kB\n");
    const QStringList lines = HostSystemInfo(computer.root()).inq_system_info_text().split(QLatin1Char('\n'));
    EXPECT_EQ(value_of(lines, QStringLiteral("Memory: ")), QLatin1String("1 MB"));
}

TEST(HostSystemInfo, DatesInTheReportsForms)
{
    // Month, day, hour and minute are padded with a zero, the seconds with a blank.
    EXPECT_EQ(HostSystemInfo::format_date_time(2020, 4, 3, 9, 5, 7), QStringLiteral("2020/04/03, 09:05: 7"));
    EXPECT_EQ(HostSystemInfo::format_date_time(1999, 12, 31, 23, 59, 59), QStringLiteral("1999/12/31, 23:59:59"));
    // A slashed date is turned from month/day/year into year, month, day; other text is cut to its
    // first eight characters, so "ab/cd/efgh" becomes "ab/cd/ef" and the shorter "2019" stays
    // whole.
    const struct
    {
        const char* text;
        const char* date;
    } cases[] = {
        {"20190315000000.000000+000", "20190315"}, {"03/15/2019", "20190315"}, {"12/31/1999", "19991231"},
        {"2019", "2019"}, {"", ""}, {"ab/cd/efgh", "ab/cd/ef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostSystemInfo::bios_release_date(QLatin1String(c.text)), QLatin1String(c.date)) << c.text;
    // The report's clock line in the same form.
    FakeComputer computer;
    const QStringList lines = HostSystemInfo(computer.root()).inq_system_info_text().split(QLatin1Char('\n'));
    const QString now = value_of(lines, QStringLiteral("Current Date/Time: "));
    // Ten characters of date, two of separator and eight of time; the blank before a single-digit
    // second keeps the length fixed.
    EXPECT_EQ(now.size(), 20) << now.toStdString();
    EXPECT_EQ(now.mid(4, 1) + now.mid(7, 1) + now.mid(10, 2), QStringLiteral("//, "));
}

} // namespace
