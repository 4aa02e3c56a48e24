#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlProperty>
#include <QTimeLine>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

using OrvixVisionLib::VPoint2D;

namespace {

// The drawing canvas's widget event handlers are protected. Named through a class derived
// from it they give member pointers, through which this item calls them on its canvas
// directly, as the widget would receive them (no event filters, no propagation).
struct CanvasHandlers : VQCanvas
{
    static void mouse_press(VQCanvas* c, QMouseEvent* e) { (c->*(&CanvasHandlers::mousePressEvent))(e); }
    static void mouse_move(VQCanvas* c, QMouseEvent* e) { (c->*(&CanvasHandlers::mouseMoveEvent))(e); }
    static void mouse_release(VQCanvas* c, QMouseEvent* e) { (c->*(&CanvasHandlers::mouseReleaseEvent))(e); }
    static void mouse_double_click(VQCanvas* c, QMouseEvent* e)
    {
        (c->*(&CanvasHandlers::mouseDoubleClickEvent))(e);
    }
    static void wheel(VQCanvas* c, QWheelEvent* e) { (c->*(&CanvasHandlers::wheelEvent))(e); }
    static void key_press(VQCanvas* c, QKeyEvent* e) { (c->*(&CanvasHandlers::keyPressEvent))(e); }
    static void key_release(VQCanvas* c, QKeyEvent* e) { (c->*(&CanvasHandlers::keyReleaseEvent))(e); }
    static void enter(VQCanvas* c, QEvent* e) { (c->*(&CanvasHandlers::enterEvent))(e); }
    static void leave(VQCanvas* c, QEvent* e) { (c->*(&CanvasHandlers::leaveEvent))(e); }
    static void drop(VQCanvas* c, QDropEvent* e) { (c->*(&CanvasHandlers::dropEvent))(e); }
};

// A mouse event of the given type at a touch point's position, with the left button,
// carrying the touch event's keyboard modifiers.
QMouseEvent mouse_event_for_touch(QEvent::Type type, const QTouchEvent& touch, const QPointF& position)
{
    return QMouseEvent(type, position, Qt::LeftButton, Qt::LeftButton, touch.modifiers());
}

} // namespace

TorvaneCanvas::TorvaneCanvas(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setFlag(QQuickItem::ItemAcceptsInputMethod, true);
    setFiltersChildMouseEvents(true);
    // Touch reaches the item as touch (pinch and three-finger pan), not as synthesised mouse.
    setAcceptTouchEvents(true);

    touch_leave_timer = new QTimeLine(1000, this);
    connect(touch_leave_timer, &QTimeLine::finished, this, &TorvaneCanvas::touch_leave_event);
}

TorvaneCanvas::~TorvaneCanvas()
{
    // The current mode keeps pointers to the draws it put on this canvas: it forgets them
    // before the canvas deletes them, so that a canvas going before the modes leaves none
    // dangling.
    if (controller != nullptr)
        controller->detach_all();
    delete controller;
    delete canvas;
    delete saved_touch_event;
    delete touch_leave_timer;
}

void TorvaneCanvas::init(TorvaneMain* main_in, TorvaneImageCanvas* companion_in)
{
    companion = companion_in;
    controller = new TorvaneCanvasController(main_in, companion);
    canvas = new VQCanvas();
    connect(canvas, &VQCanvas::changed, this, &TorvaneCanvas::handle_canvas_changed);
    controller->attach(canvas);
    controller->reattach();
    main = main_in;
}

void TorvaneCanvas::refresh(const QRect& r)
{
    if (main == nullptr)
        return;
    if (companion != nullptr)
        companion->update_if_active(QRect());
    TorvaneModeBase* mode = main->inq_main_mode();
    if (mode != nullptr && mode->inq_active()) {
        if (canvas != nullptr)
            canvas->update();
        QQuickPaintedItem::update(r);
    }
}

void TorvaneCanvas::set_image(const ZGeneralPixelMap* map, double device_pixel_ratio)
{
    if (companion != nullptr)
        companion->set_image(map, device_pixel_ratio);
    emit imageSet();
}

void TorvaneCanvas::clear_overlay()
{
    if (controller != nullptr)
        controller->detach_all();
}

