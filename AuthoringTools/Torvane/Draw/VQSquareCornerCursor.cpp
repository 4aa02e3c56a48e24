/*
 * Draws the corner marks of a square tool around its centre. The square follows the zoom, because
 * half_size is in image units and paint measures it through the view, while the inset of the white
 * marks stays fixed. The outer, white and inner squares all get their path from corner_marks,
 * which needs the four corners in order.
 */
#include "AuthoringTools/Torvane/Draw/VQSquareCornerCursor.h"

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QTransform>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

// Each component keeps only its low 8 bits, so 256 would become 0; pass values from 0 to 255.
VQSquareCornerCursor::VQSquareCornerCursor(int red, int green, int blue, double half_size_in)
    : half_size(half_size_in), colour{static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                                      static_cast<unsigned char>(blue)}
{
}

QRect VQSquareCornerCursor::inq_bounding_rect() const
{
    return padded_bounding_rect(centre.x, centre.y, half_size);
}

VRect VQSquareCornerCursor::inq_rect() const
{
    return VRect(centre, 2.0 * half_size, 2.0 * half_size, 0.0);
}

QPainterPath VQSquareCornerCursor::corner_marks(const QPointF& tl, const QPointF& tr, const QPointF& br,
                                                const QPointF& bl, double fraction)
{
    const auto lerp = [fraction](const QPointF& p, const QPointF& q) { return p + (q - p) * fraction; };
    QPainterPath path;
    // The corners go round the square in order, so both neighbour lists are this one shifted by a
    // place.
    const QPointF corners[4] = {tl, tr, br, bl};
    // Each corner's mark starts on the arm towards `before` and ends on the arm towards `after`.
    const QPointF before[4] = {bl, tl, tr, br};
    const QPointF after[4] = {tr, br, bl, tl};
    for (int i = 0; i < 4; ++i) {
        path.moveTo(lerp(corners[i], before[i]));
        path.lineTo(corners[i]);
        path.lineTo(lerp(corners[i], after[i]));
    }
    return path;
}

void VQSquareCornerCursor::paint(QPainter& painter, const QTransform& view)
{
    // Only the mapped length from centre to edge is used, so the square stays upright even under a
    // turned view. With scale 3 and half_size 10 the length is 30 and s is 60.
    const QPointF c = view.map(QPointF(centre.x, centre.y));
    const QPointF e = view.map(QPointF(centre.x + half_size, centre.y));
    const double s = 2.0 * QLineF(c, e).length();
    // The negated comparison rejects a NaN size along with zero.
    if (!(s > 0.0) || !centre.valid)
        return;

    const QColor mark(colour[0], colour[1], colour[2], alpha);
    const int pen_width = dpi_scaled_width(width);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(mark), pen_width));
    const double h = s * 0.5;
    const QPointF tl = c + QPointF(-h, -h);
    const QPointF tr = c + QPointF(h, -h);
    const QPointF br = c + QPointF(h, h);
    const QPointF bl = c + QPointF(-h, h);
    painter.drawPath(corner_marks(tl, tr, br, bl, corner_fraction));

    painter.setPen(QPen(QBrush(QColor(255, 255, 255, alpha)), pen_width));
    painter.drawPath(corner_marks(tl + QPointF(2, 2), tr + QPointF(-2, 2), br + QPointF(-2, -2), bl + QPointF(2, -2),
                                  corner_fraction));

    if (inner_square) {
        // The fraction is a share of the outer side: s 60 and 0.5 give hi 15, a square of side 30.
        const double hi = s * inner_fraction * 0.5;
        painter.setPen(QPen(QBrush(mark), pen_width));
        painter.drawPath(corner_marks(c + QPointF(-hi, -hi), c + QPointF(hi, -hi), c + QPointF(hi, hi),
                                      c + QPointF(-hi, hi), corner_fraction));
    }
}
