#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressGPBase.h"

namespace OrvixVisionLib {

// A Gaussian process with the polynomial kernel (u . v + 1)^degree on the
// standardised samples with a constant 1 on top; a degree of 0 or less gives
// the constant kernel 1. The degree is kept with the parameters ("degree").
class VRegressGPPolynomial : public VRegressGPBase
{
public:
    VRegressGPPolynomial();
    ~VRegressGPPolynomial() override;

    VString inq_component_sub_type() const override { return "VRegressGPPolynomial"; }
    double kernel(const double* u, const double* v, int length) const override;
    const char* kernel_value_name() const override { return "degree"; }
    double inq_kernel_value() const override { return degree; }
    // A whole number from -1000 to 1000.
    bool set_kernel_value(double value) override;

    int degree = 3;
};

} // namespace OrvixVisionLib
