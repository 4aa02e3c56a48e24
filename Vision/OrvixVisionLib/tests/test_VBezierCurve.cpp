// Bezier segments and curves: the conversions to and from the spline form
// (checked against the Bernstein form written out here), curves through
// points, control points, de Casteljau splits, sub-curves, transforms and
// the XML form.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

double bernstein(const VBezier1D& b, double u)
{
    const double v = 1 - u;
    return b.inq(0) * v * v * v + 3 * b.inq(1) * u * v * v + 3 * b.inq(2) * u * u * v + b.inq(3) * u * u * u;
}

// Heights run 0, 5.25, 0.5, 5.75, 1, 6.25: the 0.25 * i term makes every height different, so a
// mixed-up point shows in y as well as in x.
VPoint2DVec wave()
{
    VPoint2DVec p;
    for (int i = 0; i < 6; ++i)
        p.append_point(VPoint2D(10.0 * i, (i % 2) * 5.0 + 0.25 * i));
    return p;
}

void expect_same_curve(const VBezierCurve2D& a, const VBezierCurve2D& b, double tolerance)
{
    // The loop below indexes pb by pa's size, so unequal curves must stop here. ASSERT leaves only
    // this helper; the calling test runs on.
    ASSERT_EQ(a.inq_no_beziers(), b.inq_no_beziers());
    EXPECT_EQ(a.is_closed(), b.is_closed());
    const VPoint2DVec pa = a.inq_control_points(), pb = b.inq_control_points();
    for (int i = 0; i < pa.size(); ++i) {
        EXPECT_NEAR(pa[i].x, pb[i].x, tolerance) << i;
        EXPECT_NEAR(pa[i].y, pb[i].y, tolerance) << i;
    }
}

} // namespace

TEST(VBezierCurve, ConversionsAgreeWithTheBernsteinForm)
{
    std::mt19937 generator(3);
    std::uniform_real_distribution<double> value(-50, 50);
    for (int trial = 0; trial < 50; ++trial) {
        const VBezier1D b(value(generator), value(generator), value(generator), value(generator));
        const VCubicSpline1D s(b);
        const VBezier1D back(s);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(back.inq(j), b.inq(j), 1e-12);
        for (const double u : {0.0, 1.0 / 3, 0.5, 1.0}) {
            EXPECT_NEAR(s.inq_position(u), bernstein(b, u), 1e-10);
            EXPECT_NEAR(b.inq_position(u), bernstein(b, u), 1e-10);
        }
        // Extremes of the segment itself, against dense sampling.
        double hi = -1e300, lo = 1e300;
        // Samples lie 1/4000 apart, so an inner extreme is at most 1/8000 from one. With control
        // values within 50 the second derivative stays below 1200, and 1200 / 2 / 8000² is about
        // 9.4e-6, which the 1e-5 below just covers.
        for (int i = 0; i <= 4000; ++i) {
            hi = std::max(hi, bernstein(b, i / 4000.0));
            lo = std::min(lo, bernstein(b, i / 4000.0));
        }
        EXPECT_NEAR(b.inq_max(), hi, 1e-5);
        // Sampling can only fall short of the true maximum, so this side allows rounding alone;
        // the minimum is treated likewise.
        EXPECT_GE(b.inq_max(), hi - 1e-12);
        EXPECT_NEAR(b.inq_min(), lo, 1e-5);
        EXPECT_LE(b.inq_min(), lo + 1e-12);
    }
    ReportCapture capture;
    // Three values cannot fill four control values: the result equals a default segment, with one
    // report.
    EXPECT_EQ(VBezier1D(VArray(3, 1)), VBezier1D());
    EXPECT_EQ(capture.count(), 1);
}

