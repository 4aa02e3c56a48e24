/*
 * Draws a brush outline whose size follows the zoom while its pens do not, by measuring the mapped
 * radius in widget pixels and drawing the rings there.
 */
#include "AuthoringTools/Torvane/Draw/VQCircleCursor.h"

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

// Components should lie in 0 to 255, as the casts keep only the low eight bits.
VQCircleCursor::VQCircleCursor(int red, int green, int blue, double radius_in)
    : radius(radius_in), colour{static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                                static_cast<unsigned char>(blue)}
{
}

QRect VQCircleCursor::inq_bounding_rect() const
{
    return padded_bounding_rect(centre.x, centre.y, radius);
}

VRect VQCircleCursor::inq_rect() const
{
    return VRect(centre, 2.0 * radius, 2.0 * radius, 0.0);
}

void VQCircleCursor::paint(QPainter& painter, const QTransform& view)
{
    const QPointF c = view.map(QPointF(centre.x, centre.y));
    // Mapping a point on the rim gives the radius on screen under zoom and rotation: radius 10 at
    // double zoom gives a = 20.
    const QPointF e = view.map(QPointF(centre.x + radius, centre.y));
    const double a = QLineF(c, e).length();
    if (!(a > 0.0) || !centre.valid)
        return;

    const QColor ring(colour[0], colour[1], colour[2], alpha);
    const QColor white(255, 255, 255, alpha);
    painter.setBrush(Qt::NoBrush);
    // With r = 20 the coloured ring has radius 20 and the white one 19.
    const auto draw_pair = [&](double r) {
        const QRectF rect(c.x() - r, c.y() - r, 2.0 * r, 2.0 * r);
        painter.setPen(QPen(QBrush(ring), dpi_scaled_width(width)));
        painter.drawEllipse(rect);
        painter.setPen(QPen(QBrush(white), 1));
        painter.drawEllipse(rect.adjusted(1.0, 1.0, -1.0, -1.0));
        painter.setClipping(false);
    };
    draw_pair(a);
    if (inner_ring)
        draw_pair(a * inner_fraction);
}
