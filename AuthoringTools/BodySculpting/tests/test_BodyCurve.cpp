#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"

#include "BodyCurveTestSupport.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr double sqrt2 = std::numbers::sqrt2;

// One curve on a bone of its own skeleton.
struct CurveOnBone {
    explicit CurveOnBone(const BodyCurveParams& p, double unit = 20.0) : curve(nullptr)
    {
        curve.init(skeleton.find_edge(p.bone_name), p);
        curve.set_unit_distance(unit);
    }
    Skeleton skeleton = upright_skeleton();
    BodyCurve curve;
};

void expect_point(const VPoint2D& p, double x, double y, double tolerance = 1e-9)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

} // namespace

// Along a straight bone with both ends perpendicular, (t, 0) is the bone
// point at t / n and (t, 1) lies one unit distance out along the curve's side.
TEST(BodyCurve, CoordinatesOnAStraightFrame)
{
    for (const bool left : {true, false}) {
        CurveOnBone f(curve_params("right_lower_arm", left, 10, BodyCurveParams::both_ends_perp));
        // The lower arm runs down from (140, 250) to (140, 350); d = (0, 1).
        const double side = left ? 1.0 : -1.0;
        for (const double t : {0.0, 2.5, 7.0, 10.0}) {
            expect_point(f.curve.inq_point_at(VPoint2D(t, 0)), 140, 250 + 10 * t);
            expect_point(f.curve.inq_point_at(VPoint2D(t, 1)), 140 + 20 * side, 250 + 10 * t);
            const VPoint2D tv = f.curve.inq_curve_coordinates(VPoint2D(140 + 20 * side, 250 + 10 * t));
            EXPECT_NEAR(tv.x, t, 1e-9);
            EXPECT_NEAR(tv.y, 1.0, 1e-9);
            EXPECT_TRUE(tv.valid);
        }
        // t is clamped, v is not.
        EXPECT_EQ(f.curve.inq_point_at(VPoint2D(-3, 0.5)), f.curve.inq_point_at(VPoint2D(0, 0.5)));
        expect_point(f.curve.inq_point_at(VPoint2D(4, -2)), 140 - 40 * side, 290);
    }
}

// The frame maps the unit square onto the quad Q0 ... Q3 exactly as OpenCV's
// four-point homography does, for several frames and end types.
TEST(BodyCurve, FrameHomographyIsThePerspectiveTransformOfItsQuad)
{
    const struct {
        double bend;
        std::int32_t type;
        double start;
        double end;
        bool left;
    } cases[] = {{180, BodyCurveParams::both_ends_perp, 0.1, 0.9, true},
                 {120, BodyCurveParams::end_only_perp, 0.0, 1.0, false},
                 {90, BodyCurveParams::end_only_perp, 0.05, 1.0, true},
                 {300, BodyCurveParams::neither_perp, -0.1, 1.1, true}};
    for (const auto& c : cases) {
        BodyCurveParams p = curve_params("right_lower_arm", c.left, 15, c.type);
        p.start_parameter = c.start;
        p.end_parameter = c.end;
        CurveOnBone f(p, 17.0);
        bend_right_elbow(f.skeleton, c.bend);
        f.curve.refresh_frame();
        const VQuad q = f.curve.inq_frame_quad();
        const std::vector<cv::Point2f> unit = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        const std::vector<cv::Point2f> quad = {q.inq_point_1().to_cv_point2f(), q.inq_point_2().to_cv_point2f(),
                                               q.inq_point_3().to_cv_point2f(), q.inq_point_4().to_cv_point2f()};
        const cv::Mat expected = cv::getPerspectiveTransform(unit, quad);
        const VTransform2DProj frame = f.curve.inq_frame_transform();
        const VArray& h = frame.inq_matrix();
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(h(r, col) / h(2, 2), expected.at<double>(r, col) / expected.at<double>(2, 2), 1e-3)
                    << c.bend << " " << r << col;
        // Bone-side corners lie on the bone at the start and end fractions.
        expect_point(q.inq_point_1(), 140, 250 + 100 * c.start, 1e-9);
        expect_point(q.inq_point_3(), 140, 250 + 100 * c.end, 1e-9);
        // The inverse takes the corners back to the unit square.
        const VTransform2DProj inverse = f.curve.inq_inverse_frame_transform();
        expect_point(inverse.apply(q.inq_point_4()), 1, 1, 1e-6);
    }
}

