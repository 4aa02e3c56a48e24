// 3-D shape and pose from 2-D views: orthographic views of a random 3-D shape under random
// rotations and translations are reproduced within 1e-6 by the extracted shape and poses,
// whose rotations are proper and equal the true ones (relative to the first view) up to
// the mirror image; a prior of the true shape settles the mirror; degenerate input fails.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <random>

#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"
#include "Vision/OrvixVisionLib/Camera/Extract3DFrom2D.h"

using OrvixVisionLib::Extract3DFrom2D;

namespace {

struct Scene
{
    Eigen::MatrixXd shape;                       // 3 x P
    std::vector<Eigen::Matrix3d> rotations;
    ZMatrix views;                               // 2P x N
};

Scene make_scene(unsigned seed, int p, int n)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, 1);
    Scene s;
    s.shape = Eigen::MatrixXd(3, p);
    for (int k = 0; k < p; ++k)
        s.shape.col(k) = Eigen::Vector3d(normal(random) * 50, normal(random) * 60, normal(random) * 30);
    s.views = ZMatrix(2 * p, n);
    for (int j = 0; j < n; ++j) {
        const Eigen::Quaterniond q(normal(random), normal(random), normal(random), normal(random));
        const Eigen::Matrix3d r = q.normalized().toRotationMatrix();
        s.rotations.push_back(r);
        const double tx = normal(random) * 100, ty = normal(random) * 100;
        for (int k = 0; k < p; ++k) {
            const Eigen::Vector3d x = r * s.shape.col(k);
            s.views(2 * k, j) = x(0) + tx;
            s.views(2 * k + 1, j) = x(1) + ty;
        }
    }
    return s;
}

Eigen::Matrix3d pose_rotation(const ZMatrix& poses, int j)
{
    Eigen::Matrix3d r;
    for (int e = 0; e < 9; ++e)
        r(e / 3, e % 3) = poses(e, j);
    return r;
}

} // namespace

TEST(Extract3DFrom2D, RigidViewsReprojectAndRotationsMatchUpToTheMirror)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const int p = 25, n = 8;
        const Scene s = make_scene(seed, p, n);
        for (bool with_prior : {false, true}) {
            SCOPED_TRACE(with_prior ? "prior" : "no prior");
            ZMatrix prior(3 * p, 1);
            for (int k = 0; k < p; ++k)
                for (int c = 0; c < 3; ++c)
                    prior(3 * k + c, 0) = s.shape(c, k);
            ZVector mean, offset;
            ZMatrix basis, poses;
            ASSERT_TRUE(Extract3DFrom2D(s.views, n, {{0, p}}, with_prior ? &prior : nullptr, mean, basis, poses, offset));
            ASSERT_EQ(mean.inq_count(), 3 * p);
            ASSERT_EQ(basis.inq_rows(), 3 * p);
            ASSERT_EQ(basis.inq_columns(), n);
            ASSERT_EQ(poses.inq_rows(), 12);
            ASSERT_EQ(offset.inq_count(), 2);
            for (int j = 0; j < n; ++j) {
                const Eigen::Matrix3d r = pose_rotation(poses, j);
                EXPECT_NEAR((r * r.transpose() - Eigen::Matrix3d::Identity()).norm(), 0.0, 1e-9);
                EXPECT_NEAR(r.determinant(), 1.0, 1e-9);
                for (int k = 0; k < p; ++k) {
                    // The mean alone reproduces a rigid scene; the deviations are zero.
                    const Eigen::Vector3d x(mean[3 * k], mean[3 * k + 1], mean[3 * k + 2]);
                    const Eigen::Vector3d y = r * x;
                    EXPECT_NEAR(y(0) + poses(9, j) + offset[0], s.views(2 * k, j), 1e-6);
                    EXPECT_NEAR(y(1) + poses(10, j) + offset[1], s.views(2 * k + 1, j), 1e-6);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(basis(3 * k + c, j), 0.0, 1e-6);
                }
            }
            // Relative rotations: the true ones, or (without a prior, possibly) their mirror.
            const Eigen::Matrix3d d = Eigen::Vector3d(1, 1, -1).asDiagonal();
            bool direct = true, mirrored = true;
            for (int j = 1; j < n; ++j) {
                const Eigen::Matrix3d want = s.rotations[size_t(j)] * s.rotations[0].transpose();
                const Eigen::Matrix3d got = pose_rotation(poses, j) * pose_rotation(poses, 0).transpose();
                direct = direct && (got - want).norm() < 1e-6;
                mirrored = mirrored && (got - d * want * d).norm() < 1e-6;
            }
            EXPECT_TRUE(direct || mirrored);
            if (with_prior) {
                EXPECT_TRUE(direct) << "the prior settles the mirror";
            }
        }
    }
}

TEST(Extract3DFrom2D, RangesAndDegenerateInput)
{
    const Scene s = make_scene(9, 20, 6);
    ZVector mean, offset;
    ZMatrix basis, poses;
    // Two ranges: 14 points.
    ASSERT_TRUE(Extract3DFrom2D(s.views, 6, {{0, 4}, {10, 10}}, nullptr, mean, basis, poses, offset));
    EXPECT_EQ(mean.inq_count(), 3 * 14);
    // Outside the shapes, too few points or views, all views one point.
    ZVector untouched(1);
    EXPECT_FALSE(Extract3DFrom2D(s.views, 6, {{15, 10}}, nullptr, untouched, basis, poses, offset));
    EXPECT_FALSE(Extract3DFrom2D(s.views, 6, {{0, 2}}, nullptr, untouched, basis, poses, offset));
    EXPECT_FALSE(Extract3DFrom2D(s.views, 1, {{0, 20}}, nullptr, untouched, basis, poses, offset));
    EXPECT_FALSE(Extract3DFrom2D(ZMatrix(40, 6), 6, {{0, 20}}, nullptr, untouched, basis, poses, offset));
    EXPECT_EQ(untouched.inq_count(), 1);
}
