/*
 * Classifies by comparing how likely a sample is under two Gaussian mixtures, one fitted to each
 * class. Training splits the columns by label, caps each class at max_samples, fits both mixtures
 * and installs them only when both succeeded. Classification turns the difference of the two
 * log-likelihoods into a pair of probabilities; the class sizes play no part, so both classes
 * count as equally likely beforehand. The configuration is written to XML, but the fitted mixtures
 * are not.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyGMM.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// Components whose weight lies below this are left out of a likelihood.
constexpr double min_component_weight = 1e-10;

// The columns labelled exactly `label`, at most `limit` of them: all in data
// order, or the first `limit` entries of a random permutation.
VArray class_samples(const VArray& data, const VArray& labels, double label, uint32_t limit)
{
    // Labels are compared exactly, so a column labelled neither 0 nor 1 ends up in neither class.
    const int n = data.inq_no_cols();
    VArray mask(1, n);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        mask(i) = labels(i) == label ? 1.0 : 0.0;
        count += labels(i) == label ? 1 : 0;
    }
    VArray samples = data.inq_cols(mask);
    if (static_cast<uint32_t>(count) <= limit)
        return samples;
    // The range is inclusive, hence limit - 1: with 500 samples and a limit of 200, entries 0 to
    // 199 of the permutation pick 200 distinct columns.
    const VRandPerm permutation(count);
    return samples.inq_cols_by_index(permutation.inq(0, static_cast<int>(limit) - 1));
}

} // namespace

VClassifyGMM::VClassifyGMM()
{
    mixture_0.max_iterations = gmm_max_iterations;
    mixture_1.max_iterations = gmm_max_iterations;
}

VClassifyGMM::VClassifyGMM(const VClassifyGMM& other) = default;
VClassifyGMM::~VClassifyGMM() = default;

std::shared_ptr<VClassifyBase> VClassifyGMM::clone() const
{
    return std::make_shared<VClassifyGMM>(*this);
}

VXmlNode VClassifyGMM::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    node.add_property("no_components_0", no_components_0);
    node.add_property("no_components_1", no_components_1);
    node.add_property("max_samples", max_samples);
    node.add_property("gmm_max_iterations", gmm_max_iterations);
    return node;
}

VXmlNode VClassifyGMM::write_params_to_xml(const VString&) const
{
    // The null node says there are no parameters to store; a classifier set up from XML has to be
    // trained before use.
    return VXmlNode();
}

bool VClassifyGMM::read_config_from_xml(const VXmlNode& node)
{
    // Values are taken without a range check; a component count of 0 is refused later, by
    // train_classifier.
    node.inq_prop_val("no_components_0", no_components_0);
    node.inq_prop_val("no_components_1", no_components_1);
    node.inq_prop_val("max_samples", max_samples);
    node.inq_prop_val("gmm_max_iterations", gmm_max_iterations);
    return true;
}

bool VClassifyGMM::read_params_from_xml(const VXmlNode&)
{
    return true;
}

bool VClassifyGMM::is_trained() const
{
    // Both mixtures are needed, as a result compares one with the other.
    return mixture_0.inq_no_gaussians() > 0 && mixture_1.inq_no_gaussians() > 0;
}

bool VClassifyGMM::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    if (no_classes != 2) {
        report_diagnostic("VClassifyGMM::train_classifier - can only train with binary data\n");
        return false;
    }
    const int cols = data.inq_no_cols();
    if (!data.is_2d() || data.is_empty() || !labels.is_vector() || labels.inq_no_elements() != cols ||
        !data.inq_is_finite()) {
        report_diagnostic("VClassifyGMM::train_classifier -- the data must be finite, d x n with one label per "
                          "column\n");
        return false;
    }
    // The cap applies to each class separately, so a large class cannot crowd out a small one.
    const VArray samples_0 = class_samples(data, labels, 0.0, max_samples);
    const VArray samples_1 = class_samples(data, labels, 1.0, max_samples);
    if (samples_0.is_empty() || samples_1.is_empty() || no_components_0 == 0 || no_components_1 == 0) {
        report_diagnostic("VClassifyGMM::train_classifier -- each class needs samples and components\n");
        return false;
    }
    // Fitted as locals, so a failed fit leaves the previous mixtures in use. They get the
    // iteration limit afresh because read_config_from_xml may have changed it since construction.
    VProbModelMixGauss fit_0;
    VProbModelMixGauss fit_1;
    fit_0.max_iterations = gmm_max_iterations;
    fit_1.max_iterations = gmm_max_iterations;
    fit_1.fit_em(samples_1, no_components_1, 0);
    fit_0.fit_em(samples_0, no_components_0, 0);
    if (fit_0.inq_no_gaussians() == 0 || fit_1.inq_no_gaussians() == 0) {
        report_diagnostic("VClassifyGMM::train_classifier -- a mixture could not be fitted\n");
        return false;
    }
    mixture_0 = std::move(fit_0);
    mixture_1 = std::move(fit_1);
    d = data.inq_no_rows();
    n = cols;
    // Counts after the cap, so they can be smaller than the number of columns carrying the label.
    no_fitted_0 = samples_0.inq_no_cols();
    no_fitted_1 = samples_1.inq_no_cols();
    return true;
}

VArray VClassifyGMM::classify_one(const VArray& sample)
{
    VArray result(2, 1);
    // Untrained answers an undecided [0.5, 0.5], whereas a sample of the wrong shape gets an empty
    // array; callers must tell the two apart.
    if (!is_trained()) {
        report_diagnostic("VClassifyGMM::classify_one -- the classifier is not trained\n");
        result(0) = 0.5;
        result(1) = 0.5;
        return result;
    }
    if (!sample.is_col_vector() || sample.inq_no_rows() != d) {
        report_diagnostic("VClassifyGMM::classify_one -- the sample must be a column of %d values\n", d);
        return VArray();
    }
    const double l0 = mixture_0.inq_one_log_prob(sample, min_component_weight);
    const double l1 = mixture_1.inq_one_log_prob(sample, min_component_weight);
    // The shares from the difference: no underflow far from both mixtures.
    const double difference = l0 - l1;
    // Two infinities of the same sign give NaN here, for instance when both likelihoods are zero
    // and their logs minus infinity. Neither class is then favoured.
    if (std::isnan(difference)) {
        result(0) = 0.5;
        result(1) = 0.5;
        return result;
    }
    result(1) = 1.0 / (1.0 + std::exp(difference));
    result(0) = 1.0 / (1.0 + std::exp(-difference));
    return result;
}

VArray VClassifyGMM::inq_log_likelihood_ratio(const VArray& data) const
{
    const VArray l0 = mixture_0.inq_log_prob(data);
    const VArray l1 = mixture_1.inq_log_prob(data);
    // Also covers the untrained case when the mixtures return nothing, and keeps the loop below
    // from reading past the shorter array.
    if (l0.inq_no_elements() != l1.inq_no_elements() || l0.is_empty())
        return VArray();
    VArray out(1, l0.inq_no_elements());
    // The sign is the reverse of the difference in classify_one: positive values favour class 1.
    for (int i = 0; i < out.inq_no_elements(); ++i)
        out(i) = l1(i) - l0(i);
    return out;
}

} // namespace OrvixVisionLib
