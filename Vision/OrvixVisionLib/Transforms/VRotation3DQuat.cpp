/*
 * Converts between quaternions, rotation vectors, rotation matrices and three angles. Matrix
 * input, from an array or a transform, is copied into a plain double[3][3] and goes through
 * set_rotation_matrix; rotation vectors go through set_rotation_vector. The way back is computed
 * afresh from w, x, y and z, and allows for a length other than 1, because a 4-entry array is
 * stored as it comes. Both directions share one sign convention, so a sign changed in
 * inq_rotation_matrix must change in set_rotation_matrix too.
 */
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

double sign_of(double v)
{
    // The result is used as a factor, so zero counts as positive; a factor of 0 would wipe out a
    // magnitude.
    return v >= 0.0 ? 1.0 : -1.0;
}

// A 3 x 3 array's elements row-major into r.
void matrix_of(const VArray& array, double r[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = array(i, j);
}

} // namespace

VRotation3DQuat::VRotation3DQuat(const VArray& array)
{
    if (!set(array))
        *this = VRotation3DQuat();
}

VRotation3DQuat::VRotation3DQuat(const VPoint3D& rotation_vector)
{
    set_rotation_vector(rotation_vector);
}

VRotation3DQuat::VRotation3DQuat(double a, double b, double c)
{
    // Half-angle product q_y(a) q_z(b) q_x(c): a turns about y, b about z, c about x.
    // VRotation3DEuler::inq_quaternion uses the same formula with heading, attitude and bank, so
    // the two must stay in step.
    const double ca = std::cos(a / 2.0), sa = std::sin(a / 2.0);
    const double cb = std::cos(b / 2.0), sb = std::sin(b / 2.0);
    const double cc = std::cos(c / 2.0), sc = std::sin(c / 2.0);
    w = cb * ca * cc - sb * sa * sc;
    x = cb * ca * sc + sb * sa * cc;
    y = sb * ca * sc + sa * cb * cc;
    z = sb * ca * cc - sa * cb * sc;
}

VRotation3DQuat::VRotation3DQuat(const VTransform3DEuc& transform)
{
    double r[3][3];
    matrix_of(transform.inq_rotation_matrix(), r);
    // A refused matrix leaves the members at their defaults, the identity, because nothing is
    // written before the refusal.
    set_rotation_matrix(r);
}

VRotation3DQuat::VRotation3DQuat(const VTransform3DRot& transform)
{
    set(transform);
}

bool VRotation3DQuat::set(const VArray& array)
{
    if (array.is_vector() && array.inq_length() == 3) {
        set_rotation_vector(VPoint3D(array(0), array(1), array(2)));
        return true;
    }
    if (array.is_vector() && array.inq_length() == 4) {
        w = array(0);
        x = array(1);
        y = array(2);
        z = array(3);
        return true;
    }
    if (array.inq_no_dims() <= 2 && array.inq_no_rows() == 3 && array.inq_no_cols() == 3) {
        double r[3][3];
        matrix_of(array, r);
        return set_rotation_matrix(r);
    }
    report_diagnostic("VRotation3DQuat::set(VArray) -- input array is not correct size\n");
    return false;
}

bool VRotation3DQuat::set(const VTransform3DRot& transform)
{
    double r[3][3];
    matrix_of(transform.inq_rotation_matrix(), r);
    return set_rotation_matrix(r);
}

