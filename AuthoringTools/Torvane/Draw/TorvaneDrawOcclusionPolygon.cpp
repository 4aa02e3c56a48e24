/*
 * Shows a closed contour as a polygon and answers how far the pointer is from it. Painting,
 * picking and repaint requests do nothing with fewer than three points, and picking then gives -1.
 * The hover calls only flip a flag and ask for a repaint; the fill and outline getters choose the
 * look from that flag at the next paint.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawOcclusionPolygon.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VPoint2D;

TorvaneDrawOcclusionPolygon::TorvaneDrawOcclusionPolygon(const QColor& colour_in) : colour(colour_in)
{
    contour.set_closed(true);
}

void TorvaneDrawOcclusionPolygon::set_contour(const OrvixVisionLib::VContour& contour_in)
{
    contour = contour_in;
    // The assignment may bring in an open contour, so the copy is closed again here.
    contour.set_closed(true);
}

QPolygonF TorvaneDrawOcclusionPolygon::inq_mapped_polygon(const QTransform& view) const
{
    return view.map(contour.inq_qpolygonf());
}

QColor TorvaneDrawOcclusionPolygon::inq_fill_colour() const
{
    QColor fill = colour;
    fill.setAlpha(highlighted ? highlighted_fill_alpha : fill_alpha);
    return fill;
}

void TorvaneDrawOcclusionPolygon::paint(QPainter& painter, const QTransform& view)
{
    if (is_empty())
        return;
    const QPolygonF polygon = inq_mapped_polygon(view);
    QPen pen(inq_outline_colour(), inq_outline_width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    if (filled)
        painter.setBrush(inq_fill_colour());
    else
        painter.setBrush(Qt::NoBrush);
    // Where the outline crosses itself, an area enclosed twice stays unfilled under the odd-even
    // rule.
    painter.drawPolygon(polygon, Qt::OddEvenFill);
}

double TorvaneDrawOcclusionPolygon::inq_pick_distance(const QPointF& point)
{
    if (is_empty())
        return -1.0;
    const VPoint2D p(point.x(), point.y());
    if (contour.inq_is_inside(p))
        return 0.0;
    return std::max(0.0, contour.inq_dist_to_point(p, false));
}

void TorvaneDrawOcclusionPolygon::update_area(const QTransform& view)
{
    if (canvas == nullptr || is_empty())
        return;
    // The thicker outline of either state, half of it outside the region, and a pixel.
    const int margin = dpi_scaled_width(highlighted_outline_width) / 2 + 2;
    // A dpi_scaled_width of 4 gives a margin of 4 / 2 + 2 = 4. Using the thicker width in both
    // states lets hover_leave clear the thick outline although the flag has already dropped.
    canvas->update(inq_mapped_polygon(view).boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin));
}

void TorvaneDrawOcclusionPolygon::hover_enter(const QTransform& view)
{
    highlighted = true;
    update_area(view);
}

void TorvaneDrawOcclusionPolygon::hover_leave(const QTransform& view)
{
    highlighted = false;
    update_area(view);
}
