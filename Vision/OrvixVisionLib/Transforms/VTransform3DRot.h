#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DBase.h"

namespace OrvixVisionLib {

class VRotation3DQuat;
class VTransform3DEuc;

// A rotation of space about the origin, p' = R p, held as its 3 x 3 matrix.
// The identity is R = I. The product a * b applies a first, then b.
//
// XML: a node "VTransform3DRot" with the array property "rotation_matrix".
class VTransform3DRot : public VTransform3DBase
{
public:
    VTransform3DRot();
    // As set(array).
    explicit VTransform3DRot(const VArray& array);
    // A rotation vector: the axis scaled by the angle in radians.
    explicit VTransform3DRot(const VPoint3D& rotation_vector);
    explicit VTransform3DRot(const VRotation3DQuat& quaternion);
    // The transform's rotation matrix.
    explicit VTransform3DRot(const VTransform3DEuc& transform);

    // A vector of 4 entries is a quaternion (w, x, y, z), a 3 x 3 array the
    // matrix itself, a 3 x 1 column a rotation vector. Anything else is
    // reported and gives the identity.
    void set(const VArray& array);
    void set(const VTransform3DRot& other) { rotation_matrix = other.rotation_matrix; }
    // The rotation nearest to m: U V^T of m = U S V^T for 3 x 3; for two rows
    // (columns) their nearest orthonormal pair completed by the cross
    // product, negated if the determinant is negative. Other shapes are
    // reported and nothing changes.
    void set_closest(const VArray& m);

    VArray inq_rotation_matrix() const { return rotation_matrix; }

    using VTransform3DBase::operator*;
    // Every column of a 3 x N array rotated; any other row count is reported
    // and gives the empty array.
    VArray operator*(const VArray& points) const;
    // This first, then other: R = R_other R_this.
    VTransform3DRot operator*(const VTransform3DRot& other) const;
    // R^T.
    VTransform3DRot inq_inverse() const;
    // R from a rotation vector of three standard normal draws (the calling
    // thread's generator).
    static VTransform3DRot random();

    bool operator==(const VTransform3DRot& other) const { return rotation_matrix == other.rotation_matrix; }
    bool operator!=(const VTransform3DRot& other) const { return !(*this == other); }
    bool inq_equal(const VTransform3DRot& other, double tolerance) const;
    // The message, then one line per row of R.
    void print(const VString& message) const;

    // ---- the virtual operations --------------------------------------------
    void set_identity() override;
    // R exactly the identity.
    bool is_identity() const override;
    int inq_type() const override { return 0; }
    using VTransform3DBase::apply;
    // R p, valid.
    VPoint3D apply(const VPoint3D& p) const override;
    VXmlNode write_params_to_xml(VXmlDoc& doc) const override;
    // Reads "rotation_matrix"; true when it was read. An array that is not
    // 3 x 3 is reported and gives the identity (false).
    bool read_params_from_xml(const VXmlNode& node) override;
    using VTransform3DBase::compute;
    // The least-squares rotation between matched columns (source, target),
    // fitted as the rigid fit does from the centred sets. Two points are
    // joined by a third, the sum of the two divided by 3, which ties the pair
    // to the origin. Refused shapes or fewer than 2 points are reported and
    // give the identity (false).
    bool compute(const VArray& source, const VArray& target) override;
    int inq_min_no_points() const override { return 3; }

private:
    VArray rotation_matrix;
};

} // namespace OrvixVisionLib
