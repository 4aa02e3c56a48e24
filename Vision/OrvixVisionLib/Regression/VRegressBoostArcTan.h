#pragma once

#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

// A single-output regressor whose prediction is a constant plus a weighted
// sum of n arc tangents of projections of the standardised sample:
//   f(x) = target_scale (b + sum_k w_k atan(phi_k . x~ + o_k)) + target_mean,
//   x~_r = (x_r - feature_means_r) / feature_scales_r.
// The weak functions are fitted one stage at a time by L-BFGS on the squared
// error of the standardised targets; each stage fits the new projection and
// offset together with the constant and all weights so far, the earlier
// functions entering through their stored outputs. A feature or target
// without spread is scaled by 1.
//
// Side file (native little-endian, no header): uint32 D, uint32 n, float64
// target_mean, float64 target_scale, the array records of feature_means
// (D x 1) and feature_scales (D x 1), float64 bias, the array records of
// weights (n x 1), offsets (1 x n) and projections (D x n), float64
// residual_variance.
class VRegressBoostArcTan : public VRegressSinglePredBase, public VOptNonLin
{
public:
    VRegressBoostArcTan();
    VRegressBoostArcTan(const VRegressBoostArcTan& other);
    ~VRegressBoostArcTan() override;

    unsigned int inq_no_opt_parameters() const override { return 3; }
    // Tuning values 0 phi, 1 alpha, 2 n_weak_regressor.
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VRegressBoostArcTan"; }
    VXmlNode write_config_to_xml() const override;
    // Trained: "regressor_params" with "dimensions" and "src" (the XML name
    // with ".xml" replaced by ".bin") and the side file written. Untrained:
    // reported, a node without properties.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Absent properties keep their values.
    bool read_config_from_xml(const VXmlNode& node) override;
    // Reads the side file named by "src"; false (reported) with nothing
    // changed when "src" is missing, or the file is short, longer than its
    // counts say, inconsistent with itself or with "dimensions", or holds
    // values that are not finite. A side file that cannot be opened throws
    // VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data D x N (finite, N >= 1), targets at least N values (storage order).
    bool train(const VArray& data, const VArray& targets) override;
    bool is_trained() const override { return no_dimensions != 0; }
    // A column of D values; 0 (reported) for another shape or untrained.
    // The second output is the training residual variance (standardised).
    double predict_one(const VArray& sample, double* second_out = nullptr) override;
    void flip_about(double value) override;

    // 0 phi, 1 alpha, 2 n_weak_regressor, 3 max_iterations; another index
    // answers 1 / changes nothing. Integers are truncated toward zero
    // (negative values give 0).
    double inq_parameter(int index) const;
    bool set_parameter(int index, double value);

    // Sizes and zeroes every array for N samples of D dimensions.
    void allocate(int n_samples, int n_dims);

    // The cost of the stage being fitted and its exact gradient.
    double inq_cost() override;
    void compute_gradient() override;
    // Registers the stage's parameters (bias, offset, projection, weights)
    // with starting values, as train does before each stage.
    void start_stage(int stage);
    // The stage's values flat (bias, offset, projection, weights 0 ... stage),
    // the same layout for setting them and for the cost's gradient.
    VArray inq_stage_values() const;
    void set_stage_values(const VArray& values);
    VArray inq_stage_gradient() const;

    uint32_t n_weak_regressor = 10;
    double regularisation_factor_alpha = 0.00001;
    double regularisation_factor_phi = 0.00001;
    uint32_t max_iterations = 200;
    uint32_t no_dimensions = 0;
    uint32_t no_samples = 0;
    VArray training_data;
    VArray training_targets;
    double bias = 0.0;
    VArray weights;
    VArray offsets;
    VArray projections;
    VArray weak_outputs;
    double residual_variance = 0.0;
    double target_mean = 0.0;
    double target_scale = 0.0;
    VArray feature_means;
    VArray feature_scales;

private:
    // The optimiser's view of the stage being fitted.
    int stage = 0;
    double stage_offset = 0.0;
    VArray stage_projection;
    VArray stage_weights;
    // The residuals e_j and z_j = phi . x~_j + c at the current stage values.
    void stage_residuals(VArray& e, VArray& z) const;
};

} // namespace OrvixVisionLib
