/*
 * Strokes a contour that set_contour stores; nothing is drawn before that or with fewer than two
 * points. Painting and repaint requests share one mapped path, so the view moves the vertices
 * while pen widths stay in widget pixels. Dragging changes no point and only asks for a repaint.
 */
#include "AuthoringTools/Torvane/Draw/VQContourDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QTransform>

using OrvixVisionLib::VPoint2D;

void VQContourDraw::set_contour(const OrvixVisionLib::VContour& contour_in)
{
    contour = contour_in;
    empty = false;
}

// The black width only grows here: setting 6 raises it to 8, and going back to 2 leaves it at 8.
void VQContourDraw::set_width(double w)
{
    width = w;
    if (w >= outline_width)
        outline_width = w + 2.0;
}

QRect VQContourDraw::inq_bounding_rect() const
{
    return OrvixVisionLib::VRect(contour).to_q_rect();
}

QPainterPath VQContourDraw::inq_mapped_path(const QTransform& view) const
{
    QPainterPath path;
    const auto& points = contour.inq_points();
    for (int i = 0; i < points.size(); ++i) {
        const QPointF m = view.map(QPointF(points[i].x, points[i].y));
        if (i == 0)
            path.moveTo(m);
        else
            path.lineTo(m);
    }
    if (contour.is_closed() && points.size() > 0)
        path.lineTo(view.map(QPointF(points[0].x, points[0].y)));
    return path;
}

void VQContourDraw::paint(QPainter& painter, const QTransform& view)
{
    if (empty || contour.size() < 2)
        return;
    const QPainterPath path = inq_mapped_path(view);
    painter.setBrush(Qt::NoBrush);
    if (outline) {
        // Truncation turns a width of 2.9 into 2; below 1 it gives 0, which Qt strokes as one
        // pixel.
        painter.setPen(QPen(QBrush(Qt::black), truncate_to_int32(outline_width)));
        painter.drawPath(path);
    }
    painter.setPen(QPen(QBrush(colour), truncate_to_int32(width)));
    painter.drawPath(path);
    if (show_points) {
        // Drawn last so that the marks lie over the line.
        painter.setPen(QPen(QBrush(Qt::black), 8));
        const auto& points = contour.inq_points();
        for (int i = 0; i < points.size(); ++i)
            painter.drawPoint(view.map(QPointF(points[i].x, points[i].y)));
    }
}

void VQContourDraw::update_area(const QTransform& view)
{
    if (canvas != nullptr)
        canvas->update(inq_mapped_path(view).boundingRect().toAlignedRect());
}

void VQContourDraw::drag_to(const QTransform& view, const QPointF&, bool)
{
    update_area(view);
}
