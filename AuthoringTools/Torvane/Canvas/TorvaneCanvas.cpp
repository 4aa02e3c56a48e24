#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QTimeLine>
#include <QTouchEvent>

TorvaneCanvas::TorvaneCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {}

TorvaneCanvas::~TorvaneCanvas()
{
    delete controller;
    delete canvas;
    delete saved_touch_event;
    delete touch_leave_timer;
}

void TorvaneCanvas::init(TorvaneMain* main_in, TorvaneImageCanvas* companion_in)
{
    companion = companion_in;
    main = main_in;
}

void TorvaneCanvas::refresh(const QRect& r)
{
    update(r);
}

void TorvaneCanvas::set_image(const ZGeneralPixelMap* map, double device_pixel_ratio)
{
    if (companion)
        companion->set_image(map, device_pixel_ratio);
}

void TorvaneCanvas::clear_overlay() {}
void TorvaneCanvas::resize_canvas(double, double) {}
void TorvaneCanvas::sync_size_from_qml() {}

void TorvaneCanvas::set_receive_mouse_events(bool receive_events)
{
    receive_mouse_events = receive_events;
}

void TorvaneCanvas::paint(QPainter*) {}

void TorvaneCanvas::geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickPaintedItem::geometryChanged(new_geometry, old_geometry);
}

void TorvaneCanvas::mousePressEvent(QMouseEvent*) {}
void TorvaneCanvas::mouseMoveEvent(QMouseEvent*) {}
void TorvaneCanvas::mouseReleaseEvent(QMouseEvent*) {}
void TorvaneCanvas::mouseDoubleClickEvent(QMouseEvent*) {}
void TorvaneCanvas::wheelEvent(QWheelEvent*) {}
void TorvaneCanvas::keyPressEvent(QKeyEvent*) {}
void TorvaneCanvas::keyReleaseEvent(QKeyEvent*) {}
void TorvaneCanvas::hoverEnterEvent(QHoverEvent*) {}
void TorvaneCanvas::hoverLeaveEvent(QHoverEvent*) {}
void TorvaneCanvas::hoverMoveEvent(QHoverEvent*) {}
void TorvaneCanvas::dropEvent(QDropEvent*) {}
void TorvaneCanvas::touchEvent(QTouchEvent*) {}
void TorvaneCanvas::touch_leave_event() {}

void TorvaneCanvas::handle_canvas_changed()
{
    refresh(QRect());
}
