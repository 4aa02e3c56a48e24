#pragma once

// A stopwatch over two clocks that sums the intervals between starts and
// stops. Both are wall clocks read from the monotonic clock: `seconds` at
// full resolution and `clock_seconds` in whole milliseconds. A start time of
// 0 means that no interval of that clock is running.
class ZTimer
{
public:
    explicit ZTimer(bool start_now = false);

    // Starts each clock's interval unless it is already running.
    void start();
    // Adds each running interval to its total and stops it.
    void stop();
    // Sets both totals to 0; running intervals restart now, a stopped timer
    // stays stopped.
    void reset();

    // The finished intervals plus the running one, in seconds.
    double inq_elapsed() const;
    double inq_clock_elapsed() const;
    // The running interval alone; 0 when not running.
    double inq_interval() const;
    double inq_clock_interval() const;

    // The monotonic clock in seconds, at nanosecond resolution.
    static double seconds();
    // The monotonic clock in seconds, counted in whole milliseconds.
    static double clock_seconds();

private:
    double clock_start = 0;
    double steady_start = 0;
    double clock_total = 0;
    double steady_total = 0;
};
