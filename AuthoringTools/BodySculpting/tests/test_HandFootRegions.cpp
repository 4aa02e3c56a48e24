#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "BodyCurveTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

using Quad = std::array<VPoint2D, 4>;

void expect_region(const VContour& region, const Quad& expected, const char* what)
{
    ASSERT_EQ(region.size(), 4) << what;
    EXPECT_TRUE(region.is_closed()) << what;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(region.inq_point(i).x, expected[i].x, 1e-6) << what << " point " << i;
        EXPECT_NEAR(region.inq_point(i).y, expected[i].y, 1e-6) << what << " point " << i;
    }
}

// A model on the upright skeleton with its standard curve sets; the right
// lower arm runs from the elbow to `wrist`.
std::unique_ptr<BodyModel> model_with_right_wrist(const VPoint2D& wrist)
{
    Skeleton skeleton = upright_skeleton();
    skeleton.update_vertex_position("right_wrist", wrist);
    auto model = std::make_unique<BodyModel>(skeleton, nullptr);
    model->rebuild_curve_sets(nullptr);
    return model;
}

// Curve i of the set becomes the straight spline from `start` to `end`, valid
// or not.
void place_curve(BodyCurveSet& set, int i, const VPoint2D& start, const VPoint2D& end, bool valid)
{
    BodyCurve* curve = set.inq_curve(i);
    curve->set_spline(VCubicSplineCurve2D(VPoint2DVec(start, (start + end) * 0.5, end), false));
    curve->set_valid(valid);
}

} // namespace

// The right arm's region for every combination of valid lower-arm curves, on
// an arm hanging straight down and on one tilted, against regions worked out
// by hand: the elbow is at (140, 250), the segment's direction points from
// the wrist back to the elbow, and the region reaches 15 units beyond.
TEST(HandFootRegions, RightHandRegionForEachValidCurvePair)
{
    const struct {
        const char* what;
        VPoint2D wrist;
        VPoint2D end0, end1;
        bool valid0, valid1;
        Quad expected;
    } cases[] = {
        // Straight down: v = (0, -1).
        {"both curves", {140, 350}, {125, 350}, {155, 350}, true, true,
         {VPoint2D(125, 350), VPoint2D(125, 365), VPoint2D(155, 365), VPoint2D(155, 350)}},
        {"outer curve only", {140, 350}, {125, 350}, {155, 350}, true, false,
         {VPoint2D(125, 349), VPoint2D(125, 364), VPoint2D(155, 364), VPoint2D(155, 349)}},
        {"inner curve only", {140, 350}, {120, 350}, {152, 350}, false, true,
         {VPoint2D(128, 349), VPoint2D(128, 364), VPoint2D(152, 364), VPoint2D(152, 349)}},
        // Tilted: the lower arm points along (0.8, 0.6), so v = (-0.8, -0.6).
        // The end (200, 330) projects to (216.8, 307.6) on the bone line and
        // mirrors to (233.6, 285.2).
        {"tilted outer curve only", {220, 310}, {200, 330}, {0, 0}, true, false,
         {VPoint2D(199.2, 329.4), VPoint2D(211.2, 338.4), VPoint2D(244.8, 293.6), VPoint2D(232.8, 284.6)}},
        // Both invalid: both base points at the origin, the outer ones 15
        // units from it along the lower bone.
        {"no valid curve", {140, 350}, {125, 350}, {155, 350}, false, false,
         {VPoint2D(0, 0), VPoint2D(0, 15), VPoint2D(0, 15), VPoint2D(0, 0)}},
        {"tilted, no valid curve", {220, 310}, {125, 350}, {155, 350}, false, false,
         {VPoint2D(0, 0), VPoint2D(12, 9), VPoint2D(12, 9), VPoint2D(0, 0)}},
    };
    for (const auto& c : cases) {
        auto model = model_with_right_wrist(c.wrist);
        BodyCurveSet& arm = *model->inq_curve(0);
        place_curve(arm, 0, VPoint2D(140, 250), c.end0, c.valid0);
        place_curve(arm, 1, VPoint2D(140, 250), c.end1, c.valid1);
        expect_region(model->compute_hand_foot_contour(false, true), c.expected, c.what);

        VPoint2D direction(5, 5);
        arm.inq_limb_end_segment(direction);
        const VPoint2D bone = c.wrist - VPoint2D(140, 250);
        EXPECT_NEAR(direction.x, -bone.x / bone.inq_norm(), 1e-12) << c.what;
        EXPECT_NEAR(direction.y, -bone.y / bone.inq_norm(), 1e-12) << c.what;
    }
}

