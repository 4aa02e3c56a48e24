#pragma once

namespace OrvixVisionLib {

class VArray;
class VProjPoint2D;

// A line of the plane in homogeneous coordinates: the points (x, y, w) with
// a x + b y + c w = 0. Nothing normalises the coefficients, so (2a, 2b, 2c)
// is a different value for the same line. The cross product of two points
// is the line through them; of two lines, their meeting point (w = 0, a
// point at infinity, for parallel lines).
class VProjLine2D
{
public:
    // (0, 0, 0).
    VProjLine2D() = default;
    VProjLine2D(double a_in, double b_in, double c_in) : a(a_in), b(b_in), c(c_in) {}
    // The line through two points: p1 x p2.
    VProjLine2D(const VProjPoint2D& p1, const VProjPoint2D& p2);
    // The line of slope m through (x0, y0): (m, -1, y0 - m x0).
    VProjLine2D(double slope, const VProjPoint2D& point);

    void set(double a_in, double b_in, double c_in)
    {
        a = a_in;
        b = b_in;
        c = c_in;
    }

    // This line x the other, not normalised.
    VProjPoint2D inq_intersection(const VProjLine2D& other) const;
    // The acute angle between the two lines' normals, radians in [0, pi/2].
    // A line without a direction (a = b = 0) gives NaN.
    double inq_angle_to(const VProjLine2D& other) const;
    // |a x + b y + c w| / sqrt(a^2 + b^2), the point's w used as stored (the
    // Euclidean distance for w = 1).
    double inq_dist_to_point(const VProjPoint2D& p) const;
    // -a / b; a vertical line (b = 0) gives an infinite or NaN value.
    double inq_slope() const;
    // 3 x 1: (a, b, c).
    VArray to_array() const;

    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

} // namespace OrvixVisionLib
