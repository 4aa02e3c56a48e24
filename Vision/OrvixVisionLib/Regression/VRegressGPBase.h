#pragma once

#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"

#include <memory>

namespace OrvixVisionLib {

class VProbModelMVarGauss;

// A single-output Gaussian-process regressor on standardised inputs and
// targets. Training stores the standardised samples (with a constant 1 on
// top when bias_row_flag is set), fits the noise variance sigma^2 (and what
// the kernel adds) by maximising the marginal likelihood of the targets
// under N(0, sigma_p^2 K + sigma^2 I), and keeps (sigma_p^2 K + sigma^2 I)^-1
// and the prediction weights. A prediction is the posterior mean with the
// predictive variance as its second output (both in target units). A
// feature or target without spread is scaled by 1.
//
// The concrete classes supply the kernel and their own value, which the
// parameter element carries beside sigma^2.
//
// Side file (native little-endian, double array records): training_targets
// (N x 1), training_data, kernel_matrix (N x N), inverse_covariance (N x N),
// prediction_weights (N x 1), float64 target_mean, float64 target_scale,
// feature_means (D x 1), feature_scales (D x 1).
class VRegressGPBase : public VRegressSinglePredBase, public VOptNonLin
{
public:
    VRegressGPBase();
    VRegressGPBase(const VRegressGPBase& other);
    ~VRegressGPBase() override;

    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // "regressor_params" (the name the regressor files are read by) with
    // "sigma_squared", the kernel's own value
    // and "data_file" (the XML name with "_gp_base" before its extension,
    // which becomes "bin"); the side file is written.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Reads the node and the side file; false (reported) with nothing
    // changed when the side file is short, longer than its records, holds
    // values that are not finite or records that disagree with each other.
    // A kernel value absent from the node keeps the current one. A side file
    // that cannot be opened throws VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data D x N with N >= 2 finite samples and N finite targets; false
    // (reported) otherwise, or when the covariance cannot be inverted or the
    // fit leaves no usable hyper-parameters.
    bool train(const VArray& data, const VArray& targets) override;
    bool is_trained() const override { return trained; }
    // The posterior mean; the second output is the predictive variance. 0
    // (reported) untrained or for a sample that is not a column of D values.
    double predict_sample(const VArray& sample, double* second_out = nullptr) override;
    // Refused: reported, 0 (the batch operations use predict_sample).
    double predict_one(const VArray& sample, double* second_out = nullptr) override;

    virtual double kernel(const double* u, const double* v, int length) const = 0;
    // Chooses kernel values from the standardised training data; nothing by default.
    virtual bool prepare_kernel() { return true; }
    // Fits sigma^2 (and the kernel's values); the final negative log
    // likelihood.
    virtual double optimise_hyper_parameters();
    // The kernel's own value kept with the parameters: its property name
    // (null when the kernel has none), its value, and setting it (false,
    // nothing changed, for a value the kernel cannot use).
    virtual const char* kernel_value_name() const { return nullptr; }
    virtual double inq_kernel_value() const { return 0.0; }
    virtual bool set_kernel_value(double) { return false; }

    // cols(a) x cols(b) kernel values of their columns.
    VArray inq_kernel_matrix(const VArray& a, const VArray& b) const;
    void update_likelihood_model();
    double inq_log_likelihood();
    double inq_cost() override;

    double sigma_p_squared = 1.0;
    double sigma_squared = 0.1;
    int max_iterations = 100;
    bool optimise_flag = true;
    bool bias_row_flag = false;
    bool trained = false;
    VArray training_targets;
    VArray training_data;
    VArray kernel_matrix;
    VArray inverse_covariance;
    VArray prediction_weights;
    double target_mean = 0.0;
    double target_scale = 0.0;
    VArray feature_means;
    VArray feature_scales;

protected:
    std::unique_ptr<VProbModelMVarGauss> likelihood_model;
};

} // namespace OrvixVisionLib
