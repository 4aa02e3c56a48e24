#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressSingleToMultiBase.h"

namespace OrvixVisionLib {

// "BoostArcTan_Multi": one VRegressBoostArcTan per output dimension, configured by the prototype's four settings.
class VRegressMultiBoostArcTan : public VRegressSingleToMultiBase
{
public:
    VRegressMultiBoostArcTan();
    ~VRegressMultiBoostArcTan() override;

    VString inq_component_sub_type() const override { return "BoostArcTan_Multi"; }
    // A default VRegressBoostArcTan when there is no prototype yet; true.
    bool create_prototype() override;
    // count new members, each given the prototype's settings 0 ... 3
    // (set_parameter of inq_parameter); true.
    bool create_regressors(int count) override;
};

} // namespace OrvixVisionLib
