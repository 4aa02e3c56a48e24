/*
 * Rounds a fractional position to the nearest pixel, so subclasses need only supply the integer
 * query; -2.5 becomes -3.
 */
#include "Vision/OrvixVisionLib/Features/VTopoScaleBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <cmath>

namespace OrvixVisionLib {

VTopoScaleBase::~VTopoScaleBase() = default;

VArray VTopoScaleBase::inq_scaled_descriptor(double x, double y, double size) const
{
    return inq_scaled_descriptor(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)), size);
}

} // namespace OrvixVisionLib
