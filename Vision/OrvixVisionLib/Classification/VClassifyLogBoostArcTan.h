#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Learning/VBoostSampleSet.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

// A binary classifier whose log-odds is a bias plus a weighted sum of K arc
// tangents of projections of the standardised sample:
//   h_k(x) = P[k][0] + sum_j (x_j - mu_j) s_j P[k][j + 1]
//   a(x)   = b + sum_k v_k atan(h_k(x)),  p(x) = 1 / (1 + exp(-a(x))).
// s_j is 1 / sigma_j of the training samples, 0 for a constant dimension (so
// it has no influence). Stages are fitted one at a time by L-BFGS on the
// logistic loss with the penalty phi v_k^2 + alpha |P[k][1..d]|^2, the
// earlier stages frozen into one cached activation per sample; the bias is
// refitted with every stage and the last stage's value is kept.
//
// Side file (raw little-endian, no header): int32 d, int32 K, float64 b,
// K float64 v, K (d + 1) float64 P, d float64 s, d float64 mu:
// 16 + 8 (K + K (d + 1) + 2 d) bytes.
class VClassifyLogBoostArcTan : public VClassifyBinaryBase, public VOptNonLin
{
public:
    VClassifyLogBoostArcTan() = default;
    VClassifyLogBoostArcTan(const VClassifyLogBoostArcTan& other);
    ~VClassifyLogBoostArcTan() override;

    unsigned int inq_no_opt_parameters() const override { return 4; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VClassifyLogBoostArcTan"; }
    VXmlNode write_config_to_xml() const override;
    // Trained: "classifier_params" with "dimensions" and "src" (the XML name
    // with its final ".xml" replaced by ".bin"), and the side file written.
    // Untrained: the null node, no file.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Absent keys keep their values; a value out of range or the null node is
    // refused (reported, false, nothing changed).
    bool read_config_from_xml(const VXmlNode& node) override;
    // load (src); "dimensions", when given, must agree with the file. A side
    // file that cannot be opened throws VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Labels are used as they are (a label other than 0 counts as class 1 in
    // the loss).
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    bool train_classifier(const VArray& data,
                          const VArray& labels,
                          const VArray& eval_data,
                          const VArray& eval_labels,
                          int no_classes) override;
    // [1 - p, p]. An empty sample, one that is not a column of the trained
    // length, or an untrained classifier is refused (reported, empty array).
    VArray classify_one(const VArray& sample) override;
    std::shared_ptr<VClassifyBase> clone() const override;

    int inq_no_config_values() const override { return 4; }
    // 0 phi, 1 alpha, 2 K, 3 max_opt_iterations; any other index answers 0.
    bool inq_config_value(int index, double& value) const override;
    bool set_config_value(int index, double value) override;

    // Reads a side file; false, reported, with nothing changed, when it is not
    // exactly as long as its header says or holds values that are not
    // finite. A file that cannot be opened throws VException.
    bool load(const VString& file_name);
    // a(x) of d raw values; 0 (reported) without data.
    double compute_activation(const double* x) const;
    // atan(h(x)) of a sample's coordinates under one stage's projection; 0
    // (reported) without either.
    double compute_weak_classifier(const double* coordinates, const double* stage_projection) const;
    // sigma(v atan(h(x)) + bias + cached) for one candidate stage.
    double apply_classifier_from_params(double bias_in,
                                        double stage_weight,
                                        const double* stage_projection,
                                        const double* coordinates,
                                        double cached) const;

    // The stage-wise fit, exposed so that one stage can be examined (as in
    // VClassifyLogBoostRBFProj).
    bool prepare_training(const VArray& data, const VArray& labels, const VArray* eval_data, const VArray* eval_labels,
                          int no_classes);
    void start_stage(int k);
    void finish_stage(int k);
    double inq_cost() override;
    double inq_eval_cost() const;
    // The projection gradient; the bias and the stage weight are left to the
    // optimiser's differences.
    void compute_gradient() override;
    void stage_gradient(std::vector<double>& d_projection) const;

    bool is_trained() const { return trained; }
    uint32_t inq_no_stages() const { return no_stages; }

    double phi = 0.01;
    double alpha = 0.01;
    uint32_t n_weak = 500;
    uint32_t no_dimensions = 0;
    double bias = 0.0;
    std::vector<double> stage_weights;
    // K x (d + 1), stage-major.
    std::vector<double> projections;
    std::vector<double> scales;
    std::vector<double> means;
    int max_opt_iterations = 300;
    int display_opt_every_n = -1;
    // The bias being fitted with the current stage.
    double stage_bias = 0.0;

private:
    double set_cost(const VBoostSampleSet& set) const;
    double percent_correct(const VBoostSampleSet& set) const;

    bool trained = false;
    uint32_t no_stages = 0;
    int stage = 0;
    VBoostSampleSet training;
    VBoostSampleSet evaluation;
};

} // namespace OrvixVisionLib
