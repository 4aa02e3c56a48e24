/*
 * Accumulates call counts, processor time and wall time per name, and formats them as a report. A
 * name maps to a handle, which is an index into one shared list of entries; tic stores start marks
 * there and toc adds what has elapsed since. One mutex guards both the list and the name map,
 * while the on/off switch and the clock functions are atomics read on their own. A configuration
 * module in the same file sets the switch by name.
 */
#include "MachineLearning/Base/drwnCodeProfiler.h"

#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <ostream>
#include <strings.h>
#include <vector>

namespace {

// The start marks belong to the entry, not to a call or thread, so a nested or concurrent tic on
// the same name overwrites the marks of the one before.
struct Entry
{
    uint32_t startClock = 0;
    double startTime = 0.0;
    uint32_t totalClock = 0;
    double totalWall = 0.0;
    uint32_t calls = 0;
};

// Milliseconds of processor time used by the process, 32 bits of them.
uint32_t systemProcessorClock()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // The cast keeps the low 32 bits, so the reading wraps after 2^32 milliseconds, about 49.7
    // days of processor time.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

double systemWallClock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<bool> g_enabled{false};
std::atomic<uint32_t (*)()> g_processorClock{&systemProcessorClock};
std::atomic<double (*)()> g_wallClock{&systemWallClock};

// Timings may run on several threads at once: the tables are guarded.
std::mutex& tableMutex()
{
    // Allocated once and never deleted, so that code running during static destruction can still
    // lock it; the two tables below are kept the same way.
    static auto* m = new std::mutex;
    return *m;
}

std::vector<Entry>& entries()
{
    static auto* list = new std::vector<Entry>;
    return *list;
}

std::map<std::string, int>& nameIndex()
{
    static auto* index = new std::map<std::string, int>;
    return *index;
}

// The profiler's configuration module "drwnCodeProfiler".
class drwnCodeProfilerConfig : public drwnConfigurableModule
{
public:
    drwnCodeProfilerConfig() : drwnConfigurableModule("drwnCodeProfiler") {}

