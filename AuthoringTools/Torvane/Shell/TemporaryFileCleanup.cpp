/*
 * Deletes old temporary files at most once a week and reports what it found. The stored time of
 * the last run decides first whether anything happens; then each matching entry is counted,
 * measured and either kept or removed, the new time is stored, and the counts are optionally sent
 * to analytics and returned.
 */
#include "AuthoringTools/Torvane/Shell/TemporaryFileCleanup.h"

#include "AuthoringTools/Torvane/Network/GAnalytics.h"

#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <exception>

namespace {

const char* const timestamp_key = "CleanupTimestamp";
const char* const timestamp_format = "yyyyMMdd hh:mm:ss";
// Serves both as the pause between runs and as the age a file must reach. QDateTime::daysTo counts
// changes of date, not spans of 24 hours: from Monday 23:00 to the next Monday 00:30 is already 7
// days.
constexpr qint64 days_kept = 7;

// The private temporary folder, where the program writes its temporary files; empty when
// it cannot be made.
QString temporary_folder()
{
    // A failure becomes an empty path, which the caller treats as a folder without entries, so the
    // exception never leaves the clean-up.
    try {
        return ZTmpFile::private_folder().inq_full_path().to_qstring();
    } catch (const std::exception& e) {
        OrvixVisionLib::report_diagnostic("cleanup_temp_files -- no temporary folder: %s\n", e.what());
        return QString();
    }
}

} // namespace

std::optional<TempFileCleanupCounts> cleanup_temp_files(const QString& prefix, bool report)
{
    // Taken once, so the pause, the age of each file and the stored time all refer to the same
    // moment.
    const QDateTime now = QDateTime::currentDateTime();
    QSettings settings;
    const QDateTime last =
        QDateTime::fromString(settings.value(QLatin1String(timestamp_key)).toString(), QLatin1String(timestamp_format));
    // A time after now (a clock set back, or an edited settings file) counts as none.
    if (last.isValid() && last <= now && last.daysTo(now) < days_kept)
        return std::nullopt;

    TempFileCleanupCounts counts;
    const QString folder = temporary_folder();
    if (!folder.isEmpty()) {
        const QFileInfoList entries = QDir(folder).entryInfoList({prefix + QLatin1Char('*')});
        for (const QFileInfo& entry : entries) {
            ++counts.count;
            if (entry.lastModified().daysTo(now) < days_kept)
                ++counts.skipped;
            else if (!QFile::remove(entry.absoluteFilePath()))
                ++counts.problems;
            // Sizes cover every matching entry, including those kept and those that could not be
            // removed, so the total is not the space gained.
            counts.total_size += entry.size();
            counts.max_size = std::max<int64_t>(counts.max_size, entry.size());
        }
    }
    // The check avoids dividing by zero when nothing matched. The division drops fractions: sizes
    // 100 and 301 give an average of 200.
    if (counts.count > 0)
        counts.average_size = counts.total_size / counts.count;
    // Stored even when the folder was unavailable or some removals failed, so the next attempt
    // also waits a week.
    settings.setValue(QLatin1String(timestamp_key), now.toString(QLatin1String(timestamp_format)));

    if (report) {
        GAnalytics* client = GAnalytics::instance();
        const QString category = QStringLiteral("Cleanup");
        const QString action = QStringLiteral("TempFiles");
        client->sendEvent(category, action, QStringLiteral("Count"), qint64(counts.count));
        client->sendEvent(category, action, QStringLiteral("TotalSize"), qint64(counts.total_size));
        client->sendEvent(category, action, QStringLiteral("AverageSize"), qint64(counts.average_size));
        client->sendEvent(category, action, QStringLiteral("MaxSize"), qint64(counts.max_size));
        client->sendEvent(category, action, QStringLiteral("ProblemCount"), qint64(counts.problems));
        client->sendEvent(category, action, QStringLiteral("SkipCount"), qint64(counts.skipped));
    }
    return counts;
}
