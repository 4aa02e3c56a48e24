#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <cmath>

namespace OrvixVisionLib {

double VPoint2D::inq_norm() const
{
    return std::sqrt(x * x + y * y);
}

} // namespace OrvixVisionLib
