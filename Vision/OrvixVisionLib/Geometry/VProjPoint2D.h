#pragma once

namespace OrvixVisionLib {

class VArray;

// A homogeneous 2-D point (x, y, w); w = 0 marks a point at infinity.
class VProjPoint2D
{
public:
    VProjPoint2D() = default;
    VProjPoint2D(double x_in, double y_in, double w_in) : x(x_in), y(y_in), w(w_in) {}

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
    double w = 1.0;
};

} // namespace OrvixVisionLib
