/*
 * Takes a sorted snapshot of matching names through QDir, then consumes it from the front: the
 * first entry is the current one, and removing it moves on.
 */
#include "Utility/Files/ZFileFinder.h"

#include "Utility/Core/ZUString.h"

ZFileFinder::ZFileFinder(const ZFilePath& pattern) : pattern(pattern)
{
    dir.setPath(pattern.inq_directory().to_qstring());
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    dir.setSorting(QDir::Name);
    dir.setNameFilters(QStringList{pattern.inq_name().to_qstring()});
    entries = dir.entryList();
}

ZFilePath ZFileFinder::inq_current() const
{
    if (entries.isEmpty())
        return ZFilePath();
    ZFilePath current = pattern;
    current.set_name(entries.first());
    return current;
}

ZFilePath ZFileFinder::advance()
{
    if (!entries.isEmpty())
        entries.removeFirst();
    return inq_current();
}

ZFilePath ZFileFinder::take()
{
    // Built before the removal, since inq_current looks only at the front entry.
    ZFilePath current = inq_current();
    if (!entries.isEmpty())
        entries.removeFirst();
    return current;
}