// The four regions come in the order left hand, right hand, left foot, right
// foot, each beyond the end of its own limb's set.
TEST(HandFootRegions, FourRegionsInOrderBeyondEachLimb)
{
    auto model = model_with_right_wrist(VPoint2D(140, 350));
    // Sets 1 left arm (wrist (260, 350)), 0 right arm, 4 left leg (ankle
    // (230, 650)), 3 right leg (ankle (170, 650)).
    const struct {
        int set;
        double x;
        double y_end;
    } limbs[] = {{1, 260, 350}, {0, 140, 350}, {4, 230, 650}, {3, 170, 650}};
    for (const auto& limb : limbs) {
        BodyCurveSet& set = *model->inq_curve(limb.set);
        place_curve(set, 0, VPoint2D(limb.x - 10, limb.y_end - 100), VPoint2D(limb.x - 10, limb.y_end), true);
        place_curve(set, 1, VPoint2D(limb.x + 10, limb.y_end - 100), VPoint2D(limb.x + 10, limb.y_end), true);
    }
    const VContourVec regions = model->compute_hand_foot_contours();
    ASSERT_EQ(regions.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const double x = limbs[i].x;
        const double y = limbs[i].y_end;
        expect_region(regions[i],
                      {VPoint2D(x - 10, y), VPoint2D(x - 10, y + 15), VPoint2D(x + 10, y + 15), VPoint2D(x + 10, y)},
                      "limb");
    }
}

// Arm bones named without "_lower_" give the arms empty segments with no
// direction; the legs keep theirs. A model without curve sets reports and
// gives four regions at the origin.
TEST(HandFootRegions, NoLowerBoneOrNoCurveSets)
{
    auto model = model_with_right_wrist(VPoint2D(140, 350));
    for (int set = 0; set < 5; ++set)
        for (int i = 0; i < 2; ++i)
            model->inq_curve(set)->inq_curve(i)->set_valid(true);
    model->inq_skeleton().find_edge("right_lower_arm")->set_name("right_forearm");
    model->inq_skeleton().find_edge("left_lower_arm")->set_name("left_forearm");

    VPoint2D direction(3, 4);
    const VLineSegment2D segment = model->inq_curve(0)->inq_limb_end_segment(direction);
    EXPECT_EQ(segment.inq_point_1(), VPoint2D(0, 0));
    EXPECT_EQ(segment.inq_point_2(), VPoint2D(0, 0));
    EXPECT_EQ(direction, VPoint2D(0, 0));

    const VContourVec regions = model->compute_hand_foot_contours();
    ASSERT_EQ(regions.size(), 4);
    const Quad origin = {VPoint2D(0, 0), VPoint2D(0, 0), VPoint2D(0, 0), VPoint2D(0, 0)};
    expect_region(regions[0], origin, "left hand");
    expect_region(regions[1], origin, "right hand");
    // The left leg runs down to (230, 650): its outer points lie 15 below the base.
    EXPECT_NEAR(regions[2].inq_point(1).y - regions[2].inq_point(0).y, 15.0, 1e-9);

    BodyModel bare(upright_skeleton(), nullptr);
    ReportCapture capture;
    const VContourVec none = bare.compute_hand_foot_contours();
    ASSERT_EQ(none.size(), 4);
    for (int i = 0; i < 4; ++i)
        expect_region(none[i], origin, "no curve sets");
    EXPECT_TRUE(capture.last().contains("BodyModel::inq_curve -- curve index is not valid"));
}
