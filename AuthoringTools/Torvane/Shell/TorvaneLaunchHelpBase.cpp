#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpBase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// Dialogs must not block an offscreen run or a test that gives its own answers.
bool message_boxes_suppressed()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen") ||
           qEnvironmentVariableIsSet("TORVANE_TEST_ANSWERS");
}

} // namespace

TorvaneLaunchHelpBase::TorvaneLaunchHelpBase(QWidget* message_parent_in) : message_parent(message_parent_in) {}

TorvaneLaunchHelpBase::~TorvaneLaunchHelpBase() = default;

void TorvaneLaunchHelpBase::report_failure(const QString& detail)
{
    const QString title = QCoreApplication::translate("TorvaneLaunchHelpBase", "Torvane help");
    QString text = QCoreApplication::translate("TorvaneLaunchHelpBase",
                                               "Failed to open help. Please try re-installing the application.");
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    if (message_boxes_suppressed() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stderr);
        return;
    }
    QMessageBox::warning(message_parent.data(), title, text, QMessageBox::Ok);
}
