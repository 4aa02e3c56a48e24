/*
 * Checks a body skeleton held as a graph of 16 named joints and 15 bones in a fixed standard
 * order, reachable by index or by name. Skeletons are built from a face rectangle, two face points
 * or a list of points, then mirrored, copied, moved, interpolated and measured, and the results
 * are compared with values worked out by hand. Where a call is misused, a ReportCapture declared
 * beforehand collects the reports, and the test also checks that the skeleton kept its state. The
 * fixed tables that sort bones into kinds and pair left with right are checked as well.
 */
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"

#include "SkeletonTestSupport.h"

#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr double pi = std::numbers::pi;

// The tolerance is absolute and applies to each coordinate. The default leaves room for rounding
// in sines and cosines; tests that merely copy or subtract positions pass a tighter one.
void expect_point(const VPoint2D& p, double x, double y, double tolerance = 1e-9)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

} // namespace

TEST(StandardSkeleton, DefaultSkeletonFromAFaceRectangle)
{
    // The rectangle is given by centre, width, height and angle. With y pointing down, the
    // forehead is the middle of the top side, 60 - 40 = 20, and the chin the middle of the bottom
    // side, 60 + 40 = 100.
    const Skeleton s = Skeleton::build_default(VRect(VPoint2D(70, 60), 60, 80, 0));
    ASSERT_EQ(s.inq_no_vertices(), 16);
    ASSERT_EQ(s.inq_no_edges(), 15);
    expect_point(s.inq_vertex_position(0u), 70, 20);
    expect_point(s.inq_vertex_position(1u), 70, 100);
    const VStringVector names = standard_joint_names();
    for (unsigned i = 0; i < 16; ++i) {
        const SkeletonVertex* v = s.inq_vertex(i);
        EXPECT_EQ(v->inq_name(), names.inq_item(static_cast<int>(i)));
        // Only forehead and chin follow from the face, so only they are pinned and have a valid
        // position.
        EXPECT_EQ(v->inq_pinned_flag(), i < 2);
        EXPECT_EQ(v->inq_position().valid, i < 2);
        // Forehead, chin, chest and pelvis, the joints that are not moveable.
        const bool torso = i == 0 || i == 1 || i == 2 || i == 9;
        EXPECT_EQ(v->inq_moveable_flag(), !torso) << i;
        if (i >= 2) {
            // An unplaced joint sits at (0, 0), which is also a possible image position, so the
            // valid flag has to be asked and not the coordinates.
            EXPECT_EQ(v->inq_position(), VPoint2D(0, 0));
        }
    }
    for (const SkeletonEdge* b : s.inq_edges()) {
        EXPECT_TRUE(b->is_valid());
        EXPECT_FALSE(b->is_directed());
    }
    EXPECT_EQ(s.inq_edge(9u)->inq_name(), "left_pelvis");
    EXPECT_EQ(s.inq_edge(9u)->inq_vertex2()->inq_name(), "left_hip");
    EXPECT_TRUE(s.inq_scale_estimate().is_empty());

    // Turned by 90 degrees: the top side's middle is centre + R(90)(0, -h/2).
    const Skeleton turned = Skeleton::build_default(VRect(VPoint2D(100, 100), 60, 80, pi / 2));
    // Rotation by 90 degrees takes (0, -40) to (40, 0), which puts the forehead at 140. The chin
    // goes the other way, to 60.
    expect_point(turned.inq_vertex_position(0u), 140, 100);
    expect_point(turned.inq_vertex_position(1u), 60, 100);
}

TEST(StandardSkeleton, FacePointsAndPoints)
{
    const Skeleton s = Skeleton::build_from_face_points(VPoint2D(100, 40), VPoint2D(100, 140));
    expect_point(s.inq_vertex_position(0u), 100, 40);
    expect_point(s.inq_vertex_position(1u), 100, 140);
    // The rectangle is worked back from the two points: its centre is their midpoint, y = 90, and
    // its height their distance, 100. The width is set equal to the height.
    const VRect face = s.inq_face_rect();
    expect_point(face.centre, 100, 90);
    EXPECT_NEAR(face.width, 100, 1e-9);
    EXPECT_NEAR(face.height, 100, 1e-9);

    const VPoint2DVec all = random_standard_points(7, 640, 480);
    const Skeleton full = Skeleton::build_from_points(all);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_TRUE(full.inq_vertex(i)->inq_pinned_flag());
        expect_point(full.inq_vertex_position(i), all[static_cast<int>(i)].x, all[static_cast<int>(i)].y, 1e-12);
    }
    // A list of two points fills forehead and chin; the other 14 joints stay unpinned.
    const Skeleton two = Skeleton::build_from_points(VPoint2DVec(VPoint2D(10, 10), VPoint2D(10, 50)));
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(two.inq_vertex(i)->inq_pinned_flag(), i < 2);
    expect_point(two.inq_vertex_position(1u), 10, 50);
}

