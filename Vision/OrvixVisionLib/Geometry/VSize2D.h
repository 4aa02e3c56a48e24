#pragma once

namespace OrvixVisionLib {

// A width and a height in pixels, as doubles, width first.
class VSize2D
{
public:
    VSize2D() = default;
    VSize2D(double width_in, double height_in) : width(width_in), height(height_in) {}

    bool operator==(const VSize2D& other) const { return width == other.width && height == other.height; }
    bool operator!=(const VSize2D& other) const { return !(*this == other); }

    double width = 0.0;
    double height = 0.0;
};

} // namespace OrvixVisionLib
