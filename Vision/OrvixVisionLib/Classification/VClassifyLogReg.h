#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

// Binary logistic regression on per-dimension scaled inputs:
// p(x) = 1 / (1 + exp(-(b + sum_j s_j w_j x_j))), fitted by L-BFGS on the
// logistic loss with the penalty lambda |w|^2 (the bias is not penalised).
// s_j is 1 / sigma_j over the training samples, 1 for a constant dimension;
// the inputs are not centred.
//
// Side file (raw little-endian, no header): int32 d, float64 b, d float64
// weights, d float64 scale factors: 12 + 16 d bytes. It is also the member
// file of the logistic ensembles.
class VClassifyLogReg : public VClassifyBinaryBase, public VOptNonLin
{
public:
    VClassifyLogReg() = default;
    VClassifyLogReg(const VClassifyLogReg& other);
    ~VClassifyLogReg() override;

    unsigned int inq_no_opt_parameters() const override { return 2; }
    // lambda from "regularisation_value", max_opt_iterations from
    // "max_opt_iterations"; true.
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VClassifyLogReg"; }
    // "classifier_config" with "regularisation_factor" and "max_opt_iterations".
    VXmlNode write_config_to_xml() const override;
    // Trained: "classifier_params" with "dimensions" and "src" (the side
    // file: the XML name with its final ".xml" replaced by ".bin"), and the
    // side file written. Untrained: the element without properties, no file.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Reads the two keys (absent ones keep their values); a value out of
    // range, or the null node, is refused (reported, false, nothing changed).
    bool read_config_from_xml(const VXmlNode& node) override;
    // load (src); "dimensions", when given, must agree with the file.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data d x n (finite), labels n values (label > 0 is class 1), class
    // count 2. False (reported, nothing changed) otherwise.
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    using VClassifyBinaryBase::train_classifier;
    // [1 - p, p]. A sample that is not a column of the trained length, or an
    // untrained classifier, is refused (reported, empty array); a sample
    // without data gives [0.5, 0.5] (reported).
    VArray classify_one(const VArray& sample) override;
    std::shared_ptr<VClassifyBase> clone() const override;

    int inq_no_config_values() const override { return 2; }
    // 0 lambda, 1 max_opt_iterations.
    bool inq_config_value(int index, double& value) const override;
    bool set_config_value(int index, double value) override;

    // Reads a side file; false, with nothing changed, when it cannot be
    // opened (silently), is not exactly as long as its dimension count says,
    // or holds values that are not finite.
    bool load(const VString& file_name);
    // b + sum_j s_j w_j x_j of d raw values; 0 (reported) without data.
    double compute_activation(const double* x) const;
    // p(x) for the stored parameters; 0 (reported) without a sample.
    double classify_one_from_params(const double* x) const;
    // p for the given bias and weights with the stored scale factors.
    double inq_probability(double bias_in, const std::vector<double>& weights_in, const double* x) const;

    // The penalised loss at the current bias and weights.
    double inq_cost() override;
    void compute_gradient() override;

    bool is_trained() const { return trained; }

    double regularisation_factor = 0.01;
    int max_opt_iterations = 300;
    uint32_t no_dimensions = 0;
    double bias = 0.0;
    std::vector<double> weights;
    std::vector<double> scales;

private:
    bool trained = false;
    // The working set of a training run: samples as rows (n x d), labels 0/1.
    VArray training_samples;
    std::vector<uint8_t> training_labels;
};

} // namespace OrvixVisionLib
