/*
 * Checks the code profiler: handing out handles, adding up ticks and seconds between tic and toc,
 * formatting report lines, and switching it through its configuration module. The profiler's state
 * is static and shared by the tests, so the fixture turns it off and removes the fake clocks after
 * each one. Where times matter, the tests install clocks that return two global variables and move
 * these by hand, which makes the totals exact.
 */
#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

// The readings the fake clocks return. They keep their values between tests, so a test that uses
// them sets them before its first tic.
uint32_t g_clock = 0;
double g_wall = 0.0;
uint32_t fakeClock()
{
    return g_clock;
}
double fakeWall()
{
    return g_wall;
}

// Undoes the changes to the static profiler before the base class tears down its own part, so
// later tests start with profiling off.
class drwnCodeProfilerTest : public LoggerTest
{
protected:
    void TearDown() override
    {
        drwnCodeProfiler::setEnabled(false);
        drwnCodeProfiler::setClocks(nullptr, nullptr);
        LoggerTest::TearDown();
    }
};

} // namespace

TEST_F(drwnCodeProfilerTest, HandlesOnlyWhileEnabled)
{
    // A disabled profiler answers -1, and tic and toc accept that value, so timed code needs no
    // check of its own.
    EXPECT_EQ(drwnCodeProfiler::getHandle("profilerTest::off"), -1);
    drwnCodeProfiler::tic(-1); // ignored
    drwnCodeProfiler::toc(-1);
    drwnCodeProfiler::setEnabled(true);
    const int first = drwnCodeProfiler::getHandle("profilerTest::a");
    const int second = drwnCodeProfiler::getHandle("profilerTest::b");
    EXPECT_GE(first, 0);
    // New names take consecutive handles, while asking again for a known name returns the one it
    // has.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(drwnCodeProfiler::getHandle("profilerTest::a"), first);
    EXPECT_EQ(drwnCodeProfiler::name(first), "profilerTest::a");
    // The name asked for while disabled got no entry: it now takes the next handle.
    EXPECT_EQ(drwnCodeProfiler::getHandle("profilerTest::off"), second + 1);
}

TEST_F(drwnCodeProfilerTest, AccountingWithWrappingClock)
{
    drwnCodeProfiler::setClocks(&fakeClock, &fakeWall);
    drwnCodeProfiler::setEnabled(true);
    g_clock = 4294967000u;
    g_wall = 100.0;
    const int h = drwnCodeProfiler::getHandle("profilerTest::wrap");
    drwnCodeProfiler::tic(h);
    g_clock = 100u; // the 32-bit clock wrapped: 296 ticks to the top, 100 after, less one
    g_wall = 102.5;
    drwnCodeProfiler::toc(h);
    EXPECT_EQ(drwnCodeProfiler::totalClock(h), 395u);
    EXPECT_DOUBLE_EQ(drwnCodeProfiler::totalSeconds(h), 2.5);
    // toc makes its reading the new start: a second toc counts from there.
    g_clock = 150u;
    g_wall = 103.0;
    drwnCodeProfiler::toc(h);
    // 50 more ticks, from 100 to 150, are added to the 395. The second toc also counts as a call,
    // although tic ran only once.
    EXPECT_EQ(drwnCodeProfiler::totalClock(h), 445u);
    EXPECT_EQ(drwnCodeProfiler::calls(h), 2);

    EXPECT_EQ(drwnCodeProfiler::elapsedTicks(10u, 25u), 15u);
    // A smaller end reading is taken as one wrap, less one tick: 10 - 25 - 1 modulo 2^32 is
    // 4294967280. Equal readings are no wrap and give 0.
    EXPECT_EQ(drwnCodeProfiler::elapsedTicks(25u, 10u), uint32_t(10u - 25u - 1u));
    EXPECT_EQ(drwnCodeProfiler::elapsedTicks(7u, 7u), 0u);
}

