// Proximity and intersection queries of Bezier segments and curves, and the
// spline curve's queries through them, all against dense sampling of the
// curve written in the test: bounding boxes, nearest points, crossings with
// line segments and other curves, the first crossing and its search hint,
// the nearest point to a line segment, circles and vertical offsets. Also
// the transforms' products with a Bezier curve and its XML property form.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <limits>
#include <random>

using namespace OrvixVisionLib;

namespace {

// The Bernstein form, independent of the power-form conversions.
VPoint2D bernstein(const VBezier2D& b, double u)
{
    const double v = 1 - u;
    const double w[4] = {v * v * v, 3 * u * v * v, 3 * u * u * v, u * u * u};
    VPoint2D p(0, 0);
    for (int j = 0; j < 4; ++j)
        p = p + b.inq_point(j) * w[j];
    return p;
}

// Dense samples of a curve: the polyline the oracles work on.
std::vector<VPoint2D> samples(const VBezierCurve2D& curve, int per_segment)
{
    std::vector<VPoint2D> result;
    const int n = curve.inq_no_beziers();
    for (int k = 0; k < n; ++k) {
        const VBezier2D b = curve.inq_bezier(static_cast<unsigned>(k));
        for (int i = 0; i < per_segment; ++i)
            result.push_back(bernstein(b, static_cast<double>(i) / per_segment));
    }
    result.push_back(bernstein(curve.inq_bezier(static_cast<unsigned>(n - 1)), 1.0));
    return result;
}

// Where the sampled polyline crosses a line segment (a crossing at a shared
// sample counted once).
std::vector<VPoint2D> polyline_crossings(const std::vector<VPoint2D>& line, const VLineSegment2D& segment)
{
    std::vector<VPoint2D> result;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const VLineSegment2D chord(line[i], line[i + 1]);
        if (!chord.inq_intersects(segment))
            continue;
        const VPoint2D p = chord.inq_intersection(segment);
        if (result.empty() || result.back().inq_dist(p) > 1e-9)
            result.push_back(p);
    }
    return result;
}

double nearest(const std::vector<VPoint2D>& points, const VPoint2D& p)
{
    double best = std::numeric_limits<double>::infinity();
    for (const VPoint2D& q : points)
        best = std::min(best, q.inq_dist(p));
    return best;
}

VPoint2DVec wave()
{
    return VPoint2DVec(VPoint2D(0, 0), VPoint2D(10, 5), VPoint2D(20, 0), VPoint2D(30, 5), VPoint2D(40, 0));
}

VPoint2DVec random_points(std::mt19937& generator, int count)
{
    std::uniform_real_distribution<double> wobble(-4, 4), height(-15, 15);
    VPoint2DVec points;
    for (int i = 0; i < count; ++i)
        points.append_point(VPoint2D(12.0 * i + wobble(generator), height(generator)));
    return points;
}

} // namespace

