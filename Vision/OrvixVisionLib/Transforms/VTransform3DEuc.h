#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DBase.h"

namespace OrvixVisionLib {

class VTransform3DRot;

// A rigid transform of space, p' = R p + t: a 3 x 3 rotation matrix R and a
// 3 x 1 translation t. The identity is R = I, t = 0. The product a * b of two
// transforms is a after b.
//
// XML: a node "VTransform3DEuc" with the array properties "rotation_matrix"
// and "translation_vector".
class VTransform3DEuc : public VTransform3DBase
{
public:
    VTransform3DEuc();
    // As set(rotation_matrix, translation_vector).
    VTransform3DEuc(const VArray& rotation, const VArray& translation);
    VTransform3DEuc(const VArray& rotation, const VPoint3D& translation);
    // As set(params).
    explicit VTransform3DEuc(const VArray& params);

    // A vector of 7 entries is (qw, qx, qy, qz, tx, ty, tz), R the rotation
    // matrix of the quaternion as it stands; otherwise an array of 4 columns
    // and at least 3 rows is [R | t] from its first three rows. Anything else
    // is reported and gives the identity.
    void set(const VArray& params);
    // R must be 3 x 3 and t a 3 x 1 column; otherwise reported, the identity.
    void set(const VArray& rotation, const VArray& translation);
    // R from the rotation, t = 0.
    void set(const VTransform3DRot& rotation);
    // R must be 3 x 3; otherwise reported and nothing changes.
    void set_rotation_matrix(const VArray& rotation);

    VArray inq_rotation_matrix() const { return rotation_matrix; }
    VArray inq_translation_vector() const { return translation_vector; }
    VTransform3DRot inq_rotation() const;
    // 7 x 1: the quaternion (w, x, y, z) of R, then t.
    VArray inq_params() const;

    using VTransform3DBase::operator*;
    // R A + t for every column of a 3 x N array; any other row count is
    // reported and gives the empty array.
    VArray operator*(const VArray& points) const;
    // This after other: R = R_this R_other, t = R_this t_other + t_this.
    VTransform3DEuc operator*(const VTransform3DEuc& other) const;
    // (R^T, -R^T t).
    VTransform3DEuc inq_inverse() const;
    // R from a rotation vector of three standard normal draws, t three
    // standard normal draws (the calling thread's generator).
    static VTransform3DEuc random();

    // R and t exactly equal; within the tolerance.
    bool operator==(const VTransform3DEuc& other) const;
    bool operator!=(const VTransform3DEuc& other) const { return !(*this == other); }
    bool inq_equal(const VTransform3DEuc& other, double tolerance) const;
    // The message, then one line per row: R(i, 0..2) and t(i).
    void print(const VString& message) const;

    // ---- the virtual operations --------------------------------------------
    void set_identity() override;
    // R exactly the identity and t exactly zero.
    bool is_identity() const override;
    int inq_type() const override { return 1; }
    using VTransform3DBase::apply;
    // R p + t, valid.
    VPoint3D apply(const VPoint3D& p) const override;
    VXmlNode write_params_to_xml(VXmlDoc& doc) const override;
    // Reads "rotation_matrix" and then "translation_vector"; true when both
    // were read. Arrays of the wrong shape are reported and give the identity
    // (false).
    bool read_params_from_xml(const VXmlNode& node) override;
    using VTransform3DBase::compute;
    // The least-squares rigid fit of matched columns (source, target): centred
    // sets, R = U V^T from the SVD of Bc Ac^T (turned into a proper rotation
    // where it would reflect), t the mean of B - R A. Refused shapes or fewer than 3 points are
    // reported and give the identity (false).
    bool compute(const VArray& source, const VArray& target) override;
    int inq_min_no_points() const override { return 3; }

private:
    VArray rotation_matrix;
    VArray translation_vector;
};

} // namespace OrvixVisionLib
