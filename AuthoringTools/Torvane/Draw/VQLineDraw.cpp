/*
 * Maps both ends to widget pixels before stroking, so the zoom changes the line's length but not
 * its pen width. Picking works on the unmapped segment and so answers in image units. Painting
 * leaves its own pen and an empty brush set on the painter.
 */
#include "AuthoringTools/Torvane/Draw/VQLineDraw.h"

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

using OrvixVisionLib::VLineSegment2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

void VQLineDraw::set_segment(const VLineSegment2D& segment)
{
    point_1 = segment.inq_point_1();
    point_2 = segment.inq_point_2();
}

void VQLineDraw::set_points(const VPoint2D& p1, const VPoint2D& p2)
{
    point_1 = p1;
    point_2 = p2;
}

VLineSegment2D VQLineDraw::inq_segment() const
{
    return VLineSegment2D(point_1, point_2);
}

QRect VQLineDraw::inq_bounding_rect() const
{
    return VRect(point_1, point_2).to_q_rect();
}

void VQLineDraw::paint(QPainter& painter, const QTransform& view)
{
    if (!point_1.valid || !point_2.valid)
        return;
    const QPointF a = view.map(QPointF(point_1.x, point_1.y));
    const QPointF b = view.map(QPointF(point_2.x, point_2.y));
    const Qt::PenStyle style = dashed ? Qt::DashLine : Qt::SolidLine;
    painter.setBrush(Qt::NoBrush);
    if (outline) {
        // The two pen widths are truncated separately: at 96 DPI a width of 2 gives a black pen of
        // 3 under a coloured pen of 1, leaving one black pixel on each side.
        painter.setPen(QPen(QBrush(Qt::black), dpi_scaled_width(2.0 * width), style));
        painter.drawLine(a, b);
    }
    painter.setPen(QPen(QBrush(colour), dpi_scaled_width(width), style));
    painter.drawLine(a, b);
}

double VQLineDraw::inq_pick_distance(const QPointF& point)
{
    return inq_segment().inq_dist_to_point(VPoint2D(point.x(), point.y()), false, false);
}
