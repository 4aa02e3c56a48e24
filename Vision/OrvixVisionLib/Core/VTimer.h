#pragma once

#include <cstdint>

namespace OrvixVisionLib {

class VString;

// A stopwatch of wall time (the steady clock, in milliseconds) that prints
// elapsed and average lap times.
class VTimer
{
public:
    VTimer();

    // Seconds since construction or the last lap.
    double inq_elapsed_time() const;
    // label + ": %f secs\n" through the reports.
    void print_elapsed_time(const VString& label) const;
    // The mean lap time; before any lap the quotient is not finite.
    void print_average_time(const VString& label) const;
    // The first call only starts the laps; every later one adds the time
    // since the previous call. Every call restarts the clock.
    void lap();
    int inq_laps() const { return laps; }
    double inq_total() const { return total; }

private:
    static std::int64_t now_ms();

    std::int64_t start = 0;
    double total = 0.0;
    int laps = 0;
    bool first = true;
};

} // namespace OrvixVisionLib
