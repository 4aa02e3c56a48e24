#pragma once

// The machine-learning framework's process-wide logger: verbosity levels, message
// prefixes, the optional log file, console output, the message and progress hooks and
// the fatal checks. Every class of the framework reports through it.
//
// A fatal message does not end the process: after writing it, the reporting operation
// throws drwnFatalError, which the framework's readers turn into a failed read and the
// framework's users catch at their boundaries.

#include <sstream>
#include <stdexcept>
#include <string>

enum drwnLogLevel : int
{
    DRWN_LL_FATAL = 0,
    DRWN_LL_ERROR = 1,
    DRWN_LL_WARNING = 2,
    DRWN_LL_MESSAGE = 3,
    DRWN_LL_STATUS = 4,
    DRWN_LL_VERBOSE = 5,
    DRWN_LL_METRICS = 6,
    DRWN_LL_DEBUG = 7
};

// The one exception the framework throws: raised right after a fatal message was
// logged; what() is the message text (without prefix).
class drwnFatalError : public std::runtime_error
{
public:
    explicit drwnFatalError(const std::string& text) : std::runtime_error(text) {}
};

// The framework's version text, written in the log file's opening line and in object files.
inline constexpr const char* DRWN_VERSION = "1.1";

class drwnLogger
{
public:
    using drwnMessageHook = void (*)(const char*);
    using drwnProgressHook = void (*)(const char*, double);

    drwnLogger() = delete;

    // Reports one message: dropped when level is above the verbosity; otherwise copied
    // to the log file (all but STATUS) and given to the level's hook or the console.
    // Serialised with the progress operations by one process-wide mutex.
    static void writeMessage(int level, const std::string& text);

    // Closes any open log file, then opens the named one (truncated when overwrite, else
    // appended to) and writes its opening line. Null or empty: file logging stays off.
    static void initialize(const char* filename, bool overwrite);
    static void initialize(const char* filename, bool overwrite, int level);

    static int getLogLevel();
    static void setLogLevel(int level);
    // True when a message at the given level passes the verbosity filter.
    static bool admits(int level) { return level <= getLogLevel(); }
    static bool isLogFileOpen();

    // The hooks: when set, the bare message text goes to the hook instead of the console.
    static void setFatalCallback(drwnMessageHook hook);
    static void setErrorCallback(drwnMessageHook hook);
    static void setWarningCallback(drwnMessageHook hook);
    static void setStatusCallback(drwnMessageHook hook);
    static void setMessageCallback(drwnMessageHook hook);
    static void setProgressCallback(drwnProgressHook hook);

    // Progress: start sets the text, the maximum and the counter 0 and calls the hook
    // with 0; increment advances the counter while it is below the maximum and calls the
    // hook with counter / maximum.
    static void startProgress(const std::string& status, int steps);
    static void incrementProgress();
    static std::string progressStatus();
    static int progressCounter();
    static int progressMaximum();

    // Writes the fatal message "(" file ", " line ") " text and throws drwnFatalError.
    [[noreturn]] static void fatal(const char* file, int line, const std::string& text);

    // The prefix of a level: "-*-", "-E-", "-W-", "-D-" or "---".
    static const char* prefix(int level);
};

// A fatal check's text: the condition as written, then ": " and the detail when given.
#define DRWN_ASSERT(cond)                                                                           \
    do {                                                                                            \
        if (!(cond)) drwnLogger::fatal(__FILE__, __LINE__, #cond);                                  \
    } while (false)

#define DRWN_ASSERT_MSG(cond, detail)                                                               \
    do {                                                                                            \
        if (!(cond)) {                                                                              \
            std::ostringstream drwn_assert_text_;                                                   \
            drwn_assert_text_ << #cond << ": " << detail;                                           \
            drwnLogger::fatal(__FILE__, __LINE__, drwn_assert_text_.str());                         \
        }                                                                                           \
    } while (false)

// The same with the condition's text given separately, where the check is written
// differently from the condition it reports.
#define DRWN_ASSERT_TEXT(cond, condText)                                                            \
    do {                                                                                            \
        if (!(cond)) drwnLogger::fatal(__FILE__, __LINE__, condText);                               \
    } while (false)

#define DRWN_ASSERT_TEXT_MSG(cond, condText, detail)                                                \
    do {                                                                                            \
        if (!(cond)) {                                                                              \
            std::ostringstream drwn_assert_text_;                                                   \
            drwn_assert_text_ << condText << ": " << detail;                                        \
            drwnLogger::fatal(__FILE__, __LINE__, drwn_assert_text_.str());                         \
        }                                                                                           \
    } while (false)

#define DRWN_LOG_FATAL(msg)                                                                         \
    do {                                                                                            \
        std::ostringstream drwn_log_text_;                                                          \
        drwn_log_text_ << msg;                                                                      \
        drwnLogger::fatal(__FILE__, __LINE__, drwn_log_text_.str());                                \
    } while (false)

// Messages are built only when they will pass the filter.
#define DRWN_LOG_AT(level, msg)                                                                     \
    do {                                                                                            \
        if (drwnLogger::admits(level)) {                                                            \
            std::ostringstream drwn_log_text_;                                                      \
            drwn_log_text_ << msg;                                                                  \
            drwnLogger::writeMessage(level, drwn_log_text_.str());                                  \
        }                                                                                           \
    } while (false)

#define DRWN_LOG_ERROR(msg) DRWN_LOG_AT(DRWN_LL_ERROR, msg)
#define DRWN_LOG_WARNING(msg) DRWN_LOG_AT(DRWN_LL_WARNING, msg)
#define DRWN_LOG_MESSAGE(msg) DRWN_LOG_AT(DRWN_LL_MESSAGE, msg)
#define DRWN_LOG_STATUS(msg) DRWN_LOG_AT(DRWN_LL_STATUS, msg)
#define DRWN_LOG_VERBOSE(msg) DRWN_LOG_AT(DRWN_LL_VERBOSE, msg)
#define DRWN_LOG_METRICS(msg) DRWN_LOG_AT(DRWN_LL_METRICS, msg)
#define DRWN_LOG_DEBUG(msg) DRWN_LOG_AT(DRWN_LL_DEBUG, msg)
