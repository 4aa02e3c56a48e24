/*
 * Formats reports and sends them to Qt's debug channel and, if one is open, to a process-wide log
 * file. The printf-style functions fill a buffer of their own call and pass it to emit_text, the
 * single place where report text is written out. Message boxes take a separate route through a
 * replaceable output function. The log, the message-box output and the set of reports already told
 * each have their own mutex, so reports may come from several threads.
 */
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include "Vision/OrvixVisionLib/Core/VCLocale.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QDebug>
#include <QMessageLogger>
#include <QString>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace OrvixVisionLib {

namespace {

constexpr std::size_t report_buffer_size = 16384;

// The log file and the message-box output are process-wide. The lock keeps
// a report's text and its line feed together and lets the log be opened
// and closed while other threads report.
std::mutex& log_mutex()
{
    // A function-local static is built on first use, so a report made during the start-up of
    // another static object already finds its mutex.
    static std::mutex mutex;
    return mutex;
}

// Guarded by log_mutex; null means that no log is open.
FILE* log_file = nullptr;

std::mutex& message_box_mutex()
{
    static std::mutex mutex;
    return mutex;
}

VMessageBoxOutput& message_box_output()
{
    static VMessageBoxOutput output;
    return output;
}

// The debug message is sent before the lock is taken, so a Qt message handler that asks about the
// log does not deadlock. The text is streamed, not used as a format, so percent signs pass through
// unchanged.
void emit_text(const char* text, bool line_feed_to_log)
{
    QMessageLogger(nullptr, 0, nullptr).debug().noquote() << text;
    std::lock_guard<std::mutex> lock(log_mutex());
    if (log_file) {
        std::fputs(text, log_file);
        if (line_feed_to_log)
            std::fputc('\n', log_file);
    }
}

// The caller owns args and pairs va_start with va_end around this call. A null format counts as an
// empty text.
__attribute__((format(printf, 2, 0))) void emit_formatted(bool line_feed_to_log, const char* format, va_list args)
{
    char buffer[report_buffer_size];
    vsnprintf_c_locale(buffer, sizeof buffer, format ? format : "", args);
    emit_text(buffer, line_feed_to_log);
}

// Whether this report of the file is the first of its words in this run.
bool is_first_report_of(const VString& file, const char* text)
{
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> told;
    std::lock_guard<std::mutex> lock(mutex);
    // The key holds the text after formatting, so one format with different arguments counts as
    // different reports; emplace tells whether the pair was new.
    return told.emplace(file.to_std_string(), text).second;
}

void open_log(const VString& file_name, const char* mode)
{
    std::lock_guard<std::mutex> lock(log_mutex());
    // The old file is closed here and not through close_log_file, which would lock the same
    // non-recursive mutex again and hang.
    if (log_file) {
        std::fclose(log_file);
        log_file = nullptr;
    }
    log_file = std::fopen(file_name.c_str(), mode);
    if (!log_file)
        return;
    std::fputs("========================\n", log_file);
    // The time text already ends in a line feed, so the second rule starts on its own line.
    std::fputs(VString::current_time().c_str(), log_file);
    std::fputs("========================\n\n", log_file);
}

} // namespace

void report_diagnostic(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(false, format, args);
    va_end(args);
}

void report_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(false, format, args);
    va_end(args);
}

void report_once_for_file(const VString& file, const char* format, ...)
{
    char buffer[report_buffer_size];
    va_list args;
    va_start(args, format);
    vsnprintf_c_locale(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    // The set's lock is released again before the text is emitted.
    if (is_first_report_of(file, buffer))
        emit_text(buffer, false);
}

void report_error_vstring(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(false, format, args);
    va_end(args);
}

void report_message_vstring(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(false, format, args);
    va_end(args);
}

void report_line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(true, format, args);
    va_end(args);
}

void report_line_vstring(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(true, format, args);
    va_end(args);
}

void report_text(const char* text)
{
    emit_text(text ? text : "", false);
}

void print_string_vector(const std::vector<VString>& strings)
{
    // The line feed is part of the text, so the debug channel gets it as well as the log. The
    // temporary string lives until report_text returns.
    for (const VString& s : strings)
        report_text((s + "\n").c_str());
}

void show_message_box(const char* format, ...)
{
    char buffer[report_buffer_size];
    va_list args;
    va_start(args, format);
    vsnprintf_c_locale(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    const QString text = QString::fromUtf8(buffer);

    // The function is copied under the lock and called without it. A modal box may stay open for
    // long, and the output may itself call set_message_box_output; holding the mutex would block
    // or deadlock.
    VMessageBoxOutput output;
    {
        std::lock_guard<std::mutex> lock(message_box_mutex());
        output = message_box_output();
    }
    if (output)
        output(text);
    else
        std::cerr << buffer << std::endl;
}

// An empty function brings back the output to standard error.
void set_message_box_output(VMessageBoxOutput output)
{
    std::lock_guard<std::mutex> lock(message_box_mutex());
    message_box_output() = std::move(output);
}

void open_log_file(const VString& file_name)
{
    open_log(file_name, "w");
}

void open_log_file_append(const VString& file_name)
{
    open_log(file_name, "a");
}

void open_default_log_file()
{
    open_log_file_append(VString("log.txt"));
}

void open_timestamped_log_file()
{
    // The seconds since 1970 are taken as their low 32 bits, printed signed.
    const std::int64_t seconds = static_cast<std::int64_t>(std::time(nullptr));
    // For example 4294967297 seconds give 1 and the name Log_1.txt. Two calls within the same
    // second produce the same name, and the later one starts that file afresh.
    const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds & 0xFFFFFFFF));
    open_log_file(VString::format("Log_%d.txt", low));
}

void close_log_file()
{
    std::lock_guard<std::mutex> lock(log_mutex());
    if (log_file) {
        std::fclose(log_file);
        log_file = nullptr;
    }
}

// The answer holds only for the moment of the call; another thread may open or close the log right
// after.
bool is_log_file_open()
{
    std::lock_guard<std::mutex> lock(log_mutex());
    return log_file != nullptr;
}

} // namespace OrvixVisionLib
