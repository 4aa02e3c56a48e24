// Planar cubic spline curves: fits through points (with and without offsets),
// knots, closed loops, bounding boxes and nearest points against dense
// sampling, contour crossings and outside partitions against the inside test
// on a dense grid of parameters, transforms, the contour forms and the saved
// forms.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Exercises planar spline curves whose single parameter holds the segment number in its whole part
// and the place within that segment in its fraction, so knots sit at 0, 1, 2 and so on. Two
// fixtures feed most tests: this five-point zigzag, fitted open (4 segments) or closed (5), and a
// square loop with exact coefficients. Expected values come from the input points, from dense
// sampling of the curve itself or from a second route to the same result. Tolerances are loose
// where a fit, a sampling grid or a narrower number format adds error, and equality is exact where
// both routes must give the same coefficients.
VPoint2DVec zigzag()
{
    return VPoint2DVec(VPoint2D(0, 0), VPoint2D(10, 5), VPoint2D(20, 0), VPoint2D(30, 5), VPoint2D(40, 0));
}

// A closed loop whose end meets its start exactly: the square of side 9
// walked as straight Bezier segments with whole-number control points, so
// the power-form coefficients and their sums are exact.
VCubicSplineCurve2D exact_square()
{
    // The four corners only set up a closed curve here. Its own control points are replaced by the
    // straight-sided ones built below.
    VBezierCurve2D bezier(VPoint2DVec(VPoint2D(0, 0), VPoint2D(9, 0), VPoint2D(9, 9), VPoint2D(0, 9)), true);
    const VPoint2D corners[5] = {VPoint2D(0, 0), VPoint2D(9, 0), VPoint2D(9, 9), VPoint2D(0, 9), VPoint2D(0, 0)};
    VPoint2DVec control;
    // Each side adds its start corner and the points at one and two thirds, and leaves its end
    // corner to the next side. Side 0 gives (0, 0), (3, 0), (6, 0) and side 1 gives (9, 0), (9,
    // 3), (9, 6). Multiplying before dividing by 3 keeps these values whole.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j)
            control.append_point((corners[k] * (3 - j) + corners[k + 1] * j) / 3);
    // The thirteenth control point, 4 * 3 + 1, repeats the first corner exactly, which makes the
    // end meet the start without rounding.
    control.append_point(corners[0]);
    bezier.set_bezier_points(control);
    return VCubicSplineCurve2D(bezier);
}

// The tolerance applies to x and y separately, so two points may lie up to about 1.41 times the
// tolerance apart and still pass.
void expect_near(const VPoint2D& a, const VPoint2D& b, double tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

} // namespace

