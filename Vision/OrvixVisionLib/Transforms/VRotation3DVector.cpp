/*
 * Converts rotation vectors and Euler angles to and from the other rotation forms, with
 * VRotation3DQuat as the common hub. Incoming arrays are sorted by shape in quaternion_of, and
 * transforms are turned into a quaternion by its constructors; the angles or the vector are then
 * read off that quaternion. Outgoing matrices and transforms take the reverse path through
 * inq_quaternion. A refused array resets the object to zeros, so earlier values do not survive a
 * failed set.
 */
#include "Vision/OrvixVisionLib/Transforms/VRotation3DVector.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"

#include <cmath>
#include <numbers>

namespace OrvixVisionLib {

namespace {

// Columns only: a 1 x 3 row is refused.
bool is_column_of(const VArray& a, int n)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == n && a.inq_no_cols() == 1;
}

bool is_square_3(const VArray& a)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == 3 && a.inq_no_cols() == 3;
}

VRotation3DVector vector_of(const VRotation3DQuat& q)
{
    const VPoint3D v = q.inq_rotation_vector();
    return {v.x, v.y, v.z};
}

// The quaternion of an accepted array shape (a 3 x 1 rotation vector, a
// 4 x 1 quaternion, a 3 x 3 rotation matrix); false for any other shape.
bool quaternion_of(const VArray& a, VRotation3DQuat& q)
{
    // The shape alone decides the meaning, and the three accepted shapes cannot overlap. The 3 x 3
    // case can still fail, when set_rotation_matrix refuses the values.
    if (is_column_of(a, 3)) {
        q = VRotation3DQuat(VPoint3D(a(0), a(1), a(2)));
        return true;
    }
    if (is_column_of(a, 4)) {
        q = VRotation3DQuat(a(0), a(1), a(2), a(3));
        return true;
    }
    if (is_square_3(a)) {
        double r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = a(i, j);
        return q.set_rotation_matrix(r);
    }
    return false;
}

} // namespace

// ---- rotation vector --------------------------------------------------------

VRotation3DVector::VRotation3DVector(const VRotation3DQuat& quaternion) : VRotation3DVector(vector_of(quaternion)) {}

// If the matrix cannot be converted, the quaternion stays the identity and the vector becomes (0,
// 0, 0).
VRotation3DVector::VRotation3DVector(const VTransform3DEuc& transform)
    : VRotation3DVector(VRotation3DQuat(transform))
{
}

VRotation3DVector::VRotation3DVector(const VTransform3DRot& transform)
    : VRotation3DVector(VRotation3DQuat(transform))
{
}

VRotation3DVector::VRotation3DVector(const VArray& array)
{
    set(array);
}

bool VRotation3DVector::set(const VArray& array)
{
    // A vector is stored as given instead of passing through a quaternion, which would lose whole
    // turns: (0, 0, 3 pi) would come back as about (0, 0, -pi), the same rotation in other
    // numbers.
    if (is_column_of(array, 3)) {
        *this = VRotation3DVector(array(0), array(1), array(2));
        return true;
    }
    VRotation3DQuat q;
    if (!quaternion_of(array, q)) {
        *this = VRotation3DVector();
        return false;
    }
    *this = VRotation3DVector(q);
    return true;
}

VRotation3DQuat VRotation3DVector::inq_quaternion() const
{
    return VRotation3DQuat(VPoint3D(x, y, z));
}

VArray VRotation3DVector::inq_rotation_matrix() const
{
    return inq_quaternion().inq_rotation_matrix();
}

VTransform3DRot VRotation3DVector::inq_transform_rot() const
{
    return VTransform3DRot(inq_rotation_matrix());
}

VTransform3DEuc VRotation3DVector::inq_transform_euc() const
{
    return VTransform3DEuc(inq_rotation_matrix(), VArray::zeros_array(3, 1, 1));
}

// ---- Euler angles -----------------------------------------------------------

VRotation3DEuler::VRotation3DEuler(const VRotation3DVector& vector) : VRotation3DEuler(vector.inq_quaternion()) {}

