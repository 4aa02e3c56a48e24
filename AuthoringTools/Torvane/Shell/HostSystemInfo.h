#pragma once

#include <QString>

// Facts about the computer the program runs on, read from the system's own files: the
// operating system from /etc/os-release and uname, the processor and memory from
// /proc/cpuinfo and /proc/meminfo, the firmware and maker from /sys/class/dmi/id, free
// disk space with statvfs. Made for one query and destroyed after it. Values the system
// does not give are shown as "unknown".
class HostSystemInfo
{
public:
    // The files are read below `root` ("/" for this computer; a test gives a folder of
    // its own with the same layout).
    explicit HostSystemInfo(const QString& root_in = QStringLiteral("/"));

    // True when the model's name contains "virtualbox" or "vmware" (any case): such
    // machines get software OpenGL.
    bool is_virtual_machine() const;
    static bool is_virtual_machine_model(const QString& model);

    // One text of labelled lines, each ending with a line feed, in this order:
    // "Operating System: \t", "Language: \t", "Computer Name: \t", "Processor: \t",
    // "Number of Physical Processors: ", "Bios: ", "Bios Release Date: ",
    // "System Model: ", "System Manufacturer: ", "Memory: " (MB),
    // "Free Disk Space on Boot Partition: " (Bytes), "FreePhysicalMemory: ",
    // "FreeSpaceInPagingFiles: ", "FreeVirtualMemory: " (KB), "Current Date/Time: ".
    QString inq_system_info_text() const;

    // The parts of the text.
    QString inq_operating_system() const;
    // The processor's model name and its logical processor count.
    QString inq_processor() const;
    // Processors listed in /proc/cpuinfo (online logical processors); 0 when unreadable.
    int inq_logical_processor_count() const;
    // Distinct physical packages (sockets); 1 when processors are listed without them.
    int inq_physical_processor_count() const;
    // A value of /proc/meminfo in KB; -1 when absent.
    long long inq_meminfo_kb(const char* key) const;
    // Bytes free to the user on the file system of the root folder; -1 when unknown.
    long long inq_free_disk_bytes() const;

    // Megabytes of a byte count, to the nearest whole number with halves rounded down.
    static long long memory_mb(long long bytes);
    // "yyyy/MM/dd, hh:mm:ss" with the seconds padded by a blank, not a zero.
    static QString format_date_time(int year, int month, int day, int hour, int minute, int second);
    // The firmware's date as yyyymmdd: the firmware table's month/day/year turned round,
    // any other form cut to its first eight characters.
    static QString bios_release_date(const QString& text);

private:
    QString path(const char* relative) const;
    QString read_dmi(const char* name) const;

    QString root;
};
