/*
 * Checks the default body curve sets on fixed skeletons at two depths. The first test builds real
 * curve sets and follows each curve to its bone, knot count and unit distance. The second looks
 * just at the parameters default_curve_params returns and compares them with a table for straight
 * limbs in front view. That table is the base case: a bent elbow, a view from behind and turned
 * shoulders are expressed as changes to it. Both tests address curves by set and curve index, so
 * the order of sets and curves is pinned down too.
 */
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"

#include "BodyCurveTestSupport.h"

#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"

#include <gtest/gtest.h>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// The upright skeleton seen from behind: every joint mirrored about x = 200.
Skeleton back_view()
{
    // y is untouched, so bone lengths and the size of bend angles stay the same while left and
    // right change places.
    Skeleton s = upright_skeleton();
    for (SkeletonVertex* v : s.inq_vertices())
        s.update_vertex_position(v->inq_index(), VPoint2D(400 - v->inq_position().x, v->inq_position().y));
    return s;
}

} // namespace

TEST(DefaultCurveSets, LayoutAndKnotTotals)
{
    Skeleton s = upright_skeleton();
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    add_default_curve_sets(sets, nullptr, s, ShoulderTurn::none);
    ASSERT_EQ(static_cast<int>(sets.size()), standard_curve_set_count());
    // Indexed by set, then by k / 2: curves 0 and 1 belong to the first bone, 2 and 3 to the
    // second. Even k lies left of its bone, so curve 2 of set 0 is the left side of
    // right_upper_arm.
    const char* bones[5][2] = {{"right_lower_arm", "right_upper_arm"},
                               {"left_lower_arm", "left_upper_arm"},
                               {"spine", "spine"},
                               {"right_lower_leg", "right_upper_leg"},
                               {"left_lower_leg", "left_upper_leg"}};
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        const BodyCurveSet& set = *sets[static_cast<std::size_t>(i)];
        // 64 is 4 * (15 + 1) and 52 is 2 * (25 + 1), in line with the 15 and 25 splines expected
        // in the next test. The total below is 4 * 64 + 52 = 308.
        EXPECT_EQ(set.inq_no_knots(), i == 2 ? 52 : 64) << i;
        EXPECT_EQ(set.inq_positioner()->inq_no_curve_params(), set.inq_no_curves());
        total += set.inq_no_knots();
        for (int k = 0; k < set.inq_no_curves(); ++k) {
            const BodyCurve* c = set.inq_curve(static_cast<unsigned>(k));
            EXPECT_EQ(c->inq_params().bone_name, VString(bones[i][k / 2])) << i << k;
            EXPECT_EQ(c->inq_params().left_of_bone, k % 2 == 0);
            ASSERT_NE(c->inq_bone(), nullptr);
            EXPECT_EQ(c->inq_bone()->inq_name(), c->inq_params().bone_name);
            EXPECT_TRUE(c->is_valid());
            // The unit distance is the bone's expected length times mean_dist.
            const int bone = s.inq_edge_index(c->inq_params().bone_name);
            EXPECT_NEAR(c->inq_unit_distance_from_bone(),
                        s.inq_scale_estimate().inq_bone_length(static_cast<unsigned>(bone)) * c->inq_params().mean_dist,
                        1e-9);
            EXPECT_GT(c->inq_unit_distance_from_bone(), 0.0);
        }
    }
    EXPECT_EQ(total, 308);
}

