/*
 * Checks rotation vectors and heading, attitude and bank angles against OpenCV and Eigen, which
 * compute the same rotations independently. Random rotations go out to matrices, quaternions and
 * transforms and come back again, compared as vectors or angles where these are unique and as
 * matrices where they are not. Fixed cases cover the identity, half turns, refused array shapes
 * and the exact limit at which the Euler conversion switches to its pole formulas.
 */
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DVector.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"

#include "ProbabilityTestSupport.h"
#include "VisionTestSupport.h"

#include <opencv2/calib3d.hpp>

#include <numbers>

using namespace OrvixVisionLib;

namespace {

constexpr double pi = std::numbers::pi;

// The largest absolute difference of any element, so one bound covers the whole matrix.
double max_difference(const VArray& a, const Eigen::Matrix3d& b)
{
    return (to_eigen(a) - b).cwiseAbs().maxCoeff();
}

} // namespace

TEST(VRotation3DVector, AgainstRodriguesAndAngleAxis)
{
    RandomSource random(3);
    for (int i = 0; i < 40; ++i) {
        const Eigen::Vector3d axis = random.normal(3, 1).col(0).normalized();
        // Staying off both ends keeps the vector unique: at 0 the axis is undefined, and at pi the
        // vectors v and -v are the same rotation.
        const double angle = random.uniform(0.01, pi - 0.01);
        // The direction of the vector is the axis and its length is the angle in radians.
        const VRotation3DVector v(axis.x() * angle, axis.y() * angle, axis.z() * angle);

        cv::Mat rodrigues;
        cv::Rodrigues(cv::Mat(cv::Vec3d(v.x, v.y, v.z)), rodrigues);
        Eigen::Matrix3d from_cv;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                from_cv(r, c) = rodrigues.at<double>(r, c);
        const Eigen::Matrix3d from_eigen_axis = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
        EXPECT_LT(max_difference(v.inq_rotation_matrix(), from_cv), 1e-12);
        EXPECT_LT(max_difference(v.inq_rotation_matrix(), from_eigen_axis), 1e-12);
        EXPECT_LT(max_difference(v.inq_transform_rot().inq_rotation_matrix(), from_cv), 1e-12);
        EXPECT_LT(max_difference(v.inq_transform_euc().inq_rotation_matrix(), from_cv), 1e-12);
        EXPECT_EQ(v.inq_transform_euc().inq_translation_vector(), VArray::zeros_array(3, 1, 1));

        // Back from the quaternion with w >= 0: the same vector. Back from a
        // matrix or a transform: the same rotation (the vector may take the
        // long way round when the quaternion found has w < 0).
        Eigen::Quaterniond q(from_eigen_axis);
        // q and -q are the same rotation. With w >= 0 the angle 2 acos(w) is at most pi, which is
        // the form v was built in.
        if (q.w() < 0)
            q.coeffs() *= -1.0;
        for (const VRotation3DVector& back :
             {VRotation3DVector(column({q.w(), q.x(), q.y(), q.z()})),
              VRotation3DVector(VRotation3DQuat(q.w(), q.x(), q.y(), q.z()))}) {
            EXPECT_NEAR(back.x, v.x, 1e-9);
            EXPECT_NEAR(back.y, v.y, 1e-9);
            EXPECT_NEAR(back.z, v.z, 1e-9);
        }
        // Compared as matrices, because v and the longer turn about the opposite axis differ as
        // vectors but not as rotations.
        for (const VRotation3DVector& back : {VRotation3DVector(from_eigen(from_cv)),
                                              VRotation3DVector(v.inq_transform_rot()),
                                              VRotation3DVector(v.inq_transform_euc())})
            EXPECT_LT(max_difference(back.inq_rotation_matrix(), from_cv), 1e-9);
        cv::Mat back_cv;
        cv::Rodrigues(rodrigues, back_cv);
        EXPECT_NEAR(back_cv.at<double>(0), v.x, 1e-9);
    }
}

