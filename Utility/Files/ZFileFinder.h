#pragma once

#include <QDir>
#include <QStringList>

#include "Utility/Files/ZFilePath.h"

// Lists the files of one folder whose names match a wildcard, one full path at a time.
// The pattern's directory names the folder and its name part is the wildcard ("*.*",
// "*.icc", "*"). Files only (hidden ones included, symbolic links and folders left out),
// in case-sensitive name order. The list is taken once, at construction; later changes
// of the folder are not seen. A missing folder gives an empty list.
//
//     for (ZFileFinder finder(pattern); !finder.is_done();) {
//         const ZFilePath file = finder.take();
//         ...
//     }
class ZFileFinder
{
public:
    explicit ZFileFinder(const ZFilePath& pattern);

    // No entries are left.
    bool is_done() const { return entries.isEmpty(); }
    // The pattern with its name replaced by the first remaining entry; an empty path
    // when none is left. The list is not changed.
    ZFilePath inq_current() const;
    // Drops the first entry (when there is one) and returns the new current one.
    ZFilePath advance();
    // Returns the current entry and then drops it.
    ZFilePath take();

private:
    ZFilePath pattern;
    QDir dir;
    QStringList entries;
};
