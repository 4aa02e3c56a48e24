/*
 * Shows an SVG picture in a rectangle placed in image coordinates and turns it as the user drags.
 * Painting and repaint requests both start from the placement, which a drag changes in image
 * coordinates. A drag must begin with drag_start, since drag_cancel puts back the placement saved
 * there.
 */
#include "AuthoringTools/Torvane/Draw/VQSVGDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <QSvgRenderer>
#include <QTransform>

#include <cmath>

using OrvixVisionLib::VPoint2D;

VQSVGDraw::VQSVGDraw() = default;

VQSVGDraw::VQSVGDraw(const QString& file_name) : renderer(std::make_unique<QSvgRenderer>(file_name)) {}

VQSVGDraw::~VQSVGDraw() = default;

QTransform VQSVGDraw::inq_placement_transform(const QTransform& view) const
{
    const double a = placement.angle;
    const double sx = view.m11();
    const double sy = view.m22();
    // A local point is turned first, then scaled and shifted by the view. At angle 0 with scale 2,
    // centre x 30 and view shift 5, local x 10 lands at 2 x 10 + 2 x 30 + 5 = 85.
    return QTransform(std::cos(a) * sx, std::sin(a) * sy, -std::sin(a) * sx, std::cos(a) * sy,
                      sx * placement.centre.x + view.dx(), sy * placement.centre.y + view.dy());
}

void VQSVGDraw::paint(QPainter& painter, const QTransform& view)
{
    if (renderer == nullptr)
        return;
    begin_paint(painter, inq_placement_transform(view));
    // The rectangle is centred on the origin, so the transform turns the picture about its middle.
    renderer->render(&painter, QRectF(-placement.width * 0.5, -placement.height * 0.5, placement.width,
                                      placement.height));
    end_paint(painter);
}

double VQSVGDraw::inq_pick_distance(const QPointF& point)
{
    const double d = placement.inq_dist_to_point(VPoint2D(point.x(), point.y()));
    return d * d;
}

void VQSVGDraw::update_area(const QTransform& view)
{
    if (canvas == nullptr)
        return;
    // Two opposite corners do not bound a turned rectangle, so all four are mapped.
    QPolygonF corners;
    for (const VPoint2D& p : {placement.inq_top_left(), placement.inq_top_right(), placement.inq_bottom_right(),
                              placement.inq_bottom_left()})
        corners << view.map(QPointF(p.x, p.y));
    canvas->update(corners.boundingRect().toRect());
}

void VQSVGDraw::hover_enter(const QTransform& view)
{
    highlighted = true;
    update_area(view);
}

void VQSVGDraw::hover_leave(const QTransform& view)
{
    highlighted = false;
    update_area(view);
}

void VQSVGDraw::drag_start(const QTransform&)
{
    saved_placement = placement;
}

void VQSVGDraw::drag_to(const QTransform& view, const QPointF& point, bool)
{
    // Repaints the old place before the angle changes; the second call covers the new one.
    update_area(view);
    if (rotatable)
        placement.angle = std::atan2(point.y() - placement.centre.y, point.x() - placement.centre.x);
    update_area(view);
}

void VQSVGDraw::drag_cancel(const QTransform& view)
{
    update_area(view);
    if (rotatable)
        placement = saved_placement;
    highlighted = false;
    update_area(view);
}
