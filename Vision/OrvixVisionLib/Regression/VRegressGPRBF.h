#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressGPBase.h"

namespace OrvixVisionLib {

// A Gaussian process with the squared-exponential kernel
// exp(-0.5 |u - v|^2 / l^2) on the standardised samples. Training starts the
// length scale l at the mean distance from up to 500 randomly drawn training
// samples to their nearest neighbours and fits it with sigma^2, using the
// exact gradient of the marginal likelihood. l is kept with the parameters
// ("length_scale").
class VRegressGPRBF : public VRegressGPBase
{
public:
    VRegressGPRBF();
    ~VRegressGPRBF() override;

    VString inq_component_sub_type() const override { return "VRegressGPRBF"; }
    double kernel(const double* u, const double* v, int length) const override;
    // The length-scale heuristic; false (reported) when it gives no length.
    bool prepare_kernel() override;
    double optimise_hyper_parameters() override;
    double inq_cost() override;
    void compute_gradient() override;
    // The derivatives of the log marginal likelihood with respect to sigma^2
    // and the length scale at the current values.
    void inq_log_likelihood_gradient(double& d_sigma, double& d_length);
    // N x N: k_ij |x_i - x_j|^2 / l^3 over the training columns.
    VArray inq_kernel_length_derivative() const;
    const char* kernel_value_name() const override { return "length_scale"; }
    double inq_kernel_value() const override { return length_scale; }
    // A finite length above 0.
    bool set_kernel_value(double value) override;

    double length_scale = 3.0;
};

} // namespace OrvixVisionLib
