#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

namespace OrvixVisionLib {

class VTransform2DSim;

// Placement of a mean shape over a partial shape, shared by the shape
// models. transform maps image coordinates into the mean shape's frame.

// transform := the least-squares similarity from the valid points of the
// shape onto the mean points of the same indices; the result is the shape
// with every invalid point replaced by the mean point mapped back.
VPoint2DVec complete_from_mean(const VPoint2DVec& shape, const VPoint2DVec& mean, VTransform2DSim& transform);

// transform := the similarity taking shape points a and b onto mean points a
// and b; every other point becomes its mean point mapped back.
VPoint2DVec place_pair_on_mean(const VPoint2DVec& shape, const VPoint2DVec& mean, int a, int b,
                               VTransform2DSim& transform);

} // namespace OrvixVisionLib
