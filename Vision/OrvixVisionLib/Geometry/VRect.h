#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

namespace OrvixVisionLib {

// A rectangle rotated by angle (radians) about its centre. Sizes given to
// set are clamped at 0.
class VRect
{
public:
    VRect() = default;
    VRect(const VPoint2D& centre_in, double width_in, double height_in, double angle_in);

    void set(const VPoint2D& centre_in, double width_in, double height_in, double angle_in);
    bool is_empty() const { return width * height == 0.0; }

    double width = 0.0;
    double height = 0.0;
    double angle = 0.0;
    VPoint2D centre;
};

} // namespace OrvixVisionLib
