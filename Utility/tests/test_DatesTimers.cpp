/*
 * Checks ZDateTime against Qt's calendar in the local time zone, and ZTimer against short sleeps
 * and its own clock readings. A date arrives from text, from a count of seconds or from the
 * current time, and its fields are then compared or formatted. The timer tests allow for intervals
 * that last longer than asked, so they mostly set lower bounds.
 */
#include "Utility/Core/ZDateTime.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZTimer.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// Expected times are worked out in the machine's own time zone, just as the parser is expected to
// do. A fixed number would hold in one zone only.
int64_t local_seconds(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime).toSecsSinceEpoch();
}
} // namespace

// Forms 0, 1 and 3 read day, month, year, and form 2 reads year, month, day. Form 3 also takes a
// time, which is midnight if absent. Two-digit years turn at 50: 49 becomes 2049 and 50 becomes
// 1950. Leading blanks and trailing text are ignored.
TEST(ZDateTime, ParsesDayMonthYearForms)
{
    const struct
    {
        const char* text;
        int form;
        bool ok;
        int year, month, day, hour, minute;
    } cases[] = {
        {"5/3/17", 1, true, 2017, 3, 5, 0, 0},
        {"1/1/50", 1, true, 1950, 1, 1, 0, 0},
        {"31/12/49", 0, true, 2049, 12, 31, 0, 0},
        {"5/3/2017", 1, true, 2017, 3, 5, 0, 0},
        {"2017-03-05", 2, true, 2017, 3, 5, 0, 0},
        {"5/3/2017 14:30", 3, true, 2017, 3, 5, 14, 30},
        {"5/3/2017", 3, true, 2017, 3, 5, 0, 0},
        {"  7/11/1999 trailing", 1, true, 1999, 11, 7, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ZDateTime d;
        // Set to values a parse must not leave behind. On success the fields without a counterpart
        // in the text are cleared.
        d.day_of_week = 4;
        d.millisecond = 123;
        ASSERT_EQ(d.parse(ZString(c.text), c.form), c.ok);
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.hour, c.hour);
        EXPECT_EQ(d.minute, c.minute);
        EXPECT_EQ(d.second, 0);
        EXPECT_EQ(d.millisecond, 0);
        EXPECT_EQ(d.day_of_week, 0);
        EXPECT_EQ(d.time, local_seconds(c.year, c.month, c.day, c.hour, c.minute));
    }
}

// A date needs three numbers, so "5/3" is refused instead of being completed with the current
// year. Empty text and a default ZString are refused too.
TEST(ZDateTime, RefusesTextWithFewerThanThreeNumbers)
{
    for (const char* text : {"5/3", "", "hello", "2017-03"}) {
        ZDateTime d;
        EXPECT_FALSE(d.parse(ZString(text), 1)) << text;
        EXPECT_FALSE(d.parse(ZString(text), 2)) << text;
    }
    ZDateTime d;
    EXPECT_FALSE(d.parse(ZString(), 1));
}

TEST(ZDateTime, FormatsTheFixedForms)
{
    // gtest's main leaves the C locale in place: English day and month names.
    ZDateTime d;
    ASSERT_TRUE(d.parse(ZString("5/3/2017 14:30"), 3));
    EXPECT_STREQ(d.format_day_month_year().inq_text(), "05/03/2017");
    EXPECT_STREQ(d.format_iso_date().inq_text(), "2017-03-05");
    // After a parse the day of the week is 0, named Sunday whatever the date.
    EXPECT_STREQ(d.format_long_date().inq_text(), "Sunday 05 March 2017");
    EXPECT_STREQ(d.format_stamp().inq_text(), "Sun 05-Mar-2017 14:30:00");
    EXPECT_STREQ(d.format_time_and_date().inq_text(), "14:30 Sunday 05 March 2017");
    // An empty pattern gives an empty string.
    EXPECT_EQ(d.format("").inq_length(), 0);
}

