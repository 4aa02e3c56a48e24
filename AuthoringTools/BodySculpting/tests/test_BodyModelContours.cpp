#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOutlineHelpers.h"
#include "BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

using namespace BodySculpting;
using namespace OrvixVisionLib;

TEST(BodyModelContours, CountsAndBoneRegions)
{
    auto m = fitted_model();
    const VContourVec bones = m->inq_bone_contours();
    ASSERT_EQ(bones.size(), 15);
    // Face, neck and the collar and pelvis bones carry no curves.
    for (const int i : {0, 1, 2, 3, 9, 10})
        EXPECT_TRUE(bones[i].empty()) << i;
    for (const int i : {4, 5, 6, 7, 8, 11, 12, 13, 14}) {
        EXPECT_TRUE(bones[i].is_closed()) << i;
        // Two curves of 16 knots each.
        EXPECT_EQ(bones[i].size(), i == 8 ? 52 : 32) << i;
    }
    EXPECT_EQ(m->inq_region_contours().size(), 20);
    // Five junction regions: the four limbs have one, the torso none.
    const VContourVec regions = m->inq_region_contours();
    for (const int s : {13, 14, 16, 17})
        EXPECT_FALSE(regions[s].empty()) << s;
    EXPECT_TRUE(regions[15].empty());
    // Upper body: two points per arm, both torso starts, the face box's
    // bottom corners; lower body: two per leg, both torso ends.
    EXPECT_EQ(regions[18].size(), 8);
    EXPECT_EQ(regions[19].size(), 6);
    EXPECT_FALSE(regions[18].is_closed());

    // An invalid bone that is not folded gives nothing unless forced.
    const int arm = m->inq_skeleton().inq_edge_index("left_upper_arm");
    m->inq_skeleton().inq_edge(static_cast<unsigned>(arm))->set_valid(false);
    EXPECT_TRUE(m->inq_bone_contour(arm, false, false).empty());
    EXPECT_FALSE(m->inq_bone_contour(arm, true, false).empty());
    EXPECT_EQ(m->inq_bone_contours().size(), 15);
    EXPECT_EQ(m->inq_region_contours().size(), 20);
    EXPECT_TRUE(m->inq_bone_contour(99, true, false).empty());
}

TEST(BodyModelContours, OutlineIsOneMergedRegion)
{
    auto m = fitted_model();
    const VContour outline = m->inq_outline();
    ASSERT_FALSE(outline.empty());
    EXPECT_TRUE(outline.is_closed());
    // The merged outline stays within the regions it was made of.
    const VRect all(m->inq_region_contours());
    const VRect box = outline.inq_bounding_rect();
    EXPECT_GE(box.inq_leftmost(), all.inq_leftmost() - 1e-6);
    EXPECT_LE(box.inq_rightmost(), all.inq_rightmost() + 1e-6);
    EXPECT_GE(box.inq_topmost(), all.inq_topmost() - 1e-6);
    EXPECT_LE(box.inq_bottommost(), all.inq_bottommost() + 1e-6);
}

TEST(BodyModelContours, ResampledRegionsKeepTheirOrientation)
{
    // Regions sampled every pixel have long runs of points a rounding error off one line;
    // their orientation must still be the sign of their shoelace area (worked out here),
    // or the outline's unions refuse them.
    auto m = fitted_model();
    const VContourVec regions = m->inq_region_contours();
    for (int i = 0; i < regions.size(); ++i) {
        if (regions[i].empty())
            continue;
        const VContour r = regions[i].inq_resampled(1.0);
        double twice_area = 0;
        const int n = r.size();
        for (int k = 0; k < n; ++k) {
            const VPoint2D& p = r.inq_point(unsigned(k));
            const VPoint2D& q = r.inq_point(unsigned((k + 1) % n));
            twice_area += p.x * q.y - q.x * p.y;
        }
        EXPECT_EQ(r.inq_is_clockwise(), twice_area < 0) << "region " << i;
    }
}

TEST(BodyModelContours, SideContoursAndWarpPieces)
{
    auto m = fitted_model();
    // Every set gives its two side outlines; torso and legs join, so the
    // upper-leg pieces move into the torso's lists.
    const VContourVec sides = m->inq_side_contours(nullptr);
    EXPECT_FALSE(sides.empty());
    int points = 0;
    for (int i = 0; i < sides.size(); ++i)
        points += sides[i].size();
    EXPECT_GT(points, 200);

    const VContourVec marks = inq_shoulder_marks(*m);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0].inq_points()[0].x, 139.0);
    EXPECT_EQ(marks[0].inq_points()[1].x, 141.0);
    EXPECT_EQ(marks[1].inq_points()[0].x, 259.0);
    m->inq_skeleton().find_edge("right_upper_arm")->set_valid(false);
    EXPECT_EQ(inq_shoulder_marks(*m).size(), 1);

    // Cross points divide the line between the torso curves in thirds.
    const VPoint2DVec p = inq_torso_cross_points(*m, 0.5);
    ASSERT_EQ(p.size(), 3);
    EXPECT_NEAR(p[1].x, 200.0, 1e-6);
    EXPECT_NEAR(p[2].x - p[1].x, p[1].x - p[0].x, 1e-9);
    const VContourVec further = m->inq_further_warp_contours(nullptr);
    EXPECT_EQ(further.size(), 1 + 2);
}
