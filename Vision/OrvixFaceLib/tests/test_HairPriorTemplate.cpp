/*
 * Checks how HairPriorTemplate lays out a model face in a frame of 480 columns by 640 rows and
 * bends a photograph onto it. A set-up call must succeed first, because the template points,
 * control flags and warps come from it. After that, set_face_points takes 77 landmarks and
 * positions the mesh for warp_into_frame, while set_return_points prepares the way back for
 * warp_back. The set-ups need the full mean faces, so the tests hold an InstalledTemplates object,
 * except the one that checks the refusal.
 */
#include "Vision/OrvixFaceLib/HairPrior/HairPriorTemplate.h"

#include "FaceShapeTestSupport.h"

#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace OrvixFaceLib;
using namespace OrvixFaceLib::test_faces;
using namespace OrvixVisionLib;

namespace {

// Pairs the points by index over the length of a, so b must hold at least as many. Two empty lists
// give 0.
double largest_move(const VPoint2DVec& a, const VPoint2DVec& b)
{
    double worst = 0.0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, a[i].inq_dist(b[i]));
    return worst;
}

// A smooth colour picture with detail at every scale the warp resamples.
VImage smooth_picture(int rows, int cols)
{
    // The channels stay within 28 to 228, 38 to 218 and 40 to 209, so no cast to uchar wraps and
    // leaves a hard edge that would inflate the resampling differences.
    cv::Mat picture(rows, cols, CV_8UC3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            picture.at<cv::Vec3b>(r, c) =
                cv::Vec3b(static_cast<uchar>(128 + 100 * std::sin(c * 0.05) * std::cos(r * 0.03)),
                          static_cast<uchar>(128 + 90 * std::sin((r + c) * 0.04)),
                          static_cast<uchar>(40 + (r * 170) / rows));
    return VImage(picture, false);
}

} // namespace

TEST(HairPriorTemplate, PlacesTheMeanEyesWhereTheFrameSays)
{
    InstalledTemplates templates;
    struct Case
    {
        const char* name;
        // A pointer to member lets one loop body run all three set-ups with the same arguments.
        bool (HairPriorTemplate::*setup)(double, double);
        VPoint2D eye_34, eye_44;
        int warp_points;
    };
    // The mirrored row is the three-quarter row reflected in the 480 pixel width with the two eyes
    // swapped: 480 - 288 = 192 and 480 - 216 = 264. The warp counts are four above the control
    // points, 91 + 4 = 95 and 55 + 4 = 59.
    const Case cases[] = {
        {"frontal", &HairPriorTemplate::setup_frontal, {192, 192}, {288, 192}, 95},
        {"three-quarter", &HairPriorTemplate::setup_three_quarter, {216, 192}, {288, 192}, 59},
        {"three-quarter mirrored", &HairPriorTemplate::setup_three_quarter_mirrored, {192, 192}, {264, 192}, 59},
    };
    for (const Case& c : cases) {
        HairPriorTemplate t;
        ASSERT_TRUE((t.*c.setup)(0.3, 0.4)) << c.name;
        const VPoint2DVec& points = t.inq_template_points();
        // The 77 landmarks take indices 0 to 76 and the 14 outline mid-points 77 to 90. The count
        // is asserted because the checks below index as far as 90.
        ASSERT_EQ(points.size(), 91) << c.name;
        EXPECT_NEAR(points[34].x, c.eye_34.x, 1e-9) << c.name;
        EXPECT_NEAR(points[34].y, c.eye_34.y, 1e-9) << c.name;
        EXPECT_NEAR(points[44].x, c.eye_44.x, 1e-9) << c.name;
        EXPECT_NEAR(points[44].y, c.eye_44.y, 1e-9) << c.name;
        EXPECT_EQ(t.inq_no_warp_points(), c.warp_points) << c.name;
        // The outline mid-points follow the landmarks.
        EXPECT_NEAR(points[77].x, (points[1].x + points[2].x) / 2, 1e-9) << c.name;
        EXPECT_NEAR(points[90].y, (points[15].y + points[1].y) / 2, 1e-9) << c.name;
        EXPECT_FALSE(t.has_folded_triangles()) << c.name;
    }
}