TEST(VBezierCurveQueries, BoundsAndNearestPoints)
{
    std::mt19937 generator(23);
    std::uniform_real_distribution<double> coordinate(-40, 40);
    for (int trial = 0; trial < 30; ++trial) {
        const VBezier2D b(VPoint2D(coordinate(generator), coordinate(generator)),
                          VPoint2D(coordinate(generator), coordinate(generator)),
                          VPoint2D(coordinate(generator), coordinate(generator)),
                          VPoint2D(coordinate(generator), coordinate(generator)));
        double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
        for (int i = 0; i <= 4000; ++i) {
            const VPoint2D p = bernstein(b, i / 4000.0);
            lo_x = std::min(lo_x, p.x);
            hi_x = std::max(hi_x, p.x);
            lo_y = std::min(lo_y, p.y);
            hi_y = std::max(hi_y, p.y);
        }
        const VRect box = b.inq_bounding_rect();
        EXPECT_NEAR(box.inq_leftmost(), lo_x, 1e-4);
        EXPECT_NEAR(box.inq_rightmost(), hi_x, 1e-4);
        EXPECT_NEAR(box.inq_topmost(), lo_y, 1e-4);
        EXPECT_NEAR(box.inq_bottommost(), hi_y, 1e-4);
        EXPECT_EQ(box.angle, 0);
    }

    // The nearest point of a curve: never nearer than the curve allows, and
    // within the last interval's width (0.01 in u) of the true minimum.
    for (int trial = 0; trial < 6; ++trial) {
        const VBezierCurve2D curve(random_points(generator, 6), trial % 2 == 1);
        const std::vector<VPoint2D> dense = samples(curve, 2000);
        double speed = 0;
        for (std::size_t i = 0; i + 1 < dense.size(); ++i)
            speed = std::max(speed, dense[i].inq_dist(dense[i + 1]) * 2000);
        for (int q = 0; q < 25; ++q) {
            const VPoint2D p(coordinate(generator) + 30, coordinate(generator));
            const double best = nearest(dense, p);
            const double found = curve.inq_dist_to_point(p);
            EXPECT_GE(found, best - 1e-3);
            EXPECT_LE(found, best + 0.01 * speed) << trial << " " << q;
            const double s = curve.inq_closest_param(p);
            EXPECT_GE(s, 0);
            EXPECT_LE(s, curve.inq_no_beziers());
            EXPECT_NEAR(curve.inq_closest_point(p).inq_dist(p), found, 1e-12);
        }
        // A point of the curve itself: once the distance is below 1 the
        // search answers an end of its current interval (at most 0.1 wide).
        const VPoint2D on = curve.inq_position(2.37);
        EXPECT_LE(curve.inq_dist_to_point(on), 0.1 * speed);
    }
    EXPECT_EQ(VBezierCurve2D().inq_dist_to_point(VPoint2D(1, 2)), std::numeric_limits<double>::max());
    EXPECT_FALSE(VBezierCurve2D().inq_closest_point(VPoint2D(1, 2)).valid);
    const VBezier2D segment = VBezierCurve2D(wave(), false).inq_bezier(1);
    EXPECT_NEAR(segment.inq_closest_point(segment.inq_point(3) + VPoint2D(3, 0)).inq_dist(segment.inq_point(3)), 0,
                1e-9);
}

TEST(VBezierCurveQueries, CrossingsWithLineSegmentsAgainstDenseSampling)
{
    std::mt19937 generator(31);
    std::uniform_real_distribution<double> coordinate(-20, 80), tilt(-30, 30);
    int crossings_seen = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const VBezierCurve2D curve(random_points(generator, 6), false);
        const std::vector<VPoint2D> dense = samples(curve, 4000);
        const double x0 = coordinate(generator), x1 = coordinate(generator);
        const VLineSegment2D line(VPoint2D(x0, tilt(generator)), VPoint2D(x1, tilt(generator)));
        const std::vector<VPoint2D> expected = polyline_crossings(dense, line);
        const VPoint2DVec found = curve.inq_intersections(line);
        crossings_seen += static_cast<int>(expected.size());
        for (const VPoint2D& e : expected) {
            double best = 1e300;
            for (int i = 0; i < found.size(); ++i)
                best = std::min(best, found[i].inq_dist(e));
            EXPECT_LT(best, 1e-3) << trial;
        }
        for (int i = 0; i < found.size(); ++i) {
            EXPECT_TRUE(found[i].valid);
            EXPECT_LT(line.inq_dist_to_point(found[i], false, false), 1e-6) << trial;
            EXPECT_LT(nearest(dense, found[i]), 1e-2) << trial;
        }
        // The spline form answers the same.
        const VCubicSplineCurve2D spline(curve);
        EXPECT_EQ(spline.inq_intersections(line).size(), found.size());
    }
    EXPECT_GT(crossings_seen, 20);

    // A straight segment (zero cubic and quadratic terms across the line)
    // still meets the line; a line segment stopping short meets nothing, and
    // one without length never does.
    const VBezier2D straight(VPoint2D(0, 0), VPoint2D(1, 1), VPoint2D(2, 2), VPoint2D(3, 3));
    const VPoint2DVec hit = straight.inq_intersections(VLineSegment2D(VPoint2D(0, 3), VPoint2D(3, 0)));
    ASSERT_EQ(hit.size(), 1);
    EXPECT_NEAR(hit[0].x, 1.5, 1e-12);
    EXPECT_NEAR(hit[0].y, 1.5, 1e-12);
    EXPECT_TRUE(straight.inq_intersections(VLineSegment2D(VPoint2D(0, 3), VPoint2D(1, 2))).empty());
    EXPECT_TRUE(straight.inq_intersections(VLineSegment2D(VPoint2D(1, 1), VPoint2D(1, 1))).empty());
    // A line through a knot meets the curve there (the segments' shared end).
    const VPoint2DVec at_knot =
        VBezierCurve2D(wave(), false).inq_intersections(VLineSegment2D(VPoint2D(10, -10), VPoint2D(10, 10)));
    ASSERT_FALSE(at_knot.empty());
    for (int i = 0; i < at_knot.size(); ++i)
        EXPECT_LT(at_knot[i].inq_dist(VPoint2D(10, 5)), 1e-6);
}

