#pragma once

namespace OrvixVisionLib {

class VArray;
class VPoint2D;
class VProjLine2D;

// A point of the projective plane in homogeneous coordinates (x, y, w):
// image points have w = 1, points at infinity w = 0. The cross product of
// two points is the line through them, of two lines their meeting point.
class VProjPoint2D
{
public:
    // (0, 0, 0).
    VProjPoint2D() = default;
    // (x, y, 1).
    VProjPoint2D(double x_in, double y_in) : x(x_in), y(y_in), w(1.0) {}
    VProjPoint2D(double x_in, double y_in, double w_in) : x(x_in), y(y_in), w(w_in) {}
    // (its x, its y, 1), whatever its valid flag.
    explicit VProjPoint2D(const VPoint2D& point);

    // (x / w, y / w), valid; (0, 0) not valid when w is 0 or not a number.
    VPoint2D to_point() const;
    double dot(const VProjPoint2D& other) const { return x * other.x + y * other.y + w * other.w; }
    VProjPoint2D cross(const VProjPoint2D& other) const
    {
        return {y * other.w - w * other.y, w * other.x - x * other.w, x * other.y - other.x * y};
    }
    // The line through this point and the other: their cross product.
    VProjLine2D inq_line_through(const VProjPoint2D& other) const;

    // ((x1/w1 + x2/w2)/2, (y1/w1 + y2/w2)/2, 1); a point at infinity on
    // either side is reported (the value is then not finite).
    VProjPoint2D inq_middle_point(const VProjPoint2D& other) const;
    // Divides by w when it is not 0 (w becomes 1) and returns the new x;
    // a point at infinity stays and gives 0.
    double normalise();
    // 3 x 1: (x, y, w).
    VArray to_array() const;

    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
};

} // namespace OrvixVisionLib
