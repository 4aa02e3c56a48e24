#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

TorvaneCursorStack::TorvaneCursorStack(Qt::CursorShape base_shape)
{
    QGuiApplication::setOverrideCursor(QCursor(base_shape));
}

TorvaneCursorStack::~TorvaneCursorStack() = default;

void TorvaneCursorStack::set_override_cursor(Qt::CursorShape shape)
{
    QGuiApplication::setOverrideCursor(QCursor(shape));
    ++count;
}

void TorvaneCursorStack::restore_override_cursor()
{
    if (count < 1)
        return;
    // Counted down before the pending events run: one of them may pop again.
    --count;
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

void TorvaneCursorStack::restore_override_cursors()
{
    while (count > 0) {
        QGuiApplication::restoreOverrideCursor();
        --count;
    }
}
