/*
 * Adds to the bagging base just what depends on the concrete class: the reported sub-type, a copy
 * of itself and the making of one member.
 */
#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBaggingBase.h"

namespace OrvixVisionLib {

// An ensemble of VClassifyLogBoostRBFProj members.
class VClassifyLogBoostRBFProjBagging : public VClassifyBinaryBaggingBase
{
public:
    VClassifyLogBoostRBFProjBagging();
    // clone passes through this constructor, so each field must stay copyable.
    VClassifyLogBoostRBFProjBagging(const VClassifyLogBoostRBFProjBagging& other) = default;
    ~VClassifyLogBoostRBFProjBagging() override;

    VString inq_component_sub_type() const override { return "VClassifyLogBoostRBFProjBagging"; }
    std::shared_ptr<VClassifyBase> clone() const override;
    std::shared_ptr<VClassifyBinaryBase> new_member() const override;
};

} // namespace OrvixVisionLib