TEST(VBezierCurveQueries, CrossingsOfTwoCurvesAgainstDenseSampling)
{
    std::mt19937 generator(41);
    int crossings_seen = 0;
    for (int trial = 0; trial < 12; ++trial) {
        const VBezierCurve2D a(random_points(generator, 5), false);
        VPoint2DVec turned = random_points(generator, 5);
        for (int i = 0; i < turned.size(); ++i) // a roughly vertical curve
            turned[i] = VPoint2D(20 + turned[i].y, turned[i].x - 10);
        const VBezierCurve2D b(turned, false);
        const std::vector<VPoint2D> dense_a = samples(a, 1000), dense_b = samples(b, 1000);
        std::vector<VPoint2D> expected;
        for (std::size_t i = 0; i + 1 < dense_b.size(); ++i) {
            const std::vector<VPoint2D> c =
                polyline_crossings(dense_a, VLineSegment2D(dense_b[i], dense_b[i + 1]));
            expected.insert(expected.end(), c.begin(), c.end());
        }
        const VPoint2DVec found = a.inq_intersections(b);
        crossings_seen += static_cast<int>(expected.size());
        for (const VPoint2D& e : expected) {
            double best = 1e300;
            for (int i = 0; i < found.size(); ++i)
                best = std::min(best, found[i].inq_dist(e));
            EXPECT_LT(best, 0.2) << trial;
        }
        for (int i = 0; i < found.size(); ++i)
            EXPECT_LT(nearest(expected, found[i]), 0.3) << trial;
        EXPECT_EQ(VCubicSplineCurve2D(a).inq_intersections(VCubicSplineCurve2D(b)).size(), found.size());
    }
    EXPECT_GT(crossings_seen, 5);

    // Straight axis-parallel pieces (boxes of zero width) still cross.
    const VBezierCurve2D across(VPoint2DVec(VPoint2D(0, 5), VPoint2D(5, 5), VPoint2D(10, 5)), false);
    const VBezierCurve2D down(VPoint2DVec(VPoint2D(4, 0), VPoint2D(4, 5), VPoint2D(4, 10)), false);
    const VPoint2DVec cross = across.inq_intersections(down);
    ASSERT_FALSE(cross.empty());
    for (int i = 0; i < cross.size(); ++i)
        EXPECT_LT(cross[i].inq_dist(VPoint2D(4, 5)), 0.2);
}

TEST(VBezierCurveQueries, FirstCrossingFollowsTheSearchHint)
{
    VBezierCurve2D curve(wave(), false);
    EXPECT_EQ(curve.inq_search_hint(), -1);
    // A horizontal line from x = 12 crosses segments 1, 2 and 3.
    const VLineSegment2D line(VPoint2D(12, 2.5), VPoint2D(41, 2.5));
    const struct {
        int hint_after;
        double x_low, x_high;
    } steps[] = {{1, 10, 20}, {2, 20, 30}, {3, 30, 40}, {3, 30, 40}};
    for (const auto& step : steps) {
        const VPoint2D p = curve.inq_first_intersection(line);
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(curve.inq_search_hint(), step.hint_after);
        EXPECT_GT(p.x, step.x_low);
        EXPECT_LT(p.x, step.x_high);
        EXPECT_NEAR(p.y, 2.5, 1e-9);
    }
    const VPoint2D none = curve.inq_first_intersection(VLineSegment2D(VPoint2D(0, 50), VPoint2D(40, 50)));
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(curve.inq_search_hint(), -1);
    // Copies keep the hint.
    curve.inq_first_intersection(line);
    EXPECT_EQ(VBezierCurve2D(curve).inq_search_hint(), 1);
}

