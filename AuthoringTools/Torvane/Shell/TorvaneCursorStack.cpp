#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"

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
    // No events are processed here: the pop comes from input handlers (a mouse move over
    // the canvas), and running the loop would let the next press, release or undo run in
    // the middle of that handler.
    --count;
    QGuiApplication::restoreOverrideCursor();
}

void TorvaneCursorStack::restore_override_cursors()
{
    while (count > 0) {
        QGuiApplication::restoreOverrideCursor();
        --count;
    }
}
