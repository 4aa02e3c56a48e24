#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Learning/VBoostSampleSet.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

// A binary classifier whose log-odds is a bias plus a sum of K stages; stage
// k projects the sample onto one direction and feeds the projection through
// a fixed bank of R Gaussian radial basis functions with trained weights:
//   z_k(x) = P[k][0] + sum_j ((x_j - mu_j) / s_j) P[k][j + 1]
//   a(x)   = b + sum_k sum_r A[k][r] rho_r(z_k(x)),
//   rho_r(z) = exp(-0.5 (z - c_r)^2 / w^2), p(x) = 1 / (1 + exp(-a(x))).
// s_j are the stored scale factors (1 / sigma_j of the training samples, 1
// for a constant dimension; a stored 0 makes the dimension drop out). The
// centres c_r span [-rbf_range, rbf_range] and follow n_rbf and rbf_range.
//
// Stages are fitted one at a time by L-BFGS on the logistic loss with the
// penalty alpha |P[k][1..d]|^2 + phi |A[k]|^2, the earlier stages frozen
// into one cached activation per sample.
//
// Side file (raw little-endian, no header): int32 d, int32 K, int32 R,
// float64 b, K R float64 A, K (d + 1) float64 P, d float64 s, d float64 mu:
// 20 + 8 (K R + K (d + 1) + 2 d) bytes. The centres are not in the file.
class VClassifyLogBoostRBFProj : public VClassifyBinaryBase, public VOptNonLin
{
public:
    VClassifyLogBoostRBFProj();
    VClassifyLogBoostRBFProj(const VClassifyLogBoostRBFProj& other);
    VClassifyLogBoostRBFProj& operator=(const VClassifyLogBoostRBFProj& other);
    ~VClassifyLogBoostRBFProj() override;

    unsigned int inq_no_opt_parameters() const override { return 7; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VClassifyLogBoostRBFProj"; }
    VXmlNode write_config_to_xml() const override;
    // Trained: "classifier_params" with "dimensions", "weak_classifiers" and
    // "src" (the XML name with its final ".xml" replaced by ".bin"), and the
    // side file written. Untrained: the null node, no file.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Reads the configuration keys ("regularization_factor_*", as written, or
    // "regularisation_factor_*"); absent keys keep their values. A value out
    // of range (n_rbf below 2 among them) or the null node is refused
    // (reported, false, nothing changed).
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override { return DeserialiseParams(node); }
    // load (src); "dimensions" and "weak_classifiers", when given, must agree
    // with the file.
    bool DeserialiseParams(const VXmlNode& node);

    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    bool train_classifier(const VArray& data,
                          const VArray& labels,
                          const VArray& eval_data,
                          const VArray& eval_labels,
                          int no_classes) override;
    // [1 - p, p]. A sample that is not a column of the trained length, or an
    // untrained classifier, is refused (reported, empty array); a sample
    // without data gives [0.5, 0.5] (reported).
    VArray classify_one(const VArray& sample) override;
    std::shared_ptr<VClassifyBase> clone() const override;

    int inq_no_config_values() const override { return 7; }
    // 0 phi, 1 alpha, 2 K, 3 max_opt_iterations, 4 n_rbf, 5 rbf_range,
    // 6 rbf_width; any other index answers 1. Setting n_rbf or rbf_range
    // rebuilds the centres.
    bool inq_config_value(int index, double& value) const override;
    bool set_config_value(int index, double value) override;

    // Reads a side file and rebuilds the centres from its R and the
    // configured rbf_range; false, reported, with nothing changed, when the
    // file is missing, cannot be opened, is not exactly as long as its header
    // says, has fewer than two RBFs or holds values that are not finite.
    bool load(const VString& file_name);
    // a(x) of d raw values; 0 (reported) without data.
    double compute_activation(const double* x) const;
    // c_r for the configured n_rbf and rbf_range.
    void compute_rbf_centres();
    double inq_rbf_value(int r, double z) const;
    // sigma(cached + b + sum_r A_r rho_r(z)) for one candidate stage, z from
    // the projection and the sample's coordinates; 0 (reported) without a
    // sample.
    double apply_classifier_from_params(const double* stage_weights,
                                        const double* stage_projection,
                                        const double* coordinates,
                                        double cached) const;

    // The stage-wise fit, exposed so that one stage can be examined:
    // prepare_training checks and standardises the sets (false, reported,
    // nothing changed, when it cannot); start_stage draws the start values of
    // stage k and registers them; finish_stage reports the stage's figures
    // and freezes it into the cached activations.
    bool prepare_training(const VArray& data, const VArray& labels, const VArray* eval_data, const VArray* eval_labels,
                          int no_classes);
    void start_stage(int k);
    void finish_stage(int k);
    // The stage cost over the training or the evaluation set.
    double inq_cost() override;
    double inq_eval_cost() const;
    void compute_gradient() override;
    // The gradient of the stage cost: bias, the R weights and the d + 1
    // projection values of the current stage.
    void stage_gradient(double& d_bias, std::vector<double>& d_weights, std::vector<double>& d_projection) const;

    bool is_trained() const { return trained; }
    uint32_t inq_no_stages() const { return no_stages; }

    double phi = 0.01;
    double alpha = 0.01;
    uint32_t n_weak = 30;
    uint32_t no_dimensions = 0;
    double bias = 0.0;
    // K x R and K x (d + 1), stage-major.
    std::vector<double> rbf_weights;
    std::vector<double> projections;
    std::vector<double> scales;
    std::vector<double> means;
    int max_opt_iterations = 300;
    uint32_t n_rbf = 9;
    double rbf_range = 3.0;
    double rbf_width = 0.5;
    std::vector<double> centres;
    int display_opt_every_n = -1;

private:
    double set_cost(const VBoostSampleSet& set) const;
    // The training figures of the current stage: its cost, percent correct,
    // percent at the equal-error point and best percent.
    void stage_figures(const VBoostSampleSet& set, double figures[3]) const;
    double stage_output(const double* coordinates) const;

    bool trained = false;
    // Stages of the model held (K of the last training or file).
    uint32_t no_stages = 0;
    // The stage being fitted.
    int stage = 0;
    VBoostSampleSet training;
    VBoostSampleSet evaluation;
};

} // namespace OrvixVisionLib
