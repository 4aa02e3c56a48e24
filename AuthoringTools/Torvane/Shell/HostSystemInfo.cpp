/*
 * Collects facts about the host machine and formats them as a labelled text report. File-based
 * facts are read below a root folder, while the kernel name, host name, locale and clock come from
 * the running system. Small text parsers pull values out of the files, and the inq methods build
 * on them. A fact that cannot be read travels as an empty string or -1, which the report turns
 * into "unknown"; processor counts fall to 0 instead.
 */
#include "AuthoringTools/Torvane/Shell/HostSystemInfo.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>

namespace {

QString read_text(const QString& file_path)
{
    QFile file(file_path);
    // A file that cannot be opened looks the same to callers as an empty one, so the parsers
    // simply find no value.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Reads to the end of the file without relying on its reported size, which is 0 for files
    // under /proc.
    return QString::fromUtf8(file.readAll());
}

// The value after the first ':' of each line whose part before it, trimmed, is `key`.
QStringList colon_values(const QString& text, const QString& key)
{
    QStringList values;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // /proc/cpuinfo pads its keys with tabs, so "model name\t: X" matches "model name" only
        // after trimming. Lines with no colon, or with nothing before it, are skipped.
        if (colon > 0 && line.left(colon).trimmed() == key)
            values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}

QString or_unknown(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("unknown") : value;
}

QString number_or_unknown(long long value)
{
    return value < 0 ? QStringLiteral("unknown") : QString::number(value);
}

QString os_release_value(const QString& text, const QString& key)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The '=' is part of the match, so a longer key that merely begins with this one is not
        // taken.
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // Quotes are removed only as a matching pair. The size check keeps a lone quote character
        // from counting as both ends.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

} // namespace

static QString local_date_time()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return QString();
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return HostSystemInfo::format_date_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                            local.tm_min, local.tm_sec);
}

// The root always ends in a slash, so path() can append a relative name directly; relative names
// must not start with one. An empty root becomes "/".
HostSystemInfo::HostSystemInfo(const QString& root_in) : root(root_in.endsWith(QLatin1Char('/')) ? root_in : root_in + QLatin1Char('/'))
{
}

QString HostSystemInfo::path(const char* relative) const
{
    return root + QLatin1String(relative);
}

QString HostSystemInfo::read_dmi(const char* name) const
{
    // The kernel ends these values with a newline, which trimming removes.
    return read_text(path("sys/class/dmi/id/") + QLatin1String(name)).trimmed();
}

bool HostSystemInfo::is_virtual_machine_model(const QString& model)
{
    const QString text = model.toLower();
    return text.contains(QLatin1String("virtualbox")) || text.contains(QLatin1String("vmware"));
}

bool HostSystemInfo::is_virtual_machine() const
{
    return is_virtual_machine_model(read_dmi("product_name"));
}

long long HostSystemInfo::memory_mb(long long bytes)
{
    if (bytes < 0)
        return -1;
    // Whole MiB, then the remainder: more than half rounds up, a half or less down.
    const long long mib = bytes / 1048576;
    // For 1572864 bytes, mib is 1 and rest is 524288, exactly half, so the result is 1; one byte
    // more gives 2.
    const long long rest = bytes % 1048576;
    return rest > 524288 ? mib + 1 : mib;
}

QString HostSystemInfo::format_date_time(int year, int month, int day, int hour, int minute, int second)
{
    char text[64] = {};
    std::snprintf(text, sizeof(text), "%04d/%02d/%02d, %02d:%02d:%2d", year, month, day, hour, minute, second);
    return QString::fromLatin1(text);
}

QString HostSystemInfo::bios_release_date(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    // Turns month/day/year into year, month, day: "04/01/2014" becomes "20140401". Text of another
    // shape, or with a non-digit in it, falls through to its first eight characters, and empty
    // text stays empty.
    if (parts.size() == 3 && parts[0].size() == 2 && parts[1].size() == 2 && parts[2].size() == 4) {
        const QString joined = parts[2] + parts[0] + parts[1];
        bool digits = true;
        for (const QChar c : joined)
            digits = digits && c.isDigit();
        if (digits)
            return joined;
    }
    return text.left(8);
}

QString HostSystemInfo::inq_operating_system() const
{
    const QString release = read_text(path("etc/os-release"));
    QString name = os_release_value(release, QStringLiteral("PRETTY_NAME"));
    if (name.isEmpty())
        name = os_release_value(release, QStringLiteral("NAME"));
    QStringList parts;
    if (!name.isEmpty())
        parts.append(name);
    utsname names{};
    // The fields of names are used only when uname succeeds. If the release file gives no name
    // either, the joined text is empty and the report shows "unknown".
    if (uname(&names) == 0) {
        parts.append(QString::fromLatin1(names.machine));
        parts.append(QString::fromLatin1(names.sysname) + QLatin1Char(' ') + QString::fromLatin1(names.release));
    }
    return parts.join(QLatin1Char(' '));
}

