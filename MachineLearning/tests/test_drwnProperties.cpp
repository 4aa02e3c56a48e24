/*
 * Checks that the logger's hooks receive message text without prefix or console output, and that
 * drwnSuffStats gathers the same counts, sums and squares in its full and diagonal forms. The
 * hooks write to the shared g_messages list, which is cleared before each use, and the fixture
 * removes them after every test.
 */
#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnProperties.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"
#include "MachineLearning/Learning/drwnSuffStats.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The hooks are lambdas without captures, so what they record has to live outside the test body.
std::vector<std::string> g_messages;

class drwnPropertiesTest : public LoggerTest
{
protected:
    void TearDown() override
    {
        // The callbacks belong to drwnLogger as a whole, not to a test; left in place they would
        // swallow the output of later tests.
        drwnLogger::setMessageCallback(nullptr);
        drwnLogger::setWarningCallback(nullptr);
        drwnLogger::setErrorCallback(nullptr);
        drwnCodeProfiler::setEnabled(false);
        LoggerTest::TearDown();
    }
};

} // namespace

TEST_F(drwnPropertiesTest, HooksReceiveTheBareText)
{
    g_messages.clear();
    drwnLogger::setMessageCallback([](const char* t) { g_messages.push_back(std::string("message:") + t); });
    drwnLogger::setWarningCallback([](const char* t) { g_messages.push_back(std::string("warning:") + t); });
    drwnLogger::setErrorCallback([](const char* t) { g_messages.push_back(std::string("error:") + t); });
    ConsoleCapture capture;
    DRWN_LOG_MESSAGE("m " << 1);
    DRWN_LOG_WARNING("w");
    DRWN_LOG_ERROR("e");
    // Reaches neither a hook nor the console, as the empty captures and the three-entry list below
    // confirm.
    DRWN_LOG_VERBOSE("dropped");
    capture.finish();
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(g_messages, (std::vector<std::string>{"message:m 1", "warning:w", "error:e"}));

    // A hook may log in turn (the logger's lock is taken again on the same thread).
    g_messages.clear();
    // Only the warning hook is replaced. The error hook from above is still installed, so the
    // nested error ends up in g_messages as "error:seen again".
    drwnLogger::setWarningCallback([](const char* t) { DRWN_LOG_ERROR("seen " << t); });
    DRWN_LOG_WARNING("again");
    EXPECT_EQ(g_messages, (std::vector<std::string>{"error:seen again"}));
}

TEST_F(drwnPropertiesTest, SufficientStatisticsInBothForms)
{
    const std::vector<std::vector<double>> xs = {{1, 2}, {3, -4}, {0.5, 0}};
    drwnSuffStats full(2, SUMSQ_FULL), diagonal(2, SUMSQ_DIAGONAL);
    full.accumulate(xs);
    diagonal.accumulate(xs);
    for (const drwnSuffStats* s : {&full, &diagonal}) {
        EXPECT_EQ(s->count(), 3.0);
        EXPECT_EQ(s->sum(), (std::vector<double>{4.5, -2}));
        // 1 + 9 + 0.25 = 10.25 for the first component and 4 + 16 + 0 = 20 for the second. All the
        // inputs and sums are exact in binary, so equality is a fair test.
        EXPECT_EQ(s->sumSqDiagonal(0), 10.25);
        EXPECT_EQ(s->sumSqDiagonal(1), 20.0);
    }
    // The cross term 1 * 2 + 3 * (-4) + 0.5 * 0, asked of the full form alone.
    EXPECT_EQ(full.sumSq(0, 1), -10.0);
    // Clearing drops the accumulated data but keeps the dimension, so the object can be filled
    // again with vectors of the same length.
    full.clear();
    EXPECT_EQ(full.count(), 0.0);
    EXPECT_EQ(full.dimension(), 2);
    ConsoleCapture capture;
    EXPECT_THROW(full.accumulate(std::vector<double>{1.0}), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("(int)x.size() == _n"), std::string::npos);
}
