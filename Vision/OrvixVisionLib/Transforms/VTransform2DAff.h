#pragma once

#include "Vision/OrvixVisionLib/Transforms/VTransform2DLinearBase.h"

#include <array>

class QTransform;

namespace OrvixVisionLib {

class VTransform2DEuc;
class VTransform2DProj;
class VTransform2DSim;

// The affine transform x' = a11 x + a12 y + x_offset, y' = a21 x + a22 y +
// y_offset. The identity is a11 = a22 = 1, a12 = a21 = 0, offsets 0. Type 2;
// a fit needs at least three point pairs. A failed fit leaves the identity.
class VTransform2DAff : public VTransform2DLinearBase
{
public:
    using VTransform2DLinearBase::apply;
    using VTransform2DBase::compute;
    using VTransform2DLinearBase::operator*;

    VTransform2DAff() = default;
    // Qt's row-vector matrix divided by m33; a projective one is reported and
    // gives the identity.
    explicit VTransform2DAff(const QTransform& q);
    // 2 x 3 [[a11, a12, x_offset], [a21, a22, y_offset]]; another shape is
    // reported and gives the identity.
    explicit VTransform2DAff(const VArray& matrix);
    // Fits on the pairs p_i -> q_i.
    VTransform2DAff(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& q1,
                    const VPoint2D& q2, const VPoint2D& q3);
    VTransform2DAff(const VPoint2DVec& source, const VPoint2DVec& target);
    VTransform2DAff(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights);
    // The fit that takes from's corners onto to's.
    VTransform2DAff(const VRect& from, const VRect& to);
    VTransform2DAff(const VTransform2DEuc& euc);
    VTransform2DAff(const VTransform2DSim& sim);
    // This argument order.
    VTransform2DAff(double a11_in, double a12_in, double a21_in, double a22_in, double x_offset_in,
                    double y_offset_in);
    VTransform2DAff(const VTransform2DAff&) = default;
    VTransform2DAff& operator=(const VTransform2DAff&) = default;
    VTransform2DAff& operator=(const VTransform2DEuc& euc);
    VTransform2DAff& operator=(const VTransform2DSim& sim);
    ~VTransform2DAff() override;

    void set_identity() override;
    bool is_identity() const override;
    int inq_type() const override { return 2; }
    VPoint2D apply(const VPoint2D& p) const override;
    // "VTransform2DAff" with "a11", "a12", "a21", "a22", "x_offset", "y_offset".
    VXmlNode write_params_to_xml(VXmlDoc& doc, VString file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;
    // Least squares on the 2N x 6 system of the pairs.
    bool compute(const VArrayBase& source, const VArrayBase& target) override;
    // Weighted least squares about the weighted centroids; one weight per
    // point. Mismatched sizes and a singular scatter (points on one line) are
    // reported and leave the identity (false).
    bool compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights) override;
    int inq_min_no_points() const override { return 3; }
    VArray inq_linear_part() const override;

    void set_params(double a11_in, double a12_in, double a21_in, double a22_in, double x_offset_in,
                    double y_offset_in);
    // The inverse; a zero determinant is reported and gives the identity.
    VTransform2DAff invert_new() const;
    // A' = exp(f log A), offsets times f.
    VTransform2DAff inq_fraction(double f) const;
    // All six absolute differences strictly below the tolerance.
    bool is_equal(const VTransform2DAff& other, double tolerance) const;

    // Products: this after the argument.
    VTransform2DAff operator*(const VTransform2DAff& other) const;
    VTransform2DAff operator*(const VTransform2DEuc& other) const;
    VTransform2DAff operator*(const VTransform2DSim& other) const;
    VTransform2DProj operator*(const VTransform2DProj& other) const;
    // Column i of a 2 x N array mapped as a point (no shape check; the
    // result has the input's shape).
    VArray operator*(const VArray& points) const;
    // M^T (a, b, c) with M the 3 x 3 matrix of the inverse.
    std::array<double, 3> apply_to_line(const std::array<double, 3>& line) const;

    double a11 = 1.0;
    double a12 = 0.0;
    double a21 = 0.0;
    double a22 = 1.0;
};

} // namespace OrvixVisionLib
