/*
 * Draws a spline curve that belongs to the caller and lets its control points be dragged.
 * set_curve keeps the pointer, copies the data points and cuts the curve into Bezier pieces, which
 * painting and hit testing then use. In control-point mode a pick also records the nearest point,
 * and a drag moves that one, so the pick has to come first. Dragging writes straight into the
 * caller's curve; drag_start therefore keeps a copy, which drag_cancel puts back and drag_end
 * discards.
 */
#include "AuthoringTools/Torvane/Draw/VQCubicSplineCurveDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VBezier2D;
using OrvixVisionLib::VBezierCurve2D;
using OrvixVisionLib::VCubicSplineCurve2D;
using OrvixVisionLib::VPartition;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

namespace {

// Farther than any point of a photograph: a drawer without pieces or points is never
// within the pick tolerance.
constexpr double far_away = 1e10;

// The distance from p to one cubic segment: the nearest of evenly spaced parameters,
// refined by golden-section search between its neighbours. The squared distance along a
// cubic has at most three minima, far wider apart than the spacing on drawn curves.
double segment_distance(const VBezier2D& segment, const VPoint2D& p)
{
    constexpr int steps = 64;
    int best_step = 0;
    double best = p.inq_squared_dist(segment.inq_position(0.0));
    for (int i = 1; i <= steps; ++i) {
        const double d = p.inq_squared_dist(segment.inq_position(double(i) / steps));
        if (d < best) {
            best = d;
            best_step = i;
        }
    }
    // The bracket spans one step on either side of the best sample, cut off at the ends: step 10
    // gives 9/64 to 11/64, step 0 gives 0 to 1/64.
    double lo = std::max(0, best_step - 1) / double(steps);
    double hi = std::min(steps, best_step + 1) / double(steps);
    const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
    // A pass keeps about 0.618 of the interval, so 40 passes shrink a bracket of 1/32 to roughly
    // 1.4e-10.
    for (int k = 0; k < 40; ++k) {
        const double a = hi - ratio * (hi - lo);
        const double b = lo + ratio * (hi - lo);
        if (p.inq_squared_dist(segment.inq_position(a)) < p.inq_squared_dist(segment.inq_position(b)))
            hi = b;
        else
            lo = a;
    }
    best = std::min(best, p.inq_squared_dist(segment.inq_position(0.5 * (lo + hi))));
    return std::sqrt(best);
}

} // namespace

VQCubicSplineCurveDraw::VQCubicSplineCurveDraw(const QPixmap* point_pixmap_in,
                                               const QPixmap* selected_point_pixmap_in)
    : point_pixmap(point_pixmap_in), selected_point_pixmap(selected_point_pixmap_in)
{
}

VQCubicSplineCurveDraw::VQCubicSplineCurveDraw(const QColor& colour_in, const QPixmap* point_pixmap_in,
                                               const QPixmap* selected_point_pixmap_in)
    : colour(colour_in), point_pixmap(point_pixmap_in), selected_point_pixmap(selected_point_pixmap_in)
{
}

VQCubicSplineCurveDraw::~VQCubicSplineCurveDraw() = default;

void VQCubicSplineCurveDraw::set_curve(VCubicSplineCurve2D* curve_in)
{
    set_curve(curve_in, VPartition(1));
}

// The curve must stay alive while it is set here, as only its address is kept. control_points is a
// copy: points changed through the curve elsewhere reach it only with another set_curve. A null
// curve leaves both points and pieces empty.
void VQCubicSplineCurveDraw::set_curve(VCubicSplineCurve2D* curve_in, const VPartition& partition_in)
{
    curve = curve_in;
    control_points = curve != nullptr ? curve->inq_data_points() : VPoint2DVec();
    partition = partition_in;
    rebuild();
}

void VQCubicSplineCurveDraw::reset_drag()
{
    drag_point = VPoint2D();
    saved_drag_point = VPoint2D();
    dragging = false;
}

// Clearing comes before the null test so that the pieces of an earlier curve do not outlive it.
void VQCubicSplineCurveDraw::rebuild()
{
    pieces.clear();
    if (curve == nullptr)
        return;
    for (const VCubicSplineCurve2D& sub : curve->inq_sub_curves(partition))
        pieces.emplace_back(sub);
}

// Mapping the four control points maps the whole segment, because an affine view carries a Bezier
// curve along with them. Only the first segment moves the pen; later ones start where the last one
// ended, so the segments of a piece have to join up.
std::vector<QPainterPath> VQCubicSplineCurveDraw::inq_piece_paths(const QTransform& view) const
{
    std::vector<QPainterPath> paths;
    paths.reserve(pieces.size());
    for (const VBezierCurve2D& piece : pieces) {
        QPainterPath path;
        for (int i = 0; i < piece.inq_no_beziers(); ++i) {
            const VBezier2D segment = piece.inq_bezier(static_cast<unsigned>(i));
            QPointF p[4];
            for (int j = 0; j < 4; ++j)
                p[j] = view.map(QPointF(segment.inq_point(j).x, segment.inq_point(j).y));
            if (i == 0)
                path.moveTo(p[0]);
            path.cubicTo(p[1], p[2], p[3]);
        }
        paths.push_back(path);
    }
    return paths;
}