TEST(VBezierCurve, CurvesThroughPoints)
{
    const VPoint2DVec points = wave();
    const VBezierCurve2D open(points, false);
    // Six points left open give one segment between each pair of neighbours; closing the curve
    // adds a sixth, from the last point back to the first.
    ASSERT_EQ(open.inq_no_beziers(), 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(open.inq_bezier(static_cast<unsigned>(k)).inq_point(0), points[k]);
    EXPECT_NEAR(open.inq_bezier(4).inq_point(3).x, 50, 1e-8);
    EXPECT_NEAR(open.inq_bezier(4).inq_point(3).y, points[5].y, 1e-8);
    // The whole part of the parameter picks the segment, so k falls on point k, and 5 is the far
    // end of the last segment.
    for (int k = 0; k <= 5; ++k) {
        EXPECT_NEAR(open.inq_position(k).x, points[k].x, 1e-8);
        EXPECT_NEAR(open.inq_position(k).y, points[k].y, 1e-8);
    }
    const VBezierCurve2D closed(VContour(points, true));
    ASSERT_EQ(closed.inq_no_beziers(), 6);
    EXPECT_TRUE(closed.is_closed());
    EXPECT_NEAR(closed.inq_bezier(5).inq_point(3).x, 0, 1e-8);

    // Control points out and back in leave the curve alone; one point
    // short is refused.
    VBezierCurve2D edited = open;
    const VPoint2DVec control = open.inq_control_points();
    // Neighbours share an end point: 5 segments * 3 + 1 = 16.
    EXPECT_EQ(control.size(), 16);
    edited.set_bezier_points(control);
    expect_same_curve(edited, open, 1e-8); // shared end points agree to the fit's rounding
    VPoint2DVec shorter = control;
    // 15 is not of the form 3n + 1, so the curve must stay as it was, with one report.
    shorter.resize(15);
    {
        ReportCapture capture;
        const VBezierCurve2D before = edited;
        edited.set_bezier_points(shorter);
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(edited, before);
    }
    EXPECT_FALSE(VBezierCurve2D().inq_control_points()[0].valid);

    // A split at 0.5: both halves meet at the segment's middle.
    VBezier2D left, right;
    const VBezier2D segment = open.inq_bezier(2);
    segment.split(0.5, left, right);
    // Each half has its own parameter from 0 to 1, so the left one's end and the right one's start
    // are both the segment's 0.5.
    EXPECT_NEAR(left.inq_position(1).x, segment.inq_position(0.5).x, 1e-12);
    EXPECT_NEAR(right.inq_position(0).y, segment.inq_position(0.5).y, 1e-12);
    const VBezier2D part = segment.inq_sub_curve(0.25, 0.75);
    // The part's u stands for 0.25 + u / 2 on the segment: i = 2 compares 0.5 with 0.5.
    for (int i = 0; i <= 4; ++i)
        EXPECT_NEAR(part.inq_position(i / 4.0).y, segment.inq_position(0.25 + i / 8.0).y, 1e-12);

    // Sub-curves go through the spline form.
    expect_same_curve(open.inq_sub_curve(0, 5), open, 1e-12);
    // The range takes the second half of segment 1 and all of segment 2, hence two pieces.
    const VBezierCurve2D piece = open.inq_sub_curve(1.5, 3);
    ASSERT_EQ(piece.inq_no_beziers(), 2);
    EXPECT_NEAR(piece.inq_position(0).y, open.inq_position(1.5).y, 1e-12);
    {
        ReportCapture capture;
        // An empty range and a closed curve are both refused with an empty curve, one report each.
        EXPECT_EQ(open.inq_sub_curve(1.5, 1.5).inq_no_beziers(), 0);
        EXPECT_EQ(closed.inq_sub_curve(0, 1).inq_no_beziers(), 0);
        EXPECT_EQ(capture.count(), 2);
    }

    // A translation moves every control point and every evaluated point.
    VBezierCurve2D moved = open;
    moved.apply_transform(VTransform2DEuc(0, 5, -2));
    for (int i = 0; i <= 50; ++i) {
        const VPoint2D a = open.inq_position(i / 10.0), b = moved.inq_position(i / 10.0);
        EXPECT_NEAR(b.x - a.x, 5, 1e-9);
        EXPECT_NEAR(b.y - a.y, -2, 1e-9);
    }

    ReportCapture capture;
    VBezierCurve2D wrong;
    // An array of the wrong shape is refused whole: the closed flag passed with it is not taken
    // over either.
    wrong.set(VArray(3, 4), true);
    EXPECT_FALSE(wrong.is_closed());
    EXPECT_EQ(capture.count(), 1);
}

TEST(VBezierCurve, XmlKeepsSixDecimals)
{
    const VBezierCurve2D curve(wave(), false);
    VXmlDoc doc;
    doc.append_node(curve.write_to_xml(doc));
    VBezierCurve2D back;
    EXPECT_TRUE(back.read_from_xml(doc.inq_root()));
    EXPECT_FALSE(back.is_closed());
    // Must hold before the loop, which indexes b by a's size.
    ASSERT_EQ(back.inq_no_beziers(), curve.inq_no_beziers());
    const VPoint2DVec a = curve.inq_control_points(), b = back.inq_control_points();
    for (int i = 0; i < a.size(); ++i) {
        // Rounding to six decimals moves a coordinate by at most half a unit of the last place,
        // 5e-7.
        EXPECT_NEAR(b[i].x, a[i].x, 5e-7);
        EXPECT_NEAR(b[i].y, a[i].y, 5e-7);
    }
}
