/*
 * Checks the pinhole camera's pose estimation, projection and calibration on synthetic views. The
 * tests build a camera with known parameters, project 3D points through it, and pass the points
 * and pixels to a second camera whose result is compared with the truth or with OpenCV. The pose
 * tests keep the intrinsics fixed, while the calibration tests recover those too. Failures are
 * recognised by a return value of -1 together with a captured report. Random points and noise come
 * from seeded engines created inside the helpers, so the tests share no state.
 */
#include "Vision/OrvixVisionLib/Camera/VCameraPinhole.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"

#include "ReportCapture.h"

#include <opencv2/calib3d.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// R = Rz(c) Ry(b) Rx(a), t given.
VTransform3DEuc make_pose(double a, double b, double c, double tx, double ty, double tz)
{
    // The three numbers form one axis-angle vector: its direction is the rotation axis and its
    // length the angle in radians. For example (0.2, -0.4, 0.1) turns by sqrt(0.21), about 0.46
    // radians.
    cv::Mat rvec = (cv::Mat_<double>(3, 1) << a, b, c);
    cv::Mat r;
    cv::Rodrigues(rvec, r);
    VArray rotation(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotation(i, j) = r.at<double>(i, j);
    VArray translation(3, 1);
    translation(0) = tx;
    translation(1) = ty;
    translation(2) = tz;
    return VTransform3DEuc(rotation, translation);
}

// A head-sized cloud of points about the origin.
std::vector<VPoint3D> model_points(int n, unsigned seed)
{
    std::mt19937 engine(seed);
    // Coordinates stay within 0.1 of the origin, so a translation of 0.6 or more along z, with the
    // farthest corner at 0.17, keeps the cloud in front of the camera.
    std::uniform_real_distribution<double> u(-0.1, 0.1);
    std::vector<VPoint3D> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(u(engine), u(engine), u(engine));
    return points;
}

// Projects the points and, for a positive noise, shifts x and y independently by Gaussian amounts
// in pixels. The result keeps the order of the points, which the estimators rely on to pair them.
VPoint2DVec projections(const VCameraPinhole& camera, const std::vector<VPoint3D>& points, double noise, unsigned seed)
{
    std::mt19937 engine(seed);
    // A normal distribution needs a positive deviation, so zero noise gets a placeholder of 1.0.
    // Nothing is drawn from it then, because the loop below is skipped.
    std::normal_distribution<double> normal(0.0, noise > 0 ? noise : 1.0);
    VPoint2DVec image = camera.project_points(points);
    if (noise > 0)
        for (int i = 0; i < image.size(); ++i) {
            image[i].x += normal(engine);
            image[i].y += normal(engine);
        }
    return image;
}

// Gives the largest absolute element difference, or 0 when a is empty. The loop runs over the
// elements of a, so b must have at least as many.
double max_difference(const VArray& a, const VArray& b)
{
    double worst = 0.0;
    for (int i = 0; i < a.inq_no_elements(); ++i)
        worst = std::max(worst, std::abs(a(i) - b(i)));
    return worst;
}

} // namespace

TEST(VCameraPinhole, NoiseFreePointsGiveThePose)
{
    const VTransform3DEuc truth = make_pose(0.2, -0.4, 0.1, 0.05, -0.02, 0.8);
    VCameraPinhole source(VCameraIntrinsic(640, 640, 320, 240, 0), truth, 0.0, 0.0);
    const std::vector<VPoint3D> points = model_points(20, 1);
    const VPoint2DVec image = projections(source, points, 0.0, 0);
    // The pose is estimated with this camera's own intrinsics. Agreement to 1e-6 therefore needs
    // the size constructor to supply what the source uses: focal lengths of 640 and a centre of
    // (320, 240).
    VCameraPinhole camera(640.0, 480.0);
    const double cost = camera.estimate_extrinsic(points, image, VArray());
    // A failed estimate returns -1, which would pass the upper bound below, so the lower bound is
    // needed as well.
    EXPECT_GE(cost, 0.0);
    EXPECT_LT(cost, 1e-4);
    EXPECT_LT(max_difference(camera.inq_camera_transform().inq_rotation_matrix(), truth.inq_rotation_matrix()), 1e-6);
    EXPECT_LT(max_difference(camera.inq_camera_transform().inq_translation_vector(), truth.inq_translation_vector()),
              1e-6);
    EXPECT_LT(camera.compute_mean_reprojection_error(points, image), 1e-4);
}

