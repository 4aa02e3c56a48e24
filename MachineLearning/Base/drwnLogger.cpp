/*
 * Filters, formats and delivers log messages for the whole process. A message passes the verbosity
 * filter, is copied with a time stamp to the log file if one is open, and then goes to the hook
 * set for its level or else to the console. The file, the hooks, the last level and the progress
 * counters are shared state behind one recursive mutex, while the verbosity is atomic so that the
 * filter needs no lock. A configuration module sets the level and the log file by name, and fatal
 * reports take the same path before they throw.
 */
#include "MachineLearning/Base/drwnLogger.h"

#include "MachineLearning/Base/drwnConfigurableModule.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <strings.h>

namespace {

// The logger's values are constant-initialised, so modules may log while the program's
// static objects are still being constructed.
std::atomic<int> g_verbosity{DRWN_LL_MESSAGE};
// Level of the last message delivered. It tells writeMessage whether the cursor still stands on a
// status line that has no line end.
int g_lastLevel = DRWN_LL_MESSAGE;
drwnLogger::drwnMessageHook g_fatalHook = nullptr;
drwnLogger::drwnMessageHook g_errorHook = nullptr;
drwnLogger::drwnMessageHook g_warningHook = nullptr;
drwnLogger::drwnMessageHook g_statusHook = nullptr;
drwnLogger::drwnMessageHook g_messageHook = nullptr;
drwnLogger::drwnProgressHook g_progressHook = nullptr;
int g_progressCounter = 0;
int g_progressMaximum = 100;

// One mutex serialises messages and progress: the framework's worker threads log. It is
// recursive so that a hook may itself log.
std::recursive_mutex g_mutex;

std::ofstream& logFile()
{
    // Allocated on first use and deliberately not deleted, so objects that log from their
    // destructors at program end still find a living stream.
    static std::ofstream* file = new std::ofstream;
    return *file;
}

// Kept on the heap for the same reason as the log file: the text stays usable while static objects
// are being destroyed.
std::string& progressText()
{
    static std::string* text = new std::string;
    return *text;
}

struct LocalTime
{
    bool ok = false;
    struct tm tm {};
};

// Uses localtime_r, which fills the caller's own structure, rather than localtime with its shared
// static buffer. On failure ok is false and the callers fall back to zeros or to an empty date.
LocalTime localNow()
{
    LocalTime t;
    const time_t now = time(nullptr);
    t.ok = localtime_r(&now, &t.tm) != nullptr;
    return t;
}

// "-HH:MM:SS", the start of every log-file line.
std::string timeStamp()
{
    const LocalTime t = localNow();
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "-%02d:%02d:%02d", t.ok ? t.tm.tm_hour : 0, t.ok ? t.tm.tm_min : 0,
             t.ok ? t.tm.tm_sec : 0);
    return buffer;
}

// The ending is a parameter because status lines end in a carriage return, which lets the next
// status overwrite them, while the other messages end in a line feed. The flush makes a status
// without a line end visible at once.
void toConsole(std::ostream& os, const char* prefix, const std::string& text, const char* ending)
{
    os << prefix << " " << text << ending;
    os.flush();
}

// The logger's configuration module "drwnLogger".
class drwnLoggerConfig : public drwnConfigurableModule
{
public:
    drwnLoggerConfig() : drwnConfigurableModule("drwnLogger") {}

    void usage(std::ostream& os) const override
    {
        os << "      logLevel      :: verbosity level. Can be one of (ERROR, WARNING,\n";
        os << "                       MESSAGE (default), STATUS, VERBOSE, METRICS or DEBUG)\n";
        os << "      logFile       :: name of file for logging message\n";
    }

