#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What one run of the temporary-file clean-up found.
struct TempFileCleanupCounts
{
    int count = 0;     // entries whose names match
    int skipped = 0;   // younger than a week, left in place
    int problems = 0;  // could not be removed
    int64_t total_size = 0;
    int64_t average_size = 0;
    int64_t max_size = 0;
};

// Removes the entries of the program's private temporary folder whose names begin with
// the prefix and that were last modified at least a week ago, at most once a week (the
// settings key "CleanupTimestamp" holds the local time of the last run), and with report
// set sends what it found to usage analytics. Returns the counts, or nothing when the
// last run is less than a week old.
std::optional<TempFileCleanupCounts> cleanup_temp_files(const QString& prefix, bool report);
