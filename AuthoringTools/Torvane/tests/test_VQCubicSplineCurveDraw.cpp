/*
 * Checks a drawer that shows a cubic spline curve, or chosen stretches of it, as chains of Bezier
 * pieces. The reference is the curve evaluated directly at many parameter values and joined into a
 * fine polyline, against which pieces, painted pixels and pick distances are measured. The drawer
 * works on the test's own curve object: a change to the curve shows at the next paint, and
 * dragging a control point alters the curve itself. For a drag, a pick must come first, because
 * the pick is what selects the point to move.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQCubicSplineCurveDraw.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using OrvixVisionLib::VCubicSplineCurve2D;
using OrvixVisionLib::VLineSegment2D;
using OrvixVisionLib::VPartition;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

namespace {

// Six points give five splines, so the parameter runs from 0 to 5. The heights go up and down to
// make the curve bend in each part, and all points fit the 200 x 150 canvas.
VCubicSplineCurve2D test_curve()
{
    VPoint2DVec points;
    const double xs[] = {20, 50, 80, 110, 140, 170};
    const double ys[] = {40, 90, 60, 110, 50, 100};
    for (int i = 0; i < 6; ++i)
        points.append_point(VPoint2D(xs[i], ys[i]));
    return VCubicSplineCurve2D(points, false);
}

// The curve evaluated directly over [s0, s1] as a fine polyline.
std::vector<VPoint2D> sampled(const VCubicSplineCurve2D& curve, double s0, double s1, int n = 4000)
{
    // Returns n + 1 points, both ends included. Over the whole range of 5 the default step is
    // 0.00125 in the parameter.
    std::vector<VPoint2D> points;
    for (int i = 0; i <= n; ++i)
        points.push_back(curve.inq_position(s0 + (s1 - s0) * i / n));
    return points;
}

double polyline_distance(const std::vector<VPoint2D>& polyline, const VPoint2D& p)
{
    // Measures to the segments and not just to the sample points, so the spacing of the samples
    // adds next to nothing. A polyline of fewer than two points has no segment and gives 1e300.
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i)
        best = std::min(best, VLineSegment2D(polyline[i], polyline[i + 1]).inq_dist_to_point(p, false, false));
    return best;
}

class SplineDrawerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.resize(200, 150);
        // Scale 1 about the canvas centre makes image coordinates equal to widget pixels, so the
        // tests can use curve positions directly as pixel positions.
        canvas.set_view(VQCanvasView{1.0, 0.0, QPointF(100, 75)});
        canvas.set_screen_dpi(100.0);
    }

    TestApplicationMember application;
    VQCanvas canvas;
};

} // namespace

// Each piece is the curve itself over one positive stretch of the partition: its ends
// are the curve's points at the stretch's ends and every point of it lies on the
// directly evaluated curve.
TEST_F(SplineDrawerTest, PiecesFollowThePartition)
{
    VCubicSplineCurve2D curve = test_curve();
    ASSERT_EQ(curve.inq_no_splines(), 5);
    struct Case
    {
        std::vector<std::pair<double, double>> stretches;
    };
    // The cases are the whole range, two stretches with a gap, and one stretch inside a single
    // spline with neither end at a whole parameter value.
    for (const Case& c : {Case{{{0.0, 5.0}}}, Case{{{0.5, 2.25}, {3.0, 4.0}}}, Case{{{1.2, 1.8}}}}) {
        VPartition partition(0);
        for (const auto& [a, b] : c.stretches)
            partition.set_positve_region(a, b);
        auto* drawer = new VQCubicSplineCurveDraw(nullptr, nullptr);
        drawer->set_curve(&curve, partition);
        // Leaves one drawer on the canvas per round, which the code after the loop relies on when
        // it takes the front one.
        canvas.delete_all_draws();
        canvas.add_draw(drawer);
        const auto& pieces = drawer->inq_pieces();
        ASSERT_EQ(pieces.size(), c.stretches.size());
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const auto [s0, s1] = c.stretches[k];
            const std::vector<VPoint2D> truth = sampled(curve, s0, s1);
            const int n = pieces[k].inq_no_beziers();
            ASSERT_GT(n, 0);
            const VPoint2D start = pieces[k].inq_bezier(0).inq_point(0);
            // In a cubic Bezier, points 0 and 3 are the ends, so the first piece's point 0 and the
            // last one's point 3 bound the whole chain.
            const VPoint2D end = pieces[k].inq_bezier(unsigned(n - 1)).inq_point(3);
            EXPECT_LT(start.inq_dist(curve.inq_position(s0)), 1e-6);
            EXPECT_LT(end.inq_dist(curve.inq_position(s1)), 1e-6);
            for (int i = 0; i < n; ++i) {
                // 0.125 is exact in binary, so u reaches 1.0 without rounding error and both ends
                // of the Bezier are among the nine values tested.
                for (double u = 0.0; u <= 1.0; u += 0.125) {
                    const VPoint2D q = pieces[k].inq_bezier(unsigned(i)).inq_position(u);
                    // Looser than the 1e-6 for the ends, as the reference is itself made of
                    // straight chords.
                    EXPECT_LT(polyline_distance(truth, q), 1e-3) << k << " " << i << " " << u;
                }
            }
        }
    }

    // A partition that leaves out the whole range: no pieces, nothing drawn, no pick.
    VPartition none(0);
    auto* drawer = static_cast<VQCubicSplineCurveDraw*>(canvas.inq_draws().front());
    drawer->set_partition(none);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    EXPECT_TRUE(drawer->inq_pieces().empty());
    // (20, 40) is the first data point, which a drawer showing the whole curve would have under
    // the pointer.
    EXPECT_EQ(canvas.pick_draw(QPointF(20, 40)), nullptr);
}

// What is painted lies along the curve, and the curve is painted along its length.
TEST_F(SplineDrawerTest, PaintedAlongTheCurve)
{
    VCubicSplineCurve2D curve = test_curve();
    VPartition partition(0);
    partition.set_positve_region(0.5, 2.25);
    partition.set_positve_region(3.0, 4.0);
    auto* drawer = new VQCubicSplineCurveDraw(QColor(255, 0, 0), nullptr, nullptr);
    drawer->set_curve(&curve, partition);
    drawer->alpha = 255;
    canvas.add_draw(drawer);
    const QImage picture = paint_canvas(canvas);
    save_test_picture(picture, "spline_pieces");

    std::vector<VPoint2D> truth_a = sampled(curve, 0.5, 2.25);
    std::vector<VPoint2D> truth_b = sampled(curve, 3.0, 4.0);
    // Underlay 4 pixels wide: every painted pixel centre is within 2 pixels (and the
    // antialiased fringe) of the curve's stretches.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) == 0)
                continue;
            // The pixel (x, y) covers the square from (x, y) to (x + 1, y + 1), hence the half
            // added to reach its centre.
            const VPoint2D centre(x + 0.5, y + 0.5);
            const double d = std::min(polyline_distance(truth_a, centre), polyline_distance(truth_b, centre));
            // An assertion, so that one misplaced line stops at its first pixel and does not
            // report thousands.
            ASSERT_LT(d, 4.0) << x << " " << y;
        }
    }
    // Every point of the stretches is covered; the gap between them is not.
    for (const auto* truth : {&truth_a, &truth_b}) {
        // Every 50th of 4001 samples gives 81 points for each stretch, both ends included.
        for (std::size_t i = 0; i < truth->size(); i += 50) {
            // The conversion to int cuts off the fraction, which for these positive coordinates
            // gives the pixel that contains the point.
            const QPoint p((*truth)[i].x, (*truth)[i].y);
            EXPECT_GT(qAlpha(picture.pixel(p)), 0) << p.x() << " " << p.y();
        }
    }
    // Halfway between the stretches: (2.25 + 3.0) / 2 = 2.625.
    const VPoint2D gap = curve.inq_position(2.625);
    EXPECT_EQ(qAlpha(picture.pixel(QPoint(gap.x, gap.y))), 0);

    // The pieces follow the curve at the next paint, without a new set_curve.
    VPoint2DVec moved = curve.inq_data_points();
    // A shift of 20 is well over the line's width, and the lowest point, 110, still lands inside
    // the canvas at 130.
    for (int i = 0; i < moved.size(); ++i)
        moved[i].y += 20;
    curve.set(moved, false);
    const QImage after = paint_canvas(canvas);
    const VPoint2D shifted = curve.inq_position(1.0);
    EXPECT_GT(qAlpha(after.pixel(QPoint(shifted.x, shifted.y))), 0);
}

TEST_F(SplineDrawerTest, PassesColoursAndVisibility)
{
    VCubicSplineCurve2D curve = test_curve();
    auto* drawer = new VQCubicSplineCurveDraw(nullptr, nullptr);
    canvas.add_draw(drawer);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0) << "no curve";
    drawer->set_curve(&curve);
    drawer->alpha = 255;
    // With a half-width of 2, the whole pixel around a curve point is inside the coloured line,
    // since its farthest corner is at most 1.42 away. The centre colour can then be compared
    // exactly, without an antialiased mix.
    drawer->set_width(4.0);
    const VPoint2D on_curve = curve.inq_position(2.5);
    const QPoint pixel(on_curve.x, on_curve.y);

    struct Case
    {
        bool highlighted;
        bool underlay;
        int alpha;
        QRgb centre;
    };
    for (const Case& c : {Case{false, true, 255, qRgb(255, 0, 255)}, Case{true, true, 255, qRgb(0, 255, 0)},
                          Case{false, false, 255, qRgb(255, 0, 255)}}) {
        drawer->highlighted = c.highlighted;
        drawer->underlay = c.underlay;
        drawer->alpha = c.alpha;
        const QImage picture = paint_canvas(canvas);
        EXPECT_EQ(picture.pixel(pixel), c.centre);
        // The underlay shows as black beside the coloured line, or not at all.
        int black = 0;
        // qRgb gives opaque black, so untouched transparent pixels, whose value is 0, are not
        // counted.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                black += picture.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
        EXPECT_EQ(black > 0, c.underlay);
    }
    // Alpha applies to both passes.
    drawer->underlay = true;
    // Two passes at 128 on top of each other reach 128 + 128 * 127 / 255, about 192, which is the
    // limit checked below. A third layer anywhere would exceed it.
    drawer->alpha = 128;
    const QImage faint = paint_canvas(canvas);
    for (int y = 0; y < faint.height(); ++y)
        for (int x = 0; x < faint.width(); ++x)
            ASSERT_LE(qAlpha(faint.pixel(x, y)), 192);

    drawer->shown = false;
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);

    // Hovering turns the coloured pass green and back.
    drawer->shown = true;
    drawer->highlighted = false;
    const QTransform t = canvas.inq_transform();
    drawer->hover_enter(t);
    EXPECT_TRUE(drawer->highlighted);
    drawer->hover_leave(t);
    EXPECT_FALSE(drawer->highlighted);
}

TEST_F(SplineDrawerTest, PickingTheCurveAndItsPoints)
{
    VCubicSplineCurve2D curve = test_curve();
    auto* drawer = new VQCubicSplineCurveDraw(nullptr, nullptr);
    drawer->set_curve(&curve);
    canvas.add_draw(drawer);
    const VPoint2D on = curve.inq_position(1.7);
    EXPECT_EQ(canvas.pick_draw(QPointF(on.x, on.y)), drawer) << "on the curve";

    // The distance against the directly evaluated curve.
    const std::vector<VPoint2D> truth = sampled(curve, 0.0, 5.0, 20000);
    for (const VPoint2D& p : {VPoint2D(60, 60), VPoint2D(100, 100), VPoint2D(150, 20), VPoint2D(0, 0)}) {
        EXPECT_NEAR(drawer->inq_pick_distance(QPointF(p.x, p.y)), polyline_distance(truth, p), 1e-2)
            << p.x << " " << p.y;
    }

    // Control-point mode: the nearest data point, the first of equally near ones.
    drawer->control_point_mode = true;
    // The call also stores the index of the nearest point in selected_point. Here that is point 1
    // at (50, 90), which is (2, 3) away.
    EXPECT_NEAR(drawer->inq_pick_distance(QPointF(52, 93)), std::hypot(2.0, 3.0), 1e-12);
    EXPECT_EQ(drawer->selected_point, 1u);
    // (65, 75) is 15 across and 15 down or up from both point 1 at (50, 90) and point 2 at (80,
    // 60); the lower index wins.
    EXPECT_DOUBLE_EQ(drawer->inq_pick_distance(QPointF(65, 75)), std::hypot(15.0, 15.0));
    EXPECT_EQ(drawer->selected_point, 1u);
}

TEST_F(SplineDrawerTest, DraggingAControlPointRefitsTheCurve)
{
    VCubicSplineCurve2D curve = test_curve();
    QPixmap point(5, 5);
    point.fill(Qt::blue);
    QPixmap selected(7, 7);
    selected.fill(Qt::yellow);
    auto* drawer = new VQCubicSplineCurveDraw(&point, &selected);
    drawer->set_curve(&curve);
    drawer->control_point_mode = true;
    canvas.add_draw(drawer);

    const QTransform t = canvas.inq_transform();
    // Called for its side effect: (81, 61) is nearest to point 2 at (80, 60), and the drag below
    // moves whichever point is selected.
    drawer->inq_pick_distance(QPointF(81, 61));
    ASSERT_EQ(drawer->selected_point, 2u);
    drawer->hover_enter(t);
    const QImage marked = paint_canvas(canvas);
    // The selected point shows the second pixmap and the others the first, sampled at the points'
    // own positions.
    EXPECT_EQ(marked.pixel(80, 60), qRgb(255, 255, 0));
    EXPECT_EQ(marked.pixel(50, 90), qRgb(0, 0, 255));

    drawer->drag_start(t);
    EXPECT_TRUE(drawer->is_dragging());
    for (const VPoint2D& to : {VPoint2D(85, 70), VPoint2D(90, 20)}) {
        drawer->drag_to(t, QPointF(to.x, to.y), true);
        // The point jumps to the pointer itself; the offset of (1, 1) from the pick is not kept.
        EXPECT_LT(curve.inq_knot_point(2).inq_dist(to), 1e-9);
        // Shows that the drawer's own copy of the points follows too. The pick also selects again,
        // but the dragged point is at distance 0 and so stays selected.
        EXPECT_LT(drawer->inq_pick_distance(QPointF(to.x, to.y)), 1e-9);
    }
    drawer->drag_cancel(t);
    EXPECT_FALSE(drawer->is_dragging());
    EXPECT_FALSE(drawer->highlighted);
    // Back to the position before the drag, not to the previous step at (85, 70), both in the
    // curve and in the drawer's points.
    EXPECT_EQ(curve.inq_knot_point(2), VPoint2D(80, 60));
    EXPECT_EQ(drawer->control_points[2], VPoint2D(80, 60));

    // No new pick is needed, because point 2 is still selected after the cancel.
    drawer->drag_start(t);
    drawer->drag_to(t, QPointF(88, 66), true);
    drawer->drag_end(t);
    EXPECT_FALSE(drawer->is_dragging());
    EXPECT_LT(curve.inq_knot_point(2).inq_dist(VPoint2D(88, 66)), 1e-9);
}
