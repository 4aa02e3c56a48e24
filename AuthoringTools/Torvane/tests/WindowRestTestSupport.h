#pragma once

// The one wait of the program's window tests: until the window is at rest. The tests wait
// for state, never for a fixed time.

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QString>
#include <QTest>

#include <atomic>
#include <memory>
#include <utility>

// What the window shows, as RGB. The software renderer paints the window into its backing
// store; where the platform cannot hand that store back through the window's own grab
// (the offscreen platform), the screen's grab of the window reads it. The conversion runs
// on this thread alone: the waits grab the window at every frame, and Qt's own conversion
// of a picture this large leaves a pool thread that may still write into this thread's
// stack after it returned (ZQImageFuncs::converted).
inline QImage grab_window_picture(QQuickWindow* window)
{
    QImage image = window->grabWindow();
    if (image.isNull())
        image = window->screen()->grabWindow(window->winId()).toImage();
    return ZQImageFuncs::converted(image, QImage::Format_RGB32);
}

// The first item at or below root, through the visual children, for which found holds;
// null when none does. (Items that QML places in a Flickable are not QObject children of
// it: findChild does not reach them.)
template <typename Predicate>
inline const QQuickItem* find_item_where(const QQuickItem* root, const Predicate& found)
{
    if (root == nullptr)
        return nullptr;
    if (found(root))
        return root;
    for (const QQuickItem* child : root->childItems())
        if (const QQuickItem* hit = find_item_where(child, found))
            return hit;
    return nullptr;
}

inline const QQuickItem* find_item_named(const QQuickItem* root, const QString& name)
{
    return find_item_where(root, [&name](const QQuickItem* item) { return item->objectName() == name; });
}

// Whether a popup of the window shows (a button's tool tip, a menu, a box): it lies over
// what is below it, a canvas too, and shows in a grab of the window. A tool tip comes
// once the pointer has rested on its button for a while, the longer after a click the
// busier the machine.
inline bool popup_shown(QQuickWindow* window)
{
    return find_item_where(window->contentItem(), [](const QQuickItem* item) {
               return item->isVisible() && item->inherits("QQuickPopupItem");
           }) != nullptr;
}

// What is still to be drawn: a mode's waiting redraw (a re-warp, a display update), a
// moving view of the view manager or of a canvas, or the control column still opening,
// resizing or scrolling to a section; empty when nothing is.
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
    const QQuickItem* column = find_item_named(window->contentItem(), QStringLiteral("sections_view"));
    if (column != nullptr) {
        const QObject* settling = column->findChild<QObject*>(QStringLiteral("open_section_settled"));
        const QObject* scrolling = column->findChild<QObject*>(QStringLiteral("scroll_to_section"));
        if ((settling != nullptr && settling->property("running").toBool()) ||
            (scrolling != nullptr && scrolling->property("running").toBool()) ||
            column->property("bringing_open_section").toBool())
            return QStringLiteral("the control column's move");
        // A section growing or shrinking to its height (its Behavior does not tell that it
        // runs; the section's own "resizing" does).
        if (find_item_where(column, [](const QQuickItem* item) { return item->property("resizing").toBool(); }))
            return QStringLiteral("a section's resize");
    }
    return QString();
}

// Waits until nothing is still to be drawn (pending_redraw) and two grabs of the window
// agree: the picture grabbed first is still the picture at least stable_ms later, with the
// event loop running and the window drawing frames of its own between them (a frame also
// gives the pointer's last position to the items under it again, which a grab does not;
// a redraw a timer defers lands in that time too). A window that does not come to rest
// within the timeout fails the test, saying what was still pending; the answer tells
// whether it came to rest.
inline bool wait_for_window_at_rest(QQuickWindow* window, const TorvaneMain* main = nullptr, int timeout_ms = 20000,
                                    int stable_ms = 60)
{
    QImage first;
    QElapsedTimer since_first;
    QString pending;
    // Frames the window drew itself (the threaded render loop tells from its own thread).
    auto frames = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, [frames] { ++*frames; });
    // The first grab waits for a frame the window draws itself: a grab draws what is dirty
    // without the frame's delivery of the pointer's position, which a frame after it would
    // then no longer make.
    int frames_seen = 0;
    window->update();
    const bool rest = QTest::qWaitFor(
        [&] {
            if (frames->load() == frames_seen)
                return false;
            frames_seen = frames->load();
            window->update();
            pending = pending_redraw(window, main);
            if (!pending.isEmpty()) {
                first = QImage();
                return false;
            }
            QImage now = grab_window_picture(window);
            if (first.isNull() || now != first) {
                first = std::move(now);
                since_first.start();
                return false;
            }
            return since_first.elapsed() >= stable_ms;
        },
        timeout_ms);
    QObject::disconnect(counting);
    if (!rest)
        ADD_FAILURE() << "the window did not come to rest within " << timeout_ms << " ms: "
                      << (pending.isEmpty() ? QStringLiteral("its picture kept changing") : pending).toStdString();
    return rest;
}