TEST_F(drwnCodeProfilerTest, ReportLines)
{
    // A tick is a millisecond, and the time per call is the clock over the calls, in a unit that
    // suits its size: 2000 / 4 is 500 ms, 1 / 2 is 500 us and 5000 / 2 is 2.5 s. 2000 s per call
    // no longer fits and prints as >999, and zero calls print 0 without dividing. Wall time drops
    // the fraction, so 3.9 s shows as 3.
    const struct
    {
        uint32_t calls, clock;
        double wall;
        const char* line;
    } cases[] = {
        // Values away from the single-precision edge of the last digit (the worked example
        // of 1234 ticks over 5 calls is tested through its other fields below).
        {4, 2000, 3.9, "      4     0:00:02.000     0:00:03    500.000 ms   f"},
        {2, 1, 0.0, "      2     0:00:00.001     0:00:00    500.000 us   f"},
        {2, 5000, 7322.0, "      2     0:00:05.000     2:02:02      2.500  s   f"},
        {1, 2000000, 0.0, "      1     0:33:20.000     0:00:00       >999  s   f"},
        {0, 0, 0.0, "      0     0:00:00.000     0:00:00          0  s   f"},
        {1000, 3723004, 3600.0, "   1000     1:02:03.004     1:00:00      3.723  s   f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drwnCodeProfiler::reportLine(c.calls, c.clock, c.wall, "f"), c.line);
    }
    // 1234 / 5 is 246.8 ms. The four characters from column 42, the point and the decimals, are
    // left out because rounding may change them.
    const std::string worked = drwnCodeProfiler::reportLine(5, 1234, 3.0, "f");
    EXPECT_EQ(worked.substr(0, 34), "      5     0:00:01.234     0:00:0");
    EXPECT_EQ(worked.substr(34, 8), "3    246");
    EXPECT_EQ(worked.substr(46), " ms   f");
}

TEST_F(drwnCodeProfilerTest, PrintWritesTheReportAtMessageLevel)
{
    drwnCodeProfiler::setClocks(&fakeClock, &fakeWall);
    ConsoleCapture off;
    drwnCodeProfiler::print(); // disabled: nothing
    off.finish();
    EXPECT_EQ(off.out() + off.err(), "");

    drwnCodeProfiler::setEnabled(true);
    g_clock = 0;
    g_wall = 0;
    const int h = drwnCodeProfiler::getHandle("profilerTest::print");
    drwnCodeProfiler::tic(h);
    g_clock = 3;
    drwnCodeProfiler::toc(h);
    ConsoleCapture report;
    drwnCodeProfiler::print();
    report.finish();
    // Searched and not compared whole, since entries made by other tests may also be in the
    // report.
    const std::string text = report.out() + report.err();
    EXPECT_NE(text.find("---   CALLS        CPU TIME   WALL TIME      TIME PER   FUNCTION\n"), std::string::npos);
    EXPECT_NE(text.find("---       1     0:00:00.003     0:00:00      3.000 ms   profilerTest::print\n"),
              std::string::npos)
        << text;
    // The report is written at message level, so a level that admits only warnings and errors
    // suppresses it even while profiling is on.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    ConsoleCapture quiet;
    drwnCodeProfiler::print();
    quiet.finish();
    EXPECT_EQ(quiet.out() + quiet.err(), "");
}

TEST_F(drwnCodeProfilerTest, ModuleSwitchesProfilingAndTimesTraining)
{
    drwnConfigurableModule* module = drwnConfigurationManager::get().findModule("drwnCodeProfiler");
    ASSERT_NE(module, nullptr);
    std::ostringstream usage;
    module->usage(usage);
    EXPECT_EQ(usage.str(), "      enabled       :: enable profiling (default: false)\n");
    // Only true, in either case, and 1 switch profiling on; other words count as false. On and off
    // alternate, so each value has to change the state, and the last one leaves profiling off for
    // the training below.
    const struct
    {
        const char* value;
        bool enabled;
    } values[] = {{"true", true}, {"yes", false}, {"TRUE", true}, {"0", false}, {"1", true}, {"on", false}};
    for (const auto& v : values) {
        module->setConfiguration("enabled", v.value);
        EXPECT_EQ(drwnCodeProfiler::enabled(), v.enabled) << v.value;
    }
    ConsoleCapture capture;
    // Option names, unlike the value true, are matched by case.
    EXPECT_THROW(module->setConfiguration("Enabled", "true"), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("unrecognized configuration option Enabled for drwnCodeProfiler"),
              std::string::npos);

    drwnMultiClassLogistic m;
    m.initialize(1, 2);
    ConsoleCapture quiet;
    m.train({{-1.0}, {1.0}}, {0, 1}); // off: no entry
    drwnCodeProfiler::setEnabled(true);
    const int handle = drwnCodeProfiler::getHandle("drwnMultiClassLogisticBase::train");
    // Compared with an earlier count because other trainings in the process may already have been
    // timed. The handle is found by its text, which must match the name used inside the training
    // code.
    const int before = drwnCodeProfiler::calls(handle);
    m.train({{-1.0}, {1.0}}, {0, 1});
    EXPECT_EQ(drwnCodeProfiler::calls(handle), before + 1);
}