bool VRotation3DQuat::set_rotation_matrix(const double r[3][3])
{
    // For a unit quaternion 1 + r00 + r11 + r22 = 4 w^2, and likewise for x, y and z. A quarter
    // turn about z has the diagonal (0, 0, 1), which gives 0.5, 0, 0, 0.5 here and 0.7071 for w
    // and z after the root.
    double q[4] = {(1.0 + r[0][0] + r[1][1] + r[2][2]) / 4.0, (1.0 + r[0][0] - r[1][1] - r[2][2]) / 4.0,
                   (1.0 - r[0][0] + r[1][1] - r[2][2]) / 4.0, (1.0 - r[0][0] - r[1][1] + r[2][2]) / 4.0};
    // Rounding can push a square that should be 0 just below it, where sqrt would give NaN.
    for (double& v : q)
        v = std::sqrt(v < 0.0 ? 0.0 : v);
    double& qw = q[0];
    double& qx = q[1];
    double& qy = q[2];
    double& qz = q[3];
    // Ties go to the earlier component; with NaNs no component is largest.
    if (qw >= qx && qw >= qy && qw >= qz) {
        // The differences equal 4wx, 4wy and 4wz, so with w positive they carry the signs of x, y
        // and z. In the quarter turn about z, r10 - r01 = 1 - (-1) = 2 keeps z positive.
        qx *= sign_of(r[2][1] - r[1][2]);
        qy *= sign_of(r[0][2] - r[2][0]);
        qz *= sign_of(r[1][0] - r[0][1]);
    } else if (qx > qw && qx >= qy && qx >= qz) {
        // When w is not the largest it may be near 0 and its products say little, so the signs are
        // taken relative to the largest component: r01 + r10 = 4xy, r02 + r20 = 4xz.
        qw *= sign_of(r[2][1] - r[1][2]);
        qy *= sign_of(r[0][1] + r[1][0]);
        qz *= sign_of(r[0][2] + r[2][0]);
    } else if (qy > qw && qy > qx && qy >= qz) {
        qw *= sign_of(r[0][2] - r[2][0]);
        qx *= sign_of(r[0][1] + r[1][0]);
        qz *= sign_of(r[1][2] + r[2][1]);
    } else if (qz > qw && qz > qx && qz > qy) {
        qw *= sign_of(r[1][0] - r[0][1]);
        qx *= sign_of(r[0][2] + r[2][0]);
        qy *= sign_of(r[1][2] + r[2][1]);
    } else {
        report_diagnostic("VRotation3DQuat::set -- Problem\n");
        return false;
    }
    // For a finite diagonal the four squares sum to 1 before clamping, so n differs from 1 through
    // rounding or a clamped term.
    const double n = qw * qw + qx * qx + qy * qy + qz * qz;
    w = qw / n;
    x = qx / n;
    y = qy / n;
    z = qz / n;
    return true;
}

void VRotation3DQuat::set_rotation_vector(const VPoint3D& v)
{
    const double d = v.x * v.x + v.y * v.y + v.z * v.z;
    // The squares of a tiny vector such as (1e-200, 0, 0) underflow to 0; the other branch then
    // uses the limit sin(t/2)/t = 1/2 and avoids 0/0.
    if (d > 0.0) {
        const double theta = std::sqrt(d);
        const double s = std::sin(theta / 2.0) / theta;
        w = std::cos(theta / 2.0);
        x = v.x * s;
        y = v.y * s;
        z = v.z * s;
    } else {
        w = 1.0;
        x = v.x / 2.0;
        y = v.y / 2.0;
        z = v.z / 2.0;
    }
}

VPoint3D VRotation3DQuat::inq_rotation_vector() const
{
    const double s = std::sqrt(x * x + y * y + z * z);
    if (s > 0.0) {
        // atan2 needs no unit length, as a common factor cancels. With s positive the angle runs
        // from 0 to 2 pi and is not folded: (-0.7071, 0, 0, 0.7071) gives 3 pi/2 about z.
        const double f = 2.0 * std::atan2(s, w) / s;
        return VPoint3D(x * f, y * f, z * f);
    }
    return VPoint3D(2.0 * x, 2.0 * y, 2.0 * z);
}

void VRotation3DQuat::inq_rotation_matrix(double r[3][3]) const
{
    // The quaternion must not be zero, or each element becomes 0/0.
    const double n = w * w + x * x + y * y + z * z;
    r[0][0] = (w * w + x * x - y * y - z * z) / n;
    r[0][1] = (2.0 * x * y - 2.0 * w * z) / n;
    r[0][2] = (2.0 * w * y + 2.0 * x * z) / n;
    r[1][0] = (2.0 * x * y + 2.0 * w * z) / n;
    r[1][1] = (w * w - x * x + y * y - z * z) / n;
    r[1][2] = (2.0 * y * z - 2.0 * w * x) / n;
    r[2][0] = (2.0 * x * z - 2.0 * w * y) / n;
    r[2][1] = (2.0 * w * x + 2.0 * y * z) / n;
    r[2][2] = (w * w - x * x - y * y + z * z) / n;
}

VArray VRotation3DQuat::inq_rotation_matrix() const
{
    double r[3][3];
    inq_rotation_matrix(r);
    VArray result(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result(i, j) = r[i][j];
    return result;
}

VTransform3DEuc VRotation3DQuat::inq_transform_euc() const
{
    VTransform3DEuc transform;
    transform.set_rotation_matrix(inq_rotation_matrix());
    return transform;
}

VTransform3DRot VRotation3DQuat::inq_transform_rot() const
{
    return VTransform3DRot(*this);
}

} // namespace OrvixVisionLib