TEST(ZDateTime, ConvertsTimesToLocalFields)
{
    // 86399 is the last second of the first UTC day and 2147483647 the largest signed 32-bit
    // value. 4000000000 fits only an unsigned one, so a detour through a signed 32-bit number
    // would land before 1970.
    for (uint32_t t : {0u, 86399u, 1488724200u, 2147483647u, 4000000000u}) {
        SCOPED_TRACE(t);
        ZDateTime d;
        d.millisecond = 5;
        d.from_time(t);
        const QDateTime local = QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime);
        EXPECT_EQ(d.year, local.date().year());
        EXPECT_EQ(d.month, local.date().month());
        EXPECT_EQ(d.day, local.date().day());
        // Qt counts Monday as 1 to Sunday as 7. The remainder by 7 turns Sunday into 0 and keeps
        // the other days.
        EXPECT_EQ(d.day_of_week, local.date().dayOfWeek() % 7);
        EXPECT_EQ(d.hour, local.time().hour());
        EXPECT_EQ(d.minute, local.time().minute());
        EXPECT_EQ(d.second, local.time().second());
        EXPECT_EQ(d.millisecond, 0);
        EXPECT_EQ(d.time, int64_t(t));
    }

    ZDateTime now;
    now.now();
    // The two clock readings are taken one after the other, so a second may change in between.
    EXPECT_LE(std::llabs(now.time - QDateTime::currentSecsSinceEpoch()), 2);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
    ZDateTime same;
    // The whole seconds must be enough to reproduce the stamp, which shows no milliseconds.
    same.from_time(static_cast<uint32_t>(now.time));
    EXPECT_STREQ(same.format_stamp().inq_text(), now.format_stamp().inq_text());
}

TEST(ZTimer, SumsIntervalsBetweenStartsAndStops)
{
    // A timer that was never started can be stopped, and its readings stay 0.
    ZTimer idle;
    idle.stop();
    EXPECT_EQ(idle.inq_elapsed(), 0.0);
    EXPECT_EQ(idle.inq_clock_elapsed(), 0.0);
    EXPECT_EQ(idle.inq_interval(), 0.0);

    ZTimer timer(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.start();  // already running: the interval keeps its start
    EXPECT_GE(timer.inq_interval(), 0.005);
    timer.stop();
    const double first = timer.inq_elapsed();
    EXPECT_GE(first, 0.005);
    EXPECT_GE(timer.inq_clock_elapsed(), 0.004);  // whole milliseconds
    EXPECT_EQ(timer.inq_interval(), 0.0);
    EXPECT_EQ(timer.inq_elapsed(), first);  // stopped: nothing runs on

    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The elapsed time includes the interval still running, so it can be read without stopping and
    // exceeds the first sum by at least the new sleep.
    EXPECT_GE(timer.inq_elapsed(), first + 0.005);

    timer.stop();
    timer.reset();
    EXPECT_EQ(timer.inq_elapsed(), 0.0);
    EXPECT_EQ(timer.inq_clock_elapsed(), 0.0);
    EXPECT_EQ(timer.inq_interval(), 0.0);  // a stopped timer stays stopped

    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Read before the reset, so the time from here to the check below is an upper limit for the
    // restarted interval. If reset kept the old start, the 2 ms sleep would push elapsed past it.
    const double before_reset = ZTimer::seconds();
    timer.reset();  // a running timer restarts its interval now
    const double elapsed = timer.inq_elapsed();
    EXPECT_LE(elapsed, ZTimer::seconds() - before_reset);
    EXPECT_GE(elapsed, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(timer.inq_interval(), 0.002);
}

TEST(ZTimer, ClockReadingsAreMonotonicAndNeverZero)
{
    const double a = ZTimer::seconds();
    const double b = ZTimer::seconds();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a);
    const double c = ZTimer::clock_seconds();
    EXPECT_GT(c, 0.0);
    // The reading has to be a whole number of milliseconds. The tolerance absorbs only what the
    // division into seconds loses in a double.
    EXPECT_NEAR(c * 1000.0, std::round(c * 1000.0), 1e-3);
}