// End offsets at the elbow: perpendicular in line, a true mitre at moderate
// bends, and u * sqrt(2) along the 45-degree diagonal beyond 270 or below 45
// degrees on the curve's side.
TEST(BodyCurve, MitredEndOffsets)
{
    const double u = 20.0;
    // Lower arm, left side: d = (0, 1), N_B = (1, 0).
    const struct {
        double bend;
        double x;
        double y;
    } diagonal[] = {{40, u, u}, {300, u, -u}, {180, u, 0}};
    for (const auto& c : diagonal) {
        CurveOnBone f(curve_params("right_lower_arm", true, 15, BodyCurveParams::end_only_perp), u);
        bend_right_elbow(f.skeleton, c.bend);
        const VPoint2D o = f.curve.inq_end_offset(0);
        expect_point(o, c.x, c.y, 1e-9);
        // The far end stays perpendicular.
        expect_point(f.curve.inq_end_offset(1), u, 0, 1e-9);
    }
    for (const double bend : {60.0, 90.0, 135.0, 240.0}) {
        CurveOnBone f(curve_params("right_lower_arm", true, 15, BodyCurveParams::end_only_perp), u);
        bend_right_elbow(f.skeleton, bend);
        const VPoint2D o = f.curve.inq_end_offset(0);
        const SkeletonEdge* upper = f.skeleton.find_edge("right_upper_arm");
        // A mitre point lies one unit distance from both bone lines.
        EXPECT_NEAR(o.inq_dot_product(VPoint2D(1, 0)), u, 1e-9) << bend;
        EXPECT_NEAR(o.inq_dot_product(upper->inq_normal(true)), u, 1e-9) << bend;
    }
}

// A non-perpendicular end at a joint without a neighbouring bone falls back
// on the perpendicular offset.
TEST(BodyCurve, MitredEndWithoutNeighbourIsPerpendicular)
{
    CurveOnBone f(curve_params("right_lower_arm", false, 15, BodyCurveParams::neither_perp));
    // The wrist ends the chain: no next bone.
    expect_point(f.curve.inq_end_offset(1), -20, 0, 1e-12);
    expect_point(f.curve.inq_point_at(VPoint2D(15, 1)), 120, 350, 1e-9);
}

TEST(BodyCurve, FrameCacheFollowsTheBoneEndsOnly)
{
    CurveOnBone f(curve_params("right_lower_arm", true, 10, BodyCurveParams::end_only_perp));
    const VPoint2D before = f.curve.inq_point_at(VPoint2D(0, 1));
    ASSERT_NE(f.curve.inq_curve_coordinates(before).x, 123.0);
    EXPECT_TRUE(f.curve.is_frame_valid());
    EXPECT_TRUE(f.curve.is_inverse_frame_valid());

    // A neighbouring joint moves: the mitre is not recomputed until refresh.
    bend_right_elbow(f.skeleton, 90);
    EXPECT_EQ(f.curve.inq_point_at(VPoint2D(0, 1)), before);
    f.curve.refresh_frame();
    EXPECT_NE(f.curve.inq_point_at(VPoint2D(0, 1)), before);

    // The bone's own end moves: the next point recomputes the frame and marks
    // the inverse stale.
    f.skeleton.update_vertex_position("right_wrist", VPoint2D(140, 450));
    expect_point(f.curve.inq_point_at(VPoint2D(10, 0)), 140, 450);
    EXPECT_TRUE(f.curve.is_frame_valid());
    EXPECT_FALSE(f.curve.is_inverse_frame_valid());
}