TEST(VCubicSplineCurve2D, CurvesThroughPoints)
{
    const VCubicSplineCurve2D open(zigzag(), false);
    ASSERT_EQ(open.inq_no_splines(), 4);
    EXPECT_EQ(open.inq_y().inq_no_splines(), 4);
    // Parameter k is knot k. The last one, 4, is the end of segment 3, since an open curve through
    // five points has no segment 4.
    for (int k = 0; k < 5; ++k)
        expect_near(open.inq_position(k), zigzag()[k], 1e-8);
    EXPECT_EQ(open.inq_knot_points().size(), 5);
    EXPECT_EQ(open.inq_data_points().size(), 5);
    EXPECT_TRUE(open.inq_position(1.5).valid);
    EXPECT_FALSE(open.inq_is_closed_loop());
    // The five-point constructor fits the same curve.
    EXPECT_EQ(VCubicSplineCurve2D(VPoint2D(0, 0), VPoint2D(10, 5), VPoint2D(20, 0), VPoint2D(30, 5),
                                  VPoint2D(40, 0), false),
              open);

    // The derivative against central differences inside the segments (the
    // fit's diagonal term leaves steps of about 1e-9 at the knots); the
    // normal is its unit left-turned perpendicular.
    for (int i = 0; i < 40; ++i) {
        // s runs from 0.05 to 3.95 and stays 0.05 away from the nearest knot, so s - h and s + h
        // fall in the same segment and the difference never spans two polynomials.
        const double s = i / 10.0 + 0.05, h = 1e-4;
        const VPoint2D d = open.inq_deriv(s);
        // The factor 0.5 / h is 1 / (2h), here 5000. For a cubic the central difference is off by
        // its leading coefficient times h squared, about 1e-8 of it, well inside the 1e-5 allowed.
        const VPoint2D diff = (open.inq_position(s + h) - open.inq_position(s - h)) * (0.5 / h);
        expect_near(d, diff, 1e-5);
        const VPoint2D normal = open.inq_normal(s);
        EXPECT_NEAR(normal.inq_norm(), 1, 1e-12);
        EXPECT_NEAR(normal.x * d.x + normal.y * d.y, 0, 1e-9);
        // A zero dot product would accept a normal on either side. The positive cross product
        // settles the side: for d = (1, 0) it demands a normal of (0, 1).
        EXPECT_GT(d.x * normal.y - d.y * normal.x, 0);
    }

    // Closing adds a fifth segment from the last point back to the first, so the data points
    // number six and the last repeats the first.
    const VCubicSplineCurve2D closed(zigzag(), true);
    ASSERT_EQ(closed.inq_no_splines(), 5);
    const VPoint2DVec data = closed.inq_data_points();
    ASSERT_EQ(data.size(), 6);
    expect_near(data[5], data[0], 1e-8);
    // The fitted ends meet only to within rounding, so either answer to the loop question is
    // accepted. The knot count must agree with it: 5 with the repeated knot dropped, 6 with it
    // kept.
    EXPECT_EQ(closed.inq_knot_points().size(), closed.inq_is_closed_loop() ? 5 : 6);
    EXPECT_TRUE(closed.inq_x().is_closed());

    // A loop that meets itself exactly drops the repeated knot.
    const VCubicSplineCurve2D square = exact_square();
    ASSERT_EQ(square.inq_no_splines(), 4);
    EXPECT_TRUE(square.inq_is_closed_loop());
    EXPECT_EQ(square.inq_knot_points().size(), 4);
    // The data points still include the repeated start, unlike the knot points, so the two counts
    // differ by one on an exact loop.
    EXPECT_EQ(square.inq_data_points().size(), 5);
    EXPECT_EQ(square.inq_knot_point(2), VPoint2D(9, 9));

    // Offsets place the data inside the segments.
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> offset(0, 1);
    for (const bool is_closed : {false, true}) {
        VArray t(1, 5);
        for (int k = 0; k < 5; ++k)
            t(k) = offset(generator);
        // The fifth point of an open curve sits at parameter 4, the very end, where no further
        // segment exists to hold an offset. A closed curve has segment 4, so its last offset may
        // stay random.
        if (!is_closed)
            t(4) = 0;
        const VCubicSplineCurve2D fitted(zigzag(), t, is_closed);
        ASSERT_EQ(fitted.inq_no_splines(), is_closed ? 5 : 4);
        // Point k is expected at parameter k + t(k), so an offset of 0.3 on point 2 puts it at 2.3
        // rather than on the knot.
        for (int k = 0; k < 5; ++k)
            expect_near(fitted.inq_position(k + t(k)), zigzag()[k], 1e-6);
    }
}

