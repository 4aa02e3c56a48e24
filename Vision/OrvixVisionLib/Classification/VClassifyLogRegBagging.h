/*
 * Adds to the bagging base just what depends on the concrete class: the reported sub-type, a copy
 * of itself and the making of one member.
 */
#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBaggingBase.h"

namespace OrvixVisionLib {

// An ensemble of VClassifyLogReg members.
class VClassifyLogRegBagging : public VClassifyBinaryBaggingBase
{
public:
    VClassifyLogRegBagging();
    // clone passes through this constructor, so fields must stay copyable.
    VClassifyLogRegBagging(const VClassifyLogRegBagging& other) = default;
    ~VClassifyLogRegBagging() override;

    VString inq_component_sub_type() const override { return "VClassifyLogRegBagging"; }
    std::shared_ptr<VClassifyBase> clone() const override;
    std::shared_ptr<VClassifyBinaryBase> new_member() const override;
};

} // namespace OrvixVisionLib
