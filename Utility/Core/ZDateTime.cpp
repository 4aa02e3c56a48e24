/*
 * Converts between seconds since 1970, broken-down local fields and text, with the C library's tm
 * as the go-between. The clock forms go through localtime_r, while formatting and parsing build a
 * tm from the fields. Formatting reads the fields alone, so changing one by hand alters the text
 * but not the stored time.
 */
#include "Utility/Core/ZDateTime.h"

#include "Utility/Core/ZString.h"

#include <cstdio>
#include <ctime>

namespace
{
void fill_from_tm(ZDateTime& d, const std::tm& t)
{
    // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    d.year = t.tm_year + 1900;
    d.month = t.tm_mon + 1;
    d.day = t.tm_mday;
    d.day_of_week = t.tm_wday;
    d.hour = t.tm_hour;
    d.minute = t.tm_min;
    d.second = t.tm_sec;
}

std::tm to_tm(const ZDateTime& d)
{
    std::tm t{};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_wday = d.day_of_week;
    t.tm_hour = d.hour;
    t.tm_min = d.minute;
    t.tm_sec = d.second;
    // A negative flag lets mktime work out whether daylight saving applies.
    t.tm_isdst = -1;
    return t;
}
} // namespace

void ZDateTime::now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm t{};
    const time_t seconds = ts.tv_sec;
    ::localtime_r(&seconds, &t);
    fill_from_tm(*this, t);
    millisecond = static_cast<int32_t>(ts.tv_nsec / 1000000);
    // The clock's own value: unlike a conversion of the local fields, it is
    // exact in the repeated hour when daylight saving ends.
    time = static_cast<int64_t>(ts.tv_sec);
}

void ZDateTime::from_time(uint32_t seconds)
{
    const time_t value = static_cast<time_t>(seconds);
    std::tm t{};
    ::localtime_r(&value, &t);
    fill_from_tm(*this, t);
    millisecond = 0;
    time = static_cast<int64_t>(seconds);
}

ZString ZDateTime::format(const char* strftime_format) const
{
    const std::tm t = to_tm(*this);
    char text[128];
    const size_t n = std::strftime(text, sizeof text, strftime_format, &t);
    ZString result;
    // strftime returns 0 when the text does not fit and leaves the array unspecified, so the
    // result stays empty.
    if (n > 0)
        result.set_bytes(text, n);
    return result;
}

ZString ZDateTime::format_day_month_year() const
{
    return format("%d/%m/%Y");
}

ZString ZDateTime::format_long_date() const
{
    return format("%A %d %B %Y");
}

ZString ZDateTime::format_stamp() const
{
    return format("%a %d-%b-%Y %H:%M:%S");
}

ZString ZDateTime::format_time_and_date() const
{
    return format("%H:%M %A %d %B %Y");
}

ZString ZDateTime::format_iso_date() const
{
    return format("%Y-%m-%d");
}

bool ZDateTime::parse(const ZString& text, int form)
{
    day_of_week = 0;
    hour = 0;
    minute = 0;
    second = 0;
    millisecond = 0;

    const char* s = text.inq_text() ? text.inq_text() : "";
    int read = 0;
    if (form == 2)
        read = std::sscanf(s, "%d-%d-%d", &year, &month, &day);
    else if (form == 3)
        read = std::sscanf(s, "%d/%d/%d %d:%d", &day, &month, &year, &hour, &minute);
    else
        read = std::sscanf(s, "%d/%d/%d", &day, &month, &year);
    // Three numbers are enough for form 3 as well; a missing time of day then stays at the zeros
    // set above.
    if (read < 3)
        return false;

    if (year >= 0 && year < 50)
        year += 2000;
    else if (year >= 50 && year < 100)
        year += 1900;

    std::tm t = to_tm(*this);
    t.tm_wday = 0;
    // mktime normalises only the copy: 31/2/2023 keeps its fields as read, while time falls on 3
    // March.
    time = static_cast<int64_t>(std::mktime(&t));
    return true;
}
