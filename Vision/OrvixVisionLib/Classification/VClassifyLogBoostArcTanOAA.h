/*
 * Ties one binary classifier type to the one-against-all base: new_member decides which member
 * type is built, clone returns a copy of the derived type through a base pointer, and the rest is
 * inherited.
 */
#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// One-against-all with boosted arc-tangent members (VClassifyLogBoostArcTan).
class VClassifyLogBoostArcTanOAA : public VClassifyOAABase
{
public:
    VClassifyLogBoostArcTanOAA();
    VClassifyLogBoostArcTanOAA(const VClassifyLogBoostArcTanOAA& other) = default;
    ~VClassifyLogBoostArcTanOAA() override;

    VString inq_component_sub_type() const override { return "VClassifyLogBoostArcTanOAA"; }
    std::shared_ptr<VClassifyBase> clone() const override;
    std::shared_ptr<VClassifyBinaryBase> new_member() const override;
};

} // namespace OrvixVisionLib
