/*
 * Pins down that the pool runs each job on the caller's own thread, inside addJob, and that the
 * thread limit is a module option read from text. RecordingJob notes its id, thread and
 * completion, which the first test reads straight after each addJob. The limit is shared by all
 * tests, so the fixture sets it back to 4, the value the option test expects at its start.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnThreadPool.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

class drwnThreadPoolTest : public LoggerTest
{
protected:
    void TearDown() override
    {
        drwnThreadPoolConfig::setMaxThreads(4);
        LoggerTest::TearDown();
    }
};

// Records the order it ran in and the thread it ran on.
class RecordingJob : public drwnThreadJob
{
public:
    // The log is held by reference and must outlive the job. run() appends to it without a lock,
    // which relies on jobs running one at a time.
    RecordingJob(std::vector<int>& log, int id) : _log(log), _id(id) {}
    void run() override
    {
        _log.push_back(_id);
        thread = std::this_thread::get_id();
        done = true;
    }
    std::thread::id thread;
    bool done = false;

private:
    std::vector<int>& _log;
    int _id;
};

} // namespace

TEST_F(drwnThreadPoolTest, JobsRunOnTheCallersThreadWhenAdded)
{
    std::vector<int> log;
    std::vector<std::unique_ptr<RecordingJob>> jobs;
    drwnThreadPool pool(drwnThreadPoolConfig::maxThreads());
    pool.start();
    for (int i = 0; i < 10; i++) {
        jobs.push_back(std::make_unique<RecordingJob>(log, i));
        // The pool gets a plain pointer while the vector keeps ownership; growth of the vector
        // moves the unique_ptr, not the job it points to.
        pool.addJob(jobs.back().get());
        // Finished before finish() is called.
        EXPECT_TRUE(jobs.back()->done) << i;
        EXPECT_EQ(jobs.back()->thread, std::this_thread::get_id());
        EXPECT_EQ(int(log.size()), i + 1);
    }
    pool.finish(false);
    EXPECT_EQ(pool.jobsRun(), 10);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(drwnThreadPoolTest, ModuleOptionAndUsage)
{
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    EXPECT_EQ(drwnThreadPoolConfig::maxThreads(), 4u);
    // Text is read as a leading integer: blanks before it and letters after it are ignored, and no
    // digits at all give 0. -1 is not refused but wraps to 2^32 - 1 = 4294967295.
    const struct
    {
        const char* text;
        unsigned value;
    } cases[] = {{"8", 8u}, {"0", 0u}, {"abc", 0u}, {" 12x", 12u}, {"-1", 4294967295u}, {"1", 1u}};
    for (const auto& c : cases) {
        manager.setConfiguration("drwnThreadPool", "threads", c.text);
        EXPECT_EQ(drwnThreadPoolConfig::maxThreads(), c.value) << c.text;
    }
    // The usage text shows the current value as the default, so it prints 8 here and not 4.
    manager.setConfiguration("drwnThreadPool", "threads", "8");
    std::ostringstream usage;
    manager.showModuleUsage(usage, "drwnThreadPool");
    EXPECT_EQ(usage.str(), "--- --------------------------------- ---\n  * drwnThreadPool\n"
                           "      threads       :: maximum number of concurrent threads (default: 8)\n"
                           "--- --------------------------------- ---\n");
    ConsoleCapture capture;
    // Option names are case-sensitive, and the refused call leaves the limit at 8.
    EXPECT_THROW(manager.setConfiguration("drwnThreadPool", "Threads", "2"), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("unrecognized configuration option Threads for drwnThreadPool"), std::string::npos);
    EXPECT_EQ(drwnThreadPoolConfig::maxThreads(), 8u);
}
