#pragma once

namespace OrvixVisionLib {

class VArray;
class VRotation3DQuat;
class VTransform3DEuc;
class VTransform3DRot;

// A 3-D rotation as a rotation vector: the rotation axis scaled by the angle
// in radians. (0, 0, 0) is the identity. Conversions go through the unit
// quaternion.
class VRotation3DVector
{
public:
    VRotation3DVector() = default;
    VRotation3DVector(double x_in, double y_in, double z_in) : x(x_in), y(y_in), z(z_in) {}
    explicit VRotation3DVector(const VRotation3DQuat& quaternion);
    explicit VRotation3DVector(const VTransform3DEuc& transform);
    explicit VRotation3DVector(const VTransform3DRot& transform);
    // As set(array).
    explicit VRotation3DVector(const VArray& array);

    // A 3 x 1 column is the vector itself, a 4 x 1 column a quaternion
    // (w, x, y, z), a 3 x 3 array a rotation matrix; any other shape gives
    // (0, 0, 0) and false.
    bool set(const VArray& array);

    // angle = |v|: (cos(angle / 2), sin(angle / 2) v / |v|); the zero vector
    // gives (1, 0, 0, 0).
    VRotation3DQuat inq_quaternion() const;
    // 3 x 3.
    VArray inq_rotation_matrix() const;
    VTransform3DRot inq_transform_rot() const;
    // The rotation with a zero translation.
    VTransform3DEuc inq_transform_euc() const;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A 3-D rotation as Euler angles in radians: heading about the y axis,
// attitude about the z axis, bank about the x axis; the rotation is
// q(heading) q(attitude) q(bank). Near attitude +-pi/2 (the poles) the
// heading takes the whole turn and the bank is 0.
class VRotation3DEuler
{
public:
    VRotation3DEuler() = default;
    VRotation3DEuler(double heading_in, double attitude_in, double bank_in)
        : heading(heading_in), attitude(attitude_in), bank(bank_in)
    {
    }
    explicit VRotation3DEuler(const VRotation3DVector& vector);
    // The quaternion need not be of unit length.
    explicit VRotation3DEuler(const VRotation3DQuat& quaternion);
    explicit VRotation3DEuler(const VTransform3DEuc& transform);
    explicit VRotation3DEuler(const VTransform3DRot& transform);
    // As set(array).
    explicit VRotation3DEuler(const VArray& array);

    // A 3 x 3 array is a rotation matrix, a 3 x 1 column a rotation vector, a
    // 4 x 1 column a quaternion; any other shape gives (0, 0, 0) and false.
    bool set(const VArray& array);

    VRotation3DQuat inq_quaternion() const;
    VRotation3DVector inq_rotation_vector() const;
    VArray inq_rotation_matrix() const;
    VTransform3DRot inq_transform_rot() const;
    VTransform3DEuc inq_transform_euc() const;

    double heading = 0.0;
    double attitude = 0.0;
    double bank = 0.0;
};

} // namespace OrvixVisionLib