void TorvaneCanvas::resize_canvas(double width, double height)
{
    if (canvas == nullptr)
        return;
    canvas->resize(static_cast<int>(width), static_cast<int>(height));
    const bool right_place = main != nullptr && this == main->inq_right_canvas();
    // While the view animates, its next tick sets the right canvas's view anyway.
    if (right_place && main->inq_view_manager() != nullptr && main->inq_view_manager()->is_animating())
        return;
    canvas->apply_view_rect();
    canvas->update();
    if (right_place && main->inq_view_manager() != nullptr)
        main->inq_view_manager()->centre_whole_picture();
    TorvaneModeBase* navigator_mode = right_place ? main->inq_navigator_mode() : nullptr;
    if (navigator_mode != nullptr) {
        navigator_mode->show_view_rect(canvas->inq_visible_image_rect());
        if (main->inq_navigator_canvas() != nullptr)
            main->inq_navigator_canvas()->refresh(QRect());
    }
}

void TorvaneCanvas::sync_size_from_qml()
{
    const float height = QQmlProperty::read(this, QStringLiteral("height")).toFloat();
    const float width = QQmlProperty::read(this, QStringLiteral("width")).toFloat();
    resize_canvas(width, height);
}

void TorvaneCanvas::set_receive_mouse_events(bool receive_events)
{
    receive_mouse_events = receive_events;
}

void TorvaneCanvas::paint(QPainter* painter)
{
    if (canvas == nullptr || main == nullptr)
        return;
    TorvaneModeBase* mode = main->inq_main_mode();
    if (mode == nullptr || !mode->inq_active())
        return;
    if (!TorvaneImageCanvas::place_shown(main, this == main->inq_left_canvas(), this == main->inq_right_canvas()))
        return;
    canvas->paint_draws(*painter);
}

void TorvaneCanvas::geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry)
{
    if (canvas != nullptr && receive_mouse_events)
        resize_canvas(new_geometry.width(), new_geometry.height());
    QQuickPaintedItem::geometryChanged(new_geometry, old_geometry);
}

bool TorvaneCanvas::forwards_input() const
{
    return canvas != nullptr && receive_mouse_events;
}

void TorvaneCanvas::mousePressEvent(QMouseEvent* event)
{
    if (forwards_input())
        CanvasHandlers::mouse_press(canvas, event);
    refresh(QRect());
}

void TorvaneCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // A move that arrives while the previous one is still being handled (sent from within
    // the handling itself) is dropped; nothing else runs in its place.
    if (busy || !receive_mouse_events)
        return;
    if (canvas == nullptr)
        return;
    busy = true;
    CanvasHandlers::mouse_move(canvas, event);
    refresh(QRect());
    busy = false;
}

void TorvaneCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (forwards_input())
        CanvasHandlers::mouse_release(canvas, event);
    // What the release did (a joint placed by a click, a choice made) shows at once, not
    // only with the next move of the pointer.
    refresh(QRect());
}

void TorvaneCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (forwards_input())
        CanvasHandlers::mouse_double_click(canvas, event);
    refresh(QRect());
}

void TorvaneCanvas::wheelEvent(QWheelEvent* event)
{
    if (forwards_input())
        CanvasHandlers::wheel(canvas, event);
    refresh(QRect());
}

void TorvaneCanvas::keyPressEvent(QKeyEvent* event)
{
    if (forwards_input()) {
        CanvasHandlers::key_press(canvas, event);
        // Tab steps through a mode's tools. Left unaccepted it would travel up to the
        // window's content item and move the keyboard focus to the next control, and every
        // later key would miss the canvas under the pointer until the pointer entered it
        // again. A canvas that takes no input lets the focus move on.
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
            event->accept();
    }
    refresh(QRect());
}

void TorvaneCanvas::keyReleaseEvent(QKeyEvent* event)
{
    if (forwards_input())
        CanvasHandlers::key_release(canvas, event);
    refresh(QRect());
}

void TorvaneCanvas::hoverEnterEvent(QHoverEvent* event)
{
    // Entering reaches the mode even while other input is switched off; the focus lets
    // key presses reach the mode under the pointer.
    if (canvas == nullptr)
        return;
    CanvasHandlers::enter(canvas, event);
    setFocus(true);
    refresh(QRect());
}