TEST(VCubicSplineCurve2D, RefusedInputKeepsOrEmptiesTheCurve)
{
    struct Case {
        const char* name;
        VArray data;
        VArray offsets;
        bool with_offsets;
        // Segments left after the call on a curve that had 4 before it: 4 means the old curve was
        // kept, 0 that it was emptied.
        int segments_after;
    };
    const Case cases[] = {
        {"three rows", VArray(3, 5), VArray(), false, 4},
        {"three rows with offsets", VArray(3, 5), VArray(1, 5), true, 4},
        {"offsets one column short", VArray(2, 5), VArray(1, 4), true, 4},
        {"two points, open", VArray(2, 2), VArray(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VCubicSplineCurve2D curve(zigzag(), false);
        // Capturing starts after the curve is fitted, so the count covers the refused call alone.
        ReportCapture capture;
        if (c.with_offsets)
            curve.set(c.data, c.offsets, false);
        else
            curve.set(c.data, false);
        EXPECT_EQ(curve.inq_no_splines(), c.segments_after);
        EXPECT_GE(capture.count(), 1);
    }
    ReportCapture capture;
    VCubicSplineCurve2D curve(zigzag(), false);
    curve.set(VArray(3, 5), false);
    EXPECT_EQ(capture.last(), "VCubicSplineCurve2D::set -- input data must be in format 2 x N");
    curve.set(VArray(2, 5), VArray(1, 4), false);
    EXPECT_EQ(capture.last(), "VCubicSplineCurve2D::set -- data and positions must have same number of columns\n");
    // An empty point list also leaves the curve alone. The 4 segments are still those of the first
    // fit, because both earlier calls were refused.
    curve.set(VPoint2DVec(), false);
    EXPECT_EQ(curve.inq_no_splines(), 4);

    // A curve without segments answers with empty values.
    const VCubicSplineCurve2D empty;
    EXPECT_TRUE(empty.inq_knot_points().empty());
    EXPECT_TRUE(empty.inq_data_points().empty());
    EXPECT_FALSE(empty.inq_is_closed_loop());
    EXPECT_TRUE(empty.inq_bounding_rect().is_empty());
    EXPECT_EQ(empty.inq_closest_param(VPoint2D(1, 1), 1e-3), 0);
    EXPECT_TRUE(empty.inq_sub_curves(VPartition(1)).empty());
    EXPECT_TRUE(empty.inq_outside_partition(VContour(VRect(VPoint2D(0, 0), VPoint2D(5, 5)))).inq_boundaries().empty());
}

TEST(VCubicSplineCurve2D, BoundsAndNearestPointsAgainstDenseSampling)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> coordinate(-50, 50), near(-3, 3);
    for (int trial = 0; trial < 8; ++trial) {
        VPoint2DVec points;
        // The x values are 20 apart with a shift of at most 3 either way, so neighbours stay at
        // least 14 apart while y varies freely.
        for (int i = 0; i < 6; ++i)
            points.append_point(VPoint2D(20.0 * i + near(generator), coordinate(generator)));
        // Odd trials are closed, so open curves of 5 segments and closed ones of 6 take turns.
        const VCubicSplineCurve2D curve(points, trial % 2 == 1);
        const int n = curve.inq_no_splines();
        double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
        // The upper bound is inclusive so that the end of the curve, parameter n, is sampled too.
        // An extreme between two samples is missed by an amount that shrinks with the square of
        // the 0.001 step, hence the 1e-4 tolerance.
        for (int i = 0; i <= 1000 * n; ++i) {
            const VPoint2D p = curve.inq_position(i / 1000.0);
            lo_x = std::min(lo_x, p.x);
            hi_x = std::max(hi_x, p.x);
            lo_y = std::min(lo_y, p.y);
            hi_y = std::max(hi_y, p.y);
        }
        const VRect box = curve.inq_bounding_rect();
        EXPECT_NEAR(box.inq_leftmost(), lo_x, 1e-4);
        EXPECT_NEAR(box.inq_rightmost(), hi_x, 1e-4);
        // The topmost edge is the smallest y, as y grows downwards in this rectangle.
        EXPECT_NEAR(box.inq_topmost(), lo_y, 1e-4);
        EXPECT_NEAR(box.inq_bottommost(), hi_y, 1e-4);
    }

    // Nearest points of a gentle curve against the nearest of dense samples.
    const VCubicSplineCurve2D curve(zigzag(), false);
    for (int trial = 0; trial < 40; ++trial) {
        // Query points fall in x from 0 to 40 and y from -0.5 to 5.5, that is, on and closely
        // around the zigzag.
        const VPoint2D p(coordinate(generator) * 0.4 + 20, near(generator) + 2.5);
        double best = 1e300;
        for (int i = 0; i <= 40000; ++i)
            best = std::min(best, curve.inq_position(i / 10000.0).inq_dist(p));
        const VPoint2D found = curve.inq_closest_points(VPoint2DVec(p), 1e-6)[0];
        EXPECT_TRUE(found.valid);
        // Distances are compared instead of positions, because two different places on the curve
        // can be almost equally near to p.
        EXPECT_NEAR(found.inq_dist(p), best, 1e-3) << p.x << ", " << p.y;
    }
    for (int k = 0; k <= 4; ++k)
        EXPECT_NEAR(curve.inq_closest_param(zigzag()[k], 1e-6), k, 1e-6);
    // A point beyond the end of an open curve is answered with the end parameter itself, 4.
    EXPECT_NEAR(curve.inq_closest_param(VPoint2D(60, -5), 1e-4), 4, 1e-4);
    // A tolerance the parameter cannot resolve ends where the interval stops
    // shrinking instead of looping.
    EXPECT_NEAR(curve.inq_closest_param(VPoint2D(20, 0), 0.0), 2, 1e-9);
    EXPECT_NEAR(curve.inq_closest_param(VPoint2D(20, 0), -1.0), 2, 1e-9);
}

TEST(VCubicSplineCurve2D, ContourCrossingsAndOutsidePartition)
{
    // A box the zigzag enters in segment 1 and leaves in segment 2.
    const VCubicSplineCurve2D curve(zigzag(), false);
    // Across segment 1 x goes from 10 to 20 and across segment 2 from 20 to 30, so the sides at 15
    // and 25 are crossed there. The y range of -10 to 20 keeps the top and bottom sides out of
    // play.
    const VContour box(VRect(VPoint2D(15, -10), VPoint2D(25, 20)));
    const int n = curve.inq_no_splines();
    std::vector<double> crossings;
    bool before = box.inq_is_inside(curve.inq_position(0));
    for (int i = 1; i <= 10000 * n; ++i) {
        const double s = i / 10000.0;
        const bool now = box.inq_is_inside(curve.inq_position(s));
        // A change of side is recorded at the first sample after it, so each reference value is at
        // most 0.0001 too late.
        if (now != before)
            crossings.push_back(s);
        before = now;
    }
    ASSERT_EQ(crossings.size(), 2u);
    const VPoint2DVec found = curve.inq_contour_crossings(box);
    ASSERT_EQ(found.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Crossings are returned as points, so each is turned back into a parameter for the
        // comparison. Comparing by index also requires them in order along the curve.
        const double s = curve.inq_closest_param(found[i], 1e-9);
        EXPECT_NEAR(s, crossings[static_cast<std::size_t>(i)], 0.01) << i;
    }

    // The partition against the inside test on a dense grid, away from the
    // crossings' bisection intervals.
    const VPartition outside = curve.inq_outside_partition(box);
    // The grid stops short of n because the outside stretches are half-open, as [0, n) below
    // shows.
    for (int i = 0; i < 1000 * n; ++i) {
        const double s = i / 1000.0;
        if (std::fabs(s - crossings[0]) < 0.02 || std::fabs(s - crossings[1]) < 0.02)
            continue;
        EXPECT_EQ(outside.inq_value(s), !box.inq_is_inside(curve.inq_position(s))) << s;
    }
    const std::vector<VCubicSplineCurve2D> pieces = curve.inq_sub_curves(outside);
    ASSERT_EQ(pieces.size(), 2u);
    // Each piece has its own parameter starting at 0. The first must begin where the curve begins,
    // and the second, read at its own segment count, must end where the curve ends.
    expect_near(pieces[0].inq_position(0), curve.inq_position(0), 1e-9);
    expect_near(pieces[1].inq_position(pieces[1].inq_no_splines()), curve.inq_position(n), 1e-9);

    // Wholly inside: nothing outside and no pieces; wholly outside: one
    // stretch [0, n) and the whole curve as the only piece.
    const VContour around(VRect(VPoint2D(-10, -10), VPoint2D(60, 20)));
    const VPartition inside = curve.inq_outside_partition(around);
    EXPECT_TRUE(inside.inq_positive_segments(0, n).empty());
    EXPECT_TRUE(curve.inq_sub_curves(inside).empty());
    const VContour far(VRect(VPoint2D(100, 100), VPoint2D(110, 110)));
    const std::vector<VPartitionSegment> stretches = curve.inq_outside_partition(far).inq_positive_segments(0, n);
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0], VPartitionSegment(0, n));
    const std::vector<VCubicSplineCurve2D> whole = curve.inq_sub_curves(curve.inq_outside_partition(far));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], curve);
}

