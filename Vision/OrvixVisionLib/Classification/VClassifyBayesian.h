#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// One multivariate Gaussian per class, fitted to that class's samples with a
// full, diagonal or spherical covariance (regularisation_value added to every
// variance); a sample's class probabilities are the normalised class
// likelihoods, Bayes' rule with equal priors.
//
// Files: "classifier_config" with "regularisation_value" and
// "covariance_type" ("full", "diagonal" or "spherical"); once trained,
// "classifier_params" with "no_dimensions", "no_categories" and "src", the
// side file named after the XML file with ".bin" for ".xml": int32 class
// count, then each class's Gaussian in its file form (mean, covariance and
// inverse as double array records, float64 log-determinant).
class VClassifyBayesian : public VClassifyMultiClassBase
{
public:
    VClassifyBayesian() = default;
    ~VClassifyBayesian() override;

    unsigned int inq_no_opt_parameters() const override { return 2; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "BayesianClassifier"; }
    VXmlNode write_config_to_xml() const override;
    // The null node while untrained; otherwise the element, with the side
    // file written.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // An unknown covariance name is reported and taken as full; true.
    bool read_config_from_xml(const VXmlNode& node) override;
    // The class models of the side file; a side file that is damaged (short,
    // longer than its count says, models of differing or no dimensions, values
    // that are not finite) is reported and changes nothing (false). One that
    // cannot be opened throws VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data d x N (finite), one label per column, K >= 1 classes each with at
    // least one sample; labels outside 0 ... K - 1 are left out. False
    // (reported, nothing changed) otherwise, also when a class's Gaussian is
    // degenerate (too few samples for its covariance without regularisation).
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    // K x 1; an untrained classifier, or a sample that is not a column of the
    // trained length, is reported and gets an empty array.
    VArray classify_one(const VArray& sample) override;
    // Not available: throws std::logic_error.
    std::shared_ptr<VClassifyBase> clone() const override;

    // 0 regularisation_value, 1 covariance_type (0, 1 or 2; other values do
    // nothing); true.
    bool set_config_value(int index, double value);
    // The length of the class models' means, 0 while untrained.
    int inq_no_dimensions() const;

    double regularisation_value = 1e-9;
    std::vector<VProbModelMVarGauss> class_models;
    int covariance_type = VProbModelMVarGauss::full;
};

} // namespace OrvixVisionLib
