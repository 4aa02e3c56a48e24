#include "AuthoringTools/Torvane/Shell/TorvaneStartup.h"
#include "FaceRetouch/Engine/SkinHairFinderThirdParty.h"
#include "SkinHairFinder/Matting/B3Matte.h"

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char* const launcher_title = "Torvane Launcher";
const char* const self_executable = "/proc/self/exe";

// A window can be shown: a real platform plugin and a display to put it on.
bool display_available()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    if (platform.startsWith("wayland"))
        return !qgetenv("WAYLAND_DISPLAY").isEmpty();
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

bool is_wait_policy_passive()
{
    const char* value = std::getenv("OMP_WAIT_POLICY");
    // The check is silent at every start; TORVANE_TRACE_STARTUP asks for each reading on
    // standard output, to see the relaunch happen ("(null)" for an unset variable).
    const char* trace = std::getenv("TORVANE_TRACE_STARTUP");
    if (trace != nullptr && *trace != '\0')
        std::printf("OMP_WAIT_POLICY = %s\n", value != nullptr ? value : "(null)");
    return value != nullptr && QString::fromUtf8(value) == QLatin1String("PASSIVE");
}

bool relaunch_if_needed(int argc, char** argv)
{
    if (is_wait_policy_passive())
        return false;
    if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0)
        return false;
    if (!is_wait_policy_passive())
        return false;
    return launch_application(argc, argv);
}

bool launch_application(int argc, char** argv)
{
    // The program file itself, whatever the first argument says (a bare name found
    // through PATH, a relative path after a change of folder).
    const QString program = QFileInfo(QString::fromLatin1(self_executable)).symLinkTarget();
    if (program.isEmpty() || !QFileInfo::exists(program)) {
        report_launch_failure(program.isEmpty() ? QString::fromLatin1(self_executable) : program, "find");
        return false;
    }

    // The same argument vector, first entry included: the new image sees what this one saw.
    std::vector<char*> arguments(argv, argv + argc);
    if (arguments.empty())
        arguments.push_back(const_cast<char*>("TorvaneApp"));
    arguments.push_back(nullptr);

    // Lines printed so far would be lost with the replaced image's buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    execv(self_executable, arguments.data());

    // Only reached when the replacement failed.
    report_launch_failure(program, "launch");
    return false;
}

QString launch_failure_text(const QString& program_path, const char* verb)
{
    return QStringLiteral("%1: failed to %2 Torvane application at:\n\"%3\"")
        .arg(QString::fromLatin1(launcher_title))
        .arg(QString::fromLatin1(verb))
        .arg(program_path);
}

void report_launch_failure(const QString& program_path, const char* verb)
{
    const QString text = launch_failure_text(program_path, verb);
    if (!display_available()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }

    // Widgets need an application object; none exists this early, so a temporary one
    // serves the box and is gone again before start-up goes on.
    std::unique_ptr<QApplication> temporary;
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "TorvaneApp";
        static char* argv[] = {name, nullptr};
        temporary = std::make_unique<QApplication>(argc, argv);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox::critical(nullptr, QString::fromLatin1(launcher_title), text, QMessageBox::Ok, QMessageBox::NoButton);
}

void install_skin_hair_finders()
{
    install_skin_hair_finder_factory();
    set_learned_finders_enabled(false);
}