TEST(VCubicSplineCurve2D, TransformsAndMirroring)
{
    const VCubicSplineCurve2D curve(zigzag(), true);
    const VCubicSplineCurve2D moved = curve.inq_transformed(VTransform2DEuc(0, 3, -4));
    ASSERT_EQ(moved.inq_no_splines(), 5);
    EXPECT_TRUE(moved.inq_x().is_closed());
    EXPECT_TRUE(moved.inq_y().is_closed());
    // Five segments have knots 0 to 5, so the loop includes the end of the closing segment.
    for (int k = 0; k <= 5; ++k)
        expect_near(moved.inq_knot_point(static_cast<unsigned>(k)),
                    curve.inq_knot_point(static_cast<unsigned>(k)) + VPoint2D(3, -4), 1e-9);

    // An affine map moves every point of the curve.
    const VTransform2DAff affine(1.2, 0.3, -0.2, 0.9, 5, 7);
    const VTransform2DSim similarity(0.4, 1.5, -2, 3);
    for (const VTransform2DBase* t : std::initializer_list<const VTransform2DBase*>{&affine, &similarity}) {
        const VCubicSplineCurve2D mapped = curve.inq_transformed(*t);
        // Mapping the curve and then evaluating it must match evaluating it and then mapping the
        // point. This holds between the knots as well, since an affine map of a cubic is again a
        // cubic in the same parameter.
        for (int i = 0; i <= 50; ++i)
            expect_near(mapped.inq_position(i / 10.0), t->apply(curve.inq_position(i / 10.0)), 1e-9);
    }
    EXPECT_EQ(similarity * curve, curve.inq_transformed(similarity));

    VCubicSplineCurve2D mirrored(VPoint2DVec(VPoint2D(10, 20), VPoint2D(30, 25), VPoint2D(50, 10)), false);
    const VCubicSplineCurve2D original = mirrored;
    // Mirroring replaces x by 100 - x and keeps y, so the first point moves from (10, 20) to (90,
    // 20).
    mirrored.mirror_x(100);
    expect_near(mirrored.inq_position(0), VPoint2D(90, 20), 1e-12);
    expect_near(mirrored.inq_position(1.5), VPoint2D(100 - original.inq_position(1.5).x, original.inq_position(1.5).y),
                1e-9);
    // A second mirroring gives 100 - (100 - x), which is x again up to rounding.
    mirrored.mirror_x(100);
    for (int i = 0; i <= 20; ++i)
        expect_near(mirrored.inq_position(i / 10.0), original.inq_position(i / 10.0), 1e-9);
}

