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

// An object with an integer, a double and a read-only integer property.
class Settings : public drwnProperties
{
public:
    Settings()
    {
        declareProperty("depth", new drwnIntegerProperty(&depth));
        declareProperty("rate", new drwnDoubleProperty(&rate));
        declareProperty("fixed", new drwnIntegerProperty(&fixed, true));
    }
    void declareAgain() { declareProperty("rate", new drwnDoubleProperty(&rate)); }

    int depth = 10;
    double rate = 0.5;
    int fixed = 3;
};

std::vector<std::string> g_messages;

class drwnPropertiesTest : public LoggerTest
{
protected:
    void TearDown() override
    {
        drwnLogger::setMessageCallback(nullptr);
        drwnLogger::setWarningCallback(nullptr);
        drwnLogger::setErrorCallback(nullptr);
        drwnCodeProfiler::setEnabled(false);
        LoggerTest::TearDown();
    }
};

} // namespace

TEST_F(drwnPropertiesTest, WrittenInDeclarationOrderAndReadBack)
{
    Settings s;
    s.rate = 1e-6;
    drwnXMLElement xml = drwnXMLElement::createTopElement("settings");
    s.writeProperties(xml);
    EXPECT_EQ(xml.toXMLString(false), "<settings><property name=\"depth\" value=\"10\"/>"
                                      "<property name=\"rate\" value=\"1e-06\"/></settings>");

    drwnXMLElement in = drwnXMLElement::parseString(
        R"(<s><property name="rate" value=" 2.5e3"/><PROPERTY name="depth" value="-7x"/>)"
        R"(<property name="fixed" value="9"/><property name="unknown" value="1"/><other name="rate" value="1"/></s>)",
        "s");
    Settings t;
    ConsoleCapture capture;
    t.readProperties(in);
    capture.finish();
    EXPECT_EQ(t.rate, 2500.0);
    EXPECT_EQ(t.depth, -7);
    EXPECT_EQ(t.fixed, 3);
    EXPECT_EQ(capture.err(), "-W- skipping read-only property \"fixed\"\n-E- property \"unknown\" is not defined\n");

    EXPECT_EQ(t.getPropertyIndex("rate"), 1u);
    EXPECT_EQ(t.getInt(0), -7);
    t.setProperty("rate", std::string("0.125"));
    EXPECT_EQ(t.getDouble(1), 0.125);
    t.setProperty("depth", 2.9);
    EXPECT_EQ(t.depth, 2);
    EXPECT_EQ(t.getPropertyAsString(1), "0.125");

    ConsoleCapture fatal;
    EXPECT_THROW(t.declareAgain(), drwnFatalError);
    EXPECT_THROW(t.readProperties(drwnXMLElement::parseString("<s><property value=\"1\"/></s>", "s")), drwnFatalError);
    fatal.finish();
    EXPECT_NE(fatal.err().find("(_propertiesIndex.find(name) == _propertiesIndex.end()): property \"rate\" already "
                               "declared"),
              std::string::npos);
    EXPECT_NE(fatal.err().find("node.getAttribute(\"name\") != NULL"), std::string::npos);
}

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
    DRWN_LOG_VERBOSE("dropped");
    capture.finish();
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(g_messages, (std::vector<std::string>{"message:m 1", "warning:w", "error:e"}));

    // A hook may log in turn (the logger's lock is taken again on the same thread).
    g_messages.clear();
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
        EXPECT_EQ(s->sumSqDiagonal(0), 10.25);
        EXPECT_EQ(s->sumSqDiagonal(1), 20.0);
    }
    EXPECT_EQ(full.sumSq(0, 1), -10.0);
    full.clear();
    EXPECT_EQ(full.count(), 0.0);
    EXPECT_EQ(full.dimension(), 2);
    ConsoleCapture capture;
    EXPECT_THROW(full.accumulate(std::vector<double>{1.0}), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("(int)x.size() == _n"), std::string::npos);
}