TEST(StandardSkeleton, FixedTables)
{
    // One row per bone and one column per kind, with a 1 where the bone is of that kind. Exact
    // comparison is fine because the sums are of small whole numbers.
    const VArray kinds = bone_kind_matrix();
    ASSERT_EQ(kinds.inq_no_rows(), 15);
    ASSERT_EQ(kinds.inq_no_cols(), 9);
    for (int bone = 0; bone < 15; ++bone) {
        double row = 0;
        for (int k = 0; k < 9; ++k)
            row += kinds(bone, k);
        EXPECT_EQ(row, 1.0);
    }
    for (int k = 0; k < 9; ++k) {
        double col = 0;
        for (int bone = 0; bone < 15; ++bone)
            col += kinds(bone, k);
        // Three kinds have a single bone and the other six have a left and a right one: 3 + 6 * 2
        // = 15 bones.
        EXPECT_EQ(col, (k == 0 || k == 1 || k == 5) ? 1.0 : 2.0) << k;
    }
    // Left and right selections pick one bone of each kind, twins of each
    // other under the bone mirror order.
    const VArray left = bone_kind_left_matrix();
    const VArray right = bone_kind_right_matrix();
    const VArrayInt mirror = bone_mirror_order();
    for (int k = 0; k < 9; ++k)
        for (int bone = 0; bone < 15; ++bone) {
            // The selection matrices have kinds as rows and bones as columns, the other way round
            // from the kind matrix. Looking up the mirrored bone on the right must give the left
            // entry, for ones and zeros alike.
            EXPECT_EQ(left(k, bone), right(k, mirror.inq(bone)));
            if (left(k, bone) == 1.0) {
                EXPECT_EQ(kinds(bone, k), 1.0);
            }
        }
    EXPECT_EQ(standard_joint_count(), 16);
    EXPECT_EQ(standard_bone_count(), 15);
    // An x and a y for each of the 16 joints.
    EXPECT_EQ(standard_xy_length(), 32);
    EXPECT_EQ(curve_set_mirror_order().inq(0), 1);
    EXPECT_EQ(curve_set_mirror_order().inq(4), 3);
}

TEST(StandardSkeleton, MirrorSwapsSidesAndTwiceRestores)
{
    const VPoint2DVec points = random_standard_points(11, 800, 600);
    const Skeleton original = Skeleton::build_from_points(points);
    Skeleton s(original);
    // Marks the left pelvis bone so that the test can see the flag change sides together with the
    // bone.
    s.inq_edge(9u)->set_valid(false);
    s.mirror(800);
    // The old right shoulder is now at index 3 with the left name.
    EXPECT_EQ(s.inq_vertex(3u)->inq_name(), "left_shoulder");
    // Index 3 takes the point of its twin, index 6, reflected as 800 - x. A joint at x = 300 would
    // land at 500, with y unchanged.
    expect_point(s.inq_vertex_position(3u), 800 - points[6].x, points[6].y, 1e-12);
    EXPECT_EQ(s.inq_edge(10u)->inq_name(), "right_pelvis");
    EXPECT_FALSE(s.inq_edge(10u)->is_valid());
    // Bones on the body's midline have no twin and must keep their index.
    for (const char* name : {"face", "neck", "spine"})
        EXPECT_EQ(s.inq_edge_index(name), original.inq_edge_index(name));
    for (const char* name : {"chest", "pelvis"})
        EXPECT_EQ(s.find_vertex(name)->inq_index(), original.find_vertex(name)->inq_index());
    // Bones still join the joints of their names.
    for (const SkeletonEdge* b : s.inq_edges()) {
        const SkeletonEdge* o = original.find_edge(b->inq_name());
        EXPECT_EQ(b->inq_vertex1()->inq_name(), o->inq_vertex1()->inq_name());
        EXPECT_EQ(b->inq_vertex2()->inq_name(), o->inq_vertex2()->inq_name());
    }
    s.mirror(800);
    // After the second mirroring the cleared flag is back at index 9. It is set again here, since
    // the original never had it cleared.
    s.inq_edge(9u)->set_valid(true);
    // (w - (w - x)) is x up to the rounding of the two subtractions.
    expect_same_skeleton(s, original, 1e-12);
}

