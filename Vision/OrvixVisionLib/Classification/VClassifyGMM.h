#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

// A generative two-class classifier: one Gaussian mixture (full
// covariances, EM) per class, fitted to at most max_samples samples of that
// class chosen at random; a sample's class-1 probability is
// 1 / (1 + exp(l0 - l1)) from the two mixtures' log-likelihoods (equal
// priors), so samples far from both mixtures still get an answer.
//
// Only the configuration is persistent ("classifier_config" with
// "no_components_0", "no_components_1", "max_samples" and
// "gmm_max_iterations"): the mixtures are trained in the process that uses
// them.
class VClassifyGMM : public VClassifyBinaryBase
{
public:
    VClassifyGMM();
    VClassifyGMM(const VClassifyGMM& other);
    ~VClassifyGMM() override;

    // Nothing to tune.
    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    VString inq_component_sub_type() const override { return "VClassifyGMM"; }
    VXmlNode write_config_to_xml() const override;
    // The null node: nothing is written.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Absent keys keep their values; true.
    bool read_config_from_xml(const VXmlNode& node) override;
    // Nothing is read; true.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data d x n (finite), one label per column; labels other than 0 and 1
    // belong to neither class. False (reported, mixtures unchanged) for a
    // class count other than 2, or a class without samples.
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    using VClassifyBinaryBase::train_classifier;
    // [P(class 0), P(class 1)]; an untrained classifier reports and answers
    // [0.5, 0.5]; a sample that is not a column of d values is reported and
    // gets an empty array.
    VArray classify_one(const VArray& sample) override;
    std::shared_ptr<VClassifyBase> clone() const override;

    // 1 x m: the class-1 minus the class-0 mixture's log-likelihood of every
    // column.
    VArray inq_log_likelihood_ratio(const VArray& data) const;
    bool is_trained() const;

    int d = 0;
    int n = 0;
    uint32_t no_components_0 = 5;
    uint32_t no_components_1 = 5;
    uint32_t max_samples = 2000;
    int gmm_max_iterations = 200;
    VProbModelMixGauss mixture_0;
    VProbModelMixGauss mixture_1;
    // The samples of each class the last training handed to its mixture.
    int no_fitted_0 = 0;
    int no_fitted_1 = 0;
};

} // namespace OrvixVisionLib
