/*
 * Ties the wait cursor to a scope, so early returns and exceptions restore it too.
 */
#include "AuthoringTools/Torvane/Shell/ScopedWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

ScopedWaitCursor::ScopedWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

ScopedWaitCursor::~ScopedWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
