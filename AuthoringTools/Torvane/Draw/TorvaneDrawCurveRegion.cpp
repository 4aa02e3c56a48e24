/*
 * Paints a set of contours as one filled, optionally outlined area that cannot be picked. Painting
 * and repainting both build their path through inq_region_path, so the invalidated rectangle
 * follows the drawn shape.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveRegion.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

#include <limits>

TorvaneDrawCurveRegion::TorvaneDrawCurveRegion(const QColor& fill_colour_in)
    : VQPolygonDraw(inq_darker_outline(fill_colour_in)), fill_colour(fill_colour_in)
{
    pickable = false;
}

void TorvaneDrawCurveRegion::set_region(const OrvixVisionLib::VContourVec& region_in)
{
    // Nothing is repainted here, and update_area covers only the region currently held, so
    // replacing a drawn region needs an update before and after.
    region = region_in;
    empty = false;
}

void TorvaneDrawCurveRegion::set_fill_colour(const QColor& fill_colour_in)
{
    fill_colour = fill_colour_in;
    colour = inq_darker_outline(fill_colour_in);
}

QColor TorvaneDrawCurveRegion::inq_darker_outline(const QColor& fill)
{
    // Rebuilding the colour from red, green and blue drops the fill's alpha, so a translucent fill
    // still gets an opaque outline at half its brightness.
    QColor outline = QColor(fill.red(), fill.green(), fill.blue()).darker(200);
    outline.setAlpha(255);
    return outline;
}

QPainterPath TorvaneDrawCurveRegion::inq_region_path(const QTransform& view) const
{
    QPainterPath path;
    bool first = true;
    for (const OrvixVisionLib::VContour& contour : region.inq_contours()) {
        if (contour.size() < 2)
            continue;
        QPainterPath one;
        // Mapping to widget coordinates before stroking keeps the outline width independent of the
        // zoom.
        one.addPolygon(view.map(contour.inq_qpolygonf()));
        one.closeSubpath();
        // Overlapping contours make one region, filled once and outlined along its edge.
        path = first ? one : path.united(one);
        first = false;
    }
    return path;
}

void TorvaneDrawCurveRegion::paint(QPainter& painter, const QTransform& view)
{
    if (empty)
        return;
    const QPainterPath path = inq_region_path(view);
    if (path.isEmpty())
        return;
    painter.fillPath(path, fill_colour);
    if (outline)
        painter.strokePath(path, QPen(QBrush(colour), dpi_scaled_width(outline_width), Qt::SolidLine, Qt::RoundCap,
                                      Qt::RoundJoin));
}

double TorvaneDrawCurveRegion::inq_pick_distance(const QPointF&)
{
    return std::numeric_limits<double>::max();
}

void TorvaneDrawCurveRegion::update_area(const QTransform& view)
{
    if (canvas == nullptr || empty)
        return;
    // Half the stroke falls outside the path; a width of 3 gives 3 / 2 + 2 = 3 pixels, the extra 2
    // covering the half pixel lost by integer division and the soft edge.
    const int margin = dpi_scaled_width(outline_width) / 2 + 2;
    canvas->update(inq_region_path(view).boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin));
}
