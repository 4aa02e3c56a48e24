/*
 * Draws a contour held in image coordinates as a closed, patterned polygon. Painting and repaint
 * requests both map the points through the view in inq_mapped_polygon, while the bounding
 * rectangle and the pick distance use the unmapped points. Hovering sets a flag and, like
 * dragging, asks the canvas to repaint.
 */
#include "AuthoringTools/Torvane/Draw/VQPolygonDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <QRect>
#include <QTransform>

#include <algorithm>

using OrvixVisionLib::VPoint2D;

void VQPolygonDraw::set_contour(const OrvixVisionLib::VContour& contour_in)
{
    contour = contour_in;
    empty = false;
}

QRect VQPolygonDraw::inq_bounding_rect() const
{
    return OrvixVisionLib::VRect(contour).to_q_rect();
}

QPolygon VQPolygonDraw::inq_mapped_polygon(const QTransform& view) const
{
    QPolygon polygon;
    const auto& points = contour.inq_points();
    for (int i = 0; i < points.size(); ++i) {
        const QPointF m = view.map(QPointF(points[i].x, points[i].y));
        polygon << QPoint(truncate_to_int32(m.x()), truncate_to_int32(m.y()));
    }
    return polygon;
}

void VQPolygonDraw::paint(QPainter& painter, const QTransform& view)
{
    // A single point gives neither line nor area, so drawing starts at two.
    if (empty || contour.size() < 2)
        return;
    const QPolygon polygon = inq_mapped_polygon(view);
    if (outline)
        painter.setPen(QPen(QBrush(colour), 2, Qt::SolidLine));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon, Qt::OddEvenFill);

    // The fill goes on after the outline, so the pattern also covers the outline's inner half.
    QPainterPath path;
    path.addPolygon(QPolygonF(polygon));
    path.closeSubpath();
    painter.fillPath(path, QBrush(colour, static_cast<Qt::BrushStyle>(brush_style)));
}

double VQPolygonDraw::inq_pick_distance(const QPointF& point)
{
    if (empty)
        return -1.0;
    // A negative distance is raised to 0, so -3.5 becomes 0 and -1 is left to mean an empty
    // polygon.
    return std::max(0.0, contour.inq_dist_to_point(VPoint2D(point.x(), point.y()), false));
}

void VQPolygonDraw::update_area(const QTransform& view)
{
    if (canvas != nullptr)
        canvas->update(inq_mapped_polygon(view).boundingRect());
}

void VQPolygonDraw::hover_enter(const QTransform& view)
{
    highlighted = true;
    update_area(view);
}

void VQPolygonDraw::hover_leave(const QTransform& view)
{
    highlighted = false;
    update_area(view);
}

void VQPolygonDraw::drag_to(const QTransform& view, const QPointF&, bool)
{
    update_area(view);
}