// With 0.7 pixels of noise the best pose is no longer the true one, so the estimate is compared
// with OpenCV's. Both should reach the same least-squares minimum of the reprojection error.
TEST(VCameraPinhole, NoisyPointsAgreeWithSolvePnP)
{
    const VTransform3DEuc truth = make_pose(-0.3, 0.5, 0.2, -0.03, 0.04, 0.9);
    VCameraPinhole source(VCameraIntrinsic(700, 700, 320, 240, 0), truth, 0.0, 0.0);
    const std::vector<VPoint3D> points = model_points(40, 2);
    const VPoint2DVec image = projections(source, points, 0.7, 3);
    VCameraPinhole camera(VCameraIntrinsic(700, 700, 320, 240, 0), VTransform3DEuc(), 0.0, 0.0);
    ASSERT_GE(camera.estimate_extrinsic(points, image, VArray()), 0.0);

    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> pixels;
    for (std::size_t i = 0; i < points.size(); ++i) {
        object.emplace_back(points[i].x, points[i].y, points[i].z);
        pixels.emplace_back(image[static_cast<int>(i)].x, image[static_cast<int>(i)].y);
    }
    const cv::Mat k = (cv::Mat_<double>(3, 3) << 700, 0, 320, 0, 700, 240, 0, 0, 1);
    cv::Mat rvec, tvec, r;
    // The empty matrix means no lens distortion, and false means that rvec and tvec hold no
    // starting guess. OpenCV must find its own start, as the tested camera does.
    ASSERT_TRUE(cv::solvePnP(object, pixels, k, cv::Mat(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE));
    cv::Rodrigues(rvec, r);
    const VArray ours_r = camera.inq_camera_transform().inq_rotation_matrix();
    const VArray ours_t = camera.inq_camera_transform().inq_translation_vector();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(ours_r(i, j), r.at<double>(i, j), 1e-4);
        EXPECT_NEAR(ours_t(i), tvec.at<double>(i), 1e-4);
    }
}

// Starts from ten pairs and removes them one by one to reach the minimum of seven, then tries
// mismatched lengths and finally weights. The order matters, since the last checks depend on the
// weights left by the call before them.
TEST(VCameraPinhole, ValidPairsLengthsAndWeights)
{
    const VTransform3DEuc truth = make_pose(0.1, 0.2, 0.3, 0.0, 0.0, 1.0);
    VCameraPinhole source(VCameraIntrinsic(600, 600, 300, 200, 0), truth, 0.0, 0.0);
    std::vector<VPoint3D> points = model_points(10, 4);
    VPoint2DVec image = projections(source, points, 0.0, 0);
    // Three pairs lose one of their points: 7 valid pairs are enough.
    points[1].valid = false;
    image[4].valid = false;
    image[8].valid = false;
    VCameraPinhole camera(600.0, 400.0);
    camera.set_intrinsics(VCameraIntrinsic(600, 600, 300, 200, 0));
    EXPECT_GE(camera.estimate_extrinsic(points, image, VArray()), 0.0);
    // Six are not.
    image[9].valid = false;
    // The pose is saved here to show that a refused estimate leaves the camera as it was.
    const VTransform3DEuc before = camera.inq_camera_transform();
    ReportCapture capture;
    EXPECT_EQ(camera.estimate_extrinsic(points, image, VArray()), -1.0);
    EXPECT_TRUE(capture.last().contains("VCameraPinhole::estimate_extrinsic -- not enough points to estimate pose"));
    EXPECT_TRUE(camera.inq_camera_transform() == before);
    EXPECT_EQ(camera.estimate_extrinsic(points, image.inq(0, 8), VArray()), -1.0);
    EXPECT_TRUE(capture.last().contains("point vectors are not the same size"));
    EXPECT_EQ(camera.compute_mean_reprojection_error(points, image.inq(0, 8)), -1.0);
    EXPECT_TRUE(capture.last().contains("VCameraBase::compute_mean_reprojection_error -- vectors must be the same size"));

    // Weights of the input length are kept for the valid pairs; others leave
    // the stored ones.
    image[9].valid = true;
    // Pair 9 is valid again, so seven pairs remain. Ten weights match the input length and are
    // reduced to those seven.
    camera.estimate_extrinsic(points, image, VArray::ones_array(10, 1, 1) * 2.0);
    EXPECT_EQ(camera.weights.inq_no_elements(), 7);
    // Three weights match neither the input nor the valid pairs, so the seven from the previous
    // call stay in place.
    camera.estimate_extrinsic(points, image, VArray::ones_array(3, 1, 1));
    EXPECT_EQ(camera.weights.inq_no_elements(), 7);
}

