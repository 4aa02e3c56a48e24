#pragma once

#include "Vision/OrvixVisionLib/Transforms/VTransform2DLinearBase.h"

#include <array>

namespace OrvixVisionLib {

class VCubicSplineCurve2D;
class VEllipse;
class VKeypoint;
class VTransform2DAff;
class VTransform2DEuc;
class VRandomGenerator;
class VTransform2DProj;

// The similarity p' = s R(angle) p + t: x' = s cos a x - s sin a y + x_offset,
// y' = s sin a x + s cos a y + y_offset. The identity is scale 1, angle 0,
// offsets 0. Type 1; a fit needs at least two point pairs. A failed fit
// leaves the identity.
class VTransform2DSim : public VTransform2DLinearBase
{
public:
    using VTransform2DLinearBase::apply;
    using VTransform2DBase::compute;
    using VTransform2DLinearBase::operator*;

    VTransform2DSim() = default;
    // This argument order.
    VTransform2DSim(double angle_in, double scale_in, double x_offset_in, double y_offset_in);
    // Pure scaling.
    explicit VTransform2DSim(double scale_in);
    // Pure translation.
    explicit VTransform2DSim(const VPoint2D& t);
    // Scale 1 with the Euclidean angle and offsets.
    explicit VTransform2DSim(const VTransform2DEuc& euc);
    // Fits on the pairs p_i -> q_i.
    VTransform2DSim(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& q1, const VPoint2D& q2);
    VTransform2DSim(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& q1,
                    const VPoint2D& q2, const VPoint2D& q3);
    VTransform2DSim(const VPoint2DVec& source, const VPoint2DVec& target);
    VTransform2DSim(const VArray& source, const VArray& target);
    VTransform2DSim(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights);
    // The fit that takes from's corners onto to's.
    VTransform2DSim(const VRect& from, const VRect& to);
    VTransform2DSim(const VTransform2DSim&) = default;
    VTransform2DSim& operator=(const VTransform2DSim&) = default;
    ~VTransform2DSim() override;

    void set_identity() override;
    bool is_identity() const override;
    int inq_type() const override { return 1; }
    VPoint2D apply(const VPoint2D& p) const override;
    // "VTransform2DSim" with "scale", "angle", "x_offset", "y_offset".
    VXmlNode write_params_to_xml(VXmlDoc& doc, VString file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;
    // Rotation from the Euclidean fit, then the least-squares scale and the
    // mean translation. Coincident source points are reported (identity,
    // false).
    bool compute(const VArrayBase& source, const VArrayBase& target) override;
    // Weighted fit: pairs with an invalid point or a weight not above 0 are
    // skipped; one weight per point and at least one pair left (else
    // reported, identity, false).
    bool compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights) override;
    int inq_min_no_points() const override { return 2; }
    VArray inq_linear_part() const override;

    void set_params(double angle_in, double scale_in, double x_offset_in, double y_offset_in);
    bool compute(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& q1, const VPoint2D& q2);
    // Scale 0 divides by zero.
    VTransform2DSim inq_inverse() const;
    // All four parameters times f (the scale too).
    VTransform2DSim inq_fraction(double f) const;
    // Exact offsets and scale, angles equal after normalise_angle.
    bool operator==(const VTransform2DSim& other) const;
    bool operator!=(const VTransform2DSim& other) const { return !(*this == other); }
    // Each absolute difference strictly below the tolerance (angles as stored).
    bool is_equal(const VTransform2DSim& other, double tolerance) const;

    // Products: this after the argument.
    VTransform2DSim operator*(const VTransform2DSim& other) const;
    VTransform2DSim operator*(const VTransform2DEuc& other) const;
    VTransform2DAff operator*(const VTransform2DAff& other) const;
    VTransform2DProj operator*(const VTransform2DProj& other) const;
    // Every point mapped, invalid ones included.
    VPoint2DVec operator*(const VPoint2DVec& points) const;
    // Centre mapped (valid), sizes times the scale, angle increased.
    VRect operator*(const VRect& rect) const;
    // A copy of the keypoint with its position mapped and marked valid.
    VKeypoint operator*(const VKeypoint& keypoint) const;
    // Centre mapped (valid), axes times the scale, angle increased.
    VEllipse operator*(const VEllipse& ellipse) const;
    // A copy of the curve with its control points mapped.
    VCubicSplineCurve2D operator*(const VCubicSplineCurve2D& curve) const;
    std::array<double, 3> apply_to_line(const std::array<double, 3>& line) const;

    // Rotation by angle about the centre, scale 1.
    static VTransform2DSim rotation_about(const VPoint2D& centre, double angle_in);
    static VTransform2DSim make_rotation(double angle_in);
    // The fit that puts the rectangle's content, turned, into a frame with
    // its top-left corner at the origin.
    static VTransform2DSim rect_to_frame_180(const VRect& rect);
    static VTransform2DSim rect_to_frame_90_clockwise(const VRect& rect);
    static VTransform2DSim rect_to_frame_90_anticlockwise(const VRect& rect);
    // This transform becomes the quarter or half turn of the image's frame.
    void set_rotation_180(const VArrayBase& image);
    void set_rotation_90_anticlockwise(const VArrayBase& image);
    void set_rotation_90_clockwise(const VArrayBase& image);
    // translate(x, y) * scale(exp(l)) * rotation(r about the centre), drawn in
    // the order r in [-angle_range, angle_range), l in [-log_scale_range,
    // log_scale_range), y in [-y_range, y_range), x in [-x_range, x_range).
    static VTransform2DSim make_random(double angle_range, double log_scale_range, double x_range, double y_range,
                                       const VPoint2D& centre, VRandomGenerator& generator);
    // Ranges 1, 0.2, 10 and 10 about the origin, from the calling thread's
    // generator.
    static VTransform2DSim make_random();
    // The title and the four parameters through the message report.
    void print(const VString& title) const;

    double scale = 1.0;
    double angle = 0.0;
};

} // namespace OrvixVisionLib
