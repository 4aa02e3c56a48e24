/*
 * Declares the bagging variant of the arc-tangent boosting classifier, which supplies the member
 * type and copying to its base.
 */
#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBaggingBase.h"

namespace OrvixVisionLib {

// An ensemble of VClassifyLogBoostArcTan members.
class VClassifyLogBoostArcTanBagging : public VClassifyBinaryBaggingBase
{
public:
    VClassifyLogBoostArcTanBagging();
    VClassifyLogBoostArcTanBagging(const VClassifyLogBoostArcTanBagging& other) = default;
    ~VClassifyLogBoostArcTanBagging() override;

    VString inq_component_sub_type() const override { return "VClassifyLogBoostArcTanBagging"; }
    std::shared_ptr<VClassifyBase> clone() const override;
    // Gives a fresh, untrained member with default settings, not a copy of an existing one.
    std::shared_ptr<VClassifyBinaryBase> new_member() const override;
};

} // namespace OrvixVisionLib
