#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpBase.h"

#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

TorvaneLaunchHelpBase::TorvaneLaunchHelpBase(QWidget* message_parent_in) : message_parent(message_parent_in) {}

TorvaneLaunchHelpBase::~TorvaneLaunchHelpBase() = default;

void TorvaneLaunchHelpBase::report_failure(const QString& detail)
{
    const QString title = QCoreApplication::translate("TorvaneLaunchHelpBase", "Torvane help");
    QString text = QCoreApplication::translate("TorvaneLaunchHelpBase",
                                               "Failed to open help. Please try re-installing the application.");
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    // No box blocks an offscreen or test run, nor a program without widgets.
    if (TorvaneTestAnswers::active() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        TorvaneTestAnswers::report_message(title, text);
        return;
    }
    QMessageBox::warning(message_parent.data(), title, text, QMessageBox::Ok);
}
