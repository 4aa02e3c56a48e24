#pragma once

#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogReg.h"

namespace OrvixVisionLib {

// The logistic-gate tree whose split mixture weights the two sides' means
// by the gate's soft assignment and keeps both variances at 1. Its gate
// weights are a row.
class VTreeContinuousLogRegFixedVar : public VTreeContinuousLogReg
{
public:
    VTreeContinuousLogRegFixedVar(double min_variance_in = 0.001, uint32_t no_data_to_split_in = 10000);
    ~VTreeContinuousLogRegFixedVar() override;

    VString inq_component_sub_type() const override { return "VTreeContinuousLogRegFixedVar"; }
    std::unique_ptr<VTreeContinuousBase> create_child() const override;
};

} // namespace OrvixVisionLib