TEST(VBezierCurveQueries, NearestPointToALineSegment)
{
    const VBezierCurve2D curve(wave(), false);
    const std::vector<VPoint2D> dense = samples(curve, 4000);
    // A crossing line segment gives the crossing point itself.
    VBezierCurve2D copy = curve;
    const VLineSegment2D crossing(VPoint2D(15, -5), VPoint2D(15, 10));
    const VPoint2D c = copy.inq_closest_point_to_segment(crossing, 1e-6);
    EXPECT_NEAR(c.x, 15, 1e-9);
    EXPECT_EQ(c, copy.inq_first_intersection(crossing));
    // Line segments clear of the curve against the nearest dense sample.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> coordinate(-10, 50);
    for (int trial = 0; trial < 20; ++trial) {
        const double y = trial % 2 ? 8 + trial : -3 - trial;
        const VLineSegment2D clear(VPoint2D(coordinate(generator), y), VPoint2D(coordinate(generator), y + 2));
        double best = 1e300;
        for (const VPoint2D& p : dense)
            best = std::min(best, clear.inq_dist_to_point(p, false, false));
        VBezierCurve2D fresh = curve;
        const VPoint2D found = fresh.inq_closest_point_to_segment(clear, 1e-6);
        EXPECT_TRUE(found.valid);
        EXPECT_NEAR(clear.inq_dist_to_point(found, false, false), best, 1e-3) << trial;
        EXPECT_NEAR(nearest(dense, found), 0, 1e-2);
        // The spline form gives the same point.
        const VPoint2D again = VCubicSplineCurve2D(curve).inq_closest_point_to_segment(clear, 1e-6);
        EXPECT_NEAR(again.inq_dist(found), 0, 1e-9);
    }
    // The control polygon's distance is 0 where the line crosses it.
    const VBezier2D segment = curve.inq_bezier(0);
    EXPECT_EQ(segment.inq_polygon_dist_to_segment(VLineSegment2D(VPoint2D(1, -1), VPoint2D(1, 10))), 0);
    // A tolerance the parameter cannot resolve still ends.
    EXPECT_TRUE(segment.inq_closest_point_to_segment(VLineSegment2D(VPoint2D(0, 20), VPoint2D(5, 20)), -1).valid);
}

TEST(VBezierCurveQueries, CirclesAgainstDenseSampling)
{
    const VBezierCurve2D curve(wave(), false);
    const VCubicSplineCurve2D spline(wave(), false);
    const std::vector<VPoint2D> dense = samples(curve, 4000);
    EXPECT_TRUE(spline.inq_meets_circle(VCircle(VPoint2D(20, 0), 1)));
    EXPECT_FALSE(spline.inq_meets_circle(VCircle(VPoint2D(120, 0), 1)));
    EXPECT_FALSE(VCubicSplineCurve2D().inq_meets_circle(VCircle(VPoint2D(0, 0), 10)));
    std::mt19937 generator(3);
    std::uniform_real_distribution<double> coordinate(-5, 45), radius(0.2, 4);
    int met = 0, missed = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const VCircle circle(VPoint2D(coordinate(generator), coordinate(generator) * 0.3 - 4), radius(generator));
        const double d = nearest(dense, circle.centre);
        if (std::fabs(d - circle.radius) < 0.01)
            continue;
        const bool expected = d < circle.radius;
        EXPECT_EQ(spline.inq_meets_circle(circle), expected) << trial;
        (expected ? met : missed) += 1;
    }
    EXPECT_GT(met, 10);
    EXPECT_GT(missed, 10);
    // A straight vertical segment through the circle (a box of zero width)
    // meets it; an end point inside meets it whatever the tolerance.
    const VBezier2D vertical(VPoint2D(5, -10), VPoint2D(5, -3), VPoint2D(5, 3), VPoint2D(5, 10));
    EXPECT_TRUE(vertical.inq_meets_circle(VCircle(VPoint2D(6, 0), 2), 0.001));
    EXPECT_TRUE(vertical.inq_meets_circle(VCircle(VPoint2D(5, 10.5), 1), 1e6));
    EXPECT_FALSE(vertical.inq_meets_circle(VCircle(VPoint2D(9, 0), 2), -1));
}

