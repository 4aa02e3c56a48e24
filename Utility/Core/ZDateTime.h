#pragma once

#include <cstdint>

class ZString;

// A broken-down local date and time with its calendar time value. Day and
// month names in the text forms follow the C library's current LC_TIME locale.
class ZDateTime
{
public:
    // Fills every field from the local wall-clock time, milliseconds included.
    void now();
    // Fills the fields from seconds since 1970 as local time; millisecond 0.
    void from_time(uint32_t seconds);

    // The fields formatted by strftime (at most 127 characters).
    ZString format(const char* strftime_format) const;
    ZString format_day_month_year() const;  // "%d/%m/%Y"
    ZString format_long_date() const;       // "%A %d %B %Y"
    ZString format_stamp() const;           // "%a %d-%b-%Y %H:%M:%S"
    ZString format_time_and_date() const;   // "%H:%M %A %d %B %Y"
    ZString format_iso_date() const;        // "%Y-%m-%d"

    // Reads a date: form 2 "year-month-day", form 3 "day/month/year hour:minute",
    // any other form "day/month/year". Two-digit years 0-49 are 20xx, 50-99 19xx.
    // False when fewer than three numbers can be read. The day of the week,
    // the seconds and milliseconds become 0; `time` is the local-time value of
    // the fields as the C library normalises them.
    bool parse(const ZString& text, int form);

    int32_t year = 0;
    int32_t month = 0;        // 1 to 12
    int32_t day = 0;          // 1 to 31
    int32_t day_of_week = 0;  // 0 to 6, Sunday 0
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;  // 0 to 999
    int64_t time = 0;         // seconds since 1970
};
