#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressSingleToMultiBase.h"

namespace OrvixVisionLib {

// "KNN_Multi": one VRegressKNN per output dimension, configured by the
// prototype's k and distance metric (the members keep their own weighting
// flag and distance sigma).
class VRegressMultiKNN : public VRegressSingleToMultiBase
{
public:
    VRegressMultiKNN();
    ~VRegressMultiKNN() override;

    VString inq_component_sub_type() const override { return "KNN_Multi"; }
    // A default VRegressKNN when there is no prototype yet; true.
    bool create_prototype() override;
    // count new members, each given the prototype's settings 0 ... 1
    // (set_parameter of inq_parameter); true.
    bool create_regressors(int count) override;
};

} // namespace OrvixVisionLib
