/*
 * Fits, stores and evaluates a two-class logistic model. train_classifier derives the scale
 * factors, fills a temporary working set, registers the bias and weights with the optimiser base
 * and runs it; inq_cost and compute_gradient supply the loss and its slope from that working set.
 * Classification needs just the bias, weights and scales, which travel through a binary side file
 * named in the XML. Loading builds new values apart from the live ones, so a refused file leaves
 * the classifier as it was.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"

#include "Utility/Core/ZCRand.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VBoostBasis.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace OrvixVisionLib {

// The side-file code here does no byte swapping of its own, so the little-endian layout rests on
// the byte order of the host.
static_assert(std::endian::native == std::endian::little, "classifier side files are little-endian");

namespace {

// An empty vector passes.
bool all_finite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

VClassifyLogReg::VClassifyLogReg(const VClassifyLogReg& other) = default;

VClassifyLogReg::~VClassifyLogReg() = default;

bool VClassifyLogReg::update_fom_opt_parameters()
{
    // The slot order, factor first and iteration limit second, is shared with init_opt_parameters;
    // without both slots nothing is read.
    if (opt_parameters.size() < 2)
        return false;
    opt_parameters[0].GetValue(regularisation_factor);
    opt_parameters[1].GetValue(max_opt_iterations);
    return true;
}

bool VClassifyLogReg::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    // Five penalties and a single iteration limit make 5 x 1 = 5 combinations.
    const double factors[] = {0.00001, 0.001, 0.01, 0.1, 1.0};
    opt_parameters[0].SetPossibleValues("regularisation_value", VArray(factors, 5));
    const double iterations = 300.0;
    opt_parameters[1].SetPossibleValues("max_opt_iterations", VArray(&iterations, 1));
    return true;
}

VXmlNode VClassifyLogReg::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    node.add_property("regularisation_factor", regularisation_factor);
    node.add_property("max_opt_iterations", max_opt_iterations);
    return node;
}

bool VClassifyLogReg::read_config_from_xml(const VXmlNode& node)
{
    if (node.is_null()) {
        report_diagnostic("VClassifyLogReg::read_config_from_xml -- there is no configuration element\n");
        return false;
    }
    // Working copies start from the current values, so an absent key changes nothing, and both are
    // checked before either field is assigned.
    double factor = regularisation_factor;
    int iterations = max_opt_iterations;
    node.inq_prop_val("regularisation_factor", factor);
    node.inq_prop_val("max_opt_iterations", iterations);
    // The isfinite test is needed for NaN, which would slip past the comparison with 0.
    if (!std::isfinite(factor) || factor < 0.0 || iterations < -1) {
        report_diagnostic("VClassifyLogReg::read_config_from_xml -- the regularisation factor must be finite and not "
                          "negative, the iteration limit -1 or more\n");
        return false;
    }
    regularisation_factor = factor;
    max_opt_iterations = iterations;
    return true;
}

VXmlNode VClassifyLogReg::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_params");
    if (!trained || no_dimensions == 0 || weights.size() != no_dimensions)
        return node;
    const VString src = side_file_name(xml_file_name, ".bin");
    node.add_property("dimensions", static_cast<int>(no_dimensions));
    node.add_property("src", src);
    VFile file(src, VFile::binary_write);
    const int d = static_cast<int>(no_dimensions);
    // load expects exactly this order. With d = 3 the file takes 4 + 8 + 24 + 24 = 60 bytes; the
    // chain stops at the first write that fails.
    const bool written =
        file.write(d) && file.write(bias) && file.write(weights.data(), 8, d) && file.write(scales.data(), 8, d);
    if (!written)
        report_diagnostic("VClassifyLogReg::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

bool VClassifyLogReg::read_params_from_xml(const VXmlNode& node)
{
    unsigned int declared = 0;
    const bool has_declared = node.inq_prop_val("dimensions", declared);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_diagnostic("VClassifyLogReg::read_params_from_xml - Cannot read binary filename\n");
        return false;
    }
    // load overwrites its object as soon as the file is good, so it runs on a separate one until
    // the declared dimension count has been compared as well.
    VClassifyLogReg probe;
    if (!probe.load(src))
        return false;
    if (has_declared && declared != probe.no_dimensions) {
        report_diagnostic("VClassifyLogReg::read_params_from_xml -- %s holds %u dimensions, not %u\n", src.c_str(),
                          probe.no_dimensions, declared);
        return false;
    }
    // Only the fitted values are taken over. The probe's regularisation factor and iteration limit
    // are mere defaults and must not replace the configured ones.
    no_dimensions = probe.no_dimensions;
    bias = probe.bias;
    weights = std::move(probe.weights);
    scales = std::move(probe.scales);
    trained = true;
    return true;
}

bool VClassifyLogReg::load(const VString& file_name)
{
    VFile file;
    try {
        file.open(file_name, VFile::binary_read);
    } catch (const VException&) {
        return false;
    }
    int d = 0;
    // The length test comes before the vectors are allocated, so a damaged count cannot ask for a
    // huge block. With d = 3, 8 + 48 = 56 bytes must follow the count. The product is formed in 64
    // bits because 16 * d can overflow an int.
    if (!file.read(d) || d < 0 || file.inq_bytes_left() != 8 + 16 * static_cast<std::int64_t>(d))
        return false;
    double new_bias = 0.0;
    std::vector<double> new_weights(static_cast<std::size_t>(d));
    std::vector<double> new_scales(static_cast<std::size_t>(d));
    if (!file.read(new_bias) || !file.read(new_weights.data(), 8, d) || !file.read(new_scales.data(), 8, d))
        return false;
    if (!std::isfinite(new_bias) || !all_finite(new_weights) || !all_finite(new_scales))
        return false;
    no_dimensions = static_cast<uint32_t>(d);
    bias = new_bias;
    weights = std::move(new_weights);
    scales = std::move(new_scales);
    trained = true;
    return true;
}

bool VClassifyLogReg::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    if (no_classes != 2) {
        report_diagnostic("VClassifyLogReg::train_classifier - can only train with binary data\n");
        return false;
    }
    // Each column is one sample and each row one input dimension.
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (!data.is_2d() || d < 1 || n < 1 || !labels.is_vector() || labels.inq_no_elements() != n ||
        !data.inq_is_finite() || !labels.inq_is_finite()) {
        report_diagnostic("VClassifyLogReg::train_classifier -- the data must be a finite d x n matrix with n finite "
                          "labels\n");
        return false;
    }
    std::vector<double> means;
    std::vector<double> sigmas;
    VBoostBasis::row_statistics(data, means, sigmas);
    scales.resize(static_cast<std::size_t>(d));
    // Dividing by sigma brings the dimensions to a similar spread, so one penalty suits them all:
    // a sigma of 4 gives a factor of 0.25. A sigma of 0 would divide by zero, hence the 1.
    for (int j = 0; j < d; ++j)
        scales[static_cast<std::size_t>(j)] = sigmas[static_cast<std::size_t>(j)] > 0.0 ? 1.0 / sigmas[static_cast<std::size_t>(j)] : 1.0;
    // inq_cost and compute_gradient find sample i at offset i * d, which needs the samples as
    // rows.
    training_samples = data.inq_transpose();
    training_labels.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        training_labels[static_cast<std::size_t>(i)] = labels(i) > 0.0 ? 1 : 0;
    no_dimensions = static_cast<uint32_t>(d);

    set_options(max_opt_iterations, -1);
    // The order of registration fixes the parameter numbers: the bias is 0 and weight j is j + 1.
    // compute_gradient relies on it.
    bias = 0.0;
    add_parameter(bias, 0.0);
    // The vector gets its full length before its elements are registered, so no later growth can
    // move them.
    weights.assign(static_cast<std::size_t>(d), 0.0);
    ZCRand& generator = ZCRand::thread_generator();
    for (double& w : weights) {
        // Small random start values: a remainder of 0 gives -0.001 and 254 gives about 0.00099.
        // They depend on the state of the thread's generator, so repeated runs may start
        // differently.
        w = (generator.next() % 255) * 0.002 / 255.0 - 0.001;
        add_parameter(w, 0.0);
    }
    optimise();
    // Dropping the registrations lets a later run number its parameters from the bias again.
    clear_parameters();
    trained = true;
    // Only the cost and gradient read the working set; once it is released, copies of the
    // classifier do not carry the samples along.
    training_samples.clear();
    training_labels.clear();
    return true;
}

// Takes raw inputs, as the scale factors are applied inside the sum. With bias 0.5, scale 0.25,
// weight 2 and input 4 the result is 0.5 + 0.25 * 2 * 4 = 2.5.
double VClassifyLogReg::compute_activation(const double* x) const
{
    if (!x) {
        report_diagnostic("VClassifyLogReg::compute_activation - data pointer is not set\n");
        return 0.0;
    }
    double a = bias;
    for (uint32_t j = 0; j < no_dimensions; ++j)
        a += scales[j] * weights[j] * x[j];
    return a;
}

double VClassifyLogReg::classify_one_from_params(const double* x) const
{
    // Tested here as well because compute_activation would answer 0 for a null pointer, which the
    // logistic function turns into 0.5 rather than 0.
    if (!x) {
        report_message("VClassifyLogReg::classify_one_from_params - data pointer is not set\n");
        return 0.0;
    }
    return VBoostBasis::logistic(compute_activation(x));
}

// x must point to no_dimensions raw values and is not tested. The sum ends early if fewer weights
// are given.
double VClassifyLogReg::inq_probability(double bias_in, const std::vector<double>& weights_in, const double* x) const
{
    double a = bias_in;
    for (uint32_t j = 0; j < no_dimensions && j < weights_in.size(); ++j)
        a += scales[j] * weights_in[j] * x[j];
    return VBoostBasis::logistic(a);
}

VArray VClassifyLogReg::classify_one(const VArray& sample)
{
    if (!trained) {
        report_diagnostic("VClassifyLogReg::classify_one -- the classifier is not trained\n");
        return VArray();
    }
    if (sample.is_empty()) {
        // No data: the activation is 0.
        compute_activation(nullptr);
        // The call above is made for its report; its result is dropped, since the logistic of 0 is
        // the 0.5 written here.
        VArray result(2, 1);
        result(0) = 0.5;
        result(1) = 0.5;
        return result;
    }
    // With no dimensions the activation is the bias alone and no sample value is read, so the
    // shape does not matter.
    if (no_dimensions > 0 && (!sample.is_col_vector() || sample.inq_no_rows() != static_cast<int>(no_dimensions))) {
        report_diagnostic("VClassifyLogReg::classify_one -- the sample must be a column of %u values\n", no_dimensions);
        return VArray();
    }
    const double p = VBoostBasis::logistic(compute_activation(sample.inq_data_ptr()));
    VArray result(2, 1);
    result(0) = 1.0 - p;
    result(1) = p;
    return result;
}

std::shared_ptr<VClassifyBase> VClassifyLogReg::clone() const
{
    return std::make_shared<VClassifyLogReg>(*this);
}

bool VClassifyLogReg::inq_config_value(int index, double& value) const
{
    value = index == 0 ? regularisation_factor : index == 1 ? static_cast<double>(max_opt_iterations) : 0.0;
    return true;
}

bool VClassifyLogReg::set_config_value(int index, double value)
{
    if (index == 0) {
        if (!std::isfinite(value) || value < 0.0) {
            report_diagnostic("VClassifyLogReg::set_config_value -- the regularisation factor must be finite and not "
                              "negative\n");
            return false;
        }
        regularisation_factor = value;
    } else if (index == 1) {
        // The range is tested before the cast because converting a double that does not fit an int
        // is undefined. Fractions are cut towards zero: 12.9 becomes 12 and -0.5 becomes 0.
        if (!std::isfinite(value) || value < -1.0 || value > 2147483647.0) {
            report_diagnostic("VClassifyLogReg::set_config_value -- the iteration limit must be -1 or more\n");
            return false;
        }
        max_opt_iterations = static_cast<int>(std::trunc(value));
    }
    return true;
}

double VClassifyLogReg::inq_cost()
{
    const int n = training_samples.inq_no_rows();
    const int d = static_cast<int>(no_dimensions);
    double loss = 0.0;
    for (int i = 0; i < n; ++i) {
        const double p = inq_probability(bias, weights, training_samples.inq_data_ptr() + static_cast<std::size_t>(i) * d);
        // Keeps the logarithm away from 0, so one sample adds at most about 13.8. With p = 0.8 a
        // sample of class 1 adds 0.223 and one of class 0 adds 1.609.
        const double limited = std::clamp(p, 0.000001, 0.999999);
        loss -= std::log(training_labels[static_cast<std::size_t>(i)] ? limited : 1.0 - limited);
    }
    double penalty = 0.0;
    for (double w : weights)
        penalty += w * w;
    // The loss is a sum over samples, not a mean, so the same factor weighs less as the training
    // set grows.
    return loss + regularisation_factor * penalty;
}

void VClassifyLogReg::compute_gradient()
{
    const int n = training_samples.inq_no_rows();
    const int d = static_cast<int>(no_dimensions);
    double d_bias = 0.0;
    std::vector<double> d_weights(static_cast<std::size_t>(d), 0.0);
    for (int i = 0; i < n; ++i) {
        const double* x = training_samples.inq_data_ptr() + static_cast<std::size_t>(i) * d;
        // The slope of one sample's loss with respect to its activation: p = 0.8 gives -0.2 for
        // label 1 and 0.8 for label 0.
        const double e = inq_probability(bias, weights, x) - training_labels[static_cast<std::size_t>(i)];
        d_bias += e;
        for (int j = 0; j < d; ++j)
            d_weights[static_cast<std::size_t>(j)] += x[j] * scales[static_cast<std::size_t>(j)] * e;
    }
    // The numbers follow the registration in train_classifier. The term 2 * lambda * w is the
    // slope of the penalty, which the bias lacks.
    set_opt_param_gradient(0, d_bias);
    for (int j = 0; j < d; ++j)
        set_opt_param_gradient(j + 1, d_weights[static_cast<std::size_t>(j)] +
                                          2.0 * regularisation_factor * weights[static_cast<std::size_t>(j)]);
}

} // namespace OrvixVisionLib
