#pragma once

#include "Vision/OrvixVisionLib/Transforms/VTransform2DLinearBase.h"

#include <array>

namespace OrvixVisionLib {

class VEllipse;
class VTransform2DAff;
class VTransform2DProj;
class VTransform2DSim;

// The Euclidean (rigid) transform x' = cos(angle) x - sin(angle) y + x_offset,
// y' = sin(angle) x + cos(angle) y + y_offset. Angles are in radians and are
// not normalised (composition adds them). The identity has all three
// parameters 0. Type 0; a fit needs at least two point pairs. A failed fit
// leaves the identity.
class VTransform2DEuc : public VTransform2DLinearBase
{
public:
    using VTransform2DLinearBase::apply;
    using VTransform2DBase::compute;
    using VTransform2DLinearBase::operator*;

    VTransform2DEuc() = default;
    VTransform2DEuc(double angle_in, double x_offset_in, double y_offset_in);
    // Identity, then the fit.
    VTransform2DEuc(const VPoint2DVec& source, const VPoint2DVec& target);
    VTransform2DEuc(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights);
    // The fit that takes from's corners onto to's.
    VTransform2DEuc(const VRect& from, const VRect& to);
    VTransform2DEuc(const VTransform2DEuc&) = default;
    VTransform2DEuc& operator=(const VTransform2DEuc&) = default;
    ~VTransform2DEuc() override;

    void set_identity() override;
    bool is_identity() const override;
    int inq_type() const override { return 0; }
    VPoint2D apply(const VPoint2D& p) const override;
    // "VTransform2DEuc" with "angle", "x_offset", "y_offset".
    VXmlNode write_params_to_xml(VXmlDoc& doc, VString file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;
    // Least-squares rotation and translation; two pairs get a third point
    // each (perpendicular to their segment), and a point set whose best map
    // is a reflection takes the nearest rotation of the reflected branch.
    bool compute(const VArrayBase& source, const VArrayBase& target) override;
    // Weighted fit: weighted centroids of the valid points, every pair
    // accumulated; one weight per point (else reported, identity, false).
    bool compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights) override;
    int inq_min_no_points() const override { return 2; }
    VArray inq_linear_part() const override;

    void set_params(double angle_in, double x_offset_in, double y_offset_in);
    // translate(+centre) * rotate(angle) * translate(-centre).
    void set_rotation_about(const VPoint2D& centre, double angle_in);
    VTransform2DEuc inq_inverse() const;
    // Every parameter times f.
    VTransform2DEuc inq_fraction(double f) const;
    bool operator==(const VTransform2DEuc& other) const;
    bool operator!=(const VTransform2DEuc& other) const { return !(*this == other); }
    // Each absolute difference strictly below the tolerance (angles as stored).
    bool is_equal(const VTransform2DEuc& other, double tolerance) const;

    // Products: this after the argument.
    VTransform2DEuc operator*(const VTransform2DEuc& other) const;
    VTransform2DAff operator*(const VTransform2DAff& other) const;
    VTransform2DSim operator*(const VTransform2DSim& other) const;
    VTransform2DProj operator*(const VTransform2DProj& other) const;
    // Centre mapped, sizes kept, angle increased by this angle.
    VRect operator*(const VRect& rect) const;
    // Centre mapped (valid), axes kept, angle increased by this angle.
    VEllipse operator*(const VEllipse& ellipse) const;
    // The line a x + b y + c = 0 through the mapped points.
    std::array<double, 3> apply_to_line(const std::array<double, 3>& line) const;

    // The rotation angle of the least-squares fit between two centred 2 x N
    // point sets (source onto target). When the reflection part of the
    // correlation outweighs its rotation part, the angle of the reflected
    // branch is taken.
    static double fit_angle(const VArray& source_centred, const VArray& target_centred);

    double angle = 0.0;
};

} // namespace OrvixVisionLib
