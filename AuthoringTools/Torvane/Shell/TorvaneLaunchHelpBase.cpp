/*
 * Words the help failures for the derived launchers; report_failure composes its text and hands it
 * to report_warning, which makes the one message box call.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpBase.h"

#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"

#include <QCoreApplication>
#include <QWidget>

TorvaneLaunchHelpBase::TorvaneLaunchHelpBase(QWidget* message_parent_in) : message_parent(message_parent_in) {}

TorvaneLaunchHelpBase::~TorvaneLaunchHelpBase() = default;

void TorvaneLaunchHelpBase::report_failure(const QString& detail)
{
    QString text = QCoreApplication::translate("TorvaneLaunchHelpBase",
                                               "Failed to open help. Please try re-installing the application.");
    // An empty detail adds no line feed either.
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    report_warning(text);
}

void TorvaneLaunchHelpBase::report_warning(const QString& text)
{
    const QString title = QCoreApplication::translate("TorvaneLaunchHelpBase", "Torvane help");
    // The QPointer gives null once the parent widget is destroyed, so a late warning never gets a
    // dangling parent.
    TorvaneTestAnswers::show_message_box(TorvaneTestAnswers::BoxKind::Warning, title, text, message_parent.data());
}
