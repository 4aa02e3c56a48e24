#pragma once

class QString;
class ZUString;

// Program-error reports: the channel for conditions that should never happen. A report
// names the source file and line, is presented by the installed output, and execution
// continues (every report returns false). Reports may come from any thread and never
// throw.
//
// The default output writes to standard error. The program installs the Qt output at
// start-up (install_program_error_message_box); that output shows a dialog only on the
// GUI thread, only when the program has installed a dialog function (the library links
// no widgets) and only when the platform can show windows; everything else goes to the
// Qt debug log, so headless and offscreen runs never block.
class ZProgramErrorOutput
{
public:
    ZProgramErrorOutput() = default;
    virtual ~ZProgramErrorOutput() = default;

    // "Warning: Internal program error at <file>:<line>" [+ "\n" + message], then show.
    virtual bool report(const ZUString& message, const char* file, int line);
    // The longer text that advises the user to restart, then show.
    virtual bool report_unstable(const ZUString& message, const char* file, int line);
    // Presents the text (console: the text and a line end on standard error); returns false.
    virtual bool show(const ZUString& text);
    // Writes the text without a line end (console: standard error).
    virtual void print(const ZUString& text);
};

// The output for a Qt program. On the GUI thread (the thread of the QCoreApplication)
// with a dialog available, reports become rich text shown in a "Program Error" dialog;
// elsewhere they are plain text written to the Qt debug log. Destroying it installs the
// default output again.
class ZProgramErrorOutputQMsgBox : public ZProgramErrorOutput
{
public:
    ~ZProgramErrorOutputQMsgBox() override;

    bool report(const ZUString& message, const char* file, int line) override;
    bool show(const ZUString& text) override;

    // True on the GUI thread when a dialog function is installed and the platform shows windows.
    static bool dialog_available();
};

// A function that shows a modal warning box (title, text) with one OK button, e.g. one
// that calls QMessageBox::warning(nullptr, title, text). Called only on the GUI thread.
using ZProgramErrorDialog = void (*)(const QString& title, const QString& text);
// A function that shows a plain message box with no caption and one OK button.
using ZSystemMessageDialog = void (*)(const QString& text);

bool report_program_error(const ZUString& message, const char* file, int line);
bool report_program_error_unstable(const ZUString& message, const char* file, int line);
void print_program_error_text(const ZUString& text);

// Installs `output` (null: the default console output); returns the installed output.
ZProgramErrorOutput* install_program_error_output(ZProgramErrorOutput* output);
// Creates (once, thread-safe) the program-lifetime Qt output and installs it.
ZProgramErrorOutput* install_program_error_message_box();
// Installs the dialog functions used by the Qt output and by show_system_message (null: none).
void install_program_error_dialog(ZProgramErrorDialog dialog);
void install_system_message_dialog(ZSystemMessageDialog dialog);

// Shows the text in a plain message box and returns when it is closed. On the GUI thread
// with a dialog available it blocks in the dialog; from another thread it is queued to the
// GUI thread and returns at once; without a dialog the text goes to standard error.
void show_system_message(const ZUString& text);
