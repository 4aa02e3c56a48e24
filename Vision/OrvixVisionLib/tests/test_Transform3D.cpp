/*
 * Checks 3D points, quaternions, rigid transforms and pure rotations, with Eigen's quaternion,
 * angle-axis and Umeyama code as the independent reference for much of the arithmetic. The helpers
 * to_eigen and from_eigen carry matrices between the two libraries; computed results are mostly
 * compared within small tolerances, simple whole-number cases exactly. Refused input is judged by
 * the message caught and by the state left behind, which is the identity for some calls and the
 * old value for others. A ReportCapture must exist before the call whose message it catches.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "ReportCapture.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Reads the top left 3 x 3 elements without looking at the size, so the argument must be at least
// that large. Copying by row and column index keeps the result right although Eigen stores its
// matrices by column.
Eigen::Matrix3d to_eigen(const VArray& a)
{
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = a(i, j);
    return m;
}

// The dynamic-size parameter lets fixed-size matrices, blocks and products such as r * a convert
// at the call. The result takes the matrix's own shape.
VArray from_eigen(const Eigen::MatrixXd& m)
{
    VArray a(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j)
            a(i, j) = m(i, j);
    return a;
}

// Five non-coplanar points as a 3 x 5 array.
Eigen::Matrix<double, 3, 5> sample_points()
{
    Eigen::Matrix<double, 3, 5> p;
    // The comma initialiser fills row by row, so the points are the columns: (0, 0, 0), (1, 0, 0),
    // (0, 1, 0), (0, 0, 1) and (2.5, -1.5, 0.7).
    p << 0, 1, 0, 0, 2.5, 0, 0, 1, 0, -1.5, 0, 0, 0, 1, 0.7;
    return p;
}

} // namespace

TEST(VPoint3D, ArrayConstructorNeedsThreeByOneColumn)
{
    const double v[3] = {1, 2, 3};
    const VPoint3D p{VArray(v, 3)};
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p, VPoint3D(1, 2, 3));

    ReportCapture capture;
    // The same three numbers laid out as a 1 x 3 row are refused: the point is marked not valid
    // and its coordinates are zero.
    const VPoint3D row{VArray(v, 1, 3)};
    EXPECT_FALSE(row.valid);
    EXPECT_EQ(row, VPoint3D(0, 0, 0));
    // Messages are matched character for character, including whether they end in a line break,
    // which this one does not.
    EXPECT_EQ(capture.last(), "VPoint3D::VPoint3D(array) -- array mustbe 3 x 1 vector");
}

TEST(VPoint3D, ArithmeticAndMeasures)
{
    VPoint3D a;
    EXPECT_FALSE(a.valid);
    // The coordinates of a default point start at zero, so this gives (1, 2, 2) although the flag
    // stays false. An operator that returns a new point, such as +, gives a valid one.
    a += VPoint3D(1, 2, 2);
    EXPECT_FALSE(a.valid) << "compound assignment keeps the flag";
    EXPECT_TRUE((a + 1.0).valid);
    EXPECT_EQ(a * 2.0 - VPoint3D(1, 1, 1), VPoint3D(1, 3, 3));
    EXPECT_EQ(VPoint3D(2, 4, 8) / 2.0, VPoint3D(1, 2, 4));
    // The norm is sqrt(1 + 4 + 4) = 3 and the dot product with (1, 1, 1) is 1 + 2 + 2 = 5.
    EXPECT_DOUBLE_EQ(a.inq_norm(), 3.0);
    EXPECT_DOUBLE_EQ(a.inq_dot_product(VPoint3D(1, 1, 1)), 5.0);
    a.normalise();
    EXPECT_DOUBLE_EQ(a.inq_norm(), 1.0);
    VPoint3D zero(0, 0, 0);
    // A zero vector has no direction; it must stay zero and not become NaN through a division by
    // its length.
    zero.normalise();
    EXPECT_EQ(zero, VPoint3D(0, 0, 0));
}

TEST(VPoint3D, PointSetFormsRoundTrip)
{
    const std::vector<VPoint3D> points = {{1, 2, 3}, {4, 5, 6}};
    // The xyz form is a single column with the points one after another, here 1 to 6, while the
    // array form is 3 x N with a point per column. Element (2, 1) of the latter is therefore the
    // second point's z, 6.
    const VArray xyz = VPoint3D::point_vector_to_xyz_array(points);
    ASSERT_EQ(xyz.inq_no_rows(), 6);
    ASSERT_EQ(xyz.inq_no_cols(), 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(xyz(i), i + 1);
    const VArray a = VPoint3D::xyz_array_to_array(xyz);
    ASSERT_EQ(a.inq_no_rows(), 3);
    ASSERT_EQ(a.inq_no_cols(), 2);
    EXPECT_EQ(a(2, 1), 6);
    EXPECT_EQ(VPoint3D::array_to_xyz_array(a), xyz);
    EXPECT_EQ(VPoint3D::array_to_point_vector(a), points);
    EXPECT_TRUE(VPoint3D::point_vector_to_array({}).is_empty());

    ReportCapture capture;
    EXPECT_TRUE(VPoint3D::array_to_point_vector(VArray(2, 4)).empty());
    EXPECT_EQ(capture.last(), "VPoint3D::array_to_point_vector -- the array must be 3 x N\n");
    // Four elements do not divide into points of three, so this is refused as well, and each of
    // the two refusals leaves one message.
    EXPECT_TRUE(VPoint3D::xyz_array_to_point_vector(VArray(4, 1)).empty());
    EXPECT_EQ(capture.count(), 2);
}

// The rotation matrix of unit and non-unit quaternions against Eigen's
// (which assumes unit length, so it gets the normalised quaternion).
TEST(VRotation3DQuat, RotationMatrixMatchesEigen)
{
    const double cases[][4] = {{1, 0, 0, 0},   {0, 0, 0, 1},      {0.5, 0.5, 0.5, 0.5}, {2, 0, 0, 0},
                               {3, -1, 2, 0.5}, {-0.2, 4, 1, -3}, {0, 1e-3, 0, 0}};
    for (const auto& c : cases) {
        // Both constructors take the order w, x, y, z. The length must drop out: (2, 0, 0, 0) is
        // the identity, and (0, 1e-3, 0, 0) is a half turn about x despite its tiny length.
        const VRotation3DQuat q(c[0], c[1], c[2], c[3]);
        const Eigen::Matrix3d expected = Eigen::Quaterniond(c[0], c[1], c[2], c[3]).normalized().toRotationMatrix();
        const VArray r = q.inq_rotation_matrix();
        ASSERT_EQ(r.inq_no_rows(), 3);
        ASSERT_EQ(r.inq_no_cols(), 3);
        EXPECT_TRUE(to_eigen(r).isApprox(expected, 1e-12)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
}

TEST(VRotation3DQuat, QuaternionOfMatrixRecoversRotation)
{
    VRotation3DQuat q;
    ASSERT_TRUE(q.set(VArray::eye_array(3)));
    EXPECT_EQ(VArray(q), VArray(VRotation3DQuat(1, 0, 0, 0)));
    // A half turn about z. Its trace is -1 - 1 + 1 = -1, which makes w zero, so formulas that
    // divide by w cannot serve here and z has to be found from the diagonal.
    const double half_turn[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    ASSERT_TRUE(q.set(VArray(half_turn, 3, 3)));
    EXPECT_EQ(VArray(q), VArray(VRotation3DQuat(0, 0, 0, 1)));

    // Each component in turn the largest; the result is Eigen's quaternion up
    // to sign, with the largest component positive.
    const Eigen::Vector4d wxyz[] = {{0.9, 0.1, -0.3, 0.2}, {0.1, -0.9, 0.3, 0.2}, {-0.2, 0.3, 0.9, -0.1},
                                    {0.3, 0.2, -0.1, -0.9}};
    for (const Eigen::Vector4d& v : wxyz) {
        const Eigen::Quaterniond e = Eigen::Quaterniond(v(0), v(1), v(2), v(3)).normalized();
        ASSERT_TRUE(q.set(from_eigen(e.toRotationMatrix())));
        const Eigen::Vector4d got(q.w, q.x, q.y, q.z);
        const Eigen::Vector4d want(e.w(), e.x(), e.y(), e.z());
        // A quaternion and its negative describe the same rotation, so either sign passes here;
        // the check on the largest component then pins down the sign.
        EXPECT_TRUE(got.isApprox(want, 1e-12) || got.isApprox(-want, 1e-12)) << got.transpose();
        Eigen::Index largest;
        got.cwiseAbs().maxCoeff(&largest);
        EXPECT_GT(got(largest), 0.0);
    }

    ReportCapture capture;
    const double nan = std::nan("");
    const double bad[9] = {nan, nan, nan, nan, nan, nan, nan, nan, nan};
    // Known values go in first so that it shows whether set() touched them. A refused matrix
    // leaves the quaternion as it was, whereas VTransform3DEuc::set falls back to the identity.
    q = VRotation3DQuat(1, 2, 3, 4);
    EXPECT_FALSE(q.set(VArray(bad, 3, 3)));
    EXPECT_EQ(capture.last(), "VRotation3DQuat::set -- Problem\n");
    EXPECT_EQ(VArray(q), VArray(VRotation3DQuat(1, 2, 3, 4)));
    EXPECT_FALSE(q.set(VArray(2, 2)));
    EXPECT_EQ(capture.last(), "VRotation3DQuat::set(VArray) -- input array is not correct size\n");
}

TEST(VRotation3DQuat, RotationVectorsAndAnglesMatchEigen)
{
    // The vector's direction is the axis and its length the angle. A quaternion holds half the
    // angle, so a quarter turn about z gives w = cos(pi / 4) and z = sin(pi / 4), and takes (1, 0,
    // 0) to (0, 1, 0).
    const VRotation3DQuat quarter(VPoint3D(0, 0, M_PI / 2));
    EXPECT_NEAR(quarter.w, std::cos(M_PI / 4), 1e-15);
    EXPECT_NEAR(quarter.z, std::sin(M_PI / 4), 1e-15);
    const VPoint3D mapped = quarter.inq_transform_euc().apply(VPoint3D(1, 0, 0));
    EXPECT_NEAR(mapped.x, 0.0, 1e-15);
    EXPECT_NEAR(mapped.y, 1.0, 1e-15);

    // The lengths are 1.3, 2 and 0, all below pi, so the vector read back can be the one put in.
    // Past pi, a shorter turn the other way would describe the same rotation.
    const Eigen::Vector3d vectors[] = {{0.3, -1.2, 0.4}, {2.0, 0.0, 0.0}, {0, 0, 0}};
    for (const Eigen::Vector3d& v : vectors) {
        const VRotation3DQuat q(VPoint3D(v(0), v(1), v(2)));
        // A zero vector has no axis to normalise, so its expected matrix is given directly as the
        // identity.
        const Eigen::Matrix3d expected =
            v.norm() > 0 ? Eigen::AngleAxisd(v.norm(), v.normalized()).toRotationMatrix() : Eigen::Matrix3d::Identity();
        EXPECT_TRUE(to_eigen(q.inq_rotation_matrix()).isApprox(expected, 1e-12));
        const VPoint3D back = q.inq_rotation_vector();
        EXPECT_NEAR(back.x, v(0), 1e-12);
        EXPECT_NEAR(back.y, v(1), 1e-12);
        EXPECT_NEAR(back.z, v(2), 1e-12);
    }

    // Angles a, b, c: a about y, then b about z, then c about x, composed
    // in that order.
    const double a = 0.3, b = 0.7, c = -0.4;
    const Eigen::Matrix3d expected = (Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(b, Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(c, Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
    EXPECT_TRUE(to_eigen(VRotation3DQuat(a, b, c).inq_rotation_matrix()).isApprox(expected, 1e-12));
}

TEST(VTransform3DEuc, MapsPointsAndArraysAsRotationPlusTranslation)
{
    const double r[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const VTransform3DEuc t(VArray(r, 3, 3), VPoint3D(10, 20, 30));
    // R (1, 2, 3) = (-2, 1, 3).
    EXPECT_EQ(t.apply(VPoint3D(1, 2, 3)), VPoint3D(8, 21, 33));
    EXPECT_TRUE((t * VPoint3D()).valid);

    const double pts[6] = {1, 0, 2, 0, 3, 5};
    // The six numbers fill the array row by row, so the points are the columns (1, 2, 3) and (0,
    // 0, 5). They map to (8, 21, 33) and (10, 20, 35).
    const VArray mapped = t * VArray(pts, 3, 2);
    const double expected[6] = {8, 10, 21, 20, 33, 35};
    EXPECT_EQ(mapped, VArray(expected, 3, 2));
    // The base class's apply must agree with the operator for arrays too.
    EXPECT_EQ(static_cast<const VTransform3DBase&>(t).apply(VArray(pts, 3, 2)), mapped);

    ReportCapture capture;
    EXPECT_TRUE((t * VArray(2, 3)).is_empty());
    EXPECT_EQ(capture.last(), "VTransform3DEuc::operator * -- not an array of 3D points\n");
}

TEST(VTransform3DEuc, CompositionInverseAndParameters)
{
    const VTransform3DEuc a(VRotation3DQuat(VPoint3D(0.2, -0.5, 0.9)).inq_rotation_matrix(), VPoint3D(1, -2, 3));
    const VTransform3DEuc b(VRotation3DQuat(VPoint3D(-1.1, 0.3, 0.1)).inq_rotation_matrix(), VPoint3D(0.5, 4, -1));
    const VPoint3D p(0.3, 0.7, -2.0);
    // The product applies its right-hand factor first, so a * b maps p to a(b(p)).
    const VPoint3D ab = (a * b).apply(p), a_of_b = a.apply(b.apply(p));
    EXPECT_NEAR(ab.x, a_of_b.x, 1e-12);
    EXPECT_NEAR(ab.y, a_of_b.y, 1e-12);
    EXPECT_NEAR(ab.z, a_of_b.z, 1e-12);
    EXPECT_TRUE((a.inq_inverse() * a).inq_equal(VTransform3DEuc(), 1e-12));
    // The negative case shows that inq_equal can also say no; otherwise the check before it would
    // prove little.
    EXPECT_FALSE((a.inq_inverse() * a).inq_equal(b, 1e-3));

    const VArray params = a.inq_params();
    ASSERT_EQ(params.inq_no_rows(), 7);
    EXPECT_TRUE(VTransform3DEuc(params).inq_equal(a, 1e-12));
    // The 3 x 4 form must give back exactly the same transform, while the seven parameters need
    // only do so within 1e-12.
    EXPECT_EQ(VTransform3DEuc(VArray(a)), a) << "the 3 x 4 [R t] form";
    EXPECT_TRUE(VTransform3DEuc().is_identity());
    EXPECT_FALSE(a.is_identity());
}

TEST(VTransform3DEuc, RefusedShapesGiveTheIdentity)
{
    // Neither the rotation part nor the translation is that of the identity, so a reset and an
    // untouched transform can be told apart.
    const VTransform3DEuc start(VArray::eye_array(3) * 2.0, VPoint3D(1, 2, 3));
    struct Case
    {
        const char* message;
        // Lambdas without captures convert to plain function pointers, so each case can carry its
        // own call.
        void (*act)(VTransform3DEuc&);
        // True when the refused call resets the transform to the identity, false when it must
        // leave it equal to start.
        bool identity;
    };
    const Case cases[] = {
        {"VTransform3DEuc::set -- incoming array is not correct size\n", [](VTransform3DEuc& t) { t.set(VArray(5, 1)); },
         true},
        {"VTransform3DEuc::set -- incoming array is not correct size\n", [](VTransform3DEuc& t) { t.set(VArray(2, 4)); },
         true},
        {"VTransform3DEuc::set(rotationmatrix, translationvector) -- inputs incorrect size\n",
         [](VTransform3DEuc& t) { t.set(VArray(3, 3), VArray(1, 3)); }, true},
        {"VTransform3DEuc::set_rotation_matrix -- input matrix wrong size\n",
         [](VTransform3DEuc& t) { t.set_rotation_matrix(VArray(3, 2)); }, false},
        {"VTransform3DEuc::compute -- the data must be in matching 3 x N arrays\n",
         [](VTransform3DEuc& t) { t.compute(VArray(3, 4), VArray(3, 5)); }, true},
        {"VTransform3DEuc::compute - need at least 3 data points",
         [](VTransform3DEuc& t) { t.compute(VArray(3, 2), VArray(3, 2)); }, true},
    };
    for (const Case& c : cases) {
        // A new capture and a new copy of start for each case keep one case's message and state
        // out of the next.
        ReportCapture capture;
        VTransform3DEuc t = start;
        c.act(t);
        EXPECT_EQ(capture.last(), c.message);
        EXPECT_EQ(t.is_identity(), c.identity) << c.message;
        if (!c.identity) {
            EXPECT_EQ(t, start);
        }
    }
}

// The rigid fit of exact correspondences gives the transform back, as
// Eigen's Umeyama fit (without scaling) does.
TEST(VTransform3DEuc, ComputeRecoversRigidTransform)
{
    const Eigen::Matrix3d r = Eigen::AngleAxisd(1.1, Eigen::Vector3d(1, 2, -0.5).normalized()).toRotationMatrix();
    const Eigen::Vector3d t(4, -3, 0.25);
    const Eigen::Matrix<double, 3, 5> a = sample_points();
    const Eigen::Matrix<double, 3, 5> b = (r * a).colwise() + t;

    VTransform3DEuc fit;
    ASSERT_TRUE(fit.compute(from_eigen(a), from_eigen(b)));
    // The last argument turns scaling off, so the 4 x 4 result is rigid and its top left 3 x 3
    // block is the rotation.
    const Eigen::Matrix4d oracle = Eigen::umeyama(a, b, false);
    EXPECT_TRUE(to_eigen(fit.inq_rotation_matrix()).isApprox(oracle.topLeftCorner<3, 3>(), 1e-10));
    EXPECT_TRUE(to_eigen(fit.inq_rotation_matrix()).isApprox(r, 1e-10));
    const VArray translation = fit.inq_translation_vector();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(translation(i), t(i), 1e-10);

    // The point-list form gives the same fit.
    VTransform3DEuc from_lists;
    ASSERT_TRUE(from_lists.compute(VPoint3D::array_to_point_vector(from_eigen(a)),
                                   VPoint3D::array_to_point_vector(from_eigen(b))));
    EXPECT_TRUE(from_lists.inq_equal(fit, 1e-12));
}

// Three points are always coplanar: the fit must still give the rotation,
// never its reflection.
TEST(VTransform3DEuc, ThreePointFitsAreProperRotations)
{
    Eigen::Matrix3d a;
    // The columns are (0, 0, 0), (1, 0, 0) and (0, 1, 0), all in the plane z = 0. Mirroring in
    // that plane leaves them where they are, so the fitting error cannot tell the rotation from
    // its reflection; the determinant can, being 1 for the one and -1 for the other.
    a << 0, 1, 0, 0, 0, 1, 0, 0, 0;
    for (int k = 0; k < 12; ++k) {
        // The angle runs from -2.5 to 3.0 in steps of 0.5 while the axis changes with k. At k = 5
        // the angle is 0, which covers the identity.
        const Eigen::Matrix3d r =
            Eigen::AngleAxisd(0.5 * k - 2.5, Eigen::Vector3d(std::sin(k), std::cos(3.0 * k), 0.4).normalized())
                .toRotationMatrix();
        const Eigen::Matrix3d b = (r * a).colwise() + Eigen::Vector3d(k, -1, 2);
        VTransform3DEuc fit;
        ASSERT_TRUE(fit.compute(from_eigen(a), from_eigen(b)));
        const Eigen::Matrix3d got = to_eigen(fit.inq_rotation_matrix());
        EXPECT_NEAR(got.determinant(), 1.0, 1e-10) << k;
        EXPECT_TRUE(got.isApprox(r, 1e-10)) << k;
    }
}

TEST(VTransform3DEuc, XmlRoundTrip)
{
    const VTransform3DEuc t(VRotation3DQuat(VPoint3D(0.4, 0.1, -0.2)).inq_rotation_matrix(), VPoint3D(1.5, -2, 0.125));
    VXmlDoc doc;
    ASSERT_TRUE(doc.append_node(t.write_params_to_xml(doc)));
    const VXmlNode root = doc.inq_root();
    EXPECT_EQ(root.inq_name(), VString("VTransform3DEuc"));
    VTransform3DEuc back;
    ASSERT_TRUE(back.read_params_from_xml(root));
    // The values pass through the text of the XML, so the tolerance is 1e-5 and not the 1e-12 used
    // for results kept in memory.
    EXPECT_TRUE(back.inq_equal(t, 1e-5));

    // A matrix of the wrong shape is refused rather than indexed.
    VXmlDoc bad_doc;
    VXmlNode bad(bad_doc, VString("VTransform3DEuc"));
    // Only the rotation matrix has a wrong shape; the translation is a proper 3 x 1, so the
    // refusal must come from the matrix.
    bad.add_property(VString("rotation_matrix"), VArray(2, 2), bad_doc);
    bad.add_property(VString("translation_vector"), VArray(3, 1), bad_doc);
    ASSERT_TRUE(bad_doc.append_node(bad));
    ReportCapture capture;
    // Starts as a copy of t, so the identity found afterwards is the work of the refused read.
    VTransform3DEuc refused = t;
    EXPECT_FALSE(refused.read_params_from_xml(bad_doc.inq_root()));
    EXPECT_TRUE(refused.is_identity());
}

TEST(VTransform3DRot, SettersAndFits)
{
    // Four numbers are read as a quaternion, and its length of 2 must not matter.
    const double two[4] = {2, 0, 0, 0};
    EXPECT_TRUE(VTransform3DRot(VArray(two, 4)).is_identity());

    // Two points and their exact images: the appended point keeps the
    // rotation determined.
    const Eigen::Matrix3d r = Eigen::AngleAxisd(0.8, Eigen::Vector3d(0.2, -1, 0.3).normalized()).toRotationMatrix();
    Eigen::Matrix<double, 3, 2> a;
    // Filled row by row, so the points are (1, 2, 0) and (0, 1, 3). They must not lie on one line
    // through the origin, since a turn about that line would then stay undetermined.
    a << 1, 0, 2, 1, 0, 3;
    VTransform3DRot fit;
    ASSERT_TRUE(fit.compute(from_eigen(a), from_eigen(r * a)));
    EXPECT_TRUE(to_eigen(fit.inq_rotation_matrix()).isApprox(r, 1e-10));
    EXPECT_TRUE((fit * fit.inq_inverse()).inq_equal(VTransform3DRot(), 1e-12));

    ReportCapture capture;
    // Two points were enough above, but one is refused, and the good fit that the object held
    // gives way to the identity.
    EXPECT_FALSE(fit.compute(VArray(3, 1), VArray(3, 1)));
    EXPECT_EQ(capture.last(), "VTransform3DRot::compute - need at least 3 data points");
    EXPECT_TRUE(fit.is_identity());

    // Two orthonormal rows completed to a proper rotation.
    const Eigen::Matrix3d q = Eigen::AngleAxisd(2.0, Eigen::Vector3d(1, 1, 0).normalized()).toRotationMatrix();
    VTransform3DRot closest;
    // In a proper rotation the third row is the cross product of the first two, so two rows fix
    // the whole matrix. The same goes for the two columns passed further down, where the 3 x 2
    // shape tells them from rows.
    closest.set_closest(from_eigen(q.topRows<2>()));
    const Eigen::Matrix3d got = to_eigen(closest.inq_rotation_matrix());
    EXPECT_NEAR(got.determinant(), 1.0, 1e-12);
    EXPECT_TRUE(got.isApprox(q, 1e-12));
    closest.set_closest(from_eigen(q.leftCols<2>()));
    EXPECT_TRUE(to_eigen(closest.inq_rotation_matrix()).isApprox(q, 1e-12));
    // Scaling a rotation by 3 does not change which rotation is closest, so q itself must come
    // back.
    closest.set_closest(from_eigen(q * 3.0));
    EXPECT_TRUE(to_eigen(closest.inq_rotation_matrix()).isApprox(q, 1e-12));
}

TEST(VTransform3DBase, TypeNamesAndFactory)
{
    const struct
    {
        const char* name;
        int type;
    } names[] = {{"Rotation", 0}, {"ROTATION", 0}, {"EUCLIDEAN", 1}, {"", 1}, {"affine", 1}};
    // Letter case does not matter, and an unknown name such as "affine" counts as type 1. Unknown
    // numbers are treated differently further down: they give the name "Unknown" or a null
    // transform.
    for (const auto& n : names)
        EXPECT_EQ(VTransform3DBase::string_to_type(VString(n.name)), n.type) << n.name;
    EXPECT_EQ(VTransform3DBase::type_to_string(0), VString("Rotation"));
    EXPECT_EQ(VTransform3DBase::type_to_string(1), VString("Euclidean"));
    EXPECT_EQ(VTransform3DBase::type_to_string(2), VString("Unknown"));

    for (int type : {0, 1}) {
        const auto t = VTransform3DBase::new_transform(type);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->inq_type(), type);
        EXPECT_TRUE(t->is_identity());
        EXPECT_EQ(t->inq_min_no_points(), 3);
    }
    EXPECT_EQ(VTransform3DBase::new_transform(5), nullptr);
    EXPECT_EQ(VTransform3DBase::new_transform(VString("rotation"))->inq_type(), 0);
    // Asks for three transforms of the unknown type 7. The list still has its three entries, with
    // a null in the first, so its size does not show that the transforms exist.
    const auto many = VTransform3DBase::new_transform(7, 3);
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[0], nullptr);
}

TEST(VTransform3DEuc, PrintWritesOneLinePerRow)
{
    ReportCapture capture;
    VTransform3DEuc(VArray::eye_array(3), VPoint3D(1, 2, 3)).print(VString("pose"));
    // The name comes first, then one message per row with the rotation and, after a wider gap, the
    // translation, each to three decimals. Spaces and line breaks are part of the comparison.
    const QStringList expected = {"pose\n", "1.000 0.000 0.000   1.000\n", "0.000 1.000 0.000   2.000\n",
                                  "0.000 0.000 1.000   3.000\n"};
    EXPECT_EQ(capture.inq_messages(), expected);
}

TEST(VTransform3DRot, CompositionOrderArraysAndXml)
{
    // One turn is about x and the other about z. Turns about different axes do not commute, so a
    // wrong order would show up in the mapped point.
    const VTransform3DRot a(VPoint3D(0.3, 0, 0)), b(VPoint3D(0, 0, 1.2));
    const VPoint3D p(1, 2, 3);
    // a * b applies a first, then b (the other way round from the rigid
    // transform's product).
    const VPoint3D ab = (a * b).apply(p), b_of_a = b.apply(a.apply(p));
    EXPECT_NEAR(ab.x, b_of_a.x, 1e-12);
    EXPECT_NEAR(ab.y, b_of_a.y, 1e-12);
    EXPECT_NEAR(ab.z, b_of_a.z, 1e-12);

    const double pts[6] = {1, 0, 2, 0, 3, 5};
    const VArray mapped = b * VArray(pts, 3, 2);
    // The list holds the same two points as the columns of pts, so mapping an array and mapping a
    // list of points must agree to within rounding.
    EXPECT_TRUE(mapped.is_equal_within(VArray(b.apply(std::vector<VPoint3D>{{1, 2, 3}, {0, 0, 5}})), 1e-15));
    ReportCapture capture;
    EXPECT_TRUE((b * VArray(1, 3)).is_empty());
    EXPECT_EQ(capture.last(), "Transform3DRot:: * -- data dimension must be 3\n");

    VXmlDoc doc;
    ASSERT_TRUE(doc.append_node(b.write_params_to_xml(doc)));
    EXPECT_EQ(doc.inq_root().inq_name(), VString("VTransform3DRot"));
    VTransform3DRot back;
    ASSERT_TRUE(back.read_params_from_xml(doc.inq_root()));
    EXPECT_TRUE(back.inq_equal(b, 1e-5));
}
