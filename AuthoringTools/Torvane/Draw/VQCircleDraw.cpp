/*
 * Draws one circle either from its mapped box, so that it grows with the zoom, or at a constant
 * widget size around its mapped centre, and measures the picking distance in the coordinates of
 * centre.
 */
#include "AuthoringTools/Torvane/Draw/VQCircleDraw.h"

#include "Vision/OrvixVisionLib/Geometry/VCircle.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>

void VQCircleDraw::set_circle(const OrvixVisionLib::VCircle& circle)
{
    radius = circle.radius;
    centre = QPointF(circle.centre.x, circle.centre.y);
}

QRect VQCircleDraw::inq_bounding_rect() const
{
    return padded_bounding_rect(centre.x(), centre.y(), radius);
}

void VQCircleDraw::paint(QPainter& painter, const QTransform& view)
{
    if (!visible || !(radius > 0.0))
        return;
    if (!clip_rect.isNull())
        painter.setClipRect(clip_rect, Qt::ReplaceClip);

    QRectF ellipse;
    if (fixed_radius) {
        const QPointF c = view.map(centre);
        ellipse = QRectF(c.x() - radius, c.y() - radius, 2.0 * radius, 2.0 * radius);
    } else {
        // The mapped square grows with the view: radius 5 at double zoom gives a box 20 wide.
        ellipse = view.mapRect(QRectF(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius));
    }

    // The black pass goes first at twice the width, so a width of 2 leaves 1 showing beyond the
    // outer edge.
    if (outline) {
        painter.setPen(QPen(QBrush(Qt::black), dpi_scaled_width(2.0 * width)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ellipse);
    }
    painter.setPen(QPen(QBrush(colour), dpi_scaled_width(width)));
    if (filled)
        painter.setBrush(QBrush(colour, Qt::SolidPattern));
    else
        painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ellipse);
    painter.setClipping(false);
}

double VQCircleDraw::inq_pick_distance(const QPointF& point)
{
    // Points inside the disc give a negative difference, which becomes 0.
    const double d = std::hypot(point.x() - centre.x(), point.y() - centre.y());
    return std::max(0.0, d - radius);
}
