#pragma once

#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VFile;

// A single-output regressor built from weak functions that project the
// standardised sample onto one direction, add an offset and feed the scalar
// through a fixed bank of R Gaussian radial basis functions g_r(z) =
// exp(-0.5 (z - c_r)^2 / rbf_width^2), centres evenly spaced over
// [-rbf_range, rbf_range], whose outputs they weight:
//   f(x) = target_scale (b + sum_k sum_r w_k[r] g_r(P_k . x~ + o_k)) + target_mean.
// One weak function is fitted per stage by L-BFGS on the squared error of the
// standardised targets, together with the constant and the weights of all
// earlier functions (whose outputs are kept as R x N design matrices). The
// cost runs an OpenMP loop over the samples with its own thread count (the
// calling thread's default is left alone); the gradient walks the samples in
// blocks of 10000 so that its scratch memory does not grow with N. A feature
// or target without spread is scaled by 1.
//
// Side file (native little-endian): uint32 0, uint32 D, uint32 R, float64
// rbf_range, float64 rbf_width, the array record of the centres (R x 1),
// uint32 no_weak_so_far, float64 target_mean, float64 target_scale, the
// float records of feature_means and feature_scales (D x 1), float64 bias,
// int32 count and that many float records of weight rows (1 x R), the float
// records of offsets (n x 1) and projections (n x D), float64
// residual_variance. The older layout starts with D itself (not 0) and
// holds double records throughout.
class VRegressBoostRBFProj : public VRegressSinglePredBase, public VOptNonLin
{
public:
    VRegressBoostRBFProj();
    // The defaults, then load_binary (file_name).
    explicit VRegressBoostRBFProj(const VString& file_name);
    VRegressBoostRBFProj(const VRegressBoostRBFProj& other);
    ~VRegressBoostRBFProj() override;

    unsigned int inq_no_opt_parameters() const override { return 3; }
    // Tuning values 0 phi, 1 alpha, 2 n_weak_regressor.
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VRegressBoostRBFProj"; }
    VXmlNode write_config_to_xml() const override;
    // Trained: "regressor_params" with "dimensions", "no_weak_so_far" and
    // "src" (the XML name with ".xml" replaced by ".bin"), and save_binary.
    // Untrained: reported, a node without properties.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Absent properties keep their values; then the centres are recomputed.
    bool read_config_from_xml(const VXmlNode& node) override;
    // load_binary (src); false (reported) without "src", or when
    // "dimensions" or "no_weak_so_far" disagree with the side file.
    bool read_params_from_xml(const VXmlNode& node) override;

    bool train(const VArray& data, const VArray& targets) override;
    bool train_with_validation(const VArray& data,
                               const VArray& targets,
                               const VArray& validation_data,
                               const VArray& validation_targets) override;
    bool is_trained() const override { return no_dimensions != 0; }
    // A column of D values; 0 (reported) for another shape or untrained.
    // The second output is the training residual variance in target units.
    double predict_one(const VArray& sample, double* second_out = nullptr) override;
    void flip_about(double value) override;
    // Reads either side-file layout; false (reported) with nothing changed
    // when the file does not exist, is short, longer than its records, holds
    // values that are not finite or records that disagree with each other.
    // A file that cannot be opened throws VException.
    bool load_binary(const VString& file_name) override;
    // Writes the current layout; a file that cannot be opened throws.
    bool save_binary(const VString& file_name) const;

    // Stages until n_weak_regressor are fitted; true when they all are.
    bool train_rounds(const VArray& data, const VArray& targets, const VArray* eval_data, const VArray* eval_targets);
    // One stage; false when the data are refused or every stage is fitted.
    bool train_internal_partial(const VArray& data,
                                const VArray& targets,
                                const VArray* eval_data,
                                const VArray* eval_targets);

    void compute_rbf_centres();
    // R x M: entry [r][m] is g_r(z_m).
    VArray inq_rbf_features(const VArray& z) const;

    // 0 phi, 1 alpha, 2 n_weak_regressor, 3 max_iterations, 4 n_rbf,
    // 5 rbf_range, 6 rbf_width, 7 no_processors, 8
    // show_progress_every_n_iter; another index answers 1 / changes nothing.
    // 4 and 5 recompute the centres.
    double inq_parameter(int index) const;
    bool set_parameter(int index, double value);

    void allocate(int n_samples, int n_dims);

    double inq_cost() override;
    void compute_gradient() override;
    // The stage's values flat (bias, offset, projection, weight rows 0 ... s),
    // the same layout for setting them and for the cost's gradient.
    VArray inq_stage_values() const;
    void set_stage_values(const VArray& values);
    VArray inq_stage_gradient() const;
    // Registers the next stage's parameters with starting values (appends a
    // weight row), as train_internal_partial does.
    void start_stage();
    // Mean squared error of the first s weak functions on standardised
    // evaluation data, reported.
    double report_evaluation_error(const VArray& data, const VArray& targets, int s) const;

    uint32_t n_weak_regressor = 4;
    double regularisation_factor_alpha = 0.000001;
    double regularisation_factor_phi = 0.0000001;
    uint32_t max_iterations = 300;
    uint32_t n_rbf = 9;
    double rbf_range = 3.0;
    double rbf_width = 0.5;
    uint32_t no_processors = 1;
    int show_progress_every_n_iter = 1;
    uint32_t no_dimensions = 0;
    uint32_t no_samples = 0;
    uint32_t no_weak_so_far = 0;
    VArray rbf_centres;
    VArray training_data;
    VArray training_targets;
    VArray evaluation_data;
    double bias = 0.0;
    std::vector<VArray> rbf_weights;
    VArray offsets;
    VArray projections;
    std::vector<VArray> design_matrices;
    double residual_variance = 0.0;
    double target_mean = 0.0;
    double target_scale = 0.0;
    VArray feature_means;
    VArray feature_scales;

private:
    // The stage being fitted: its offset and projection (D x 1).
    double stage_offset = 0.0;
    VArray stage_projection;
    // Prediction minus target for every training sample at the current
    // stage values, and the projections z_j.
    void stage_residuals(std::vector<double>& e, std::vector<double>& z) const;
    // The thread count of the cost: no_processors within 1 ... the
    // machine's processors.
    int cost_threads() const;
};

} // namespace OrvixVisionLib