    void usage(std::ostream& os) const override
    {
        os << "      enabled       :: enable profiling (default: " << (drwnCodeProfiler::enabled() ? "true" : "false")
           << ")\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        const std::string option = name != nullptr ? name : "";
        if (option == "enabled") {
            const char* v = value != nullptr ? value : "";
            // Only "true" in any case or "1" switches profiling on; any other text, or null,
            // switches it off without an error.
            drwnCodeProfiler::setEnabled(strcasecmp(v, "true") == 0 || strcmp(v, "1") == 0);
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

// Its constructor enters it in the configuration registry during static initialisation.
drwnCodeProfilerConfig gCodeProfilerConfig;

} // namespace

bool drwnCodeProfiler::enabled()
{
    return g_enabled.load();
}

void drwnCodeProfiler::setEnabled(bool enabled)
{
    g_enabled.store(enabled);
}

void drwnCodeProfiler::setClocks(uint32_t (*processorClock)(), double (*wallClock)())
{
    g_processorClock.store(processorClock != nullptr ? processorClock : &systemProcessorClock);
    g_wallClock.store(wallClock != nullptr ? wallClock : &systemWallClock);
}

uint32_t drwnCodeProfiler::elapsedTicks(uint32_t start, uint32_t now)
{
    // Unsigned arithmetic makes the wrapped case well defined: from 4294967290 to 5, now - start
    // is 11 and the result is 10.
    return now >= start ? now - start : now - start - 1u;
}

int drwnCodeProfiler::getHandle(const char* name)
{
    if (!enabled()) return -1;
    std::lock_guard<std::mutex> lock(tableMutex());
    const std::string key = name != nullptr ? name : "";
    const auto it = nameIndex().find(key);
    if (it != nameIndex().end()) return it->second;
    // Entries are never removed or reordered, so a handle stays valid for the life of the process,
    // even while profiling is off.
    const int handle = int(entries().size());
    Entry entry;
    // Marks are set here because toc can be the first to ask for a name, when profiling is
    // switched on midway through the work; it then adds next to nothing instead of the time since
    // zero.
    entry.startClock = g_processorClock.load()();
    entry.startTime = g_wallClock.load()();
    entries().push_back(entry);
    nameIndex()[key] = handle;
    return handle;
}

void drwnCodeProfiler::tic(int handle)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    // The range is checked under the lock because another thread may be growing the list, which
    // can also move the entries.
    if (handle < 0 || handle >= int(entries().size())) return;
    Entry& e = entries()[size_t(handle)];
    e.startClock = g_processorClock.load()();
    e.startTime = g_wallClock.load()();
}

void drwnCodeProfiler::toc(int handle)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    if (handle < 0 || handle >= int(entries().size())) return;
    Entry& e = entries()[size_t(handle)];
    const uint32_t now = g_processorClock.load()();
    e.totalClock += elapsedTicks(e.startClock, now);
    e.startClock = now;
    e.totalWall += g_wallClock.load()() - e.startTime;
    e.calls += 1;
}

std::string drwnCodeProfiler::reportLine(uint32_t calls, uint32_t totalClock, double totalWall,
                                         const std::string& name)
{
    char buffer[160];
    std::string line;
    snprintf(buffer, sizeof(buffer), "%7u   ", calls);
    line += buffer;
    // For example, 3723004 ticks print as 1:02:03.004.
    const uint32_t m = totalClock; // 1000 ticks per second: ticks are milliseconds
    snprintf(buffer, sizeof(buffer), "%3u:%02u:%02u.%03u   ", m / 3600000u, (m / 60000u) % 60u, (m / 1000u) % 60u,
             m % 1000u);
    line += buffer;
    // Zero, negative, NaN and huge totals all become 0, since converting an out-of-range double to
    // an integer is undefined.
    const double wallSeconds = totalWall > 0.0 && totalWall < 4e18 ? totalWall : 0.0;
    const uint64_t w = uint64_t(wallSeconds);
    snprintf(buffer, sizeof(buffer), "%3llu:%02u:%02u   ", (unsigned long long)(w / 3600u), unsigned((w / 60u) % 60u),
             unsigned(w % 60u));
    line += buffer;
    line += " ";
    if (calls == 0) {
        line += "      0  s   ";
    } else {
        // Mean processor seconds per call, which selects the unit. With 125 ticks over 4 calls, t
        // is 0.03125, so a is 31, b is 31250 % 1000 = 250 and the text reads 31.250 ms.
        const float t = float(totalClock) / 1000.0f / float(calls);
        long long a = 0, b = 0;
        const char* unit = nullptr;
        if (t < 0.000001f) {
            a = (long long)(t * 1e9f);
            b = (long long)(t * 1e12f) % 1000;
            unit = " ns   ";
        } else if (t < 0.001f) {
            a = (long long)(t * 1e6f);
            b = (long long)(t * 1e9f) % 1000;
            unit = " us   ";
        } else if (t < 1.0f) {
            a = (long long)(t * 1000.0f);
            b = (long long)(t * 1e6f) % 1000;
            unit = " ms   ";
        } else if (t < 1000.0f) {
            a = (long long)t;
            b = (long long)(t * 1000.0f) % 1000;
            unit = "  s   ";
        }
        // No branch above matched, so the mean is 1000 seconds or more and would not fit the
        // column.
        if (unit == nullptr) {
            line += "   >999  s   ";
        } else {
            snprintf(buffer, sizeof(buffer), "%3lld.%03lld%s", a, b, unit);
            line += buffer;
        }
    }
    line += name;
    return line;
}

void drwnCodeProfiler::print()
{
    if (!enabled()) return;
    std::vector<std::pair<std::string, Entry>> rows;
    {
        // Rows are copied under the lock and logged after it is released, so timing on other
        // threads is not held up by the output.
        std::lock_guard<std::mutex> lock(tableMutex());
        for (const auto& [name, handle] : nameIndex()) rows.emplace_back(name, entries()[size_t(handle)]);
    }
    if (rows.empty()) return;
    DRWN_LOG_MESSAGE("  CALLS        CPU TIME   WALL TIME      TIME PER   FUNCTION");
    for (const auto& [name, e] : rows) DRWN_LOG_MESSAGE(reportLine(e.calls, e.totalClock, e.totalWall, name));
}

int drwnCodeProfiler::calls(int handle)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    return handle >= 0 && handle < int(entries().size()) ? int(entries()[size_t(handle)].calls) : 0;
}

uint32_t drwnCodeProfiler::totalClock(int handle)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    return handle >= 0 && handle < int(entries().size()) ? entries()[size_t(handle)].totalClock : 0;
}

double drwnCodeProfiler::totalSeconds(int handle)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    return handle >= 0 && handle < int(entries().size()) ? entries()[size_t(handle)].totalWall : 0.0;
}

std::string drwnCodeProfiler::name(int handle)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    // The map runs from name to handle, so the reverse lookup scans it; an unknown handle gives an
    // empty string.
    for (const auto& [name, h] : nameIndex()) {
        if (h == handle) return name;
    }
    return {};
}

drwnConfigurableModule* drwnCodeProfilerModule()
{
    return &gCodeProfilerConfig;
}