TEST(BodyCurve, ValidityAtAFoldedElbow)
{
    const struct {
        double bend;
        bool left_valid;
        bool right_valid;
    } cases[] = {{40, false, true}, {60, true, true}, {180, true, true}, {320, true, false}};
    for (const auto& c : cases) {
        CurveOnBone left(curve_params("right_lower_arm", true, 15, BodyCurveParams::end_only_perp));
        CurveOnBone right(curve_params("right_lower_arm", false, 15, BodyCurveParams::end_only_perp));
        bend_right_elbow(left.skeleton, c.bend);
        bend_right_elbow(right.skeleton, c.bend);
        left.curve.update_validity();
        right.curve.update_validity();
        EXPECT_EQ(left.curve.is_valid(), c.left_valid) << c.bend;
        EXPECT_EQ(right.curve.is_valid(), c.right_valid) << c.bend;
    }
    // An invalid bone makes its curves invalid.
    CurveOnBone f(curve_params("right_lower_arm", true, 15, BodyCurveParams::end_only_perp));
    f.skeleton.find_edge("right_lower_arm")->set_valid(false);
    f.curve.update_validity();
    EXPECT_FALSE(f.curve.is_valid());
}

// A curve re-attached to a skeleton without its bone is invalid and hidden,
// and every query that reads the bone answers without touching it.
TEST(BodyCurve, MissingBoneIsInvalidAndHidden)
{
    CurveOnBone f(curve_params("right_lower_arm", true, 4, BodyCurveParams::end_only_perp));
    lay_curve_at(f.curve, 1.0);
    f.curve.reset_visibility();
    Skeleton other;
    other.add_joint("a", VPoint2D(0, 0));
    other.add_joint("b", VPoint2D(0, 10));
    other.add_edge("something_else", "a", "b");
    f.curve.attach_to_skeleton(other);
    f.curve.update_validity();
    EXPECT_EQ(f.curve.inq_bone(), nullptr);
    EXPECT_FALSE(f.curve.is_valid());
    EXPECT_FALSE(f.curve.inq_point_at(VPoint2D(1, 1)).valid);
    EXPECT_FALSE(f.curve.inq_curve_coordinates(VPoint2D(1, 1)).valid);
    EXPECT_FALSE(f.curve.inq_bone_point_at(1).valid);
    EXPECT_EQ(f.curve.inq_scaled_mean_dist(), 0.0);
    EXPECT_FALSE(f.curve.is_on_bone(VString("right_lower_arm")));
    const VArray visible = f.curve.inq_knot_visibility();
    ASSERT_EQ(visible.inq_no_elements(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(visible(i), 0.0);
    f.curve.update_offsets();
    EXPECT_TRUE(f.curve.inq_contour().empty());
}

TEST(BodyCurve, OffsetsAndTheirMap)
{
    CurveOnBone f(curve_params("right_lower_arm", true, 2, BodyCurveParams::both_ends_perp));
    f.curve.set_offsets(VArray(std::vector<double> {0, 5, 2}));
    f.curve.limit_offset_deviations();
    EXPECT_EQ(f.curve.inq_offsets()(1), 4.0);
    EXPECT_EQ(f.curve.inq_offsets()(2), 2.0);
    {
        ReportCapture reports;
        f.curve.set_offsets(VArray(std::vector<double> {0, 1}));
        EXPECT_EQ(reports.count(), 1);
        EXPECT_EQ(f.curve.inq_offsets().inq_no_elements(), 3);
    }

    // Uneven offsets: the map and its inverse agree with a piecewise-linear
    // interpolation written out here.
    CurveOnBone g(curve_params("right_lower_arm", true, 4, BodyCurveParams::both_ends_perp));
    const std::vector<double> w = {0.0, 0.5, 2.5, 3.0, 4.0};
    g.curve.set_offsets(VArray(w));
    for (const double t : {-0.5, 0.0, 0.25, 1.5, 2.75, 3.5, 4.0, 4.5}) {
        const int k = std::clamp(static_cast<int>(std::floor(t)), 0, 3);
        const double expected = w[k] + (t - k) * (w[k + 1] - w[k]);
        EXPECT_NEAR(g.curve.map_parameter(t), expected, 1e-12) << t;
        EXPECT_NEAR(g.curve.unmap_parameter(expected), t, 1e-12) << t;
    }
    // The frame follows the map: knot 1 lies at 0.5 / 4 of the bone.
    expect_point(g.curve.inq_point_at(VPoint2D(1, 0)), 140, 250 + 100 * 0.5 / 4);
    // update_offsets reads the knots' frame positions back.
    lay_curve_at(g.curve, 0.7);
    g.curve.set_offsets(VArray(std::vector<double> {0, 1, 2, 3, 4}));
    g.curve.update_offsets();
    for (int i = 0; i <= 4; ++i)
        EXPECT_NEAR(g.curve.inq_offsets()(i), w[static_cast<std::size_t>(i)], 1e-9);
}

TEST(BodyCurve, KnotDistancesAndVisibility)
{
    CurveOnBone f(curve_params("right_lower_arm", false, 6, BodyCurveParams::both_ends_perp));
    lay_curve_at(f.curve, 0.8);
    const VArray d = f.curve.inq_knot_distances();
    ASSERT_EQ(d.inq_no_elements(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(d(i), 0.8, 1e-9);
    EXPECT_NEAR(f.curve.inq_mean_distance(), 0.8, 1e-9);

    f.curve.reset_visibility();
    VPartition v = f.curve.inq_visibility();
    v.set_negative_region(0.0, 1.0);
    v.set_negative_region(2.0, 4.0);
    f.curve.set_visibility(v);
    EXPECT_FALSE(f.curve.is_visible_at_start());
    EXPECT_FALSE(f.curve.is_visible_at(3.0));
    EXPECT_TRUE(f.curve.is_visible_at_end());
    EXPECT_NEAR(f.curve.inq_visible_fraction(0.0, 6.0), 3.0 / 6.0, 1e-12);
    EXPECT_EQ(f.curve.inq_visible_contours().size(), 2);
    const VArray knots = f.curve.inq_knot_visibility();
    const double expected[] = {0, 1, 0, 0, 1, 1, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(knots(i), expected[i]) << i;
    // The short visible stretch [1, 2) goes; the open-ended one stays.
    f.curve.remove_short_intervals(1.5);
    EXPECT_FALSE(f.curve.is_visible_at(1.5));
    EXPECT_TRUE(f.curve.is_visible_at(5.0));
}

TEST(BodyCurve, XmlRoundTripAndDefaultOffsets)
{
    CurveOnBone f(curve_params("right_lower_arm", false, 5, BodyCurveParams::end_only_perp));
    lay_curve_at(f.curve, 1.2);
    f.curve.set_offset_deviation(2, 0.25);
    f.curve.set_constrained_points(VPoint2DVec(VPoint2D(1, 2), VPoint2D(3, 4)));
    VXmlDoc doc;
    const VXmlNode node = f.curve.write_to_xml(doc);
    doc.append_node(node);
    BodyCurve back(doc.inq_root(), nullptr);
    EXPECT_TRUE(back.is_valid());
    EXPECT_EQ(back.inq_params(), f.curve.inq_params());
    EXPECT_EQ(back.inq_constrained_points(), f.curve.inq_constrained_points());
    EXPECT_NEAR(back.inq_unit_distance_from_bone(), 20.0, 1e-9);
    EXPECT_NEAR(back.inq_offsets()(2), 2.25, 1e-6);
    EXPECT_NEAR(back.inq_spline().inq_knot_point(3).x, f.curve.inq_spline().inq_knot_point(3).x, 1e-5);

    // Without "offsets_1D" the offsets are 0 ... n for the n read.
    VXmlDoc plain;
    VXmlNode bare(plain, "body_curve");
    bare.add_child(curve_params("left_upper_leg", true, 7, 0).write_to_xml(plain));
    plain.append_node(bare);
    BodyCurve from_bare(plain.inq_root(), nullptr);
    ASSERT_EQ(from_bare.inq_offsets().inq_no_elements(), 8);
    EXPECT_EQ(from_bare.inq_offsets()(7), 7.0);
}

// Records whose segment count is below 1 or whose knots or offsets do not
// number n + 1 are refused and leave the curve as it was.
TEST(BodyCurve, ReadersRefuseInconsistentRecords)
{
    CurveOnBone f(curve_params("right_lower_arm", true, 5, BodyCurveParams::both_ends_perp));
    lay_curve_at(f.curve, 1.0);
    const QByteArray good = stream_form(f.curve);

    const auto refused = [&](BodyCurve& source) {
        BodyCurve target(nullptr);
        target.init(nullptr, curve_params("spine", true, 3, 0));
        ReportCapture reports;
        EXPECT_FALSE(read_stream_form(target, stream_form(source)));
        EXPECT_GE(reports.count(), 1);
        EXPECT_EQ(target.inq_no_splines(), 3);
        VXmlDoc doc;
        doc.append_node(source.write_to_xml(doc));
        EXPECT_FALSE(target.read_from_xml(doc.inq_root()));
        EXPECT_EQ(target.inq_no_splines(), 3);
    };
    {
        // No segments at all.
        BodyCurve c(nullptr);
        c.init(nullptr, curve_params("spine", true, 0, 0));
        refused(c);
    }
    {
        // A spline of five segments under parameters that claim eight.
        BodyCurve c(f.curve, nullptr);
        c.set_offsets(VArray(std::vector<double> {0, 1, 2, 3, 4, 5}));
        BodyCurveParams p = c.inq_params();
        p.no_splines = 8;
        BodyCurve d(nullptr);
        d.init(nullptr, p);
        d.set_spline(c.inq_spline());
        refused(d);
    }
    BodyCurve back(nullptr);
    EXPECT_TRUE(read_stream_form(back, good));
    EXPECT_EQ(back.inq_no_splines(), 5);
    EXPECT_EQ(back.inq_spline().inq_no_splines(), 5);
}

// A point, offset, spline coefficient or parameter that is not finite refuses
// the record in the stream and XML forms; so does a segment count that would
// claim gigabytes for its default offsets.
TEST(BodyCurve, ValuesThatAreNotFiniteAreRefused)
{
    CurveOnBone f(curve_params("right_lower_arm", true, 5, BodyCurveParams::both_ends_perp));
    lay_curve_at(f.curve, 1.0);
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::function<void(BodyCurve&)> spoil;
    };
    const Case cases[] = {
        {"constrained point", [&](BodyCurve& c) { c.set_constrained_points(VPoint2DVec(VPoint2D(nan, 2))); }},
        {"offset", [](BodyCurve& c) { c.set_offsets(VArray(std::vector<double> {0, 1, HUGE_VAL, 3, 4, 5})); }},
        {"spline", [&](BodyCurve& c) {
             VCubicSplineCurve1D x;
             for (const VCubicSpline1D& segment : c.inq_spline().inq_x().inq_splines())
                 x.append_spline(x.inq_no_splines() == 2 ? VCubicSpline1D(segment.inq_a(), nan, 0, 0) : segment);
             c.set_spline(VCubicSplineCurve2D(x, c.inq_spline().inq_y()));
         }},
        {"mean distance", [&](BodyCurve& c) {
             BodyCurveParams p = c.inq_params();
             p.mean_dist = nan;
             c.init(nullptr, p);
         }},
        {"far offset", [](BodyCurve& c) { c.set_offsets(VArray(std::vector<double> {0, 1, 2, 1e30, 4, 5})); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BodyCurve source(f.curve, nullptr);
        k.spoil(source);
        BodyCurve target(nullptr);
        target.init(nullptr, curve_params("spine", true, 3, 0));
        ReportCapture reports;
        EXPECT_FALSE(read_stream_form(target, stream_form(source)));
        EXPECT_EQ(target.inq_no_splines(), 3);
        VXmlDoc doc;
        doc.append_node(source.write_to_xml(doc));
        EXPECT_FALSE(target.read_from_xml(doc.inq_root()));
        EXPECT_EQ(target.inq_no_splines(), 3);
        EXPECT_TRUE(reports.inq_messages().join("").contains("not finite")) << reports.inq_messages().join("").toStdString();
    }

    // 2^30 segments without stored offsets.
    VXmlDoc doc;
    VXmlNode bare(doc, "body_curve");
    bare.add_child(curve_params("left_upper_leg", true, 1 << 30, 0).write_to_xml(doc));
    doc.append_node(bare);
    BodyCurve target(nullptr);
    target.init(nullptr, curve_params("spine", true, 3, 0));
    ReportCapture reports;
    EXPECT_FALSE(target.read_from_xml(doc.inq_root()));
    EXPECT_EQ(target.inq_no_splines(), 3);
}

TEST(BodyCurve, TruncatedAndCorruptStreams)
{
    CurveOnBone f(curve_params("right_lower_arm", true, 6, BodyCurveParams::end_only_perp));
    lay_curve_at(f.curve, 1.0);
    f.curve.reset_visibility();
    f.curve.set_constrained_points(VPoint2DVec(VPoint2D(1, 2)));
    const QByteArray good = stream_form(f.curve);
    {
        ReportCapture quiet;
        for (int cut = 0; cut < good.size(); ++cut) {
            BodyCurve c(nullptr);
            c.init(nullptr, curve_params("spine", true, 3, 0));
            EXPECT_FALSE(read_stream_form(c, good.left(cut))) << cut;
            EXPECT_EQ(c.inq_no_splines(), 3);
        }
    }
    // Flipped bits read or fail, and a curve that reads is usable.
    std::mt19937 rng(23);
    ReportCapture quiet;
    for (int trial = 0; trial < 300; ++trial) {
        QByteArray bad = good;
        const int byte = std::uniform_int_distribution<int>(0, bad.size() - 1)(rng);
        bad[byte] = static_cast<char>(bad[byte] ^ (1 << std::uniform_int_distribution<int>(0, 7)(rng)));
        BodyCurve c(f.curve, nullptr);
        if (read_stream_form(c, bad)) {
            c.inq_point_at(VPoint2D(2.5, 1));
            c.inq_curve_coordinates(VPoint2D(150, 300));
            c.inq_knot_distances();
            c.inq_visible_contours();
            c.update_offsets();
        }
    }
}

TEST(BodyCurveParams, StoredForms)
{
    // XML of a default record read into another default record.
    BodyCurveParams p;
    p.max_dist = 5.0;
    VXmlDoc doc;
    doc.append_node(p.write_to_xml(doc));
    BodyCurveParams back;
    EXPECT_TRUE(back.read_from_xml(doc.inq_root()));
    EXPECT_EQ(back.max_dist, 2.0);
    back.max_dist = 5.0;
    EXPECT_EQ(back, p);

    // Fallback names, preferred counts and type names.
    VXmlDoc alt;
    VXmlNode node(alt, "BodyCurveParams");
    node.add_property("bone_names", VStringVector(VString("left_lower_leg"), VString("x")), alt);
    node.add_property("no_splines", 4);
    node.add_property("no_splines_per_bone", 9);
    node.add_property("type", "end_only_perp");
    alt.append_node(node);
    BodyCurveParams q;
    q.read_from_xml(alt.inq_root());
    EXPECT_EQ(q.bone_name, VString("left_lower_leg"));
    EXPECT_EQ(q.no_splines, 9);
    EXPECT_EQ(q.type, 2);
    VXmlDoc odd;
    VXmlNode unknown(odd, "BodyCurveParams");
    unknown.add_property("type", "sideways");
    odd.append_node(unknown);
    q.read_from_xml(odd.inq_root());
    EXPECT_EQ(q.type, 2);

    // The stream narrows to floats.
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        p.write(out);
    }
    BodyCurveParams s;
    s.mean_dist = 0.0;
    s.type = 3;
    ZRMemory in(&buffer);
    EXPECT_TRUE(s.read(in));
    EXPECT_EQ(s.mean_dist, static_cast<double>(0.3f));
    EXPECT_NE(s.mean_dist, 0.3);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.bone_name, VString("right_lower_arm"));
}