void VQCubicSplineCurveDraw::paint(QPainter& painter, const QTransform& view)
{
    if (curve == nullptr || !shown)
        return;
    // Cutting the curve afresh picks up changes made through the caller's own pointer since the
    // last rebuild.
    rebuild();

    const QColor base = highlighted ? highlight_colour : colour;
    // Both pens take their opacity from alpha, not from the colour itself. The black pen is solid
    // and twice as wide, so with width 2 it shows 1 on each side, and it also fills the gaps of a
    // dashed line.
    const QPen under(QBrush(QColor(0, 0, 0, alpha)), dpi_scaled_width(2.0 * width), Qt::SolidLine);
    const QPen over(QBrush(QColor(base.red(), base.green(), base.blue(), alpha)), dpi_scaled_width(width),
                    dashed ? Qt::DashLine : Qt::SolidLine);
    painter.setBrush(Qt::NoBrush);
    for (const QPainterPath& path : inq_piece_paths(view)) {
        if (underlay) {
            painter.setPen(under);
            painter.drawPath(path);
        }
        painter.setPen(over);
        painter.drawPath(path);
    }

    if (control_point_mode && point_pixmap != nullptr && selected_point_pixmap != nullptr) {
        for (int i = 0; i < control_points.size(); ++i) {
            const bool selected = highlighted && static_cast<unsigned>(i) == selected_point;
            const QPixmap& pixmap = selected ? *selected_point_pixmap : *point_pixmap;
            const QPointF m = view.map(QPointF(control_points[i].x, control_points[i].y));
            // Half the pixmap's size is taken off to centre it, and rounding down works alike on
            // both sides of 0: a point at 100.4 with a 9-pixel pixmap starts at 95.
            painter.drawPixmap(QPoint(floor_to_int32(m.x() - pixmap.width() * 0.5),
                                      floor_to_int32(m.y() - pixmap.height() * 0.5)),
                               pixmap);
        }
    }
}

// In control-point mode the search also sets selected_point for the later drag; of two equally
// near points the first wins. Without points the old index stays and far_away is returned.
double VQCubicSplineCurveDraw::inq_pick_distance(const QPointF& point)
{
    const VPoint2D p(point.x(), point.y());
    double best = far_away;
    if (control_point_mode) {
        for (int i = 0; i < control_points.size(); ++i) {
            const double d = control_points[i].inq_dist(p);
            if (d < best) {
                best = d;
                selected_point = static_cast<unsigned>(i);
            }
        }
        return best;
    }
    for (const VBezierCurve2D& piece : pieces) {
        for (int i = 0; i < piece.inq_no_beziers(); ++i)
            best = std::min(best, segment_distance(piece.inq_bezier(static_cast<unsigned>(i)), p));
    }
    return best;
}

QRect VQCubicSplineCurveDraw::inq_area(const QTransform& view) const
{
    if (curve == nullptr)
        return QRect();
    const VRect box = curve->inq_bounding_rect();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool first = true;
    // Under a rotated view a different corner can become the extreme one, so all four are mapped.
    for (const VPoint2D& c : {box.inq_top_left(), box.inq_top_right(), box.inq_bottom_right(), box.inq_bottom_left()}) {
        const QPointF m = view.map(QPointF(c.x, c.y));
        x0 = first ? m.x() : std::min(x0, m.x());
        y0 = first ? m.y() : std::min(y0, m.y());
        x1 = first ? m.x() : std::max(x1, m.x());
        y1 = first ? m.y() : std::max(y1, m.y());
        first = false;
    }
    VRect area(VPoint2D(std::floor(x0), std::floor(y0)), VPoint2D(std::ceil(x1), std::ceil(y1)));
    area.scale_size(1.1);
    return area.to_q_rect();
}

void VQCubicSplineCurveDraw::request_update(const QTransform& view)
{
    if (canvas != nullptr)
        canvas->update(inq_area(view));
}

void VQCubicSplineCurveDraw::hover_enter(const QTransform& view)
{
    highlighted = true;
    request_update(view);
}

void VQCubicSplineCurveDraw::hover_leave(const QTransform& view)
{
    highlighted = false;
    request_update(view);
}

void VQCubicSplineCurveDraw::drag_start(const QTransform&)
{
    saved_drag_point = drag_point;
    dragging = true;
    if (control_point_mode && curve != nullptr) {
        saved_curve = std::make_unique<VCubicSplineCurve2D>(*curve);
        saved_control_points = control_points;
    }
}

void VQCubicSplineCurveDraw::drag_to(const QTransform& view, const QPointF& point, bool)
{
    drag_point = VPoint2D(point.x(), point.y());
    dragging = true;
    // The index can be left over from a curve with more points, hence the range test.
    if (control_point_mode && selected_point < static_cast<unsigned>(control_points.size())) {
        control_points[static_cast<int>(selected_point)] = VPoint2D(point.x(), point.y());
        if (curve != nullptr) {
            // The curve has to take the points before rebuild, which reads the curve and not
            // control_points.
            curve->set(control_points, false);
            rebuild();
        }
    }
    request_update(view);
}

// Keeps the curve as dragged; with the copy gone, a later drag_cancel cannot undo it.
void VQCubicSplineCurveDraw::drag_end(const QTransform&)
{
    saved_drag_point = VPoint2D();
    dragging = false;
    saved_curve.reset();
    saved_control_points = VPoint2DVec();
}

// The copy is assigned into the caller's object, so its address stays the same. It goes into
// whichever curve is set now, so set_curve must not switch curves in mid-drag. After a drag
// outside control-point mode there is no copy, and only the drag state and the highlight are
// reset.
void VQCubicSplineCurveDraw::drag_cancel(const QTransform& view)
{
    drag_point = saved_drag_point;
    dragging = false;
    saved_drag_point = VPoint2D();
    // A control-point drag puts the point and the curve back as they were.
    if (saved_curve != nullptr && curve != nullptr) {
        *curve = *saved_curve;
        control_points = saved_control_points;
        rebuild();
    }
    saved_curve.reset();
    saved_control_points = VPoint2DVec();
    highlighted = false;
    request_update(view);
}