int HostSystemInfo::inq_logical_processor_count() const
{
    return colon_values(read_text(path("proc/cpuinfo")), QStringLiteral("processor")).size();
}

int HostSystemInfo::inq_physical_processor_count() const
{
    const QString cpuinfo = read_text(path("proc/cpuinfo"));
    const QStringList ids = colon_values(cpuinfo, QStringLiteral("physical id"));
    // Some processors' cpuinfo has no "physical id" lines. One package is then assumed if any
    // processor is listed, and 0 is returned if none is.
    if (ids.isEmpty())
        return colon_values(cpuinfo, QStringLiteral("processor")).isEmpty() ? 0 : 1;
    // The id is repeated for every logical processor, so distinct values are counted: eight lines
    // holding only ids 0 and 1 give 2.
    return QSet<QString>(ids.begin(), ids.end()).size();
}

QString HostSystemInfo::inq_processor() const
{
    const QString cpuinfo = read_text(path("proc/cpuinfo"));
    QStringList names = colon_values(cpuinfo, QStringLiteral("model name"));
    // Falls back to the "Model" key when there is no "model name"; the key comparison is
    // case-sensitive.
    if (names.isEmpty())
        names = colon_values(cpuinfo, QStringLiteral("Model"));
    const int count = inq_logical_processor_count();
    QString text = names.isEmpty() ? QStringLiteral("unknown") : names.first();
    if (count > 0)
        text += QStringLiteral(" (%1 logical processors)").arg(count);
    return text;
}

long long HostSystemInfo::inq_meminfo_kb(const char* key) const
{
    const QStringList values = colon_values(read_text(path("proc/meminfo")), QLatin1String(key));
    if (values.isEmpty())
        return -1;
    bool ok = false;
    // The value looks like "16384 kB", so the part before the first space is the number. Text that
    // does not parse gives -1, the same as a missing key.
    const long long kb = values.first().section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    return ok ? kb : -1;
}

long long HostSystemInfo::inq_free_disk_bytes() const
{
    struct statvfs info{};
    if (statvfs(root.toLocal8Bit().constData(), &info) != 0)
        return -1;
    // f_bavail counts blocks available to unprivileged users, in units of f_frsize. Both are
    // widened before the multiplication so the product is computed in 64 bits.
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

QString HostSystemInfo::inq_system_info_text() const
{
    utsname names{};
    const QString computer_name = uname(&names) == 0 ? QString::fromLocal8Bit(names.nodename) : QString();

    QStringList bios;
    for (const char* name : {"bios_vendor", "bios_version"}) {
        const QString value = read_dmi(name);
        if (!value.isEmpty())
            bios.append(value);
    }

    const long long total_kb = inq_meminfo_kb("MemTotal");
    long long free_kb = inq_meminfo_kb("MemAvailable");
    // MemAvailable also counts memory the kernel can reclaim; MemFree stands in when that line is
    // absent.
    if (free_kb < 0)
        free_kb = inq_meminfo_kb("MemFree");
    const long long swap_free_kb = inq_meminfo_kb("SwapFree");
    // Without a free memory figure the sum is unknown, but a missing swap figure counts as 0: 1000
    // KB free and no swap line gives 1000.
    const long long virtual_free_kb = free_kb < 0 ? -1 : free_kb + (swap_free_kb < 0 ? 0 : swap_free_kb);

    QString text;
    const auto line = [&text](const char* label, const QString& value, const char* unit = "") {
        text += QLatin1String(label) + value;
        // The unit is left off an unknown value, so the line never reads "unknown KB". This relies
        // on the helpers using exactly that word.
        if (value != QLatin1String("unknown"))
            text += QLatin1String(unit);
        text += QLatin1Char('\n');
    };
    line("Operating System: \t", or_unknown(inq_operating_system()));
    line("Language: \t", or_unknown(QLocale::system().name()));
    line("Computer Name: \t", or_unknown(computer_name));
    line("Processor: \t", inq_processor());
    line("Number of Physical Processors: ", QString::number(inq_physical_processor_count()));
    line("Bios: ", or_unknown(bios.join(QLatin1Char(' '))));
    line("Bios Release Date: ", or_unknown(bios_release_date(read_dmi("bios_date"))));
    line("System Model: ", or_unknown(read_dmi("product_name")));
    line("System Manufacturer: ", or_unknown(read_dmi("sys_vendor")));
    // memory_mb takes bytes and meminfo gives units of 1024 bytes, hence the factor.
    line("Memory: ", number_or_unknown(total_kb < 0 ? -1 : memory_mb(total_kb * 1024)), " MB");
    line("Free Disk Space on Boot Partition: ", number_or_unknown(inq_free_disk_bytes()), " Bytes");
    line("FreePhysicalMemory: ", number_or_unknown(free_kb), " KB");
    line("FreeSpaceInPagingFiles: ", number_or_unknown(swap_free_kb), " KB");
    line("FreeVirtualMemory: ", number_or_unknown(virtual_free_kb), " KB");
    line("Current Date/Time: ", or_unknown(local_date_time()));
    return text;
}