TEST(DefaultCurveSets, ParametersFollowThePose)
{
    struct Expect {
        int set;
        int curve;
        double start;
        double end;
        double max;
        std::int32_t type;
    };
    // Straight limbs, front view.
    const Expect straight[] = {{0, 0, 0.1, 1.0, 2.0, 2}, {0, 1, 0.1, 1.0, 2.0, 2}, {0, 2, 0.1, 0.9, 2.0, 1},
                               {0, 3, 0.0, 0.9, 2.0, 1}, {1, 2, 0.0, 0.9, 2.0, 1}, {1, 3, 0.1, 0.9, 2.0, 1},
                               {2, 0, 0.1, 1.1, 3.0, 0}, {2, 1, 0.1, 1.1, 3.0, 0}, {3, 0, 0.1, 0.9, 2.0, 2},
                               {3, 2, 0.2, 0.9, 5.0, 1}, {3, 3, 0.1, 0.9, 5.0, 1}, {4, 2, 0.1, 0.9, 5.0, 1},
                               {4, 3, 0.2, 0.9, 5.0, 1}};
    const auto check = [](const std::vector<std::vector<BodyCurveParams>>& p, const Expect& e) {
        const BodyCurveParams& c = p[static_cast<std::size_t>(e.set)][static_cast<std::size_t>(e.curve)];
        EXPECT_NEAR(c.start_parameter, e.start, 1e-12) << e.set << " " << e.curve;
        EXPECT_NEAR(c.end_parameter, e.end, 1e-12) << e.set << " " << e.curve;
        EXPECT_EQ(c.max_dist, e.max) << e.set << " " << e.curve;
        EXPECT_EQ(c.type, e.type) << e.set << " " << e.curve;
        EXPECT_EQ(c.no_splines, e.set == 2 ? 25 : 15);
        EXPECT_EQ(c.mean_dist, e.set == 2 ? 0.7 : 0.3);
    };
    const Skeleton upright = upright_skeleton();
    EXPECT_FALSE(is_shoulders_reversed(upright));
    EXPECT_FALSE(is_hips_reversed(upright));
    const auto front = default_curve_params(upright, ShoulderTurn::none);
    for (const Expect& e : straight)
        check(front, e);

    // The right elbow bent by 90 degrees (the wrist out to the side): the
    // left side's angle is 90 degrees, h = 0.05 there, the other side keeps 0.
    Skeleton bent = upright_skeleton();
    bent.update_vertex_position("right_wrist", VPoint2D(240, 250));
    const auto b = default_curve_params(bent, ShoulderTurn::none);
    // Curve 0 starts at 0.1 - 0.05 = 0.05 and curve 2 ends at 0.9 + 0.05 = 0.95; curves 1 and 3
    // must match their rows in the straight table.
    check(b, {0, 0, 0.05, 1.0, 2.0, 2});
    check(b, {0, 2, 0.1, 0.95, 2.0, 1});
    check(b, {0, 1, 0.1, 1.0, 2.0, 2});
    check(b, {0, 3, 0.0, 0.9, 2.0, 1});

    // Seen from behind, the upper-limb starts change places.
    const Skeleton behind = back_view();
    EXPECT_TRUE(is_shoulders_reversed(behind));
    EXPECT_TRUE(is_hips_reversed(behind));
    const auto r = default_curve_params(behind, ShoulderTurn::none);
    for (const Expect& e : straight) {
        Expect swapped = e;
        if (e.set != 2 && e.curve >= 2) {
            // Finds the other upper-limb curve by its place in the table, so e must stay a
            // reference into straight, and rows for curves 2 and 3 of one set must stay adjacent,
            // 2 first. For set 3, curve 2 takes start 0.1 from curve 3 and gives it 0.2.
            const Expect& twin = straight[&e - straight + (e.curve == 2 ? 1 : -1)];
            swapped.start = twin.start;
        }
        check(r, swapped);
    }

    // Turned shoulders: the torso curve on the side of the arm behind starts
    // at the bone's start.
    const auto t = default_curve_params(upright, ShoulderTurn::right_arm_behind);
    check(t, {2, 0, 0.0, 1.1, 3.0, 0});
    check(t, {2, 1, 0.1, 1.1, 3.0, 0});
    // With the right arm in front the left one is behind, so the start at 0.0 moves to curve 1 and
    // curve 0 is back at 0.1.
    const auto u = default_curve_params(upright, ShoulderTurn::right_arm_in_front);
    check(u, {2, 0, 0.1, 1.1, 3.0, 0});
    check(u, {2, 1, 0.0, 1.1, 3.0, 0});
}
