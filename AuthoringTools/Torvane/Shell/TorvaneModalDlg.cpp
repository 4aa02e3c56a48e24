#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"

#include <QCursor>
#include <QGuiApplication>

TorvaneModalDlg::TorvaneModalDlg() = default;

TorvaneModalDlg::~TorvaneModalDlg() = default;

void TorvaneModalDlg::display_message(const OrvixVisionLib::VString& message, double percent)
{
    text = message;
    progress = percent;
    if (!wait_cursor_set) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        wait_cursor_set = true;
    }
    // The box is drawn when control is back in the event loop: running the loop from here
    // would let queued work (timers, posted calls, an undo command pushed meanwhile) run in
    // the middle of whatever step is showing the message.
    emit showModalMessage(text.to_qstring(), 100.0, 40.0, progress);
}

void TorvaneModalDlg::hide_message()
{
    emit close();
    if (wait_cursor_set) {
        QGuiApplication::restoreOverrideCursor();
        wait_cursor_set = false;
    }
}

void TorvaneModalDlg::display_job(const QString& title, double percent, bool blocking, bool cancellable)
{
    job_shown = true;
    emit showJobProgress(title, percent, blocking, cancellable);
}

void TorvaneModalDlg::hide_job()
{
    if (!job_shown)
        return;
    job_shown = false;
    emit hideJobProgress();
}