TEST(Skeleton, CopyIsDeepAndKeepsEverything)
{
    Skeleton a = Skeleton::build_from_points(random_standard_points(3, 500, 500));
    // Flags and the scale estimate are moved off their defaults first; otherwise a copy that
    // dropped them would go unnoticed.
    a.inq_edge(4u)->set_valid(false);
    a.inq_vertex(5u)->set_pinned_flag(false);
    a.scale_estimate.scale = 123.0;
    a.scale_estimate.props = VArray(15, 1);
    const Skeleton b(a);
    expect_same_skeleton(a, b);
    EXPECT_EQ(b.inq_scale_estimate().scale, 123.0);
    EXPECT_NE(a.inq_vertex(3u), b.inq_vertex(3u));
    // The copied bone must point to the copy's own joint. If the pointers were copied as they are,
    // they would lead into the source skeleton and dangle once it is gone.
    EXPECT_EQ(b.inq_edge(4u)->inq_vertex1(), b.inq_vertex(3u));
    Skeleton c;
    c = a;
    // Self-assignment must not clear the graph before reading from it.
    c = c;
    expect_same_skeleton(a, c);
}

TEST(Skeleton, BuildingAndPositionsReportMisuse)
{
    Skeleton s = Skeleton::build_default(VRect::unit_square());
    ReportCapture capture;
    // A bone needs two existing, different joints. Both refusals leave the count at 15.
    EXPECT_FALSE(s.add_edge("extra", "left_wrist", "nowhere"));
    EXPECT_EQ(capture.last(), "Skeleton::add_edge -- could not add this edge to the graph");
    EXPECT_FALSE(s.add_edge("extra", "chin", "chin"));
    EXPECT_EQ(capture.last(), "Skeleton::add_edge -- vertex indices are the same \n");
    EXPECT_EQ(s.inq_no_edges(), 15);

    // set_vertex_position pins the joint it places, while update_vertex_position moves a joint and
    // leaves it unpinned.
    EXPECT_TRUE(s.set_vertex_position(3u, VPoint2D(1, 2)));
    EXPECT_TRUE(s.inq_vertex(3u)->inq_pinned_flag());
    EXPECT_TRUE(s.update_vertex_position(4u, VPoint2D(1, 3)));
    EXPECT_FALSE(s.inq_vertex(4u)->inq_pinned_flag());
    EXPECT_FALSE(s.set_vertex_position("nowhere", VPoint2D(1, 2)));

    const VPoint2DVec before = s.inq_vertex_position_vector();
    // One point short of 16. The whole vector is refused and no position changes, not even the
    // first 15.
    s.set_vertex_position_vector(VPoint2DVec(15));
    EXPECT_EQ(capture.last(), "Skeleton::set_vertex_position_vector -- incoming vector is the wrong size\n");
    EXPECT_EQ(s.inq_vertex_position_vector(), before);
    // This array holds 32 numbers too, but in 2 rows of 16. The shape must be 32 by 1, not just
    // the count.
    s.set_vertex_position_xy_vector(VArray(2, 16));
    EXPECT_EQ(capture.last(), "Skeleton::set_vertex_position_xy_vector -- input vector is not the right size\n");
    VArray xy(32, 1);
    for (int i = 0; i < 32; ++i)
        xy(i) = i;
    s.set_vertex_position_xy_vector(xy);
    // Joint i takes entries 2i and 2i + 1, so joint 7 gets 14 and 15. Entry 9, read back below, is
    // the y of joint 4.
    EXPECT_EQ(s.inq_vertex_position(7u), VPoint2D(14, 15));
    EXPECT_TRUE(s.inq_vertex_position(7u).valid);
    EXPECT_EQ(s.inq_vertex_position_xy_vector()(9), 9.0);
}

