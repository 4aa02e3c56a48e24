#pragma once

#include <functional>
#include <vector>

class QString;

namespace OrvixVisionLib {

class VString;

// Failure reports of the vision library. A report is formatted printf-style
// (C locale) into a 16,384-byte buffer local to the call, sent to Qt's debug
// channel as one message and, when a log file is open, written verbatim to
// it. A report never throws; the caller then returns its failure value.
// Text that comes from outside (file names, labels) is passed as a "%s"
// argument, never as the format.
void report_diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The _vstring forms take their format as a C string like the others (a
// VString format goes through c_str()); variable arguments cannot follow a
// reference parameter.
void report_error_vstring(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_message_vstring(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As report_diagnostic; the log file also receives a line feed after the text.
void report_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_line_vstring(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As report_message, once a run for each file (its full path) and text: a data file that is
// missing or cannot be read is looked for again by every project and photograph, and what is
// wrong with it is told only the first time, whichever thread asks first.
void report_once_for_file(const VString& file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text unformatted, to the debug channel and the log file.
void report_text(const char* text);
// Each element followed by a line feed, unformatted.
void print_string_vector(const std::vector<VString>& strings);

// Formats the message and hands it to the message-box output. The
// application installs one that shows a modal message box on the GUI thread;
// without one (tests, tools, headless runs) the text goes to standard error.
void show_message_box(const char* format, ...) __attribute__((format(printf, 1, 2)));
using VMessageBoxOutput = std::function<void(const QString&)>;
void set_message_box_output(VMessageBoxOutput output);

// The process-wide log file. Opening closes any log file already open and
// writes the banner; a file that cannot be opened leaves no log open.
void open_log_file(const VString& file_name);
void open_log_file_append(const VString& file_name);
void open_default_log_file();
void open_timestamped_log_file();
void close_log_file();
bool is_log_file_open();

} // namespace OrvixVisionLib
