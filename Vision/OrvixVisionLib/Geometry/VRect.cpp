#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace OrvixVisionLib {

VRect::VRect(const VPoint2D& centre_in, double width_in, double height_in, double angle_in)
{
    set(centre_in, width_in, height_in, angle_in);
}

void VRect::set(const VPoint2D& centre_in, double width_in, double height_in, double angle_in)
{
    centre = centre_in;
    width = width_in < 0 ? 0.0 : width_in;
    height = height_in < 0 ? 0.0 : height_in;
    angle = angle_in;
}

} // namespace OrvixVisionLib
