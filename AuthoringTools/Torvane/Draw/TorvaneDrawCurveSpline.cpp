#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QTransform>

using OrvixVisionLib::VCubicSplineCurve2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

TorvaneDrawCurveSpline::TorvaneDrawCurveSpline(VCubicSplineCurve2D* curve_in, const QColor& colour_in)
    : VQCubicSplineCurveDraw(colour_in, nullptr, nullptr)
{
    set_curve(curve_in);
}

double TorvaneDrawCurveSpline::inq_style_width() const
{
    return style == warp_tools_style ? width * warp_tools_width_factor : width;
}

bool TorvaneDrawCurveSpline::is_highlight_painted() const
{
    return style == warp_tools_style ? dragging : highlighted;
}

QRect TorvaneDrawCurveSpline::inq_repaint_area(const QTransform& view) const
{
    if (curve == nullptr)
        return QRect();
    // The curve's own box has no height for a level curve: half the underlay's pen and
    // the antialiasing fringe are added on every side.
    const int margin = dpi_scaled_width(2.0 * width) / 2 + 2;
    return inq_area(view).adjusted(-margin, -margin, margin, margin);
}

void TorvaneDrawCurveSpline::paint(QPainter& painter, const QTransform& view)
{
    // The base paints the markup look; the other style borrows its pen width and
    // highlight for the length of the paint.
    const double markup_width = width;
    const bool hovered = highlighted;
    width = inq_style_width();
    highlighted = is_highlight_painted();
    VQCubicSplineCurveDraw::paint(painter, view);
    width = markup_width;
    highlighted = hovered;
}

double TorvaneDrawCurveSpline::inq_pick_distance(const QPointF& point)
{
    if (!shown || curve == nullptr)
        return -1.0;
    // The owner may have changed the curve since the last paint.
    rebuild();
    const VPoint2D p(point.x(), point.y());
    const VPoint2DVec points = curve->inq_data_points();
    double nearest = 0.0;
    for (int i = 0; i < points.size(); ++i) {
        const double d = points[i].inq_dist(p);
        if (i == 0 || d < nearest) {
            nearest = d;
            selected_point = static_cast<unsigned>(i);
        }
    }
    // Outside a drag the base measures to the curve, not to its data points.
    return VQCubicSplineCurveDraw::inq_pick_distance(point);
}

void TorvaneDrawCurveSpline::update_area(const QTransform& view)
{
    if (canvas != nullptr && curve != nullptr)
        canvas->update(inq_repaint_area(view));
}

void TorvaneDrawCurveSpline::hover_enter(const QTransform& view)
{
    highlighted = true;
    update_area(view);
}

void TorvaneDrawCurveSpline::hover_leave(const QTransform& view)
{
    highlighted = false;
    update_area(view);
}

void TorvaneDrawCurveSpline::drag_start(const QTransform& view)
{
    // The base's control-point mode moves the selected data point; it is on only for the
    // length of a moving drag, so hover and pick keep following the curve. The drag
    // starts from the curve's present points, which its owner may have refitted.
    control_point_mode = moves_own_points && curve != nullptr;
    if (control_point_mode)
        control_points = curve->inq_data_points();
    VQCubicSplineCurveDraw::drag_start(view);
    update_area(view);
}

void TorvaneDrawCurveSpline::drag_to(const QTransform& view, const QPointF& point, bool without_alt)
{
    // Where the curve was, before a moving drag refits it.
    update_area(view);
    VQCubicSplineCurveDraw::drag_to(view, point, without_alt);
    update_area(view);
}

void TorvaneDrawCurveSpline::drag_end(const QTransform& view)
{
    VQCubicSplineCurveDraw::drag_end(view);
    control_point_mode = false;
    update_area(view);
}

void TorvaneDrawCurveSpline::drag_cancel(const QTransform& view)
{
    // Where the dragged curve is, before the base puts it back.
    update_area(view);
    VQCubicSplineCurveDraw::drag_cancel(view);
    control_point_mode = false;
    update_area(view);
}
