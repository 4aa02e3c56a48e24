#include "AuthoringTools/Torvane/Shell/ScopedWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

ScopedWaitCursor::ScopedWaitCursor()
{
    cursor_set = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

ScopedWaitCursor::~ScopedWaitCursor()
{
    if (cursor_set) {
        cursor_set = false;
        QGuiApplication::restoreOverrideCursor();
    }
}