TEST(Skeleton, EdgeVectorsRebuildTheSkeleton)
{
    const Skeleton original = Skeleton::build_from_points(random_standard_points(5, 1000, 700));
    // Anchors at the start, in the middle and at the last joint, so the rebuild has to follow
    // bones from either end.
    for (unsigned anchor : {0u, 5u, 15u}) {
        Skeleton s(original);
        // Moves all joints off their places, then puts back only the anchor. The others can come
        // right only through the edge vectors.
        s.translate_positions(VPoint2D(13, -7));
        s.inq_vertex(anchor)->set_position(original.inq_vertex_position(anchor));
        s.set_from_edge_vectors(original.inq_edge_vectors(), anchor);
        for (unsigned i = 0; i < 16; ++i) {
            expect_point(s.inq_vertex_position(i), original.inq_vertex_position(i).x,
                         original.inq_vertex_position(i).y, 1e-9);
            EXPECT_TRUE(s.inq_vertex_position(i).valid);
        }
    }
    Skeleton s(original);
    ReportCapture capture;
    // One vector short of 15, then an anchor one past the last joint. Each call reports once and
    // changes nothing.
    s.set_from_edge_vectors(VPoint2DVec(14), 0);
    s.set_from_edge_vectors(original.inq_edge_vectors(), 16);
    EXPECT_EQ(capture.count(), 2);
    EXPECT_EQ(s.inq_vertex_position_vector(), original.inq_vertex_position_vector());
}

TEST(Skeleton, InterpolateClampsAndRefusesDifferentSizes)
{
    const Skeleton a = Skeleton::build_from_points(random_standard_points(1, 300, 300));
    const Skeleton b = Skeleton::build_from_points(random_standard_points(2, 300, 300));
    const Skeleton m = Skeleton::interpolate(a, b, 0.25);
    for (unsigned i = 0; i < 16; ++i) {
        // The factor is the weight of the second skeleton: 0.25 takes three quarters of a and one
        // quarter of b.
        const VPoint2D expected = a.inq_vertex_position(i) * 0.75 + b.inq_vertex_position(i) * 0.25;
        expect_point(m.inq_vertex_position(i), expected.x, expected.y, 1e-12);
    }
    // A factor of 7 is clamped to 1, which gives b itself.
    expect_point(Skeleton::interpolate(a, b, 7).inq_vertex_position(4u), b.inq_vertex_position(4u).x,
                 b.inq_vertex_position(4u).y, 1e-12);
    Skeleton small;
    small.add_joint("forehead", VPoint2D(1, 1));
    ReportCapture capture;
    // Skeletons with different joint counts give an empty one and a report.
    EXPECT_EQ(Skeleton::interpolate(a, small, 0.5).inq_no_vertices(), 0);
    EXPECT_EQ(capture.count(), 1);
}

TEST(Skeleton, Measurements)
{
    Skeleton s = Skeleton::build_from_face_points(VPoint2D(100, 50), VPoint2D(100, 150));
    const VRect face = s.inq_face_rect();
    expect_point(face.centre, 100, 100);
    EXPECT_NEAR(face.width, 100, 1e-9);
    EXPECT_NEAR(face.height, 100, 1e-9);
    // Compared modulo a full turn, since an angle near 2 pi is as good as one near 0.
    EXPECT_NEAR(std::remainder(face.angle, 2 * pi), 0.0, 1e-12);

    // Lengths: the face only; a bone without valid flag counts 0.
    s.set_vertex_position("chest", VPoint2D(100, 250));
    s.set_vertex_position("pelvis", VPoint2D(100, 450));
    s.set_vertex_position("left_shoulder", VPoint2D(160, 250));
    s.set_vertex_position("left_elbow", VPoint2D(180, 350));
    s.set_vertex_position("left_wrist", VPoint2D(190, 450));
    EXPECT_DOUBLE_EQ(s.inq_edge_lengths()(0), 100.0);
    s.find_edge("spine")->set_valid(false);
    // The spine's joints are placed 200 apart, so the 0 comes from the cleared flag alone.
    EXPECT_EQ(s.inq_edge_lengths()(8), 0.0);
    // Over all bones, valid or not and placed or not: pelvis to the unplaced
    // hips at (0, 0).
    EXPECT_DOUBLE_EQ(s.inq_max_edge_length(), std::hypot(100.0, 450.0));

    for (SkeletonEdge* b : s.inq_edges())
        b->set_valid(false);
    // The mean is taken over valid bones; with none left it must be 0 and not a division by zero.
    EXPECT_EQ(s.inq_mean_edge_length(), 0.0);
    // Only forehead, chin, chest and pelvis.
    const VRect core = s.inq_bounding_rect(false);
    EXPECT_NEAR(core.inq_leftmost(), 100, 1e-6);
    EXPECT_NEAR(core.inq_rightmost(), 100, 1e-6);
    EXPECT_NEAR(core.inq_topmost(), 50, 1e-9);
    EXPECT_NEAR(core.inq_bottommost(), 450, 1e-9);
    const VRect all = s.inq_bounding_rect(true);
    EXPECT_NEAR(all.inq_rightmost(), 190, 1e-6);
    s.find_edge("left_lower_arm")->set_valid(true);
    // One valid bone is enough to bring its joints into the rectangle, here the wrist at x = 190.
    EXPECT_NEAR(s.inq_bounding_rect(false).inq_rightmost(), 190, 1e-6);
    s.find_edge("face")->set_valid(true);
    s.find_edge("neck")->set_valid(true);
    // Three bones are valid now: face and neck with 100 each and the lower arm with about 100.5,
    // so the mean is about 100.17.
    EXPECT_DOUBLE_EQ(s.inq_mean_edge_length(), (200.0 + std::hypot(10, 100)) / 3);
}

