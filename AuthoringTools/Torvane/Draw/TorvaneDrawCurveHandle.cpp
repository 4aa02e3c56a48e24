/*
 * Draws a handle of fixed screen size at an image position and tracks hover and drag state. The
 * view maps the position to widget pixels for painting and repainting, while picking converts the
 * pixel radius back to image units. A drag runs from drag_start through drag_to to drag_end or
 * drag_cancel and changes drag_point, never position.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveHandle.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>

TorvaneDrawCurveHandle::TorvaneDrawCurveHandle(const QColor& colour_in) : colour(colour_in) {}

int TorvaneDrawCurveHandle::inq_pixel_radius() const
{
    return std::max(1, dpi_scaled_width(radius));
}

int TorvaneDrawCurveHandle::inq_pixel_rim_width() const
{
    return std::max(1, dpi_scaled_width(rim_width));
}

QRect TorvaneDrawCurveHandle::inq_update_rect(const QTransform& view) const
{
    const QPointF c = view.map(QPointF(position.x, position.y));
    // The pen straddles the circle, so half the rim lies outside it: radius 6 with rim 2 needs 7
    // pixels.
    return padded_bounding_rect(c.x(), c.y(), inq_pixel_radius() + 0.5 * inq_pixel_rim_width());
}

void TorvaneDrawCurveHandle::reset_drag()
{
    dragging = false;
    drag_point = OrvixVisionLib::VPoint2D();
}

void TorvaneDrawCurveHandle::paint(QPainter& painter, const QTransform& view)
{
    if (!visible)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(rim_colour), inq_pixel_rim_width(), Qt::SolidLine));
    painter.setBrush(QBrush(hovered || dragging ? highlight_colour : colour));
    const double r = inq_pixel_radius();
    painter.drawEllipse(view.map(QPointF(position.x, position.y)), r, r);
    painter.restore();
}

double TorvaneDrawCurveHandle::inq_canvas_scale(const VQCanvas* canvas)
{
    if (canvas == nullptr)
        return 1.0;
    const double scale = TorvaneDrawMovablePoint::inq_view_scale(canvas->inq_transform());
    // A scale that is not positive becomes 1, because inq_pick_distance divides by the result.
    return scale > 0.0 ? scale : 1.0;
}

double TorvaneDrawCurveHandle::inq_pick_distance(const QPointF& point)
{
    if (!visible || !pickable)
        return -1.0;
    const double d = std::hypot(point.x() - position.x, point.y() - position.y);
    // A pixel radius of 6 at scale 2 covers 3 image units, so a pointer 5 units from the centre
    // gets 2.
    return std::max(0.0, d - inq_pixel_radius() / inq_canvas_scale(canvas));
}

void TorvaneDrawCurveHandle::update_area(const QTransform& view)
{
    if (canvas != nullptr)
        canvas->update(inq_update_rect(view));
}

void TorvaneDrawCurveHandle::hover_enter(const QTransform& view)
{
    hovered = true;
    update_area(view);
}

void TorvaneDrawCurveHandle::hover_leave(const QTransform& view)
{
    hovered = false;
    update_area(view);
}

void TorvaneDrawCurveHandle::drag_start(const QTransform& view)
{
    dragging = true;
    // Starting at the handle's own position makes a press without movement read as no
    // displacement.
    drag_point = position;
    update_area(view);
}

void TorvaneDrawCurveHandle::drag_to(const QTransform&, const QPointF& point, bool)
{
    if (dragging)
        drag_point = OrvixVisionLib::VPoint2D(point.x(), point.y());
}

void TorvaneDrawCurveHandle::drag_end(const QTransform& view)
{
    dragging = false;
    update_area(view);
}

void TorvaneDrawCurveHandle::drag_cancel(const QTransform& view)
{
    reset_drag();
    update_area(view);
}
