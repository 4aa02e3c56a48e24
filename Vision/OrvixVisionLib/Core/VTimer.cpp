/*
 * Measures wall time in whole steady-clock milliseconds and reports it in seconds. One start value
 * serves both the elapsed time and the laps, so calling lap also resets what inq_elapsed_time
 * returns.
 */
#include "Vision/OrvixVisionLib/Core/VTimer.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <chrono>

namespace OrvixVisionLib {

std::int64_t VTimer::now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VTimer::VTimer() : start(now_ms()) {}

double VTimer::inq_elapsed_time() const
{
    return static_cast<double>(now_ms() - start) * 0.001;
}

void VTimer::print_elapsed_time(const VString& label) const
{
    report_message("%s: %f secs\n", label.c_str(), inq_elapsed_time());
}

void VTimer::print_average_time(const VString& label) const
{
    report_message("%s: %f secs\n", label.c_str(), total / laps);
}

void VTimer::lap()
{
    const std::int64_t now = now_ms();
    // The time before the first call is dropped: calls at 50, 150 and 350 ms give 2 laps and a
    // total of 0.3.
    if (first) {
        first = false;
    } else {
        ++laps;
        total += static_cast<double>(now - start) * 0.001;
    }
    start = now;
}

} // namespace OrvixVisionLib
