/*
 * Exercises a set of curves laid along skeleton bones: its numbering, copying, stored forms and
 * the contours built from it. Most cases start from ArmSet, where curves 0 and 1 run along the
 * lower arm and 2 and 3 along the upper arm, the even index on the left side. The curves refer to
 * bones of a separate skeleton, so once bones move or are flagged, validity must be updated before
 * regions and junctions are read. Geometry is compared with a tolerance and stored forms byte by
 * byte. Refused input has to leave the set as it was.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"

#include "BodyCurveTestSupport.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <numbers>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A right arm on the upright skeleton, every curve valid and visible.
struct ArmSet {
    // n is the number of segments in each curve, which gives n + 1 knots: 16 with the default of
    // 15.
    explicit ArmSet(int n = 15)
    {
        add_right_arm(set, skeleton, n);
        refresh();
    }
    void refresh()
    {
        // Validity depends on the pose of the bones and on their flags, while visibility is kept
        // on each curve and is reset here. Call this again after bending the skeleton.
        set.update_validity();
        for (BodyCurve* c : set.inq_curves())
            c->reset_visibility();
    }
    // Declared before the set, so it is built first and destroyed last. The curves in the set keep
    // pointers to this skeleton's bones.
    Skeleton skeleton = upright_skeleton();
    BodyCurveSet set {nullptr};
};

void expect_same_point(const VPoint2D& a, const VPoint2D& b, double tolerance = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

} // namespace

TEST(BodyCurveSet, CountsAndBezierPoints)
{
    Skeleton s = upright_skeleton();
    BodyCurveSet set(nullptr);
    const int counts[] = {15, 15, 10};
    for (const int n : counts)
        set.inq_positioner()->add_curve(s.find_edge("spine"), curve_params("spine", true, n, 0));
    // A curve of n segments has n + 1 knots and 3n + 1 Bezier points, so 15, 15 and 10 give 16 +
    // 16 + 11 = 43 knots and 46 + 46 + 31 = 123 points. Knots are numbered through the whole set,
    // which puts the first knot of curve 2 at 16 + 16 = 32.
    EXPECT_EQ(set.inq_no_knots(), 43);
    EXPECT_EQ(set.inq_no_bezier_points(), 123);
    EXPECT_EQ(set.inq_positioner()->inq_no_curve_params(), 3);
    EXPECT_EQ(set.inq_positioner()->inq_first_knot(2), 32);
    for (BodyCurve* c : set.inq_curves()) {
        EXPECT_EQ(c->inq_set(), &set);
        c->set_unit_distance(30);
        lay_curve_at(*c, 1.0);
    }
    EXPECT_EQ(set.inq_curve(2)->inq_index_in_set(), 2);

    // Moving every control point by the same offset moves every knot by it.
    VPoint2DVec points = set.inq_bezier_points();
    ASSERT_EQ(points.size(), 123);
    for (int i = 0; i < points.size(); ++i)
        points[i] = points[i] + VPoint2D(5, -2);
    // Taken by value before the points are written back, because the spline it comes from changes
    // in the next call.
    const VPoint2D before = set.inq_curve(2)->inq_spline().inq_knot_point(7);
    set.set_bezier_points(points);
    expect_same_point(set.inq_curve(2)->inq_spline().inq_knot_point(7), before + VPoint2D(5, -2), 1e-6);

    ReportCapture reports;
    EXPECT_EQ(set.inq_curve(3), nullptr);
    // The index is unsigned, so -1 turns into the largest unsigned value and fails the same range
    // check as 3, the first index past the end. Either lookup gives a null pointer and one report.
    EXPECT_EQ(set.inq_curve(static_cast<unsigned>(-1)), nullptr);
    EXPECT_EQ(reports.count(), 2);
    EXPECT_TRUE(reports.last().startsWith("BodyCurveSet::inq_curve -- curve set index out of range"));
}

TEST(BodyCurveSet, BonesAndJoints)
{
    ArmSet a;
    const std::vector<SkeletonEdge*> bones = a.set.collect_bones();
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0]->inq_name(), VString("right_lower_arm"));
    EXPECT_EQ(bones[1]->inq_name(), VString("right_upper_arm"));
    // The lower arm comes first: elbow, wrist, then the shoulder.
    const std::vector<SkeletonVertex*> joints = a.set.inq_joints();
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_EQ(joints[0]->inq_name(), VString("right_elbow"));
    EXPECT_EQ(joints[1]->inq_name(), VString("right_wrist"));
    EXPECT_EQ(joints[2]->inq_name(), VString("right_shoulder"));
    EXPECT_TRUE(a.set.has_joint(6));
    EXPECT_FALSE(a.set.has_joint(3));
    EXPECT_EQ(a.set.inq_bone_names(), (std::vector<VString> {"right_lower_arm", "right_upper_arm"}));
    EXPECT_TRUE(a.set.has_curve_on_bone_named("right_upper_arm"));
    EXPECT_FALSE(a.set.has_curve_on_bone(a.skeleton.find_edge("spine")));
    // Upper and lower arm form one straight line in the upright pose, hence an angle of pi at the
    // elbow.
    EXPECT_NEAR(a.set.inq_min_bone_angle(), std::numbers::pi, 1e-12);

    {
        ReportCapture reports;
        // Two points for three joints: the call is refused as a whole and the elbow keeps its
        // place.
        a.set.set_skeleton_points(VPoint2DVec(VPoint2D(1, 1), VPoint2D(2, 2)));
        EXPECT_EQ(reports.count(), 1);
        expect_same_point(a.skeleton.inq_vertex_position("right_elbow"), VPoint2D(140, 250));
    }
    // Points are matched to joints in the order of inq_joints, so the elbow takes (1, 1), the
    // wrist (2, 2) and the shoulder (3, 3).
    a.set.set_skeleton_points(VPoint2DVec(VPoint2D(1, 1), VPoint2D(2, 2), VPoint2D(3, 3)));
    expect_same_point(a.skeleton.inq_vertex_position("right_wrist"), VPoint2D(2, 2));
    expect_same_point(a.skeleton.inq_vertex_position("right_shoulder"), VPoint2D(3, 3));
}

TEST(BodyCurveSet, ClosestCurveAndBoneValidity)
{
    ArmSet a;
    // Left of the lower arm (its left_of_bone side is +x): curve 0.
    EXPECT_EQ(a.set.inq_closest_curve(VPoint2D(150, 300)), a.set.inq_curve(0));
    EXPECT_EQ(a.set.inq_closest_curve(VPoint2D(130, 200)), a.set.inq_curve(3));
    // Nowhere near: the last curve answers.
    EXPECT_EQ(a.set.inq_closest_curve(VPoint2D(-500, -500)), a.set.inq_curve(3));

    // Curves of the lower arm hidden over 80 % of their range.
    for (int i : {0, 1}) {
        VPartition v(1);
        // Curve parameters count segments, so hiding 0 to 12 of 15 leaves 3 / 15 = 0.2 of each
        // lower arm curve in view. The upper arm's curves stay visible, and the limit of 0.3 below
        // tells the two bones apart.
        v.set_negative_region(0, 12);
        a.set.inq_curve(static_cast<unsigned>(i))->set_visibility(v);
    }
    a.set.update_bone_validity(VRect(VPoint2D(0, 0), VPoint2D(1000, 1000)), 0.3);
    EXPECT_FALSE(a.skeleton.find_edge("right_lower_arm")->is_valid());
    EXPECT_TRUE(a.skeleton.find_edge("right_upper_arm")->is_valid());
    // A bone wholly outside the image.
    a.set.update_bone_validity(VRect(VPoint2D(500, 500), VPoint2D(1000, 1000)), 0.0);
    // The arm stands near x = 140 and this rectangle starts at 500, so the upper arm, which passed
    // the previous call, now fails on position.
    EXPECT_FALSE(a.skeleton.find_edge("right_upper_arm")->is_valid());
}

TEST(BodyCurveSet, AssignmentAndCopies)
{
    ArmSet a;
    ArmSet b;
    // An unusual value that marks b's curve, so the assignment below can be seen to have carried
    // it over.
    b.set.inq_curve(1)->set_unit_distance(99);
    const std::vector<BodyCurve*> own = a.set.inq_curves();
    BodyCurveSetPositioner* own_positioner = a.set.inq_positioner();
    // Self-assignment has to keep the very same curve and positioner objects, not equal copies, so
    // pointers taken beforehand are compared.
    a.set = a.set;
    EXPECT_EQ(a.set.inq_curves(), own);
    EXPECT_EQ(a.set.inq_positioner(), own_positioner);

    a.set = b.set;
    EXPECT_EQ(a.set.inq_no_curves(), 4);
    EXPECT_EQ(a.set.inq_curve(1)->inq_unit_distance_from_bone(), 99.0);
    // The copied curves and positioner must refer to the set that now owns them. A back pointer
    // left at b.set would dangle once b is gone.
    EXPECT_EQ(a.set.inq_curve(1)->inq_set(), &a.set);
    EXPECT_EQ(a.set.inq_positioner()->inq_owner(), &a.set);
    EXPECT_EQ(a.set.inq_positioner()->inq_no_curve_params(), 4);
    // The copies still point at the other skeleton until re-attached.
    EXPECT_EQ(a.set.inq_curve(0)->inq_bone(), b.skeleton.find_edge("right_lower_arm"));
    // Until this call the curves in a.set point into b's skeleton and depend on it staying alive.
    // Attaching moves them to the matching bones of the given skeleton.
    a.set.attach_to_skeleton(a.skeleton);
    EXPECT_EQ(a.set.inq_curve(0)->inq_bone(), a.skeleton.find_edge("right_lower_arm"));

    // A copy of an empty set still has a positioner.
    const BodyCurveSet empty(nullptr);
    const BodyCurveSet copy(empty);
    EXPECT_NE(copy.inq_positioner(), nullptr);
}

TEST(BodyCurveSet, StoredFormsRoundTripAndRefuseOtherCounts)
{
    ArmSet a;
    a.set.inq_curve(2)->set_constrained_points(VPoint2DVec(VPoint2D(10, 20)));
    const QByteArray good = stream_form(a.set);
    ArmSet b;
    EXPECT_TRUE(read_stream_form(b.set, good));
    EXPECT_EQ(b.set.inq_curve(2)->inq_constrained_points(), a.set.inq_curve(2)->inq_constrained_points());
    // Comparing the bytes covers whatever the stream form holds, without listing its fields.
    EXPECT_EQ(stream_form(b.set), good);

    // Sets of another size refuse the record and keep their curves.
    Skeleton s = upright_skeleton();
    BodyCurveSet two(nullptr);
    // Two curves here against the four in the record, which is what makes both reads below fail.
    for (const bool left : {true, false})
        two.inq_positioner()->add_curve(s.find_edge("spine"), curve_params("spine", left, 25, 0));
    const QByteArray two_form = stream_form(two);
    {
        ReportCapture reports;
        EXPECT_FALSE(read_stream_form(two, good));
        EXPECT_EQ(stream_form(two), two_form);
        VXmlDoc doc;
        doc.append_node(a.set.write_to_xml(doc));
        EXPECT_FALSE(two.read_from_xml(doc.inq_root(), false));
        EXPECT_EQ(stream_form(two), two_form);
        // At least one report for each of the two refused reads.
        EXPECT_GE(reports.count(), 2);
    }

    // XML: with rebuild false the constrained points stay.
    VXmlDoc doc;
    doc.append_node(a.set.write_to_xml(doc));
    ArmSet c;
    // The same document is read twice. The second argument decides whether the point placed on
    // curve 2 survives: false keeps it, true drops it and leaves a count of 0.
    EXPECT_TRUE(c.set.read_from_xml(doc.inq_root(), false));
    EXPECT_EQ(c.set.inq_no_constrained_points(), 1);
    EXPECT_TRUE(c.set.read_from_xml(doc.inq_root(), true));
    EXPECT_EQ(c.set.inq_no_constrained_points(), 0);
}

// An empty subclass gives these cases a suite name of their own while path() still comes from the
// base fixture.
class BodyCurveSetFile : public TemporaryFolderTest
{
};

TEST_F(BodyCurveSetFile, FileFormRoundTripsAndRefusesOtherCounts)
{
    ArmSet a;
    a.set.inq_curve(0)->set_constrained_points(VPoint2DVec(VPoint2D(3, 4)));
    const VString name = path("set.bin");
    {
        // The inner block destroys this VFile before another one opens the same path for reading.
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(a.set.write(file));
    }
    ArmSet b;
    {
        VFile file(name, VFile::binary_read);
        EXPECT_TRUE(b.set.read(file, false));
    }
    EXPECT_EQ(stream_form(b.set), stream_form(a.set));
    Skeleton s = upright_skeleton();
    BodyCurveSet one(nullptr);
    one.inq_positioner()->add_curve(s.find_edge("spine"), curve_params("spine", true, 25, 0));
    ReportCapture reports;
    VFile file(name, VFile::binary_read);
    EXPECT_FALSE(one.read(file, false));
}

TEST(BodyCurveSet, TruncatedAndCorruptStreams)
{
    // Four segments instead of 15 keep the record short, as the loops below read it many times.
    ArmSet a(4);
    a.set.inq_curve(1)->set_constrained_points(VPoint2DVec(VPoint2D(10, 20)));
    const QByteArray good = stream_form(a.set);
    ReportCapture quiet;
    for (int cut = 0; cut < good.size(); cut += 3) {
        ArmSet b(4);
        // A read is all or nothing: for each prefix, starting with the empty one, the call must
        // fail and b must still write the bytes it wrote before.
        const QByteArray before = stream_form(b.set);
        EXPECT_FALSE(read_stream_form(b.set, good.left(cut))) << cut;
        EXPECT_EQ(stream_form(b.set), before) << cut;
    }
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        QByteArray bad = good;
        for (int flips = 0; flips < 3; ++flips) {
            const int byte = std::uniform_int_distribution<int>(0, bad.size() - 1)(rng);
            // XOR with a single bit flips it, so 5 with bit 1 becomes 7. If two of the three draws
            // hit the same bit they cancel out, and fewer bits differ from the good record.
            bad[byte] = static_cast<char>(bad[byte] ^ (1 << std::uniform_int_distribution<int>(0, 7)(rng)));
        }
        ArmSet b(4);
        // Damage can still leave a readable record, for instance when only a coordinate changes,
        // so neither result is demanded. A set that was accepted must get through the outline,
        // region and closest-curve queries without crashing.
        if (read_stream_form(b.set, bad)) {
            b.set.inq_outline();
            b.set.inq_bone_regions_and_junction();
            b.set.inq_closest_curve(VPoint2D(150, 300));
        }
    }
}

// ---- outlines and regions ------------------------------------------------------------

TEST(BodyCurveSetOutlines, BridgeContour)
{
    const VContour a(VPoint2D(0, 0), VPoint2D(10, 0), false);
    const VContour b(VPoint2D(20, 10), VPoint2D(20, 20), false);
    // Left unset, so the bridge has to work the control point out and hand it back through this
    // argument.
    VPoint2D control;
    const VContour bridge = inq_bridge_contour(a, b, control, 10);
    ASSERT_EQ(bridge.size(), 10);
    for (int i = 0; i < 10; ++i) {
        // The bridge holds only points between the two ends, so joining a, bridge and b repeats no
        // point.
        EXPECT_NE(bridge.inq_point(static_cast<unsigned>(i)), a.inq_last_point());
        EXPECT_NE(bridge.inq_point(static_cast<unsigned>(i)), b.inq_point(0));
    }
    // m1 = (15, 5), m2 = (10, 10): control = m1 + 1.5 (m1 - m2) = (22.5, -2.5).
    EXPECT_TRUE(control.valid);
    expect_same_point(control, VPoint2D(22.5, -2.5));
    // A given control point is used as it is.
    VPoint2D given(40, -40);
    const VContour other = inq_bridge_contour(a, b, given, 4);
    EXPECT_EQ(given, VPoint2D(40, -40));
    EXPECT_EQ(other.size(), 4);
    EXPECT_FALSE(other.is_closed());
    // The middle of an even count straddles the control point's parameter.
    EXPECT_GT(other.inq_point(1).x, 20.0);
}

TEST(BodyCurveSetOutlines, BoneRegionsAndCapsules)
{
    ArmSet a;
    const SkeletonEdge* lower = a.skeleton.find_edge("right_lower_arm");
    const VContour region = a.set.inq_bone_region(lower);
    EXPECT_TRUE(region.is_closed());
    ASSERT_EQ(region.size(), 32);
    // Along curve 0, then back along curve 1.
    expect_same_point(region.inq_point(0), a.set.inq_curve(0)->inq_spline().inq_knot_point(0), 1e-9);
    // The first 16 points are the knots of curve 0. Curve 1 follows in reverse, so index 16 is its
    // last knot, 15, and the closed outline does not cross itself.
    expect_same_point(region.inq_point(16), a.set.inq_curve(1)->inq_spline().inq_knot_point(15), 1e-9);
    EXPECT_TRUE(region.inq_is_inside(VPoint2D(140, 300)));
    // The capsule is the region's 32 points plus a cap of 20 at each end of the bone.
    EXPECT_EQ(a.set.inq_bone_capsule(lower).size(), 32 + 2 * 20);
    EXPECT_TRUE(a.set.inq_bone_capsule(lower).inq_is_inside(VPoint2D(140, 300)));
    EXPECT_EQ(a.set.inq_bone_regions().size(), 2);
    const VContourVec extended = a.set.inq_extended_bone_regions();
    ASSERT_EQ(extended.size(), 2);
    // Each curve contributes its 16 knots and two extra points, 18 for a side and 36 for the
    // region.
    EXPECT_EQ(extended[0].size(), 2 * (16 + 2));
    const VContour junction = a.set.inq_junction_region();
    EXPECT_TRUE(junction.is_closed());
    // Four curve ends plus two bridges of 10 points, one on each side of the elbow, make 24.
    EXPECT_EQ(junction.size(), 4 + 2 * 10);
    EXPECT_EQ(a.set.inq_bone_regions_and_junction().size(), 3);
    EXPECT_EQ(a.set.inq_limb_outline().size(), 6);
    const VRect box = a.set.inq_bounding_rect();
    EXPECT_NEAR(box.inq_rightmost() - box.inq_leftmost(), 40.0, 1e-6);

    // The cut region leaves the bone's flag as it found it.
    SkeletonEdge* upper = a.skeleton.find_edge("right_upper_arm");
    // Cleared first, to catch a query that switches the flag on for its own work and does not put
    // it back. The folded case checks the same for a flag that is set.
    upper->set_valid(false);
    a.set.inq_cut_bone_region(upper);
    EXPECT_FALSE(upper->is_valid());

    // Junctions need four valid curves on valid bones.
    a.set.update_validity();
    EXPECT_TRUE(a.set.inq_junction_region().empty());
    upper->set_valid(true);
    a.set.update_validity();
    // Cleared by hand after the update, so that with both bones valid again this one curve is what
    // blocks the junction.
    a.set.inq_curve(3)->set_valid(false);
    EXPECT_TRUE(a.set.inq_junction_region().empty());
    Skeleton s = upright_skeleton();
    BodyCurveSet three(nullptr);
    for (int i = 0; i < 3; ++i)
        three.inq_positioner()->add_curve(s.find_edge("spine"), curve_params("spine", i == 0, 5, 0));
    EXPECT_TRUE(three.inq_junction_region().empty());
}

TEST(BodyCurveSetOutlines, FoldedElbow)
{
    ArmSet a;
    bend_right_elbow(a.skeleton, 40);
    // Until this runs the curves still carry the flags of the straight pose.
    a.refresh();
    const SkeletonEdge* lower = a.skeleton.find_edge("right_lower_arm");
    SkeletonEdge* upper = a.skeleton.find_edge("right_upper_arm");
    // Only the outer curve of the lower arm is still valid, and the upper arm's region takes that
    // one over, so the lower arm has no region of its own.
    EXPECT_TRUE(a.set.inq_region_curves(lower).empty());
    EXPECT_TRUE(a.set.inq_bone_region(lower).empty());
    // The inner (left) curves are invalid; the upper arm's region runs along
    // its outer curve and the lower arm's outer curve.
    const std::vector<BodyCurve*> l = a.set.inq_region_curves(upper);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], a.set.inq_curve(3));
    EXPECT_EQ(l[1], a.set.inq_curve(1));
    const VContour region = a.set.inq_bone_region(upper);
    // Outer curve of the upper arm, 10 bridge points round the elbow and outer curve of the lower
    // arm make 42.
    EXPECT_EQ(region.size(), 16 + 10 + 16);
    EXPECT_TRUE(region.is_closed());
    // A folded arm gets no caps, unlike the straight one with its 2 * 20 extra points.
    EXPECT_EQ(a.set.inq_bone_capsule(upper).size(), region.size());

    // Cut along the upper arm's line: the bone's ends bound the result.
    const VContour cut = a.set.inq_cut_bone_region(upper);
    EXPECT_TRUE(cut.is_closed());
    expect_same_point(cut.inq_point(0), a.skeleton.inq_vertex_position("right_shoulder"));
    expect_same_point(cut.inq_last_point(), a.skeleton.inq_vertex_position("right_elbow"));
    EXPECT_TRUE(upper->is_valid());
}

TEST(BodyCurveSetOutlines, SideOutlines)
{
    ArmSet a;
    // Upper curve, bridge, lower curve.
    const VContourVec left = a.set.inq_side_outline(true);
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left[1].size(), 10);
    expect_same_point(left[0].inq_point(0), a.set.inq_curve(2)->inq_spline().inq_knot_point(0), 1e-6);
    EXPECT_EQ(a.set.inq_outline().size(), 6);

    // The second curve of the side hidden at its end: no bridge.
    VPartition v(1);
    // The last knot is at 15, so 14 to 20 covers the end where the bridge would begin.
    v.set_negative_region(14, 20);
    a.set.inq_curve(2)->set_visibility(v);
    const VContourVec unjoined = a.set.inq_side_outline(true);
    ASSERT_EQ(unjoined.size(), 2);
    EXPECT_EQ(unjoined[1].size(), 16);
    // One contour for each curve, without bridges; the partly hidden curve 2 still counts.
    EXPECT_EQ(a.set.inq_contours().size(), 4);
}
