#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"

namespace OrvixVisionLib {

class VArray;
class VTransform3DEuc;
class VTransform3DRot;

// A rotation of space as a quaternion (w, x, y, z); the identity is
// (1, 0, 0, 0). The quaternion need not be of unit length: its rotation
// matrix divides by the squared norm N = w^2 + x^2 + y^2 + z^2, so every
// non-zero multiple gives the same rotation. Rotations act on column
// vectors, p' = R p.
//
// Its array form is the 4 x 1 column (w, x, y, z).
class VRotation3DQuat
{
public:
    VRotation3DQuat() = default;
    VRotation3DQuat(double w_in, double x_in, double y_in, double z_in) : w(w_in), x(x_in), y(y_in), z(z_in) {}
    // As set(array); an array set refuses gives the identity.
    explicit VRotation3DQuat(const VArray& array);
    // A rotation vector: the axis scaled by the angle in radians.
    explicit VRotation3DQuat(const VPoint3D& rotation_vector);
    // Three angles a, b, c (radians).
    VRotation3DQuat(double a, double b, double c);
    // The quaternion of the transform's rotation matrix.
    explicit VRotation3DQuat(const VTransform3DEuc& transform);
    explicit VRotation3DQuat(const VTransform3DRot& transform);

    // A vector of 3 entries is a rotation vector, one of 4 the components
    // (w, x, y, z) as they stand, a 3 x 3 array a rotation matrix. Any other
    // shape is reported and gives false with the quaternion unchanged.
    bool set(const VArray& array);
    // The quaternion of the transform's rotation matrix.
    bool set(const VTransform3DRot& transform);
    // The quaternion of a rotation matrix (row-major r[row][col]): the largest
    // of |w|, |x|, |y|, |z| stays positive and fixes the others' signs, then
    // all four are divided by their squared norm. A matrix holding NaNs is
    // reported and gives false with the quaternion unchanged.
    bool set_rotation_matrix(const double r[3][3]);

    void set_rotation_vector(const VPoint3D& v);
    // The rotation axis scaled by the angle; 2 (x, y, z) when x, y and z are 0.
    VPoint3D inq_rotation_vector() const;
    // R = Q / N (3 x 3).
    VArray inq_rotation_matrix() const;
    // The rotation matrix written row-major into r.
    void inq_rotation_matrix(double r[3][3]) const;
    // R with no translation.
    VTransform3DEuc inq_transform_euc() const;
    VTransform3DRot inq_transform_rot() const;

    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace OrvixVisionLib