TEST(VCameraPinhole, ProjectionAndDepthSign)
{
    VCameraPinhole camera(VCameraIntrinsic(500, 400, 320, 240, 3), VTransform3DEuc(), 0.0, 0.0);
    const VPoint2D p = camera.project_point(VPoint3D(1, 2, 4));
    // The last intrinsic is a skew that adds y / z to the column: 125 + 1.5 + 320 = 446.5. The row
    // has no such term and is 200 + 240 = 440.
    EXPECT_DOUBLE_EQ(p.x, 500 * 0.25 + 3 * 0.5 + 320);
    EXPECT_DOUBLE_EQ(p.y, 400 * 0.5 + 240);
    std::vector<VPoint3D> points = {VPoint3D(1, 2, 4), VPoint3D(), VPoint3D(0, 0, 1)};
    const VPoint2DVec projected = camera.project_points(points);
    ASSERT_EQ(projected.size(), 3);
    // The default point yields an invalid entry in its own slot and is not dropped, so result
    // index i still belongs to input point i.
    EXPECT_FALSE(projected[1].valid);
    EXPECT_EQ(projected[1].x, 0.0);
    EXPECT_EQ(projected[2].x, 320.0);

    // Whatever sign the linear solution takes, the points end in front.
    const VTransform3DEuc truth = make_pose(2.8, 0.1, -0.2, 0.0, 0.0, 0.7);
    VCameraPinhole source(VCameraIntrinsic(640, 640, 320, 240, 0), truth, 0.0, 0.0);
    const std::vector<VPoint3D> cloud = model_points(15, 9);
    VCameraPinhole estimate(640.0, 480.0);
    ASSERT_GE(estimate.estimate_extrinsic(cloud, projections(source, cloud, 0.0, 0), VArray()), 0.0);
    for (const VPoint3D& x : cloud)
        EXPECT_GT(estimate.inq_camera_transform().apply(x).z, 0.0);
}

