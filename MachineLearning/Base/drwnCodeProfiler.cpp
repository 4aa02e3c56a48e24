#include "MachineLearning/Base/drwnCodeProfiler.h"

#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <ostream>
#include <strings.h>
#include <vector>

namespace {

struct Entry
{
    std::string name;
    int calls = 0;
    clock_t startTicks = 0;
    std::chrono::steady_clock::time_point startTime;
    double totalTicks = 0.0;
    double totalSeconds = 0.0;
};

std::atomic<bool> g_enabled{false};
std::mutex g_mutex;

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

    void printOptions(std::ostream& os) const override
    {
        os << "      enabled       :: turn profiling on (default: " << (drwnCodeProfiler::enabled() ? 1 : 0)
           << ")\n";
    }

    void setOption(const char* name, const char* value) override
    {
        const std::string option = name != nullptr ? name : "";
        if (option == "enabled") {
            const char* v = value != nullptr ? value : "";
            drwnCodeProfiler::setEnabled(strcasecmp(v, "true") == 0 || strcasecmp(v, "yes") == 0 ||
                                         strcasecmp(v, "1") == 0);
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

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

int drwnCodeProfiler::getHandle(const char* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string key = name != nullptr ? name : "";
    const auto it = nameIndex().find(key);
    if (it != nameIndex().end()) return it->second;
    const int handle = int(entries().size());
    Entry entry;
    entry.name = key;
    entries().push_back(entry);
    nameIndex()[key] = handle;
    return handle;
}

void drwnCodeProfiler::tic(int handle)
{
    if (!enabled()) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (handle < 0 || handle >= int(entries().size())) return;
    Entry& e = entries()[size_t(handle)];
    e.startTicks = clock();
    e.startTime = std::chrono::steady_clock::now();
}

double drwnCodeProfiler::toc(int handle)
{
    if (!enabled()) return 0.0;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (handle < 0 || handle >= int(entries().size())) return 0.0;
    Entry& e = entries()[size_t(handle)];
    e.totalTicks += double(clock() - e.startTicks);
    e.totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - e.startTime).count();
    e.calls += 1;
    return e.totalSeconds;
}

int drwnCodeProfiler::calls(int handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return handle >= 0 && handle < int(entries().size()) ? entries()[size_t(handle)].calls : 0;
}

double drwnCodeProfiler::totalSeconds(int handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return handle >= 0 && handle < int(entries().size()) ? entries()[size_t(handle)].totalSeconds : 0.0;
}

std::string drwnCodeProfiler::name(int handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return handle >= 0 && handle < int(entries().size()) ? entries()[size_t(handle)].name : std::string();
}

drwnConfigurableModule* drwnCodeProfilerModule()
{
    return &gCodeProfilerConfig;
}
