/*
 * Routes program-error reports through one replaceable output object: the free functions look up
 * the installed output, its report method composes the text, and its virtual show presents it. The
 * installed output and the two dialog functions are process-wide atomics, so they can be exchanged
 * while other threads report. Plain system messages bypass the output object and choose between a
 * dialog and standard error themselves.
 */
#include "Utility/Core/ZProgramErrorOutput.h"

#include <atomic>
#include <cstdio>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include "Utility/Core/ZUString.h"

namespace {

ZProgramErrorOutput& console_output()
{
    // Never destroyed: reports made while static objects are torn down still have a sink.
    static ZProgramErrorOutput* output = new ZProgramErrorOutput;
    return *output;
}

// Null stands for the console output, which current_output substitutes on each lookup.
std::atomic<ZProgramErrorOutput*> installed_output{nullptr};
std::atomic<ZProgramErrorDialog> installed_dialog{nullptr};
std::atomic<ZSystemMessageDialog> installed_system_dialog{nullptr};

ZProgramErrorOutput& current_output()
{
    // Pairs with the release store in install_program_error_output, so a thread that sees the
    // pointer also sees the object fully built.
    ZProgramErrorOutput* output = installed_output.load(std::memory_order_acquire);
    return output != nullptr ? *output : console_output();
}

void write_stderr(const ZUString& text, bool line_end)
{
    QByteArray utf8 = text.to_qstring().toUtf8();
    if (line_end)
        utf8.append('\n');
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    // Flushed at once, so the text is out even if the program dies right after the report.
    std::fflush(stderr);
}

bool on_gui_thread()
{
    // Before the application object exists no thread counts as the GUI thread, so early reports
    // take the path without a dialog.
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Whether the running application can show windows at all: a GUI application on a
// platform that has a screen (not "offscreen" or "minimal").
bool platform_shows_windows()
{
    // The cast gives null both when there is no application and when it is a plain
    // QCoreApplication. It has to come first, as the platform name means something only for a GUI
    // application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

ZUString decimal(int v)
{
    ZUString s("");
    s.append_int(v);
    return s;
}

} // namespace

// ---- console output -------------------------------------------------------------------

bool ZProgramErrorOutput::report(const ZUString& message, const char* file, int line)
{
    ZUString text("Warning: Internal program error at ");
    text.append(file);
    text.append(":");
    text.append(decimal(line));
    if (message.length() > 0) {
        text.append("\n");
        text.append(message);
    }
    return show(text);
}

// The Qt output does not override this, so its show receives this plain text, line end included,
// even when a dialog is used.
bool ZProgramErrorOutput::report_unstable(const ZUString& message, const char* file, int line)
{
    ZUString text("Warning: Internal program error.  ");
    text.append("The program may crash or become unstable, so you are advised to quit and restart.  ");
    text.append("Press Retry or Ignore to attempt to continue.\n");
    text.append("(Error at line ");
    text.append(decimal(line));
    text.append(" in '");
    text.append(file);
    text.append("'");
    if (message.length() > 0) {
        text.append(", ");
        text.append(message);
    }
    text.append(").");
    return show(text);
}

bool ZProgramErrorOutput::show(const ZUString& text)
{
    write_stderr(text, true);
    return false;
}

// Not overridden by the Qt output either: printed text goes to standard error whichever of the two
// is installed.
void ZProgramErrorOutput::print(const ZUString& text) { write_stderr(text, false); }

// ---- Qt output -------------------------------------------------------------------------

ZProgramErrorOutputQMsgBox::~ZProgramErrorOutputQMsgBox()
{
    // Uninstalls this object only if it is still the installed one; an output installed later
    // stays. The exchange overwrites its first argument on failure, hence the local copy.
    ZProgramErrorOutput* self = this;
    installed_output.compare_exchange_strong(self, nullptr);
}

bool ZProgramErrorOutputQMsgBox::dialog_available()
{
    return installed_dialog.load() != nullptr && on_gui_thread() && platform_shows_windows();
}

bool ZProgramErrorOutputQMsgBox::report(const ZUString& message, const char* file, int line)
{
    ZUString text;
    // The format is chosen by the same test that show uses to pick the destination: markup for the
    // dialog, plain text for the log.
    if (dialog_available()) {
        // The file name and message go into rich text: escape them so they show as written.
        const QString where = QString::fromUtf8(file != nullptr ? file : "").toHtmlEscaped();
        const QString rich = QStringLiteral("<p><b>Warning: Internal program error</b></p>"
                                            "<p>Please contact support for assistance.</p>"
                                            "<hr>")
            + QStringLiteral("<p>") + where + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ")
            + message.to_qstring().toHtmlEscaped() + QStringLiteral("</p>");
        text = ZUString::from_qstring(rich);
    } else {
        text = ZUString("Internal program error at ");
        text.append(file);
        text.append(":");
        text.append(decimal(line));
        text.append(", ");
        text.append(message);
    }
    return show(text);
}

bool ZProgramErrorOutputQMsgBox::show(const ZUString& text)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // installs null in between. In the log branch the text is passed as an argument to "%s", so
    // percent signs in it are not read as format codes.
    const ZProgramErrorDialog dialog = installed_dialog.load();
    if (dialog != nullptr && dialog_available())
        dialog(QStringLiteral("Program Error"), text.to_qstring());
    else
        qDebug("%s", text.to_qstring().toUtf8().constData());
    return false;
}

// ---- entry points ------------------------------------------------------------------------

bool report_program_error(const ZUString& message, const char* file, int line)
{
    return current_output().report(message, file, line);
}

bool report_program_error_unstable(const ZUString& message, const char* file, int line)
{
    return current_output().report_unstable(message, file, line);
}

void print_program_error_text(const ZUString& text) { current_output().print(text); }

ZProgramErrorOutput* install_program_error_output(ZProgramErrorOutput* output)
{
    installed_output.store(output, std::memory_order_release);
    // For a null argument this is the console output, so the result is never null.
    return &current_output();
}

ZProgramErrorOutput* install_program_error_message_box()
{
    // Static, so the installed pointer stays valid until static destruction, when the destructor
    // puts the console output back.
    static ZProgramErrorOutputQMsgBox output;
    return install_program_error_output(&output);
}

void install_program_error_dialog(ZProgramErrorDialog dialog) { installed_dialog.store(dialog); }

void install_system_message_dialog(ZSystemMessageDialog dialog) { installed_system_dialog.store(dialog); }

void show_system_message(const ZUString& text)
{
    const ZSystemMessageDialog dialog = installed_system_dialog.load();
    if (dialog != nullptr && QCoreApplication::instance() != nullptr && platform_shows_windows()) {
        if (on_gui_thread()) {
            dialog(text.to_qstring());
            return;
        }
        // Message boxes belong to the GUI thread: queue it there and carry on.
        const QString qtext = text.to_qstring();
        // The lambda runs after this function has returned, so it captures the dialog pointer and
        // the text by value. The application object is the context, which makes its thread run the
        // call.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [dialog, qtext] { dialog(qtext); },
                                  Qt::QueuedConnection);
        return;
    }
    write_stderr(text, true);
}