TEST(VCubicSplineCurve2D, ContourAndBezierForms)
{
    const VCubicSplineCurve2D square = exact_square();
    const VContour from_square(square);
    EXPECT_TRUE(from_square.is_closed());
    // The contour marks closure with its flag and does not repeat the first corner, so four points
    // are expected. Exact equality is possible because the square's coefficients are whole
    // numbers.
    EXPECT_EQ(from_square,
              VContour(VPoint2DVec(VPoint2D(0, 0), VPoint2D(9, 0), VPoint2D(9, 9), VPoint2D(0, 9)), true));
    EXPECT_TRUE(VBezierCurve2D(square).is_closed());

    const VCubicSplineCurve2D open(zigzag(), false);
    const VContour from_open(open);
    EXPECT_FALSE(from_open.is_closed());
    ASSERT_EQ(from_open.size(), 5);
    expect_near(from_open.inq_point(3), VPoint2D(30, 5), 1e-8);
    // Back and forth through the Bezier form keeps the path.
    const VBezierCurve2D bezier(open);
    EXPECT_FALSE(bezier.is_closed());
    const VCubicSplineCurve2D back(bezier);
    for (int i = 0; i <= 40; ++i)
        expect_near(back.inq_position(i / 10.0), open.inq_position(i / 10.0), 1e-10);

    // The two contours share their points and differ only in the closed flag, which must decide
    // whether the spline gets the closing segment.
    VContourVec contours(VContour(zigzag(), false), VContour(zigzag(), true));
    const std::vector<VCubicSplineCurve2D> curves = contours.inq_spline_curves();
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0], open);
    EXPECT_EQ(curves[1], VCubicSplineCurve2D(zigzag(), true));
}

