#pragma once

// Timing of named pieces of the framework: per name a call count, processor time and
// wall-clock time, and a report of all of them. Off unless its configuration module
// "drwnCodeProfiler" switches "enabled" on. Callers time a piece of work as
//     handle = getHandle(name); if (enabled()) tic(handle);  ...work...
//     handle = getHandle(name); if (enabled()) toc(handle);
// Processor time is kept in milliseconds of the process's CPU clock, 32 bits of it,
// so that a reading below the start mark counts as the clock having wrapped.

#include <cstdint>
#include <string>

class drwnCodeProfiler
{
public:
    drwnCodeProfiler() = delete;

    static bool enabled();
    static void setEnabled(bool enabled);

    // -1 while profiling is off. Otherwise the name's handle; an unknown name gets the
    // next handle and a new entry whose start marks are the current readings.
    static int getHandle(const char* name);
    // Stores the current processor clock and wall time as the entry's start marks.
    // Handles that name no entry (-1 while off) are ignored.
    static void tic(int handle);
    // Adds the ticks and wall seconds elapsed since the start marks, makes the current
    // clock reading the new start mark and counts one call.
    static void toc(int handle);

    // Writes the report at the logger's message level: a header, then one line per name
    // in name order. Nothing while profiling is off or no entry exists.
    static void print();
    // One line of the report.
    static std::string reportLine(uint32_t calls, uint32_t totalClock, double totalWall, const std::string& name);
    // The ticks between two 32-bit clock readings; a reading below the start counts as
    // the clock having wrapped (now - start - 1 modulo 2^32).
    static uint32_t elapsedTicks(uint32_t start, uint32_t now);

    static int calls(int handle);
    // Total processor milliseconds and wall seconds of an entry.
    static uint32_t totalClock(int handle);
    static double totalSeconds(int handle);
    static std::string name(int handle);

    // Replaces the clocks (processor milliseconds and wall seconds); null restores the
    // system clocks. For tests of the accounting.
    static void setClocks(uint32_t (*processorClock)(), double (*wallClock)());
};

// Times the enclosing scope under a name while profiling is on.
class drwnCodeProfilerScope
{
public:
    explicit drwnCodeProfilerScope(const char* name) : _name(name)
    {
        if (drwnCodeProfiler::enabled()) drwnCodeProfiler::tic(drwnCodeProfiler::getHandle(_name));
    }
    ~drwnCodeProfilerScope()
    {
        if (drwnCodeProfiler::enabled()) drwnCodeProfiler::toc(drwnCodeProfiler::getHandle(_name));
    }
    drwnCodeProfilerScope(const drwnCodeProfilerScope&) = delete;
    drwnCodeProfilerScope& operator=(const drwnCodeProfilerScope&) = delete;

private:
    const char* _name;
};
