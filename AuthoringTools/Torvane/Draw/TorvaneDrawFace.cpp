/*
 * Draws a face box held in image coordinates, mapped through the view for each paint, and lets a
 * drag move or resize it. Picking stores the image point that the next drag_start reads, because
 * that call receives no point itself. drag_start decides between moving and resizing, and drag_to
 * then derives the box from values fixed at the grab or the first move, so rounding does not build
 * up. The box before the drag is kept for drag_cancel, and both drag_to and drag_cancel request a
 * repaint of the old area and the new one.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QTextDocument>
#include <QTransform>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The box's corners on the widget, clockwise from the top left (and the top left again).
QPolygonF widget_corners(const VRect& rect, const QTransform& view)
{
    return view.map(rect.to_q_polygon_f());
}

// The text's distance below the box, in pixels at 100 DPI.
constexpr double text_gap = 6.0;
// The hover text's background.
const QColor text_background(0, 0, 0, 160);

} // namespace

TorvaneDrawFace::TorvaneDrawFace(const QColor& colour_in) : colour(colour_in) {}

// Defined here, where QTextDocument is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TorvaneDrawFace::~TorvaneDrawFace() = default;

void TorvaneDrawFace::set_hover_text(const OrvixVisionLib::VString& html)
{
    // An unchanged text keeps its document, but a non-empty text that has no document yet still
    // gets one built.
    if (html == hover_text && (document || html.is_empty()))
        return;
    hover_text = html;
    document.reset(VQLabelHTMLDraw::make_document(hover_text, Qt::AlignHCenter | Qt::AlignVCenter));
}

bool TorvaneDrawFace::inq_contains(const VPoint2D& image_point) const
{
    return !rect.is_empty() && rect.inq_contains_point(image_point);
}

bool TorvaneDrawFace::set_pointer(const VPoint2D& image_point)
{
    // The flag is only brought up to date here, so moving the box under a still pointer changes
    // nothing until the next call.
    const bool inside = inq_contains(image_point);
    if (inside == pointer_inside)
        return false;
    pointer_inside = inside;
    return true;
}

QRect TorvaneDrawFace::inq_text_rect(const QTransform& view) const
{
    if (!document || rect.is_empty())
        return QRect();
    // Centred under the lowest point of the box on the screen.
    const QRectF box = widget_corners(rect, view).boundingRect();
    const int w = static_cast<int>(document->textWidth());
    const int h = static_cast<int>(document->size().height());
    // The gap is cut to whole pixels: at 96 DPI, 6.0 * 96 / 100 = 5.76 gives 5.
    const int gap = static_cast<int>(text_gap * inq_screen_dpi() / 100.0);
    const int left = static_cast<int>(std::lround(box.center().x())) - w / 2;
    const int top = static_cast<int>(std::lround(box.bottom())) + gap;
    return QRect(left, top, w, h);
}

void TorvaneDrawFace::paint(QPainter& painter, const QTransform& view)
{
    if (rect.is_empty())
        return;
    const QPolygonF c = widget_corners(rect, view);
    const QLineF lines[4] = {QLineF(c[0], c[1]), QLineF(c[1], c[2]), QLineF(c[2], c[3]), QLineF(c[3], c[0])};

    // The coloured line goes over the middle of the wider black one, so that about one unscaled
    // pixel of black shows on either side of it.
    painter.setBrush(Qt::NoBrush);
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidth(dpi_scaled_width(4.0));
    painter.setPen(pen);
    painter.drawLines(lines, 4);
    pen.setColor(colour);
    pen.setWidth(dpi_scaled_width(2.0));
    painter.setPen(pen);
    painter.drawLines(lines, 4);

    if (!pointer_inside || !document)
        return;
    const QRect text_rect = inq_text_rect(view);
    painter.fillRect(text_rect, text_background);
    // The shift to the text's corner and the render hints must not reach whatever is painted next
    // with this painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(text_rect.topLeft());
    document->drawContents(&painter);
    painter.restore();
}

double TorvaneDrawFace::inq_pick_distance(const QPointF& point)
{
    if (rect.is_empty())
        return -1.0;
    // Stored for drag_start and drag_to, so a pick has to come before the drag it belongs to.
    last_pick_point = VPoint2D(point.x(), point.y());
    return rect.inq_dist_to_point(last_pick_point);
}

QRect TorvaneDrawFace::inq_area(const QTransform& view) const
{
    const QPolygonF corners = widget_corners(rect, view);
    // The border's half width and a pixel to spare on every side.
    const int pad = dpi_scaled_width(4.0) / 2 + 2;
    QRect area = corners.boundingRect().toAlignedRect().adjusted(-pad, -pad, pad, pad);
    // The text's area is included even while the text is hidden, so the same request also clears
    // it after the pointer has left.
    return area.united(inq_text_rect(view));
}

void TorvaneDrawFace::update_area(const QTransform& view)
{
    if (canvas == nullptr || rect.is_empty())
        return;
    canvas->update(inq_area(view));
}

void TorvaneDrawFace::hover_enter(const QTransform& view)
{
    highlighted = true;
    update_area(view);
}

void TorvaneDrawFace::hover_leave(const QTransform& view)
{
    highlighted = false;
    update_area(view);
}

void TorvaneDrawFace::drag_start(const QTransform&)
{
    // Saved before the early returns below, so a cancel can restore the box whichever kind of drag
    // this becomes.
    drag_start_rect = rect;
    dragging = true;
    resizing = false;
    grab_offset = VPoint2D();
    if (!last_pick_point.valid || rect.is_empty())
        return;
    // The corner nearest the grabbed point, when near enough, is the one that moves.
    const VPoint2D unit = rect.inq_unit_coords(last_pick_point);
    // Each unit coordinate is rounded to the nearer end, which names the closest corner. In a 100
    // by 60 box a grab 10 and 6 units in from a corner is about 11.7 away, under the limit of 0.25
    // * 60 = 15, so it resizes.
    const double cu = unit.x < 0.5 ? 0.0 : 1.0;
    const double cv = unit.y < 0.5 ? 0.0 : 1.0;
    const VPoint2D corner = rect.inq_point_from_unit_coords(cu, cv);
    if (corner.inq_dist(last_pick_point) > corner_fraction * std::min(rect.width, rect.height))
        return;
    resizing = true;
    fixed_corner = rect.inq_point_from_unit_coords(1.0 - cu, 1.0 - cv);
    const VPoint2D origin = rect.inq_point_from_unit_coords(0.0, 0.0);
    // Corner differences divided by the side lengths give directions of length one that follow the
    // box's own sides.
    axis_u = (rect.inq_point_from_unit_coords(1.0, 0.0) - origin) * (1.0 / rect.width);
    axis_v = (rect.inq_point_from_unit_coords(0.0, 1.0) - origin) * (1.0 / rect.height);
    sign_u = cu > 0.5 ? 1.0 : -1.0;
    sign_v = cv > 0.5 ? 1.0 : -1.0;
}

void TorvaneDrawFace::drag_to(const QTransform& view, const QPointF& point, bool)
{
    if (!dragging)
        return;
    const VPoint2D p(point.x(), point.y());
    update_area(view);
    if (resizing) {
        // A square about the fixed corner, reaching the pointer along the farther axis
        // and never turned inside out.
        const VPoint2D d = p - fixed_corner;
        // The pointer's offset is measured along each box side, positive towards the grabbed
        // corner. With the fixed corner at (0, 0), level sides and the pointer at (50, 30), the
        // side is 50 and the centre (25, 25); a pointer beyond the fixed corner on both axes
        // leaves the minimum side of 8.
        const double side =
            std::max({minimum_side, sign_u * d.inq_dot_product(axis_u), sign_v * d.inq_dot_product(axis_v)});
        rect.centre = fixed_corner + axis_u * (sign_u * side / 2.0) + axis_v * (sign_v * side / 2.0);
        rect.width = side;
        rect.height = side;
    } else {
        // Worked out once, at the first move, so the box does not jump its centre to the pointer.
        // A box centred at (100, 100) and grabbed at (110, 95) has the offset (10, -5), and a
        // pointer at (130, 95) puts the centre at (120, 100).
        if (!grab_offset.valid)
            grab_offset = (last_pick_point.valid ? last_pick_point : p) - drag_start_rect.centre;
        rect.centre = p - grab_offset;
    }
    update_area(view);
}

void TorvaneDrawFace::drag_end(const QTransform&)
{
    dragging = false;
    resizing = false;
}

void TorvaneDrawFace::drag_cancel(const QTransform& view)
{
    // The dragged box's area has to be requested before the rect is overwritten, or its picture
    // would stay on the canvas.
    update_area(view);
    rect = drag_start_rect;
    dragging = false;
    resizing = false;
    highlighted = false;
    update_area(view);
}