void TorvaneCanvas::hoverLeaveEvent(QHoverEvent* event)
{
    if (canvas == nullptr)
        return;
    if (receive_mouse_events)
        CanvasHandlers::leave(canvas, event);
    setFocus(false);
    // What the mode took away on leaving (its brush cursor, a hover preview) goes from the
    // screen now, not at the next input the canvas happens to get.
    refresh(QRect());
}

void TorvaneCanvas::hoverMoveEvent(QHoverEvent* event)
{
    if (forwards_input()) {
        QMouseEvent move(QEvent::MouseMove, event->posF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        CanvasHandlers::mouse_move(canvas, &move);
    }
    refresh(QRect());
}

void TorvaneCanvas::dropEvent(QDropEvent* event)
{
    if (forwards_input())
        CanvasHandlers::drop(canvas, event);
}

void TorvaneCanvas::touchEvent(QTouchEvent* event)
{
    if (!forwards_input())
        return;
    const QList<QTouchEvent::TouchPoint>& points = event->touchPoints();
    // A new touch starts a new gesture, whatever the number of fingers it begins with,
    // so that no ratio or centroid of the previous gesture makes the view jump.
    if (event->type() == QEvent::TouchBegin) {
        pan_centroid = VPoint2D();
        pinch_ratio = 0.0;
    }
    if (points.size() >= 2) {
        event->accept();
        multi_touch(*event);
        return;
    }
    if (points.isEmpty())
        return;
    const QPointF position = points.first().pos();
    switch (event->type()) {
    case QEvent::TouchBegin: {
        event->accept();
        QMouseEvent press = mouse_event_for_touch(QEvent::MouseButtonPress, *event, position);
        mousePressEvent(&press);
        touch_leave_timer->stop();
        CanvasHandlers::enter(canvas, event);
        break;
    }
    case QEvent::TouchUpdate: {
        event->accept();
        QMouseEvent move = mouse_event_for_touch(QEvent::MouseMove, *event, position);
        mouseMoveEvent(&move);
        break;
    }
    case QEvent::TouchEnd: {
        event->accept();
        QMouseEvent release = mouse_event_for_touch(QEvent::MouseButtonRelease, *event, position);
        mouseReleaseEvent(&release);
        delete saved_touch_event;
        saved_touch_event = new QTouchEvent(*event);
        touch_leave_timer->stop();
        touch_leave_timer->start();
        break;
    }
    default:
        break;
    }
}

void TorvaneCanvas::multi_touch(const QTouchEvent& event)
{
    const QEvent::Type type = event.type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return;
    const QList<QTouchEvent::TouchPoint>& points = event.touchPoints();
    if (points.size() == 2) {
        const QTouchEvent::TouchPoint& p1 = points.first();
        const QTouchEvent::TouchPoint& p2 = points.last();
        const double ratio = QLineF(p1.pos(), p2.pos()).length() / QLineF(p1.startPos(), p2.startPos()).length();
        // Fingers that began or ended on the same spot give no ratio to zoom by.
        if (!std::isfinite(ratio) || ratio <= 0.0)
            return;
        const QPointF centre = (p1.pos() + p2.pos()) / 2.0;
        if (pinch_ratio == 0.0)
            pinch_ratio = ratio;
        const double factor = ratio / pinch_ratio;
        pinch_ratio = ratio;
        if (factor != 1.0)
            canvas->touch_zoom(VPoint2D(centre.x(), centre.y()), factor);
        return;
    }
    double sx = 0.0;
    double sy = 0.0;
    for (const QTouchEvent::TouchPoint& p : points) {
        sx += p.pos().x();
        sy += p.pos().y();
    }
    const VPoint2D centroid(sx / points.size(), sy / points.size());
    if (!pan_centroid.valid)
        pan_centroid = centroid;
    const VPoint2D delta(pan_centroid.x - centroid.x, pan_centroid.y - centroid.y);
    pan_centroid = centroid;
    if (delta.x != 0.0 || delta.y != 0.0)
        canvas->touch_pan(delta);
}

void TorvaneCanvas::touch_leave_event()
{
    if (canvas != nullptr && saved_touch_event != nullptr && receive_mouse_events)
        CanvasHandlers::leave(canvas, saved_touch_event);
    delete saved_touch_event;
    saved_touch_event = nullptr;
}

void TorvaneCanvas::handle_canvas_changed()
{
    refresh(QRect());
}
