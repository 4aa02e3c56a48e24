#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressSingleToMultiBase.h"

namespace OrvixVisionLib {

// "Linear_Multi": one VRegressLinear per output dimension, configured by the prototype's regularisation factor and dual flag.
class VRegressMultiLinear : public VRegressSingleToMultiBase
{
public:
    VRegressMultiLinear();
    ~VRegressMultiLinear() override;

    VString inq_component_sub_type() const override { return "Linear_Multi"; }
    // A default VRegressLinear when there is no prototype yet; true.
    bool create_prototype() override;
    // count new members, each given the prototype's settings 0 ... 1
    // (set_parameter of inq_parameter); true.
    bool create_regressors(int count) override;
};

} // namespace OrvixVisionLib
