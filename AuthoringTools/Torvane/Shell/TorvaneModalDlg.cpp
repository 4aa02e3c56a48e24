#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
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
    emit showModalMessage(text.to_qstring(), 100.0, 40.0, progress);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TorvaneModalDlg::hide_message()
{
    emit close();
    if (wait_cursor_set) {
        QGuiApplication::restoreOverrideCursor();
        wait_cursor_set = false;
    }
}