    // Level names match in any letter case, so "debug" and "DEBUG" both give level 7. Null
    // arguments are treated as empty text: an empty option name or level ends in the fatal branch,
    // and an empty logFile closes the current log file.
    void setConfiguration(const char* name, const char* value) override
    {
        static const struct
        {
            const char* text;
            int level;
        } levels[] = {{"ERROR", DRWN_LL_ERROR},   {"WARNING", DRWN_LL_WARNING}, {"MESSAGE", DRWN_LL_MESSAGE},
                      {"STATUS", DRWN_LL_STATUS}, {"VERBOSE", DRWN_LL_VERBOSE}, {"METRICS", DRWN_LL_METRICS},
                      {"DEBUG", DRWN_LL_DEBUG}};
        const std::string option = name != nullptr ? name : "";
        const char* v = value != nullptr ? value : "";
        if (option == "logLevel") {
            for (const auto& entry : levels) {
                if (strcasecmp(v, entry.text) == 0) {
                    drwnLogger::setLogLevel(entry.level);
                    return;
                }
            }
            DRWN_LOG_FATAL("invalid configuration value " << v << " for logLevel");
        } else if (option == "logFile") {
            // Appends, so a log file named in the configuration keeps its earlier content.
            drwnLogger::initialize(v, false);
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnLoggerConfig gLoggerConfig;

} // namespace

// Hands out the file-local module object, which has static lifetime and must not be deleted by the
// caller.
drwnConfigurableModule* drwnLoggerModule()
{
    return &gLoggerConfig;
}

const char* drwnLogger::prefix(int level)
{
    switch (level) {
    case DRWN_LL_FATAL: return "-*-";
    case DRWN_LL_ERROR: return "-E-";
    case DRWN_LL_WARNING: return "-W-";
    case DRWN_LL_DEBUG: return "-D-";
    default: return "---";
    }
}

void drwnLogger::writeMessage(int level, const std::string& text)
{
    // Lower numbers are more severe, so with verbosity 3 a warning (2) passes and a status (4) is
    // dropped. The test comes before the lock, which keeps dropped messages cheap.
    if (level > g_verbosity.load()) return;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const char* pre = prefix(level);
    std::ofstream& file = logFile();
    // Status lines are transient console output and are kept out of the log file.
    if (file.is_open() && level != DRWN_LL_STATUS) {
        file << timeStamp() << pre << " " << text << "\n";
        file.flush();
    }
    // A status line leaves the cursor at the start of its own text, so a line end is sent first.
    // Without it the next message would overwrite the status and leave its tail visible.
    if (g_lastLevel == DRWN_LL_STATUS && level != DRWN_LL_STATUS) {
        std::cerr << "\n";
        std::cerr.flush();
    }
    switch (level) {
    case DRWN_LL_FATAL:
        if (g_fatalHook != nullptr) g_fatalHook(text.c_str());
        else toConsole(std::cerr, pre, text, "\n");
        break;
    case DRWN_LL_ERROR:
        if (g_errorHook != nullptr) g_errorHook(text.c_str());
        else toConsole(std::cerr, pre, text, "\n");
        break;
    case DRWN_LL_WARNING:
        if (g_warningHook != nullptr) g_warningHook(text.c_str());
        else toConsole(std::cerr, pre, text, "\n");
        break;
    case DRWN_LL_STATUS:
        if (g_statusHook != nullptr) g_statusHook(text.c_str());
        else toConsole(std::cerr, pre, text, "\r");
        break;
    default:
        if (g_messageHook != nullptr) g_messageHook(text.c_str());
        else toConsole(std::cout, pre, text, "\n");
        break;
    }
    // Set after the hook has run, so when a hook logs by itself, the outer message's level is the
    // one remembered.
    g_lastLevel = level;
}

void drwnLogger::initialize(const char* filename, bool overwrite)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::ofstream& file = logFile();
    if (file.is_open()) file.close();
    // Clears error flags left by an earlier failed open or write, so the stream starts fresh for
    // the next file.
    file.clear();
    if (filename == nullptr || filename[0] == '\0') return;
    file.open(filename, overwrite ? (std::ios::out | std::ios::trunc) : (std::ios::out | std::ios::app));
    if (!file.is_open()) return; // a log file that cannot be opened silently disables file output
    const LocalTime t = localNow();
    char date[256] = "";
    // strftime returns 0 when the text does not fit and then leaves the buffer's content
    // unspecified, so it is reset to empty text.
    if (!t.ok || strftime(date, sizeof(date), "%c", &t.tm) == 0) date[0] = '\0';
    file << timeStamp() << "--- log opened: " << date << " (version: " << DRWN_VERSION << ") --- \n";
    file.flush();
}

void drwnLogger::initialize(const char* filename, bool overwrite, int level)
{
    // The level is set first; the opening line is written directly to the file and appears
    // whatever the level is.
    setLogLevel(level);
    initialize(filename, overwrite);
}

int drwnLogger::getLogLevel()
{
    return g_verbosity.load();
}

void drwnLogger::setLogLevel(int level)
{
    g_verbosity.store(level);
}

bool drwnLogger::isLogFileOpen()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return logFile().is_open();
}

void drwnLogger::setFatalCallback(drwnMessageHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_fatalHook = hook;
}

void drwnLogger::setErrorCallback(drwnMessageHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_errorHook = hook;
}

void drwnLogger::setWarningCallback(drwnMessageHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_warningHook = hook;
}

void drwnLogger::setStatusCallback(drwnMessageHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_statusHook = hook;
}

void drwnLogger::setMessageCallback(drwnMessageHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_messageHook = hook;
}

void drwnLogger::setProgressCallback(drwnProgressHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_progressHook = hook;
}

// Restarts the count even if an earlier run was not finished. The hook is called while the mutex
// is held.
void drwnLogger::startProgress(const std::string& status, int steps)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    progressText() = status;
    g_progressMaximum = steps;
    g_progressCounter = 0;
    if (g_progressHook != nullptr) g_progressHook(progressText().c_str(), 0.0);
}

void drwnLogger::incrementProgress()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Stops at the maximum, so surplus calls neither move the counter nor call the hook. It also
    // keeps the division valid: with 0 steps the test 0 < 0 fails and no fraction is computed.
    // With 4 steps the hook sees 0.25, 0.5, 0.75 and 1.
    if (g_progressCounter < g_progressMaximum) {
        g_progressCounter += 1;
        if (g_progressHook != nullptr) {
            g_progressHook(progressText().c_str(), double(g_progressCounter) / double(g_progressMaximum));
        }
    }
}

std::string drwnLogger::progressStatus()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return progressText();
}

int drwnLogger::progressCounter()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_progressCounter;
}

int drwnLogger::progressMaximum()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_progressMaximum;
}

void drwnLogger::fatal(const char* file, int line, const std::string& text)
{
    std::ostringstream message;
    // The source file by its own name, without the build's folders.
    const char* base = file != nullptr ? file : "";
    // Moves base behind each slash met, so "a/b/c.cpp" ends as "c.cpp"; a path without a slash
    // stays whole.
    for (const char* c = base; *c != '\0'; c++) {
        if (*c == '/') base = c + 1;
    }
    message << "(" << base << ", " << line << ") " << text;
    // The message is written before the throw, so it is reported even if the exception is caught
    // silently. writeMessage has released its own lock by then.
    writeMessage(DRWN_LL_FATAL, message.str());
    throw drwnFatalError(message.str());
}
