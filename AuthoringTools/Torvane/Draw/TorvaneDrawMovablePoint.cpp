#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"
#include "Utility/Maths/ZRounding.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTextDocument>
#include <QTransform>

#include <cmath>
#include <memory>

namespace {

// The handle's pen, in widget pixels whatever the zoom and DPI.
constexpr int handle_pen_width = 4;
// Help labels are centred horizontally and vertically.
constexpr int label_alignment = Qt::AlignHCenter | Qt::AlignVCenter;

} // namespace

TorvaneDrawMovablePoint::TorvaneDrawMovablePoint(const QColor& colour_in, double size_in)
    : colour(colour_in), size(truncate_to_int32(size_in))
{
}

double TorvaneDrawMovablePoint::inq_view_scale(const QTransform& view)
{
    // The length of the mapped x unit: m11 for an upright view, and still the zoom when
    // the view is turned (m11 alone would shrink the handle to nothing at 90 degrees).
    return std::hypot(view.m11(), view.m12());
}

QRect TorvaneDrawMovablePoint::inq_update_rect(const QTransform& view) const
{
    // The circle with its pen and a pixel to spare.
    const double r = size * inq_view_scale(view) + 0.5 * handle_pen_width;
    const QPointF c = view.map(position);
    return padded_bounding_rect(c.x(), c.y(), r);
}

void TorvaneDrawMovablePoint::paint_help_label(QPainter& painter, const QPoint& top_left,
                                               const OrvixVisionLib::VString& html)
{
    const std::unique_ptr<QTextDocument> document(VQLabelHTMLDraw::make_document(html, label_alignment));
    if (document == nullptr)
        return;
    const QRect box(top_left, QSize(truncate_to_int32(document->textWidth()),
                                    truncate_to_int32(document->size().height())));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(box, QColor(30, 30, 30, 255));
    painter.translate(box.topLeft());
    document->drawContents(&painter);
    painter.restore();
}

void TorvaneDrawMovablePoint::paint(QPainter& painter, const QTransform& view)
{
    if (!visible)
        return;
    painter.setPen(QPen(QBrush(colour), handle_pen_width, Qt::SolidLine));
    painter.setBrush(hovered ? QBrush(Qt::transparent) : QBrush(colour));
    const double radius = size * inq_view_scale(view);
    painter.drawEllipse(view.map(position), radius, radius);

    // The label stands beside the handle, clear of its ring.
    if (show_label && !label.is_empty())
        paint_help_label(painter, (view.map(position) + QPointF(radius + handle_pen_width, 0.0)).toPoint(), label);
}

double TorvaneDrawMovablePoint::inq_pick_distance(const QPointF& point)
{
    if (!visible)
        return -1.0;
    const double d = std::hypot(point.x() - position.x(), point.y() - position.y());
    return d < size ? 0.0 : d;
}

void TorvaneDrawMovablePoint::update_area(const QTransform& view)
{
    if (visible && canvas != nullptr)
        canvas->update(inq_update_rect(view));
}

void TorvaneDrawMovablePoint::hover_enter(const QTransform& view)
{
    hovered = true;
    update_area(view);
}

void TorvaneDrawMovablePoint::hover_leave(const QTransform& view)
{
    hovered = false;
    update_area(view);
}

void TorvaneDrawMovablePoint::drag_start(const QTransform&)
{
    saved_position = position;
    dragging = true;
}

void TorvaneDrawMovablePoint::drag_to(const QTransform& view, const QPointF& point, bool)
{
    update_area(view);
    if (dragging)
        position = point;
    update_area(view);
}

void TorvaneDrawMovablePoint::drag_end(const QTransform&)
{
    dragging = false;
}

void TorvaneDrawMovablePoint::drag_cancel(const QTransform& view)
{
    update_area(view);
    if (dragging)
        position = saved_position;
    dragging = false;
    update_area(view);
}
