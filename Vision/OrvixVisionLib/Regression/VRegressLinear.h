#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// Single-output ridge regression, y = bias + sum_r weights[r] x[r]. Training
// divides every input dimension by its spread over the training set (a
// dimension without spread is left unscaled), puts a row of ones above the
// scaled data and solves the regularised normal equations in the primal
// form (D + 1 unknowns, the constant not regularised) or in the dual form (N
// unknowns): primal when dual_flag is 1, or when it is 0 and there are more
// samples than dimensions. The weights are stored for raw inputs. Every
// prediction's second output is the mean squared residual of the training
// set.
class VRegressLinear : public VRegressSinglePredBase
{
public:
    VRegressLinear() = default;
    ~VRegressLinear() override;

    unsigned int inq_no_opt_parameters() const override { return 2; }
    // "regularisation_value" and "dual_flag" by name; any other name is
    // reported and makes the answer false (the rest are still taken).
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VRegressLinear"; }
    VXmlNode write_config_to_xml() const override;
    // Trained: "regressor_params" with "dimensions" and "src" (the file name
    // with its ".xml" replaced by ".bin") and the side file written: int32 D,
    // the bias, D weights and the residual variance as doubles. Untrained:
    // the null node.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Reads the side file named by "src"; false, with nothing changed, when it
    // is missing from the element, short, longer than its dimension count
    // says, disagrees with "dimensions" or holds values that are not finite.
    // A side file that cannot be opened throws VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data D x N, targets at least N values (storage order). False
    // (reported) for empty or non-finite data, too few targets or a system
    // that cannot be solved.
    bool train(const VArray& data, const VArray& targets) override;
    bool is_trained() const override { return no_dimensions != 0; }
    // ApplyClassifier on a column of D values; 0 (reported) untrained or for
    // a sample of another shape. The second output is the residual variance.
    double predict_one(const VArray& sample, double* second_out = nullptr) override;
    // bias := value - bias, weights negated.
    void flip_about(double value) override;

    // bias + sum of the weights times the first D values; 0 (reported) for a
    // null pointer.
    double ApplyClassifier(const double* x, double* second_out) const;
    // 0: regularisation factor, 1: dual flag, other: -1.
    double inq_parameter(int index) const;
    // 0 sets the regularisation factor, 1 the dual flag (truncated toward
    // zero); other indices change nothing. True.
    bool set_parameter(int index, double value);

    double regularisation_factor = 1e-5;
    double dual_flag = 0.0;
    std::vector<double> weights;
    double bias = 0.0;
    double residual_variance = 0.0;
    uint32_t no_dimensions = 0;
    uint32_t no_samples = 0;
    VArray training_data;
    VArray training_targets;
    std::vector<double> feature_scales;
};

} // namespace OrvixVisionLib