TEST(VBezierCurveQueries, VerticalOffsetImage)
{
    // Crosses every column of a 100 x 50 image once.
    const VCubicSplineCurve2D curve(VPoint2DVec(VPoint2D(-5, 20), VPoint2D(30, 28), VPoint2D(70, 15),
                                                VPoint2D(105, 22)),
                                    false);
    const std::vector<VPoint2D> dense = samples(VBezierCurve2D(curve), 4000);
    const VArray offsets = curve.inq_vertical_offset_image(100, 50);
    ASSERT_EQ(offsets.inq_no_rows(), 50);
    ASSERT_EQ(offsets.inq_no_cols(), 100);
    for (int i = 0; i < 100; ++i) {
        const std::vector<VPoint2D> c =
            polyline_crossings(dense, VLineSegment2D(VPoint2D(i, -1), VPoint2D(i, 60)));
        ASSERT_EQ(c.size(), 1u) << i;
        for (int j = 0; j < 50; j += 7)
            EXPECT_NEAR(offsets(j, i), c[0].y - j, 1e-4) << i << " " << j;
    }
    // A curve over the middle columns only: the columns beside it copy the
    // nearest column under it.
    const VCubicSplineCurve2D middle(VPoint2DVec(VPoint2D(20.5, 10), VPoint2D(40, 12), VPoint2D(60.5, 14)), false);
    const VArray side = middle.inq_vertical_offset_image(100, 30);
    for (int j = 0; j < 30; j += 5) {
        EXPECT_EQ(side(j, 0), side(j, 21));
        EXPECT_EQ(side(j, 99), side(j, 59));
        EXPECT_NEAR(side(j, 40), 12 - j, 1e-6);
    }
    // A curve beside the image, or no curve, leaves zeros; sizes below 1
    // give no elements.
    const VCubicSplineCurve2D beside(VPoint2DVec(VPoint2D(200, 10), VPoint2D(240, 12), VPoint2D(260, 14)), false);
    EXPECT_EQ(beside.inq_vertical_offset_image(100, 30).inq_sum(), 0);
    EXPECT_EQ(VCubicSplineCurve2D().inq_vertical_offset_image(10, 5).inq_sum(), 0);
    EXPECT_EQ(curve.inq_vertical_offset_image(0, 5).inq_no_elements(), 0);
}

TEST(VBezierCurveQueries, TransformProductsAndXmlProperty)
{
    const VBezierCurve2D curve(wave(), true);
    const VTransform2DEuc euc(0.3, 2, -1);
    const VTransform2DSim sim(0.2, 1.5, 3, 4);
    const VTransform2DAff aff(1.1, 0.2, -0.3, 0.9, 4, -2);
    VArray h(3, 3);
    h(0, 0) = 1, h(0, 1) = 0.1, h(0, 2) = 3, h(1, 0) = -0.05, h(1, 1) = 0.9, h(1, 2) = 1;
    h(2, 0) = 0.001, h(2, 1) = 0.002, h(2, 2) = 1;
    const VTransform2DProj proj(h);
    for (const VTransform2DBase* t : std::initializer_list<const VTransform2DBase*>{&euc, &sim, &aff, &proj}) {
        const VBezierCurve2D mapped = *t * curve;
        const VPoint2DVec before = curve.inq_control_points(), after = mapped.inq_control_points();
        ASSERT_EQ(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            const VPoint2D expected = t->apply(before[i]);
            EXPECT_NEAR(after[i].x, expected.x, 1e-9);
            EXPECT_NEAR(after[i].y, expected.y, 1e-9);
        }
        EXPECT_TRUE(mapped.is_closed());
    }

    VXmlDoc doc;
    VXmlNode holder(doc, "Holder");
    EXPECT_TRUE(holder.add_property("outline", curve, doc));
    doc.append_node(holder);
    VBezierCurve2D back;
    EXPECT_TRUE(doc.inq_root().inq_prop_val("outline", back));
    ASSERT_EQ(back.inq_no_beziers(), curve.inq_no_beziers());
    EXPECT_TRUE(back.is_closed());
    const VPoint2DVec a = curve.inq_control_points(), b = back.inq_control_points();
    for (int i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i].inq_dist(b[i]), 0, 1e-6);
    // An absent property leaves the curve as it was.
    ReportCapture capture;
    EXPECT_FALSE(doc.inq_root().inq_prop_val("missing", back));
    EXPECT_EQ(back.inq_no_beziers(), curve.inq_no_beziers());
}
