#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressSingleToMultiBase.h"

namespace OrvixVisionLib {

// "BoostRBFProj_Multi": one VRegressBoostRBFProj per output dimension, configured by the prototype's nine settings.
class VRegressMultiBoostRBFProj : public VRegressSingleToMultiBase
{
public:
    VRegressMultiBoostRBFProj();
    ~VRegressMultiBoostRBFProj() override;

    VString inq_component_sub_type() const override { return "BoostRBFProj_Multi"; }
    // A default VRegressBoostRBFProj when there is no prototype yet; true.
    bool create_prototype() override;
    // count new members, each given the prototype's settings 0 ... 8
    // (set_parameter of inq_parameter); true.
    bool create_regressors(int count) override;
};

} // namespace OrvixVisionLib
