#pragma once

// The one wait of the program's window tests: until the window is at rest. The tests wait
// for state, never for a fixed time.

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QString>
#include <QTest>

#include <utility>

// What the window shows, as RGB. The software renderer paints the window into its backing
// store; where the platform cannot hand that store back through the window's own grab
// (the offscreen platform), the screen's grab of the window reads it.
inline QImage grab_window_picture(QQuickWindow* window)
{
    QImage image = window->grabWindow();
    if (image.isNull())
        image = window->screen()->grabWindow(window->winId()).toImage();
    return image.convertToFormat(QImage::Format_RGB32);
}

// What is still to be drawn: a mode's waiting redraw (a re-warp, a display update), a
// moving view of the view manager or of a canvas, or the control column still opening or
// scrolling to a section; empty when nothing is.
inline QString pending_redraw(QQuickWindow* window, const TorvaneMain* main)
{
    if (main != nullptr) {
        for (TorvaneModeBase* mode : main->inq_modes())
            if (mode->has_pending_redraw())
                return QStringLiteral("a redraw of ") + mode->inq_name();
        if (main->inq_view_manager() != nullptr && main->inq_view_manager()->is_animating())
            return QStringLiteral("the view manager's move");
        for (const TorvaneCanvas* canvas : {main->inq_left_canvas(), main->inq_right_canvas(), main->inq_navigator_canvas()})
            if (canvas != nullptr && canvas->inq_canvas() != nullptr && canvas->inq_canvas()->is_view_animating())
                return QStringLiteral("a canvas's view move");
    }
    const QQuickItem* column = window->contentItem()->findChild<QQuickItem*>(QStringLiteral("sections_view"));
    if (column != nullptr) {
        const QObject* settling = column->findChild<QObject*>(QStringLiteral("open_section_settled"));
        const QObject* scrolling = column->findChild<QObject*>(QStringLiteral("scroll_to_section"));
        if ((settling != nullptr && settling->property("running").toBool()) ||
            (scrolling != nullptr && scrolling->property("running").toBool()) ||
            column->property("bringing_open_section").toBool())
            return QStringLiteral("the control column's move");
    }
    return QString();
}

// Waits until nothing is still to be drawn (pending_redraw) and two grabs of the window,
// with a turn of the event loop between them, agree. A window that does not come to rest
// within the timeout fails the test, saying what was still pending; the answer tells
// whether it came to rest.
inline bool wait_for_window_at_rest(QQuickWindow* window, const TorvaneMain* main = nullptr, int timeout_ms = 20000)
{
    QImage last;
    QString pending;
    const bool rest = QTest::qWaitFor(
        [&] {
            pending = pending_redraw(window, main);
            if (!pending.isEmpty()) {
                last = QImage();
                return false;
            }
            QImage now = grab_window_picture(window);
            const bool agree = !last.isNull() && now == last;
            last = std::move(now);
            return agree;
        },
        timeout_ms);
    if (!rest)
        ADD_FAILURE() << "the window did not come to rest within " << timeout_ms << " ms: "
                      << (pending.isEmpty() ? QStringLiteral("its picture kept changing") : pending).toStdString();
    return rest;
}
