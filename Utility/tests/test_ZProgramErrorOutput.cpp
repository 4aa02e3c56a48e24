/*
 * Checks how program errors are worded and where they go. The report functions build a text and
 * hand it to the one installed output, which may be a recorder, the default writing to standard
 * error, or the Qt output, which logs instead of opening a dialog when it is headless or off the
 * GUI thread. The installed output, the dialog hooks and Qt's message handler are shared by the
 * whole process, so a test that changes them has to put them back before its local objects go
 * away.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"

namespace {

std::string text(const ZUString& s) { return s.to_qstring().toStdString(); }

// An output that records what would have been shown.
class RecordingOutput : public ZProgramErrorOutput
{
public:
    bool show(const ZUString& t) override
    {
        // Kept as UTF-8 so the tests can compare with plain literals. The false returned here is
        // also what the report calls are expected to return.
        shown.push_back(text(t));
        return false;
    }
    void print(const ZUString& t) override { printed.push_back(text(t)); }
    std::vector<std::string> shown;
    std::vector<std::string> printed;
};

// Installs an output for the test's duration and restores the default afterwards.
class InstalledOutput
{
public:
    // Holds no ownership: the output must be declared before this object, so that it is destroyed
    // after being uninstalled.
    explicit InstalledOutput(ZProgramErrorOutput* output) { install_program_error_output(output); }
    ~InstalledOutput() { install_program_error_output(nullptr); }
};

// At file scope because a Qt message handler is a plain function and cannot capture a local.
std::vector<std::string> logged;
void record_log(QtMsgType, const QMessageLogContext&, const QString& message) { logged.push_back(message.toStdString()); }

int dialogs_shown = 0;
void counting_dialog(const QString&, const QString&) { ++dialogs_shown; }
void counting_system_dialog(const QString&) { ++dialogs_shown; }

} // namespace

TEST(ZProgramErrorOutput, ConsoleReportTexts)
{
    RecordingOutput out;
    InstalledOutput installed(&out);
    EXPECT_FALSE(report_program_error(ZUString(), "F", 212));
    EXPECT_FALSE(report_program_error("Buffer too small", "ZWStream", 212));
    EXPECT_FALSE(report_program_error_unstable(ZUString(), "F", 494));
    EXPECT_FALSE(report_program_error_unstable(ZUString("M"), "F", 494));
    print_program_error_text(ZUString("partial"));
    // Four, not five: the partial text goes to print() and not to show(). Stops the test here if
    // wrong, as the indexing below relies on it.
    ASSERT_EQ(out.shown.size(), 4u);
    EXPECT_EQ(out.shown[0], "Warning: Internal program error at F:212");
    EXPECT_EQ(out.shown[1], "Warning: Internal program error at ZWStream:212\nBuffer too small");
    const std::string unstable_head =
        "Warning: Internal program error.  The program may crash or become unstable, so you are advised to quit "
        "and restart.  Press Retry or Ignore to attempt to continue.\n";
    // An empty message leaves out the comma as well; with "M" the bracket ends in ", M).".
    EXPECT_EQ(out.shown[2], unstable_head + "(Error at line 494 in 'F').");
    EXPECT_EQ(out.shown[3], unstable_head + "(Error at line 494 in 'F', M).");
    EXPECT_EQ(out.printed, std::vector<std::string>{"partial"});
}

TEST(ZProgramErrorOutput, DefaultOutputWritesToStandardError)
{
    // The call returns the output now in use, and null selects the default, so both calls must
    // give the same pointer.
    EXPECT_EQ(install_program_error_output(nullptr), install_program_error_output(nullptr));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(report_program_error(ZUString(), "F", 212));
    print_program_error_text(ZUString::from_utf8("caf\xC3\xA9"));
    show_system_message(ZUString("Error initializing hair finder\nboom"));
    const std::string err = testing::internal::GetCapturedStderr();
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the E of "Error" is one. The printed text gets no newline, whereas the report and the
    // system message each end with one.
    EXPECT_EQ(err, "Warning: Internal program error at F:212\ncaf\xC3\xA9" "Error initializing hair finder\nboom\n");
}

TEST(ZProgramErrorOutput, QtOutputNeverOpensADialogHeadlessOrOffTheGuiThread)
{
    // A GUI application on the offscreen platform, unless the test program already has one.
    // It is kept for the rest of the process: Qt's offscreen platform does not free its
    // screen when the application is destroyed.
    if (QCoreApplication::instance() == nullptr) {
        // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "UtilityTests";
        static char* argv[] = {name, nullptr};
        // Must come before the application is constructed, since that is when Qt picks its
        // platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        ASSERT_NE(app, nullptr);
    }
    // An application made elsewhere must be offscreen too. With a plain QCoreApplication the cast
    // gives null and the check is skipped.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    }
    dialogs_shown = 0;
    logged.clear();
    install_program_error_dialog(counting_dialog);
    install_system_message_dialog(counting_system_dialog);
    const QtMessageHandler previous = qInstallMessageHandler(record_log);
    {
        ZProgramErrorOutputQMsgBox output;
        InstalledOutput installed(&output);
        // False even though both dialog hooks are installed: a hook alone does not make a dialog
        // possible.
        EXPECT_FALSE(ZProgramErrorOutputQMsgBox::dialog_available());
        EXPECT_FALSE(report_program_error(ZUString("M"), "F", 7));
        std::thread worker([] { report_program_error(ZUString("from worker"), "W", 9); });
        // Joined before anything reads logged, which has no lock.
        worker.join();
        show_system_message(ZUString("quiet"));
    }
    qInstallMessageHandler(previous);
    install_program_error_dialog(nullptr);
    install_system_message_dialog(nullptr);

    EXPECT_EQ(dialogs_shown, 0);
    // Only the two error reports reach the log; the system message adds no entry.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Internal program error at F:7, M");
    EXPECT_EQ(logged[1], "Internal program error at W:9, from worker");

    // Destroying the Qt output put the console output back.
    RecordingOutput probe;
    EXPECT_EQ(install_program_error_output(&probe), &probe);
    // Uninstalled by hand because probe is a local and is about to be destroyed.
    install_program_error_output(nullptr);
}

TEST(ZProgramErrorOutput, DestroyingTheQtOutputRestoresTheConsole)
{
    {
        ZProgramErrorOutputQMsgBox output;
        // Installed without the InstalledOutput guard, so that only the output's own destructor
        // can restore the console when the scope ends.
        install_program_error_output(&output);
    }
    testing::internal::CaptureStderr();
    report_program_error(ZUString(), "G", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Internal program error at G:1\n");
}