VRotation3DEuler::VRotation3DEuler(const VRotation3DQuat& q)
{
    // t / n is half the sine of the attitude. Testing t against a multiple of n, not a fixed
    // number, makes the result independent of the quaternion's length.
    const double t = q.x * q.y + q.z * q.w;
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // 2 * 0.499 = 0.998 is the sine of about 86.4 degrees, so attitudes within some 3.6 degrees of
    // the pole snap to it. There heading and bank turn about the same axis and only their sum can
    // be recovered. A quarter turn about z, (0.7071, 0, 0, 0.7071), has t = 0.5 and lands here
    // with heading 0.
    if (t > 0.499 * n) {
        heading = 2.0 * std::atan2(q.x, q.w);
        attitude = std::numbers::pi / 2.0;
        bank = 0.0;
    } else if (t < -0.499 * n) {
        // At this pole the heading minus the bank is what remains, hence the minus sign. In both
        // pole branches the heading can reach 2 pi in size, while the general branch stays within
        // pi.
        heading = -2.0 * std::atan2(q.x, q.w);
        attitude = -std::numbers::pi / 2.0;
        bank = 0.0;
    } else {
        heading = std::atan2(2.0 * q.y * q.w - 2.0 * q.x * q.z, q.x * q.x - q.y * q.y - q.z * q.z + q.w * q.w);
        // The pole tests keep the argument within 0.998 of zero, inside the domain of asin. The
        // atan2 calls need no division by n, since both their arguments carry the same factor.
        attitude = std::asin(2.0 * t / n);
        bank = std::atan2(2.0 * q.x * q.w - 2.0 * q.y * q.z, -q.x * q.x + q.y * q.y - q.z * q.z + q.w * q.w);
    }
}

VRotation3DEuler::VRotation3DEuler(const VTransform3DEuc& transform) : VRotation3DEuler(VRotation3DQuat(transform)) {}

VRotation3DEuler::VRotation3DEuler(const VTransform3DRot& transform) : VRotation3DEuler(VRotation3DQuat(transform)) {}

VRotation3DEuler::VRotation3DEuler(const VArray& array)
{
    set(array);
}

bool VRotation3DEuler::set(const VArray& array)
{
    // Rotation vectors go through the quaternion here too, as the angles have no direct formula
    // from them.
    VRotation3DQuat q;
    if (!quaternion_of(array, q)) {
        *this = VRotation3DEuler();
        return false;
    }
    *this = VRotation3DEuler(q);
    return true;
}

VRotation3DQuat VRotation3DEuler::inq_quaternion() const
{
    // Half angles multiplied out in the order heading, attitude, bank. A heading of pi/2 alone
    // gives (0.7071, 0, 0.7071, 0), a turn about y. The result has unit length up to rounding.
    const double c1 = std::cos(heading / 2.0), s1 = std::sin(heading / 2.0);
    const double c2 = std::cos(attitude / 2.0), s2 = std::sin(attitude / 2.0);
    const double c3 = std::cos(bank / 2.0), s3 = std::sin(bank / 2.0);
    return VRotation3DQuat(c1 * c2 * c3 - s1 * s2 * s3, s1 * s2 * c3 + c1 * c2 * s3, s1 * c2 * c3 + c1 * s2 * s3,
                           c1 * s2 * c3 - s1 * c2 * s3);
}

VRotation3DVector VRotation3DEuler::inq_rotation_vector() const
{
    return VRotation3DVector(inq_quaternion());
}

VArray VRotation3DEuler::inq_rotation_matrix() const
{
    return inq_quaternion().inq_rotation_matrix();
}

VTransform3DRot VRotation3DEuler::inq_transform_rot() const
{
    return VTransform3DRot(inq_rotation_matrix());
}

VTransform3DEuc VRotation3DEuler::inq_transform_euc() const
{
    return VTransform3DEuc(inq_rotation_matrix(), VArray::zeros_array(3, 1, 1));
}

} // namespace OrvixVisionLib
