/*
 * Draws a rectangle of the image as four mapped lines and lets the pointer move it. set_rect gives
 * it a place and makes it pickable; hovering only sets a flag and asks for a repaint. During a
 * drag, drag_start saves the rectangle, drag_to moves its centre and leaves its size alone, and
 * drag_cancel restores the saved copy. Repaints go through the canvas, and without one they are
 * skipped.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawNavigatorRect.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

namespace {

QPointF to_q_point(const OrvixVisionLib::VPoint2D& p)
{
    return QPointF(p.x, p.y);
}

} // namespace

TorvaneDrawNavigatorRect::TorvaneDrawNavigatorRect() : colour(255, 0, 0, 255) {}

TorvaneDrawNavigatorRect::TorvaneDrawNavigatorRect(const QColor& colour_in) : colour(colour_in) {}

void TorvaneDrawNavigatorRect::set_rect(const OrvixVisionLib::VRect& rect_in)
{
    rect = rect_in;
    hidden = false;
}

QRect TorvaneDrawNavigatorRect::inq_bounds() const
{
    return rect.inq_bounding_rect().to_q_rect();
}

void TorvaneDrawNavigatorRect::paint(QPainter& painter, const QTransform& view)
{
    if (hidden)
        return;
    const QPointF tl = view.map(to_q_point(rect.inq_top_left()));
    const QPointF bl = view.map(to_q_point(rect.inq_bottom_left()));
    const QPointF tr = view.map(to_q_point(rect.inq_top_right()));
    const QPointF br = view.map(to_q_point(rect.inq_bottom_right()));
    const QLineF lines[4] = {QLineF(tl, bl), QLineF(tl, tr), QLineF(bl, br), QLineF(tr, br)};

    painter.setBrush(Qt::NoBrush);
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidth(dpi_scaled_width(4.0));
    painter.setPen(pen);
    painter.drawLines(lines, 4);
    pen.setColor(colour);
    pen.setWidth(dpi_scaled_width(2.0));
    painter.setPen(pen);
    painter.drawLines(lines, 4);
}

double TorvaneDrawNavigatorRect::inq_pick_distance(const QPointF& point)
{
    if (hidden)
        return -1.0;
    return rect.inq_dist_to_point(OrvixVisionLib::VPoint2D(point.x(), point.y()));
}

void TorvaneDrawNavigatorRect::update_area(const QTransform& view)
{
    if (canvas == nullptr)
        return;
    // All four corners are mapped, so the box spans the rectangle even when it or the view is
    // turned. Their order is free, as only the bounding box is used.
    QPolygonF corners;
    corners << view.map(to_q_point(rect.inq_top_left())) << view.map(to_q_point(rect.inq_bottom_right()))
            << view.map(to_q_point(rect.inq_bottom_left())) << view.map(to_q_point(rect.inq_top_right()));
    canvas->update(corners.boundingRect().toAlignedRect());
}

void TorvaneDrawNavigatorRect::hover_enter(const QTransform& view)
{
    highlighted = true;
    update_area(view);
}

void TorvaneDrawNavigatorRect::hover_leave(const QTransform& view)
{
    highlighted = false;
    update_area(view);
}

void TorvaneDrawNavigatorRect::drag_start(const QTransform&)
{
    drag_start_rect = rect;
    dragging = true;
    grab_offset = OrvixVisionLib::VPoint2D();
}

void TorvaneDrawNavigatorRect::drag_to(const QTransform& view, const QPointF& point, bool)
{
    const OrvixVisionLib::VPoint2D p(point.x(), point.y());
    // With the centre at (100, 50), a first move at (110, 55) stores the offset (10, 5) and leaves
    // the centre where it is; a next move to (130, 55) puts it at (120, 50).
    if (!grab_offset.valid)
        grab_offset = p - rect.centre;
    rect.centre = p - grab_offset;
    update_area(view);
}

void TorvaneDrawNavigatorRect::drag_end(const QTransform&)
{
    dragging = false;
}

void TorvaneDrawNavigatorRect::drag_cancel(const QTransform& view)
{
    // Called on both sides of the restore: first for the dragged place, then for the saved one.
    update_area(view);
    rect = drag_start_rect;
    dragging = false;
    highlighted = false;
    update_area(view);
}