TEST(VCameraPinhole, PlanarViewsCalibrateLikeOpenCV)
{
    const VCameraIntrinsic truth(820, 800, 330, 235, 0);
    std::vector<std::vector<VPoint3D>> targets;
    std::vector<VPoint2DVec> images;
    std::vector<std::vector<cv::Point3f>> cv_targets;
    std::vector<std::vector<cv::Point2f>> cv_images;
    // Each row holds the axis-angle vector followed by the translation. The tilts differ between
    // views because a flat target seen from parallel planes does not fix the intrinsics.
    const double poses[6][6] = {{0.3, -0.2, 0.1, -0.1, -0.08, 0.9}, {-0.25, 0.3, -0.05, -0.12, -0.05, 1.0},
                                {0.1, 0.4, 0.2, -0.05, -0.1, 1.1},   {-0.4, -0.1, 0.0, -0.1, -0.02, 0.95},
                                {0.2, 0.2, -0.3, -0.08, -0.06, 0.85}, {0.0, -0.35, 0.15, -0.11, -0.07, 1.05}};
    for (const auto& p : poses) {
        VCameraPinhole view(truth, make_pose(p[0], p[1], p[2], p[3], p[4], p[5]), 0.0, 0.0);
        std::vector<VPoint3D> grid;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c)
                grid.emplace_back(0.03 * c, 0.03 * r, 0.0);
        const VPoint2DVec image = view.project_points(grid);
        targets.push_back(grid);
        images.push_back(image);
        std::vector<cv::Point3f> ct;
        std::vector<cv::Point2f> ci;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            ct.emplace_back(static_cast<float>(grid[i].x), static_cast<float>(grid[i].y), 0.0f);
            ci.emplace_back(static_cast<float>(image[static_cast<int>(i)].x), static_cast<float>(image[static_cast<int>(i)].y));
        }
        cv_targets.push_back(ct);
        cv_images.push_back(ci);
    }
    VCameraPinhole camera(640.0, 480.0);
    camera.calibrate_views(targets, images);
    cv::Mat k, d;
    std::vector<cv::Mat> rvecs, tvecs;
    // No flags are passed, so OpenCV also fits distortion coefficients, which the other camera
    // does not. The comparison is therefore made with tolerances of one per cent for the focal
    // lengths and 5 pixels for the centre.
    cv::calibrateCamera(cv_targets, cv_images, cv::Size(640, 480), k, d, rvecs, tvecs);
    const VCameraIntrinsic& ours = camera.inq_intrinsics();
    EXPECT_NEAR(ours.focal_x, k.at<double>(0, 0), 0.01 * k.at<double>(0, 0));
    EXPECT_NEAR(ours.focal_y, k.at<double>(1, 1), 0.01 * k.at<double>(1, 1));
    EXPECT_NEAR(ours.centre_x, k.at<double>(0, 2), 5.0);
    EXPECT_NEAR(ours.centre_y, k.at<double>(1, 2), 5.0);
    EXPECT_NEAR(ours.focal_x, truth.focal_x, 0.01 * truth.focal_x);
    // The call receives points and pixels but no pose, so a small error also requires the camera
    // to hold the pose of view 0 after calibrating.
    EXPECT_LT(camera.compute_mean_reprojection_error(targets[0], images[0]), 0.5);
}

// A target with depth fixes both intrinsics and pose from a single view, which a flat one cannot
// do.
TEST(VCameraPinhole, OneViewOfASolidTargetCalibrates)
{
    const VCameraIntrinsic truth(760, 760, 300, 250, 0);
    const VTransform3DEuc pose = make_pose(0.25, -0.35, 0.1, 0.01, -0.02, 0.6);
    VCameraPinhole source(truth, pose, 0.0, 0.0);
    // Three faces of a box, 75 points.
    std::vector<VPoint3D> target;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // The faces lie at z, x and y equal to -0.08. The last two share the edge x = y =
            // -0.08, so five of the points occur twice.
            target.emplace_back(0.04 * i - 0.08, 0.04 * j - 0.08, -0.08);
            target.emplace_back(-0.08, 0.04 * i - 0.08, 0.04 * j - 0.04);
            target.emplace_back(0.04 * i - 0.08, -0.08, 0.04 * j - 0.04);
        }
    const VPoint2DVec image = source.project_points(target);
    // This constructor calibrates at once from the point pairs, so intrinsics and pose are ready
    // for the checks below.
    VCameraPinhole camera(target, image);
    const VCameraIntrinsic& k = camera.inq_intrinsics();
    EXPECT_NEAR(k.focal_x, truth.focal_x, 0.01 * truth.focal_x);
    EXPECT_NEAR(k.focal_y, truth.focal_y, 0.01 * truth.focal_y);
    EXPECT_NEAR(k.centre_x, truth.centre_x, 5.0);
    EXPECT_NEAR(k.centre_y, truth.centre_y, 5.0);
    EXPECT_LT(camera.compute_mean_reprojection_error(target, image), 0.1);
    // A calibration leaves no extrinsic estimate to refine.
    ReportCapture capture;
    EXPECT_EQ(camera.refine_extrinsic(), -1.0);
    EXPECT_EQ(capture.count(), 1);
}
