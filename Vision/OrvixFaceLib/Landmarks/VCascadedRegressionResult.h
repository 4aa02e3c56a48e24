#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VFeaturesResultBase.h"

namespace OrvixFaceLib {

// A landmark fit's state and result: the points with the initialiser's
// predictions and the head yaw that the multi-yaw cascade reads and writes.
class VCascadedRegressionResult : public VFeaturesResultBase
{
public:
    VCascadedRegressionResult() = default;
    explicit VCascadedRegressionResult(const OrvixVisionLib::VPoint2DVec& points_in) { points = points_in; }
    // Every field of the base copied; yaw 0.
    explicit VCascadedRegressionResult(const VFeaturesResultBase& base) : VFeaturesResultBase(base) {}

    // Radians.
    double yaw = 0.0;
};

} // namespace OrvixFaceLib