TEST(Skeleton, FoldedLimbs)
{
    Skeleton s = Skeleton::build_from_points(random_standard_points(9, 1000, 1000));
    // Left arm: shoulder (500, 300), elbow (500, 450), wrist bent back up to
    // within 20 degrees of the upper arm.
    s.set_vertex_position("left_shoulder", VPoint2D(500, 300));
    s.set_vertex_position("left_elbow", VPoint2D(500, 450));
    const double a = 20.0 * pi / 180.0;
    // The upper arm points straight down, so going back along it means going up. At 20 degrees and
    // length 100 the wrist lands near (534.2, 356.0).
    s.set_vertex_position("left_wrist", VPoint2D(500 + 100 * std::sin(a), 450 - 100 * std::cos(a)));
    EXPECT_TRUE(s.find_edge("left_upper_arm")->is_folded_at_vertex2());
    // The fold is at the elbow, which is the second joint of the upper arm and the first of the
    // lower arm, so both bones must report it at that end.
    EXPECT_TRUE(s.find_edge("left_lower_arm")->is_folded_at_vertex1());
    // Straight on: not folded.
    s.set_vertex_position("left_wrist", VPoint2D(500, 600));
    EXPECT_FALSE(s.find_edge("left_upper_arm")->is_folded_at_vertex2());
    EXPECT_FALSE(s.find_edge("left_lower_arm")->is_folded_at_vertex1());
    // A lower leg ends the limb.
    EXPECT_FALSE(s.find_edge("left_lower_leg")->is_folded_at_vertex2());
}

TEST(Skeleton, LookupsAndCollections)
{
    const Skeleton s = Skeleton::build_default(VRect::unit_square());
    EXPECT_EQ(s.inq_edge_index("spine"), 8);
    // An unknown name gives -1, so the result must be tested before it is used as an index.
    EXPECT_EQ(s.inq_edge_index("tail"), -1);
    const std::vector<VString> at_chest = s.inq_edge_names_at_vertex("chest");
    // The names come in the order of the bones' indices, from the neck to the spine at 8.
    ASSERT_EQ(at_chest.size(), 4u);
    EXPECT_EQ(at_chest[0], "neck");
    EXPECT_EQ(at_chest[3], "spine");
    // Three bones have six ends, but shared joints are listed once. The result is in ascending
    // order although the bones are passed as 2, 4, 3.
    const std::vector<int> ends = collect_edge_vertex_indices({s.inq_edge(2u), s.inq_edge(4u), s.inq_edge(3u)});
    EXPECT_EQ(ends, (std::vector<int> {2, 3, 4, 6}));
    const VPoint2DVec outside = s.inq_vertex_positions_outside_edges(VStringVector("face", "neck"));
    // Forehead, chin and chest touch the face or the neck.
    EXPECT_EQ(outside.size(), 13);
    // The flags come as numbers, 1.0 for pinned and 0.0 for not, in joint order.
    const VArray pinned = s.inq_pinned_flags();
    EXPECT_EQ(pinned(0), 1.0);
    EXPECT_EQ(pinned(2), 0.0);
}
