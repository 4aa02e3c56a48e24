/*
 * Checks the homography fit on noisy point pairs, then the unit-square coordinates of a quad and
 * the arithmetic of homogeneous points. The first test makes forty pairs from a known homography
 * and fits the same arrays three ways: by a plain linear solve, by the library and by OpenCV. The
 * three are ranked by their summed squared error in the target, which does not depend on the scale
 * of a matrix. The pairs come from one seeded generator, so adding or reordering draws changes the
 * data.
 */
#include "Vision/OrvixVisionLib/Geometry/VProjPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <Eigen/Dense>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Sum of squared transfer errors of H (row-major) from source to target.
double transfer_error(const double h[9], const VArray& s, const VArray& t)
{
    // Errors are measured in the target alone, after the divide by w. A common factor on h cancels
    // there, so matrices of different scale can be compared. There is no guard for w = 0.
    double e = 0.0;
    for (int j = 0; j < s.inq_no_cols(); ++j) {
        const double x = s(0, j), y = s(1, j);
        const double w = h[6] * x + h[7] * y + h[8];
        const double u = (h[0] * x + h[1] * y + h[2]) / w, v = (h[3] * x + h[4] * y + h[5]) / w;
        e += (u - t(0, j)) * (u - t(0, j)) + (v - t(1, j)) * (v - t(1, j));
    }
    return e;
}

} // namespace

TEST(VTransform2DProjRefine, RefinedHomographyReachesOpenCvsOptimum)
{
    // For points between 0 and 400, w stays between 0.92 and 1.12, so the divide is harmless.
    const double truth[9] = {1.1, 0.05, 12.0, -0.04, 0.95, -7.0, 3e-4, -2e-4, 1.0};
    std::mt19937 engine(13);
    std::uniform_real_distribution<double> uniform(0.0, 400.0);
    std::normal_distribution<double> noise(0.0, 1.5);
    const int n = 40;
    VArray s(2, n), t(2, n);
    for (int j = 0; j < n; ++j) {
        const double x = uniform(engine), y = uniform(engine);
        const double w = truth[6] * x + truth[7] * y + truth[8];
        s(0, j) = x;
        s(1, j) = y;
        // The noise is added after the divide, so its deviation of 1.5 is in target units.
        t(0, j) = (truth[0] * x + truth[1] * y + truth[2]) / w + noise(engine);
        t(1, j) = (truth[3] * x + truth[4] * y + truth[5]) / w + noise(engine);
    }

    // The linear estimate written out with Eigen: the null direction of the
    // unnormalised 2N x 9 system.
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2 * n, 9);
    for (int j = 0; j < n; ++j) {
        const double x = s(0, j), y = s(1, j), u = t(0, j), v = t(1, j);
        // Each pair gives two rows, from multiplying the projection out by w: first the equation
        // for v, then the one for u.
        a.row(2 * j) << 0, 0, 0, -x, -y, -1, v * x, v * y, v;
        a.row(2 * j + 1) << x, y, 1, 0, 0, 0, -u * x, -u * y, -u;
    }
    // Eigen sorts singular values in decreasing order, so column 8 belongs to the smallest. With
    // noise it minimises the algebraic residual rather than the transfer error, which leaves the
    // refinement room to improve.
    const Eigen::VectorXd linear = Eigen::JacobiSVD<Eigen::MatrixXd>(a, Eigen::ComputeFullV).matrixV().col(8);

    const VTransform2DProj refined(s, t);
    const VArray& hm = refined.inq_matrix();
    double h[9];
    for (int i = 0; i < 9; ++i)
        h[i] = hm(i);

    std::vector<cv::Point2d> cs, ct;
    for (int j = 0; j < n; ++j) {
        cs.emplace_back(s(0, j), s(1, j));
        ct.emplace_back(t(0, j), t(1, j));
    }
    // Method 0 is least squares over all the pairs, without outlier rejection, so both fits use
    // the same data.
    const cv::Mat cvh = cv::findHomography(cs, ct, 0);
    double reference[9];
    for (int i = 0; i < 9; ++i)
        reference[i] = cvh.at<double>(i / 3, i % 3);

    const double e_linear = transfer_error(linear.data(), s, t);
    const double e_refined = transfer_error(h, s, t);
    const double e_opencv = transfer_error(reference, s, t);
    // The refinement improves on the linear estimate and reaches the
    // least-squares optimum OpenCV's Levenberg-Marquardt reaches.
    EXPECT_LT(e_refined, e_linear);
    EXPECT_NEAR(e_refined, e_opencv, 1e-3 * e_opencv);
    // The same homography: the matrices agree once scaled alike.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(h[i] / h[8], reference[i] / reference[8], 1e-4 * (std::abs(reference[i] / reference[8]) + 1e-3)) << i;
}

TEST(VTransform2DProjRefine, QuadUnitCoordinatesAndProjectivePoints)
{
    const VQuad quad(VPoint2D(10, 20), VPoint2D(50, 25), VPoint2D(60, 70), VPoint2D(5, 60));
    const VPoint2D corners[4] = {quad.inq_point_1(), quad.inq_point_2(), quad.inq_point_3(), quad.inq_point_4()};
    const VPoint2D unit[4] = {VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(1, 1), VPoint2D(0, 1)};
    for (int i = 0; i < 4; ++i) {
        const VPoint2D u = quad.inq_unit_coords(corners[i]);
        EXPECT_NEAR(u.x, unit[i].x, 1e-9) << i;
        EXPECT_NEAR(u.y, unit[i].y, 1e-9) << i;
        const VPoint2D back = quad.inq_from_unit_coords(unit[i]);
        EXPECT_NEAR(back.x, corners[i].x, 1e-9) << i;
        EXPECT_NEAR(back.y, corners[i].y, 1e-9) << i;
    }
    // A parallelogram's centre is the unit square's.
    const VQuad parallelogram(VPoint2D(0, 0), VPoint2D(4, 1), VPoint2D(6, 5), VPoint2D(2, 4));
    // The centre is the midpoint of a diagonal: (0, 0) and (6, 5) give (3, 2.5).
    const VPoint2D centre = parallelogram.inq_from_unit_coords(VPoint2D(0.5, 0.5));
    EXPECT_NEAR(centre.x, 3.0, 1e-12);
    EXPECT_NEAR(centre.y, 2.5, 1e-12);

    // normalise divides by w and returns the old w: (4, 6, 2) becomes (2, 3, 1). With w = 0 it
    // returns 0 and leaves x alone.
    VProjPoint2D p(4, 6, 2);
    EXPECT_EQ(p.normalise(), 2.0);
    EXPECT_EQ(p.y, 3.0);
    EXPECT_EQ(p.w, 1.0);
    VProjPoint2D infinite(1, 1, 0);
    EXPECT_EQ(infinite.normalise(), 0.0);
    EXPECT_EQ(infinite.x, 1.0);
    // p is (2, 3, 1) by now and the other point stands for (4, 1), so the middle is (3, 2).
    const VProjPoint2D m = p.inq_middle_point(VProjPoint2D(8, 2, 2));
    EXPECT_EQ(m.x, 3.0);
    EXPECT_EQ(m.y, 2.0);
    ReportCapture capture;
    p.inq_middle_point(infinite);
    EXPECT_EQ(capture.last(), "VProjPoint2D::inq_middle_point -- middle point only defined to points not at infinity\n");
    EXPECT_EQ(p.to_array(), matrix(3, 1, {2, 3, 1}));
}
