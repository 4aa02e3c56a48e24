#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"

#include <QMouseEvent>

TorvaneImageCanvas::TorvaneImageCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {}

TorvaneImageCanvas::~TorvaneImageCanvas() = default;

void TorvaneImageCanvas::set_image(const ZGeneralPixelMap*, double) {}

void TorvaneImageCanvas::update_if_active(const QRect& rect)
{
    update(rect);
}

void TorvaneImageCanvas::set_receive_mouse_events(bool receive_events)
{
    receive_mouse_events = receive_events;
}

void TorvaneImageCanvas::paint(QPainter*) {}

void TorvaneImageCanvas::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}