TEST(VRotation3DVector, WorkedExamplesAndShapes)
{
    struct QuaternionCase
    {
        double w, x, y, z;
        double vx, vy, vz;
    };
    // The quaternion holds the half angle: cos(pi/8) and sin(pi/8) on x give a turn of pi/4 about
    // x, and w = 0 gives a half turn. In the last case w is 2, outside the domain of acos, and the
    // result must still be the zero vector and not NaN.
    const QuaternionCase cases[] = {
        {1, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 1, 0, 0, pi},
        {std::cos(pi / 8), std::sin(pi / 8), 0, 0, pi / 4, 0, 0},
        {2, 0, 0, 0, 0, 0, 0},
    };
    for (const QuaternionCase& c : cases) {
        const VRotation3DVector v(VRotation3DQuat(c.w, c.x, c.y, c.z));
        EXPECT_NEAR(v.x, c.vx, 1e-15);
        EXPECT_NEAR(v.y, c.vy, 1e-15);
        EXPECT_NEAR(v.z, c.vz, 1e-15);
    }
    // The zero vector has no axis, and dividing by its length would give 0/0; the identity must
    // come out exactly.
    const VRotation3DQuat identity = VRotation3DVector().inq_quaternion();
    EXPECT_EQ(identity.w, 1.0);
    EXPECT_EQ(identity.x, 0.0);

    struct ShapeCase
    {
        int rows, cols;
        bool accepted;
    };
    // The shape alone selects the meaning: 3x1 is the vector or the angles, 4x1 a quaternion and
    // 3x3 a matrix. A 1x3 row is refused although it has three elements.
    for (const ShapeCase& c : {ShapeCase{3, 1, true}, ShapeCase{4, 1, true}, ShapeCase{3, 3, true},
                               ShapeCase{2, 2, false}, ShapeCase{1, 3, false}, ShapeCase{5, 1, false}}) {
        // Ones on the diagonal make the 4x1 case the quaternion (1, 0, 0, 0) and the 3x3 case the
        // identity matrix, so the accepted shapes also hold valid rotations.
        VArray a = VArray::eye_array(c.rows, c.cols);
        // Starting from 1, 2, 3 shows that a refused set clears the old values and does not keep
        // them.
        VRotation3DVector v(1, 2, 3);
        EXPECT_EQ(v.set(a), c.accepted) << c.rows << "x" << c.cols;
        VRotation3DEuler e(1, 2, 3);
        EXPECT_EQ(e.set(a), c.accepted) << c.rows << "x" << c.cols;
        if (!c.accepted) {
            EXPECT_EQ(v.x + v.y + v.z, 0.0);
            EXPECT_EQ(e.heading + e.attitude + e.bank, 0.0);
        }
    }
    VRotation3DVector direct;
    ASSERT_TRUE(direct.set(column({0.1, 0.2, 0.3})));
    EXPECT_EQ(direct.z, 0.3);
}

TEST(VRotation3DEuler, ComposesHeadingAttitudeAndBank)
{
    // heading about y, attitude about z, bank about x, applied in that product order.
    RandomSource random(5);
    for (int i = 0; i < 30; ++i) {
        // Attitude stays inside pi/2, about 1.571, and the other two inside pi, so each rotation
        // has one set of angles and the way back can be compared angle by angle.
        const double h = random.uniform(-3, 3), a = random.uniform(-1.5, 1.5), b = random.uniform(-3, 3);
        const VRotation3DEuler euler(h, a, b);
        // In this product the bank acts on a column vector first and the heading last.
        const Eigen::Matrix3d expected = (Eigen::AngleAxisd(h, Eigen::Vector3d::UnitY()) *
                                          Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()) *
                                          Eigen::AngleAxisd(b, Eigen::Vector3d::UnitX()))
                                             .toRotationMatrix();
        EXPECT_LT(max_difference(euler.inq_rotation_matrix(), expected), 1e-12);
        // And back, away from the poles.
        for (const VRotation3DEuler& back :
             {VRotation3DEuler(euler.inq_quaternion()), VRotation3DEuler(from_eigen(expected)),
              VRotation3DEuler(euler.inq_rotation_vector()), VRotation3DEuler(euler.inq_transform_rot())}) {
            EXPECT_NEAR(back.heading, h, 1e-9);
            EXPECT_NEAR(back.attitude, a, 1e-9);
            EXPECT_NEAR(back.bank, b, 1e-9);
        }
    }
}

TEST(VRotation3DEuler, PolesStartAboveTheThreshold)
{
    // (w, 0, 0, z) has t = z w and n = z^2 + w^2; with w = 1 this z makes t
    // exactly 0.499 n in double arithmetic.
    const double z_at = 0.9386634042914653;
    struct Case
    {
        double w, z;
        bool pole;
    };
    // The ratio t / n still grows with z below 1, so adding 1e-9 just crosses the limit. Exactly
    // at the limit the ordinary formulas apply. A negative w flips the sign of t and tests the
    // opposite pole.
    const Case cases[] = {
        {1.0, z_at, false},
        {1.0, z_at + 1e-9, true},
        {-1.0, z_at, false},
        {-1.0, z_at + 1e-9, true},
    };
    for (const Case& c : cases) {
        // The quaternion is not of unit length, so the limit has to scale with n.
        const VRotation3DQuat q(c.w, 0, 0, c.z);
        const VRotation3DEuler e(q);
        const double sign = c.w > 0 ? 1.0 : -1.0;
        if (c.pole) {
            EXPECT_EQ(e.attitude, sign * pi / 2);
            EXPECT_EQ(e.bank, 0.0);
            // For w = -1, atan2(0, -1) is pi and the heading comes out as -2 pi; it is not wrapped
            // back to 0.
            EXPECT_EQ(e.heading, sign * 2.0 * std::atan2(0.0, c.w));
        } else {
            EXPECT_EQ(e.attitude, std::asin(2 * (c.z * c.w) / (c.z * c.z + c.w * c.w)));
            // Twice 0.499 is 0.998, so attitude reaches about 1.5075 before the pole formulas take
            // over.
            EXPECT_NEAR(e.attitude, sign * std::asin(0.998), 1e-12);
        }
    }
}
