/*
 * Supplies the do-nothing defaults that let a drawer override only the interactions it supports,
 * plus the painter, DPI and rectangle helpers shared by drawers. begin_paint and end_paint must be
 * called in pairs, because the second pops the painter state that the first pushed.
 */
#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QPainter>
#include <QRect>
#include <QTransform>

#include "Utility/Maths/ZRounding.h"

double VQDraw::inq_pick_distance(const QPointF&)
{
    return -1.0;
}

void VQDraw::hover_enter(const QTransform&) {}
void VQDraw::hover_leave(const QTransform&) {}
void VQDraw::drag_start(const QTransform&) {}
void VQDraw::drag_to(const QTransform&, const QPointF&, bool) {}
void VQDraw::drag_end(const QTransform&) {}
void VQDraw::drag_cancel(const QTransform&) {}

bool VQDraw::remove_from_canvas()
{
    if (canvas == nullptr)
        return true;
    return canvas->remove_draw(this) == this;
}

void VQDraw::begin_paint(QPainter& painter, const QTransform& view)
{
    painter.save();
    painter.setTransform(view, true);
}

void VQDraw::end_paint(QPainter& painter)
{
    painter.restore();
}

double VQDraw::inq_screen_dpi() const
{
    return canvas != nullptr ? canvas->inq_screen_dpi() : VQCanvas::fallback_dpi;
}

int VQDraw::dpi_scaled_width(double width) const
{
    // Truncation comes after scaling: at 96 DPI a width of 2 gives 1.92 and so 1, and a width of 1
    // gives 0, which Qt strokes as a one-pixel line.
    return truncate_to_int32(width * inq_screen_dpi() / 100.0);
}

QRect VQDraw::padded_bounding_rect(double x, double y, double s)
{
    // For x = 10.5 and s = 2 the columns run from 7 to 14, both included, as QRect counts its two
    // corner points as inside.
    return QRect(QPoint(floor_to_int32(x - s) - 1, floor_to_int32(y - s) - 1),
                 QPoint(truncate_up_to_int32(x + s) + 1, truncate_up_to_int32(y + s) + 1));
}
