#pragma once

#include "AuthoringTools/Torvane/Draw/VQCubicSplineCurveDraw.h"

class QColor;
class QRect;

// One body curve on a canvas: the spline of a body model's curve (held by its owner),
// drawn in its colour over the dark underlay. Style 0 is the markup look, highlighted
// while the pointer is over the curve; style 1 is the warp tools' look, half as wide and
// highlighted while the curve is grabbed.
//
// Hover and pick follow the curve itself; a curve that is not shown is never picked.
// A drag either moves the curve's data point nearest to where the curve was grabbed and
// refits the curve through the points as an open curve, as body curves are
// (moves_own_points, the default; a cancelled drag puts the curve back), or leaves the
// curve alone and only records where the pointer is in drag_point, for a mode that
// applies the drag to the body model itself. The pointer position of a finished drag
// stays in drag_point until reset_drag.
class TorvaneDrawCurveSpline : public VQCubicSplineCurveDraw
{
public:
    static constexpr int markup_style = 0;
    static constexpr int warp_tools_style = 1;
    // The warp tools' pen width against the markup one.
    static constexpr double warp_tools_width_factor = 0.5;

    TorvaneDrawCurveSpline(OrvixVisionLib::VCubicSplineCurve2D* curve_in, const QColor& colour_in);

    // The pen width of the coloured pass in the current style, before DPI scaling.
    double inq_style_width() const;
    // True while the coloured pass is painted in the highlight colour.
    bool is_highlight_painted() const;
    // The widget area the curve covers in either style: the curve's area with room for
    // the underlay's pen.
    QRect inq_repaint_area(const QTransform& view) const;

    void paint(QPainter& painter, const QTransform& view) override;
    // The distance to the curve, its pieces rebuilt first so that changes of the owner
    // count; also selects the data point nearest to the point, the one a drag moves. -1
    // while the curve is not shown.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    void drag_cancel(const QTransform& view) override;

    // False: a drag records the pointer in drag_point and leaves the curve untouched.
    bool moves_own_points = true;
    int style = markup_style;
};