TEST(HairPriorTemplate, ThreeQuarterControlPointsLeaveOutTheFarSide)
{
    InstalledTemplates templates;
    HairPriorTemplate quarter, mirrored, frontal;
    ASSERT_TRUE(quarter.setup_three_quarter(0.3, 0.4));
    ASSERT_TRUE(mirrored.setup_three_quarter_mirrored(0.3, 0.4));
    ASSERT_TRUE(frontal.setup_frontal(0.3, 0.4));
    const std::vector<bool>& q = quarter.inq_control_flags();
    const std::vector<bool>& m = mirrored.inq_control_flags();
    ASSERT_EQ(q.size(), 91u);
    // Point 44 and mid-point 88 lie on the side this form drops, while 34 and 85 lie on the side
    // it keeps.
    EXPECT_FALSE(q[44]);
    EXPECT_FALSE(q[88]);
    EXPECT_TRUE(q[34]);
    EXPECT_TRUE(q[85]);
    // The mirrored form leaves out the mirror partners of the mouth points.
    for (int k = 63; k <= 73; ++k)
        EXPECT_FALSE(m[static_cast<std::size_t>(VFaceFeatures::inq_internal_mirror_index(k))]) << k;
    // Mid-point 77 lies between outline points 1 and 2. Point 44, dropped by the unmirrored form,
    // is kept here.
    EXPECT_FALSE(m[77]);
    EXPECT_TRUE(m[44]);
    for (bool flag : frontal.inq_control_flags())
        EXPECT_TRUE(flag);
    // The template's 91 points shrink to the 55 whose flag is set, so positions in this list no
    // longer match landmark numbers.
    EXPECT_EQ(quarter.inq_control_points(quarter.inq_template_points()).size(), 55);
}

TEST(HairPriorTemplate, ItsOwnLandmarksLeaveTheMeshWhereItIs)
{
    InstalledTemplates templates;
    for (bool frontal : {true, false}) {
        HairPriorTemplate t;
        ASSERT_TRUE(frontal ? t.setup_frontal(0.3, 0.4) : t.setup_three_quarter(0.3, 0.4));
        // inq(0, 76) includes both ends and so cuts the mid-points off again, leaving the 77
        // landmarks that set_face_points accepts. Fed its own landmarks, the fit has to come out
        // as the identity.
        ASSERT_TRUE(t.set_face_points(t.inq_template_points().inq(0, 76))) << frontal;
        EXPECT_TRUE(t.inq_face_to_frame().is_equal(VTransform2DSim(), 1e-9)) << frontal;
        EXPECT_LT(largest_move(t.inq_meshes().inq_source_points(), t.inq_meshes().inq_target_points()), 1e-6)
            << frontal;
    }
}

TEST(HairPriorTemplate, SnappingPutsTheOutlineOnTheShapesOwnOutline)
{
    InstalledTemplates templates;
    HairPriorTemplate t;
    ASSERT_TRUE(t.setup_frontal(0.3, 0.4));
    // The shape's outline pushed outwards by 10 pixels: each snapped outline
    // point is a vertex or an edge mid-point of the moved outline.
    VPoint2DVec shape = HairPriorTemplate::inq_with_outline_mid_points(t.inq_template_points().inq(0, 76));
    // Points right of the centre column 240 move right and the others left. The mid-points 77 to
    // 90 stay behind on the old outline, so snapping has to move them as well.
    for (int i = 1; i <= 15; ++i)
        shape[i] = shape[i] + VPoint2D(shape[i].x > 240 ? 10 : -10, 0);
    const VPoint2DVec snapped = t.snap_outline(shape);
    const VPoint2DVec outline =
        VFaceFeatures::inq_internal_face_outline_contour(shape).inq_subdivided(2).inq_points();
    for (int i : {1, 5, 11, 12, 13, 15, 77, 84, 90}) {
        // Starts far above any real distance, so an empty outline fails the check below instead of
        // passing. The comparison with 0.0 is exact because a snapped point must be one of the
        // outline's points, not merely close to one.
        double nearest = 1e30;
        for (int k = 0; k < outline.size(); ++k)
            nearest = std::min(nearest, outline[k].inq_dist(snapped[i]));
        EXPECT_EQ(nearest, 0.0) << i;
    }
    // Points off the outline stay.
    EXPECT_EQ(snapped[0].x, shape[0].x);
    EXPECT_EQ(snapped[34].x, shape[34].x);
}

