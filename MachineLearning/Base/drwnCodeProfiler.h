#pragma once

// Timing of named pieces of the framework: per name a call count, processor ticks and
// wall-clock seconds. Off unless its configuration module "drwnCodeProfiler" switches
// "enabled" on; starting and stopping an entry do nothing while it is off.

#include <string>

class drwnCodeProfiler
{
public:
    drwnCodeProfiler() = delete;

    static bool enabled();
    static void setEnabled(bool enabled);

    // The handle of the name's entry, created on first use.
    static int getHandle(const char* name);
    // Starts the entry (only when enabled).
    static void tic(int handle);
    // Stops the entry (only when enabled): adds the elapsed ticks and seconds, counts one
    // call and returns the entry's total seconds.
    static double toc(int handle);

    static int calls(int handle);
    static double totalSeconds(int handle);
    static std::string name(int handle);
};