// Builds on the temporary folder fixture so that the file round trip has somewhere to write.
class VCubicSplineCurve2DForms : public TemporaryFolderTest
{
};

TEST_F(VCubicSplineCurve2DForms, RoundTripsAndTruncatedInput)
{
    const VCubicSplineCurve2D curve(zigzag(), true);
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        EXPECT_TRUE(curve.write(out));
    }
    // The x and y curves each take 4 bytes plus 16 for each of 5 segments, 84 bytes apiece and 168
    // together.
    EXPECT_EQ(buffer.to_qbytearray().size(), 2 * (4 + 5 * 16));
    {
        ZRMemory in(&buffer);
        VCubicSplineCurve2D back;
        EXPECT_TRUE(back.read(in));
        ASSERT_EQ(back.inq_no_splines(), 5);
        // The memory form stores coefficients as 4-byte floats, so the value read back equals the
        // original only after the same narrowing.
        const double b = curve.inq_y().inq_splines()[3].inq_b();
        EXPECT_EQ(back.inq_y().inq_splines()[3].inq_b(), static_cast<double>(static_cast<float>(b)));
    }
    const QByteArray all = buffer.to_qbytearray();
    // Cuts run from 0 to 161, so the full 168 bytes are never offered. The cut at 84 is the
    // telling one: the first coordinate curve is complete and the second is absent, and the read
    // must still fail.
    for (int cut = 0; cut < all.size(); cut += 7) {
        ZByteBuffer part;
        part.append(all.constData(), cut);
        ZRMemory in(&part);
        VCubicSplineCurve2D back;
        EXPECT_FALSE(back.read(in)) << cut;
    }

    const VString name = path("curve2d.bin");
    {
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(curve.write(file));
    }
    {
        VFile file(name, VFile::binary_read);
        VCubicSplineCurve2D back;
        EXPECT_TRUE(back.read(file));
        // Unlike the memory form, the file form gives back the coefficients without narrowing, so
        // they are compared exactly.
        EXPECT_EQ(back.inq_x().inq_splines(), curve.inq_x().inq_splines());
        EXPECT_EQ(back.inq_y().inq_splines(), curve.inq_y().inq_splines());
    }
    const QByteArray file_bytes = bytes_of(name);
    for (int cut = 0; cut < file_bytes.size(); cut += 11) {
        // The file is rewritten with a shorter or longer prefix of the full bytes on each pass,
        // starting from an empty file.
        put_bytes(name, file_bytes.left(cut));
        ReportCapture capture;
        VFile file(name, VFile::binary_read);
        VCubicSplineCurve2D back;
        EXPECT_FALSE(back.read(file)) << cut;
    }

    VXmlDoc doc;
    doc.append_node(curve.write_to_xml(doc));
    const VXmlNode root = doc.inq_root();
    EXPECT_EQ(root.inq_name(), "CubicSplineCurve2D");
    EXPECT_EQ(root.inq_first_child().inq_name(), "SplineCurve1D");
    EXPECT_EQ(root.inq_first_child().inq_next_sibling().inq_name(), "SplineCurve1D");
    VCubicSplineCurve2D back;
    EXPECT_TRUE(back.read_from_xml(root));
    ASSERT_EQ(back.inq_no_splines(), 5);
    EXPECT_TRUE(back.inq_x().is_closed());
    EXPECT_TRUE(back.inq_y().is_closed());
    for (int i = 0; i <= 50; ++i)
        expect_near(back.inq_position(i / 10.0), curve.inq_position(i / 10.0), 5e-6);

    // An element without its two children reads nothing.
    VXmlDoc lone;
    lone.append_node(VXmlNode(lone, "CubicSplineCurve2D"));
    // The curve starts out filled so that the failed read can be shown to leave its old content in
    // place.
    VCubicSplineCurve2D kept(zigzag(), false);
    EXPECT_FALSE(kept.read_from_xml(lone.inq_root()));
    EXPECT_EQ(kept, VCubicSplineCurve2D(zigzag(), false));
}
