/*
 * Draws the handles of a selected constraint line and finds the handle near a point. The
 * constructor copies the end points and the width handle's place, and painting uses these copies.
 * Hit testing is static and reads the patch it is given; both take the width handle's place from
 * inq_width_handle, so the two agree for the same line.
 */
#include "AuthoringTools/Torvane/Constraints/ConstraintLinePatchView.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintLinePatch.h"

#include <QPainter>

#include <cmath>

using OrvixVisionLib::ConstraintLinePatch;
using OrvixVisionLib::VPoint2D;

ConstraintLinePatchView::ConstraintLinePatchView(const ConstraintLinePatch& line, bool selected_in)
    : ConstraintPatchViewBase(line, selected_in), start(line.inq_start_point()), end(line.inq_end_point()),
      width_handle(inq_width_handle(line))
{
}

VPoint2D ConstraintLinePatchView::inq_width_handle(const ConstraintLinePatch& line)
{
    const VPoint2D a = line.inq_start_point();
    const VPoint2D b = line.inq_end_point();
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // A line from (0, 0) to (10, 0) of width 4 gets its handle at (5, -2), above its middle on
    // screen.
    const double half = line.inq_width() / 2.0;
    // Without a length there is no direction to divide by, so the handle goes straight up.
    if (length == 0.0)
        return VPoint2D(a.x, a.y - half);
    // Image y runs down: (dy, -dx) points to the line's left as it runs from start to end.
    return VPoint2D((a.x + b.x) / 2.0 + (b.y - a.y) / length * half, (a.y + b.y) / 2.0 - (b.x - a.x) / length * half);
}

ConstraintLinePatchView::Handle ConstraintLinePatchView::inq_handle_at(const ConstraintLinePatch& line, const VPoint2D& p,
                                                                       double tolerance)
{
    // The order must match the values of Handle, since the index is cast to it.
    const VPoint2D places[3] = {line.inq_start_point(), line.inq_end_point(), inq_width_handle(line)};
    Handle best = Handle::none;
    double nearest = tolerance;
    for (int i = 0; i < 3; ++i) {
        const double d = std::hypot(places[i].x - p.x, places[i].y - p.y);
        // A handle exactly at the tolerance still counts, and of equally near ones the later wins.
        if (d <= nearest) {
            nearest = d;
            best = static_cast<Handle>(i);
        }
    }
    return best;
}

void ConstraintLinePatchView::paint_over(QPainter& painter, const QTransform& view)
{
    if (!selected)
        return;
    // Only the centres go through the view, so zooming moves the handles without resizing them.
    const double r = handle_radius * inq_screen_dpi() / 100.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(patch_colour);
    for (const VPoint2D& p : {start, end})
        painter.drawEllipse(view.map(QPointF(p.x, p.y)), r, r);
    painter.setBrush(Qt::white);
    const QPointF w = view.map(QPointF(width_handle.x, width_handle.y));
    painter.drawRect(QRectF(w.x() - r * 0.8, w.y() - r * 0.8, r * 1.6, r * 1.6));
    painter.restore();
}
