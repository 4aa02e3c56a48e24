#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressGPBase.h"

namespace OrvixVisionLib {

// A Gaussian process with the linear kernel u . v on the standardised
// samples with a constant 1 on top: its posterior mean is affine in the
// sample.
class VRegressGPLinear : public VRegressGPBase
{
public:
    VRegressGPLinear();
    ~VRegressGPLinear() override;

    VString inq_component_sub_type() const override { return "VRegressGPLinear"; }
    double kernel(const double* u, const double* v, int length) const override;
};

} // namespace OrvixVisionLib
