#pragma once

namespace OrvixVisionLib {

// A plane point with a flag telling whether it holds a real position. The
// default point is (0, 0) and not valid; points built from coordinates, and
// the results of the arithmetic operators, are valid. Equality compares x
// and y only.
class VPoint2D
{
public:
    VPoint2D() = default;
    VPoint2D(double x_in, double y_in) : x(x_in), y(y_in), valid(true) {}

    VPoint2D operator+(const VPoint2D& other) const { return VPoint2D(x + other.x, y + other.y); }
    VPoint2D operator-(const VPoint2D& other) const { return VPoint2D(x - other.x, y - other.y); }
    bool operator==(const VPoint2D& other) const { return x == other.x && y == other.y; }
    bool operator!=(const VPoint2D& other) const { return !(*this == other); }
    // Euclidean length of the vector from the origin.
    double inq_norm() const;

    double x = 0.0;
    double y = 0.0;
    bool valid = false;
};

} // namespace OrvixVisionLib
