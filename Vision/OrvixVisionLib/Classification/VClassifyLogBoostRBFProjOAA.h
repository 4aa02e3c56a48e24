/*
 * Adds to the one-against-all base just what depends on the concrete class: the reported sub-type,
 * a copy of itself and the making of one binary member.
 */
#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// One-against-all with boosted RBF-projection members (VClassifyLogBoostRBFProj).
class VClassifyLogBoostRBFProjOAA : public VClassifyOAABase
{
public:
    VClassifyLogBoostRBFProjOAA();
    // clone passes through this constructor, so each field must stay copyable.
    VClassifyLogBoostRBFProjOAA(const VClassifyLogBoostRBFProjOAA& other) = default;
    ~VClassifyLogBoostRBFProjOAA() override;

    VString inq_component_sub_type() const override { return "VClassifyLogBoostRBFProjOAA"; }
    std::shared_ptr<VClassifyBase> clone() const override;
    std::shared_ptr<VClassifyBinaryBase> new_member() const override;
};

} // namespace OrvixVisionLib
