/*
 * Keeps, for each of two clocks, the reading at which the current interval began and the sum of
 * finished intervals. Stopping moves the current interval into the sum; the queries add it on the
 * fly and change nothing, so they work on a running or a stopped timer.
 */
#include "Utility/Core/ZTimer.h"

#include <chrono>
#include <cstdint>

ZTimer::ZTimer(bool start_now)
{
    if (start_now)
        start();
}

void ZTimer::start()
{
    if (clock_start == 0)
        clock_start = clock_seconds();
    if (steady_start == 0)
        steady_start = seconds();
}

void ZTimer::stop()
{
    if (clock_start != 0)
        clock_total += clock_seconds() - clock_start;
    if (steady_start != 0)
        steady_total += seconds() - steady_start;
    // Cleared only after both differences are taken; a second stop() then finds 0 and adds
    // nothing.
    clock_start = 0;
    steady_start = 0;
}

void ZTimer::reset()
{
    clock_total = 0;
    steady_total = 0;
    if (clock_start != 0)
        clock_start = clock_seconds();
    if (steady_start != 0)
        steady_start = seconds();
}

double ZTimer::inq_elapsed() const
{
    return steady_total + inq_interval();
}

double ZTimer::inq_clock_elapsed() const
{
    return clock_total + inq_clock_interval();
}

double ZTimer::inq_interval() const
{
    return steady_start != 0 ? seconds() - steady_start : 0.0;
}

double ZTimer::inq_clock_interval() const
{
    return clock_start != 0 ? clock_seconds() - clock_start : 0.0;
}

double ZTimer::seconds()
{
    // steady_clock counts from boot, so a reading is never 0 and cannot be
    // mistaken for "not running".
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return static_cast<double>(ns) / 1e9;
}

double ZTimer::clock_seconds()
{
    // The cast drops everything below a millisecond: readings at 10.0009 s and 10.0011 s become
    // 10.000 and 10.001, an interval of 1 ms.
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return static_cast<double>(ms) * 0.001;
}
