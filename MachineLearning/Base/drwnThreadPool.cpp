/*
 * Keeps the process-wide thread count, ties it to a configuration option and runs jobs on the
 * calling thread. Setting the option goes through drwnThreadPoolConfig into one atomic, which
 * maxThreads reads back. The pool itself does not consult that number, so changing it alters how
 * callers split their work and not how jobs run.
 */
#include "MachineLearning/Base/drwnThreadPool.h"

#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnTextValues.h"

#include <atomic>
#include <ostream>
#include <string>

namespace {

std::atomic<unsigned> g_maxThreads{4u};

// The configuration module "drwnThreadPool".
class drwnThreadPoolConfigModule : public drwnConfigurableModule
{
public:
    drwnThreadPoolConfigModule() : drwnConfigurableModule("drwnThreadPool") {}

    void usage(std::ostream& os) const override
    {
        os << "      threads       :: maximum number of concurrent threads (default: "
           << drwnThreadPoolConfig::maxThreads() << ")\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        // A null name becomes an empty option and ends in the fatal branch, since a std::string
        // must not be built from null.
        const std::string option = name != nullptr ? name : "";
        if (option == "threads") {
            // Decimal text as the C library reads it; a negative count wraps to a large
            // unsigned value, which callers bound by their own job counts.
            drwnThreadPoolConfig::setMaxThreads(unsigned(drwnTextValues::atoi(value)));
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnThreadPoolConfigModule gThreadPoolConfig;

} // namespace

drwnConfigurableModule* drwnThreadPoolModule()
{
    return &gThreadPoolConfig;
}

drwnThreadPool::drwnThreadPool(unsigned threads)
{
    (void)threads;
}

void drwnThreadPool::addJob(drwnThreadJob* job)
{
    DRWN_ASSERT(job != NULL);
    // The counter moves only after run returns, so jobsRun counts completed jobs.
    job->run();
    _jobsRun++;
}

unsigned drwnThreadPoolConfig::maxThreads()
{
    return g_maxThreads.load();
}

void drwnThreadPoolConfig::setMaxThreads(unsigned threads)
{
    g_maxThreads.store(threads);
}