TEST(HairPriorTemplate, WarpsAPictureIntoTheFrameAndBack)
{
    InstalledTemplates templates;
    HairPriorTemplate t;
    ASSERT_TRUE(t.setup_frontal(0.3, 0.4));
    const VImage photo = smooth_picture(500, 420);
    // The face in the photograph: the template's face under a similarity.
    const VTransform2DSim frame_to_photo(0.08, 0.55, 90.0, 70.0);
    const VPoint2DVec face = frame_to_photo * t.inq_template_points().inq(0, 76);
    ASSERT_TRUE(t.set_face_points(face));
    EXPECT_TRUE(t.inq_face_to_frame().is_equal(frame_to_photo.inq_inverse(), 1e-9));
    VImage frame;
    t.warp_into_frame(frame, photo);
    ASSERT_EQ(frame.inq_no_rows(), 640);
    ASSERT_EQ(frame.inq_no_cols(), 480);
    ASSERT_EQ(frame.inq_no_layers(), 3);

    // OpenCV's affine warp of the photograph by the same similarity.
    const VTransform2DSim to_frame = frame_to_photo.inq_inverse();
    const double s = to_frame.scale, a = to_frame.angle;
    // Without WARP_INVERSE_MAP, warpAffine expects the map from source to destination and inverts
    // it itself, hence photograph to frame here. cv::Size takes the width first, so 480 by 640
    // matches the 640 rows checked above.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << s * std::cos(a), -s * std::sin(a), to_frame.x_offset,
                       s * std::sin(a), s * std::cos(a), to_frame.y_offset);
    cv::Mat expected;
    cv::warpAffine(photo.to_cv_mat_uchar(false), expected, m, cv::Size(480, 640), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT);
    const cv::Mat ours = frame.to_cv_mat_uchar(false);
    // Covers columns 150 to 329 and rows 130 to 389. The limit applies to the mean over this box,
    // so single pixels may differ by more than 2.
    const cv::Rect face_box(150, 130, 180, 260);
    cv::Mat diff;
    cv::absdiff(ours(face_box), expected(face_box), diff);
    const cv::Scalar mean_diff = cv::mean(diff);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_LT(mean_diff[ch], 2.0) << ch;

    // And back onto the photograph: close to the original inside the face.
    ASSERT_TRUE(t.set_return_points(photo.inq_rect(), face));
    VImage back;
    t.warp_back(back, frame);
    ASSERT_EQ(back.inq_no_rows(), 500);
    ASSERT_EQ(back.inq_no_cols(), 420);
    const VRect face_in_photo(VPoint2DVec(face), true);
    // Drops 15 pixels on each side, hence 30 from the width and height, to keep the face's border
    // out of the comparison. The limit below is looser than before because the picture has been
    // resampled twice.
    const cv::Rect inner(static_cast<int>(face_in_photo.inq_leftmost() + 15),
                         static_cast<int>(face_in_photo.inq_topmost() + 15),
                         static_cast<int>(face_in_photo.width - 30), static_cast<int>(face_in_photo.height - 30));
    cv::absdiff(back.to_cv_mat_uchar(false)(inner), photo.to_cv_mat_uchar(false)(inner), diff);
    const cv::Scalar round_trip = cv::mean(diff);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_LT(round_trip[ch], 3.0) << ch;
}

TEST(HairPriorTemplate, AMirroredFaceFoldsTheMesh)
{
    InstalledTemplates templates;
    HairPriorTemplate t;
    ASSERT_TRUE(t.setup_frontal(0.3, 0.4));
    VPoint2DVec reflected = t.inq_template_points().inq(0, 76);
    // A reflection combined with a slight shear: (192, 192) goes to 480 - 192 + 0.2 * (192 - 320)
    // = 262.4. It reverses the orientation of every triangle, which a similarity cannot undo. The
    // points are still accepted, so a caller has to ask for folds separately.
    for (int i = 0; i < reflected.size(); ++i)
        reflected[i].x = 480.0 - reflected[i].x + 0.2 * (reflected[i].y - 320.0);
    ASSERT_TRUE(t.set_face_points(reflected));
    EXPECT_TRUE(t.has_folded_triangles());
}

TEST(HairPriorTemplate, WithoutTheFullMeanFacesTheSetUpsAreRefused)
{
    // Installs process-wide state, which the last line of the test replaces. The checks in between
    // are EXPECTs, so a failing one does not return before that line.
    VFaceShapePriors::install(std::make_shared<VFaceShapePriors>(VFaceShapePriors::builtin()));
    ReportCapture capture;
    HairPriorTemplate t;
    EXPECT_FALSE(t.setup_frontal(0.3, 0.4));
    EXPECT_FALSE(t.setup_three_quarter(0.3, 0.4));
    EXPECT_FALSE(t.is_set_up());
    EXPECT_TRUE(capture.last().contains("not installed"));
    // An unset template places nothing and warps nothing.
    EXPECT_FALSE(t.set_face_points(synthetic_frontal_face()));
    // Starts out non-empty, so the check below proves that the refused warp cleared the output
    // instead of leaving it alone.
    VImage out(4, 4, 3);
    t.warp_into_frame(out, VImage(10, 10, 3));
    EXPECT_TRUE(out.is_empty());
    VFaceShapePriors::install(nullptr);
}

TEST(HairPriorTemplate, ShapesOfAnotherCountAreRefused)
{
    InstalledTemplates templates;
    HairPriorTemplate t;
    ASSERT_TRUE(t.setup_frontal(0.3, 0.4));
    ReportCapture capture;
    EXPECT_FALSE(t.set_face_points(VFaceFeatures::inq_mean_frontal_shape()));
    VPoint2DVec missing = t.inq_template_points().inq(0, 76);
    // The count is right this time, but a single invalid landmark is enough for a refusal by both
    // set_face_points and set_return_points.
    missing[5].valid = false;
    EXPECT_FALSE(t.set_face_points(missing));
    EXPECT_FALSE(t.set_return_points(VRect(100, 100), missing));
    EXPECT_TRUE(HairPriorTemplate::inq_outline_mid_points(VPoint2DVec(20)).empty());
    EXPECT_TRUE(HairPriorTemplate::inq_feature_segments(VPoint2DVec(50)).empty());
    // Five refused calls precede this line, two of them static helpers that answer with an empty
    // list. The count is a lower bound, so a call may report more than once.
    EXPECT_GE(capture.count(), 5);
}
