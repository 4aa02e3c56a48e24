/*
 * Exercises the logger's console and file output, its options, progress counter and threading, and
 * the registry that finds modules by name. The logger is driven through static calls and the
 * registry through one get() instance, so level, log file and registered names outlive a single
 * statement and must be set or closed in the right order. Console checks follow one pattern: build
 * a ConsoleCapture, write, call finish(), then read out() and err(). File checks close the log
 * with initialize(nullptr, false) before reading it back.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

namespace {

// The level is a plain int so that a case can use a value with no named level, such as 9 below.
struct Message
{
    int level;
    const char* text;
};

// Messages are written in order at one verbosity. Both streams are compared whole, so an empty
// string means that nothing may reach that stream.
struct ConsoleCase
{
    const char* name;
    int verbosity;
    std::vector<Message> messages;
    const char* out;
    const char* err;
};

class drwnLoggerTest : public LoggerTest
{
};

// A module that records the options it is given.
class RecordingModule : public drwnConfigurableModule
{
public:
    // The base class registers the module under this name on construction, which is what the
    // registry test relies on.
    explicit RecordingModule(const char* name) : drwnConfigurableModule(name) {}
    // Joining name and value into one string lets a single vector comparison check values and call
    // order together.
    void setConfiguration(const char* name, const char* value) override { seen.push_back(std::string(name) + "=" + value); }
    std::vector<std::string> seen;
};

} // namespace

TEST_F(drwnLoggerTest, ConsoleOutputFollowsLevelsPrefixesAndStatusLines)
{
    // A message passes when its level is at or below the verbosity. Status lines go to stderr and
    // end in "\r" without a newline, so the next printed line, even one for stdout, must first put
    // "\n" on stderr. That gives "--- working\r\n" there and "--- done\n" on stdout.
    const ConsoleCase cases[] = {
        {"quiet levels at the default verbosity",
         DRWN_LL_MESSAGE,
         {{DRWN_LL_STATUS, "s"}, {DRWN_LL_VERBOSE, "v"}, {DRWN_LL_METRICS, "m"}, {DRWN_LL_DEBUG, "d"}},
         "",
         ""},
        {"message, warning and error prefixes",
         DRWN_LL_MESSAGE,
         {{DRWN_LL_MESSAGE, "hello"}, {DRWN_LL_WARNING, "careful"}, {DRWN_LL_ERROR, "broken"}},
         "--- hello\n",
         "-W- careful\n-E- broken\n"},
        {"status then message ends the status line once",
         DRWN_LL_STATUS,
         {{DRWN_LL_STATUS, "working"}, {DRWN_LL_MESSAGE, "done"}},
         "--- done\n",
         "--- working\r\n"},
        {"two status lines in a row overwrite each other",
         DRWN_LL_VERBOSE,
         {{DRWN_LL_STATUS, "one"}, {DRWN_LL_STATUS, "two"}, {DRWN_LL_VERBOSE, "v"}},
         "--- v\n",
         "--- one\r--- two\r\n"},
        {"a dropped message leaves the status line pending",
         DRWN_LL_STATUS,
         {{DRWN_LL_STATUS, "s"}, {DRWN_LL_DEBUG, "dropped"}, {DRWN_LL_ERROR, "e"}},
         "",
         "--- s\r\n-E- e\n"},
        {"debug, metrics and verbose at full verbosity",
         DRWN_LL_DEBUG,
         {{DRWN_LL_DEBUG, "d"}, {DRWN_LL_METRICS, "m"}, {DRWN_LL_VERBOSE, "v"}, {9, "other"}},
         "-D- d\n--- m\n--- v\n",
         ""},
        {"errors only",
         DRWN_LL_ERROR,
         {{DRWN_LL_WARNING, "w"}, {DRWN_LL_MESSAGE, "m"}, {DRWN_LL_ERROR, "e"}},
         "",
         "-E- e\n"},
    };
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        drwnLogger::setLogLevel(c.verbosity);
        ConsoleCapture capture;
        for (const Message& m : c.messages) drwnLogger::writeMessage(m.level, m.text);
        capture.finish();
        EXPECT_EQ(capture.out(), c.out);
        EXPECT_EQ(capture.err(), c.err);
        // Called by hand to separate the cases. googletest calls it again after the last one, so
        // the fixture's TearDown must tolerate repeated calls.
        TearDown();
    }
}

TEST_F(drwnLoggerTest, FatalChecksWriteTheirLocationAndConditionThenThrow)
{
    ConsoleCapture capture;
    const char* filename = nullptr;
    // Stays empty if nothing is thrown, and then the pattern below cannot match.
    std::string what;
    try {
        // The condition is reported as spelled here, with NULL unexpanded, so rewriting it means
        // changing the pattern below too.
        DRWN_ASSERT_MSG(filename != NULL, "detail " << 7);
    } catch (const drwnFatalError& e) {
        what = e.what();
    }
    capture.finish();
    // The location holds the bare file name. The line number is matched loosely so that edits
    // above do not break the test.
    EXPECT_TRUE(std::regex_match(what, std::regex(R"(\(test_drwnLogger\.cpp, [0-9]+\) filename != NULL: detail 7)")))
        << what;
    EXPECT_EQ(capture.err(), "-*- " + what + "\n");
    EXPECT_THROW(DRWN_LOG_FATAL("plain " << 1), drwnFatalError);
}

TEST_F(drwnLoggerTest, LogFileGetsTimedPrefixedLinesButNoStatus)
{
    const std::string file = path("log.txt");
    // STATUS verbosity lets the status message through the level filter, so its absence from the
    // file is due to its kind and not to its level.
    drwnLogger::initialize(file.c_str(), true, DRWN_LL_STATUS);
    {
        ConsoleCapture quiet;
        drwnLogger::writeMessage(DRWN_LL_MESSAGE, "first");
        drwnLogger::writeMessage(DRWN_LL_STATUS, "never in the file");
        drwnLogger::writeMessage(DRWN_LL_WARNING, "second");
    }
    drwnLogger::initialize(nullptr, false); // closes the file
    EXPECT_FALSE(drwnLogger::isLogFileOpen());
    std::istringstream lines(getBytes(file));
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    // Three lines are the opening line plus two messages. The assertion stops the test here
    // because all[0] to all[2] are indexed next.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(std::regex_match(all[0], std::regex(R"(-\d\d:\d\d:\d\d--- log opened: .* \(version: 1\.1\) --- )")))
        << all[0];
    EXPECT_TRUE(std::regex_match(all[1], std::regex(R"(-\d\d:\d\d:\d\d--- first)"))) << all[1];
    EXPECT_TRUE(std::regex_match(all[2], std::regex(R"(-\d\d:\d\d:\d\d-W- second)"))) << all[2];

    // Appending keeps the earlier content and adds a new opening line.
    drwnLogger::initialize(file.c_str(), false);
    // Nothing is written between opening and closing, so only an opening line is added: 3 + 1 = 4
    // lines, 2 of them openings.
    drwnLogger::initialize(nullptr, false);
    std::istringstream again(getBytes(file));
    int count = 0;
    int opened = 0;
    while (std::getline(again, line)) {
        count++;
        opened += line.find("log opened") != std::string::npos;
    }
    EXPECT_EQ(count, 4);
    EXPECT_EQ(opened, 2);
}

TEST_F(drwnLoggerTest, AnUnopenableLogFileSilentlyDisablesFileOutput)
{
    // The parent folder is not created here, so the file cannot be opened.
    const std::string file = path("missing-folder/log.txt");
    drwnLogger::initialize(file.c_str(), true);
    EXPECT_FALSE(drwnLogger::isLogFileOpen());
    ConsoleCapture capture;
    drwnLogger::writeMessage(DRWN_LL_MESSAGE, "still on the console");
    capture.finish();
    EXPECT_EQ(capture.out(), "--- still on the console\n");
    EXPECT_EQ(capture.err(), "");
}

TEST_F(drwnLoggerTest, LoggerModuleOptions)
{
    drwnConfigurableModule* module = drwnConfigurationManager::get().findModule("drwnLogger");
    ASSERT_NE(module, nullptr);

    std::ostringstream options;
    module->usage(options);
    EXPECT_EQ(options.str(), "      logLevel      :: verbosity level. Can be one of (ERROR, WARNING,\n"
                             "                       MESSAGE (default), STATUS, VERBOSE, METRICS or DEBUG)\n"
                             "      logFile       :: name of file for logging message\n");

    // Level values are accepted in lower, upper and mixed case, unlike the option names tested
    // further down.
    const struct
    {
        const char* value;
        int level;
    } levels[] = {{"debug", DRWN_LL_DEBUG}, {"ERROR", DRWN_LL_ERROR},   {"Warning", DRWN_LL_WARNING},
                  {"status", DRWN_LL_STATUS}, {"VERBOSE", DRWN_LL_VERBOSE}, {"metrics", DRWN_LL_METRICS},
                  {"MESSAGE", DRWN_LL_MESSAGE}};
    for (const auto& l : levels) {
        module->setConfiguration("logLevel", l.value);
        EXPECT_EQ(drwnLogger::getLogLevel(), l.level) << l.value;
    }

    // The loop ended on MESSAGE. Starting from WARNING makes it visible if a refused option still
    // changes the level.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    {
        ConsoleCapture capture;
        EXPECT_THROW(module->setConfiguration("logLevel", "FATAL"), drwnFatalError);
        capture.finish();
        EXPECT_NE(capture.err().find("invalid configuration value FATAL for logLevel"), std::string::npos);
    }
    EXPECT_EQ(drwnLogger::getLogLevel(), DRWN_LL_WARNING);
    {
        ConsoleCapture capture;
        // Option names must match exactly: "loglevel" and "LOGFILE" are both refused.
        EXPECT_THROW(module->setConfiguration("loglevel", "DEBUG"), drwnFatalError);
        EXPECT_THROW(module->setConfiguration("LOGFILE", "x"), drwnFatalError);
        capture.finish();
        EXPECT_NE(capture.err().find("unrecognized configuration option loglevel for drwnLogger"), std::string::npos);
    }
    EXPECT_EQ(drwnLogger::getLogLevel(), DRWN_LL_WARNING);

    // "logFile" appends; an empty value closes the file and opens none.
    const std::string file = path("opt.log");
    putBytes(file, "earlier\n");
    module->setConfiguration("logFile", file.c_str());
    EXPECT_TRUE(drwnLogger::isLogFileOpen());
    drwnLogger::writeMessage(DRWN_LL_ERROR, "into the file");
    module->setConfiguration("logFile", "");
    EXPECT_FALSE(drwnLogger::isLogFileOpen());
    const std::string text = getBytes(file);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the old content is still the prefix.
    EXPECT_EQ(text.rfind("earlier\n", 0), 0u);
    EXPECT_NE(text.find("-E- into the file\n"), std::string::npos);
}

TEST_F(drwnLoggerTest, ProgressCountsUpToItsMaximum)
{
    // Static storage lets the lambda use the vector without a capture. It also outlives a single
    // run, hence the clear().
    static std::vector<double> fractions;
    fractions.clear();
    drwnLogger::setProgressCallback([](const char*, double f) { fractions.push_back(f); });
    drwnLogger::startProgress("training", 2);
    // One start and three increments give only three reports, 0/2, 1/2 and 2/2. The counter stops
    // at 2 and no fraction exceeds 1.
    for (int i = 0; i < 3; i++) drwnLogger::incrementProgress();
    drwnLogger::setProgressCallback(nullptr);
    EXPECT_EQ(drwnLogger::progressStatus(), "training");
    EXPECT_EQ(drwnLogger::progressCounter(), 2);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.5, 1.0}));
    // Replaces the "training" status, which would otherwise remain in the shared logger.
    drwnLogger::startProgress("", 100);
}

TEST_F(drwnLoggerTest, ModulesRegisterByNameAndApplyXmlOptions)
{
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    for (const char* builtIn : {"drwnLogger", "drwnXMLUtils", "drwnCodeProfiler"}) {
        EXPECT_NE(manager.findModule(builtIn), nullptr) << builtIn;
    }
    {
        RecordingModule a("testModule");
        EXPECT_EQ(manager.findModule("testModule"), &a);
        {
            RecordingModule b("testModule"); // replaces a's entry
            EXPECT_EQ(manager.findModule("testModule"), &b);
        }
        // Destroying b removes the name altogether; a's earlier entry does not come back.
        EXPECT_EQ(manager.findModule("testModule"), nullptr);

        drwnXMLElement xml = drwnXMLElement::parseString(
            R"(<testModule first="1" second="two"><OPTION name="third" value="3"/><other name="x" value="y"/></testModule>)",
            "testModule");
        ASSERT_FALSE(xml.isEmpty());
        a.readConfiguration(xml);
        // Attributes come first in document order, then the OPTION child. The child called "other"
        // adds nothing.
        EXPECT_EQ(a.seen, (std::vector<std::string>{"first=1", "second=two", "third=3"}));

        // The option has a name but no value. The failed check comes back as a false return with
        // its condition on stderr, not as an exception.
        drwnXMLElement broken = drwnXMLElement::parseString(R"(<m><option name="n"/></m>)", "m");
        ConsoleCapture capture;
        EXPECT_FALSE(a.readConfiguration(broken));
        capture.finish();
        EXPECT_NE(capture.err().find("(name != NULL) && (value != NULL)"), std::string::npos);

        // a is destroyed after its name was taken over and released: only a warning.
        ConsoleCapture warning;
        drwnLogger::setLogLevel(DRWN_LL_WARNING);
        {
            // d takes over c's name silently. Destruction runs in reverse, so d removes the entry
            // and c then finds none, which gives exactly one warning.
            RecordingModule c("testModule2");
            RecordingModule d("testModule2");
        }
        warning.finish();
        EXPECT_EQ(warning.err(), "-W- module with name \"testModule2\" has already been unregistered\n");
    }
}

TEST_F(drwnLoggerTest, ConcurrentWritersKeepWholeLines)
{
    const std::string file = path("threads.log");
    drwnLogger::initialize(file.c_str(), true);
    drwnLogger::setLogLevel(DRWN_LL_ERROR);
    {
        ConsoleCapture quiet;
#pragma omp parallel for num_threads(4)
        for (int i = 0; i < 400; i++) drwnLogger::writeMessage(DRWN_LL_ERROR, "line " + std::to_string(i));
    }
    // Closing comes after the parallel loop has joined its threads and before the file is read.
    drwnLogger::initialize(nullptr, false);
    std::istringstream lines(getBytes(file));
    std::string line;
    int good = 0;
    std::getline(lines, line); // opening line
    while (std::getline(lines, line)) good += std::regex_match(line, std::regex(R"(-\d\d:\d\d:\d\d-E- line \d+)"));
    EXPECT_EQ(good, 400);
}
