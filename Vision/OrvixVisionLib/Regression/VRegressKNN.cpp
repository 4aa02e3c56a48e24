/*
 * Predicts a target as an average over the nearest stored training samples. The model is filled
 * either by train, which standardises the data, or by load_binary, which takes arrays already
 * standardised; both check their input before they change a member. predict_one then scales a
 * sample with the stored means and spreads, so these must come from the same training as the
 * stored samples. The neighbour count, metric and weighting are configuration, read at prediction
 * time and written apart from the model, so they can change without training again.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressKNN.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

namespace OrvixVisionLib {

// The side file holds raw host-order values that are read as little-endian.
static_assert(std::endian::native == std::endian::little, "regressor side files are little-endian");

namespace {

// Mean and population spread of n values; a spread of 0 (or one that is not
// finite) becomes 1 so that standardising never divides by zero.
void mean_and_spread(const double* values, int n, int stride, double& mean, double& spread)
{
    // The mean must be complete before the second pass sums deviations from it. Values 2, 4 and 6
    // give mean 4 and spread sqrt(8 / 3), about 1.633.
    mean = 0.0;
    for (int j = 0; j < n; ++j)
        mean += values[static_cast<std::size_t>(j) * stride];
    mean /= n;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double e = values[static_cast<std::size_t>(j) * stride] - mean;
        sum += e * e;
    }
    spread = std::sqrt(sum / n);
    // The negated comparison also catches NaN.
    if (!(spread > 0.0) || !std::isfinite(spread))
        spread = 1.0;
}

// A rows x cols matrix holding rows x cols elements.
bool is_matrix(const VArray& a, int rows, int cols)
{
    // The product is formed in 64 bits so that large row and column counts read from a file cannot
    // overflow an int.
    return a.is_2d() && a.inq_no_rows() == rows && a.inq_no_cols() == cols &&
           static_cast<std::int64_t>(a.inq_no_elements()) == static_cast<std::int64_t>(rows) * cols;
}

} // namespace

VRegressKNN::~VRegressKNN() = default;

bool VRegressKNN::update_fom_opt_parameters()
{
    // init_opt_parameters must have run first, since it creates the entry read here.
    if (opt_parameters.empty()) {
        report_diagnostic("VRegressKNN::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    unsigned int value = 0;
    opt_parameters[0].GetValue(value);
    k = value;
    return true;
}

bool VRegressKNN::init_opt_parameters()
{
    // The list only grows, so entries beyond the first two survive.
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    opt_parameters[0].SetRange("k", 1, 99, 2);
    opt_parameters[1].SetRange("sigma", 0.01, 1.01, 0.1);
    return true;
}

VXmlNode VRegressKNN::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_config");
    node.add_property("k", static_cast<int>(k));
    node.add_property("distance_metric", static_cast<int>(distance_metric));
    node.add_property("weighted_regression_flag", weighted_regression_flag ? 1 : 0);
    node.add_property("distance_sigma", distance_sigma);
    return node;
}

bool VRegressKNN::read_config_from_xml(const VXmlNode& node)
{
    // The results of these lookups are not checked, so a node without one of the properties is
    // still accepted.
    node.inq_prop_val("k", k);
    node.inq_prop_val("distance_metric", distance_metric);
    node.inq_prop_val("weighted_regression_flag", weighted_regression_flag);
    node.inq_prop_val("distance_sigma", distance_sigma);
    return true;
}

VXmlNode VRegressKNN::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_params");
    node.add_property("dimensions", static_cast<int>(no_dimensions));
    const VString src = side_file_name(xml_file_name, ".bin");
    node.add_property("src", src);
    // A failed write is reported but the node is still returned, so the caller cannot tell from
    // the result.
    if (!save_binary(src))
        report_diagnostic("VRegressKNN::write_params_to_xml -- could not write %s\n", src.c_str());
    return node;
}

bool VRegressKNN::read_params_from_xml(const VXmlNode& node)
{
    unsigned int declared = 0;
    const bool has_declared = node.inq_prop_val("dimensions", declared);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_message("VRegressKNN::read_params_from_xml - Cannot read binary filename\n");
        return false;
    }
    // Loading into a separate object keeps the current model intact if the file is bad or its
    // dimension disagrees with the node, a check that can only follow the load.
    VRegressKNN read;
    if (!read.load_binary(src))
        return false;
    if (has_declared && declared != static_cast<unsigned int>(read.no_dimensions)) {
        report_diagnostic("VRegressKNN::read_params_from_xml -- %s does not hold the declared %u dimensions\n",
                          src.c_str(), declared);
        return false;
    }
    // Only the model is taken over; k, the metric and the weighting of the temporary object are
    // defaults and must not replace the configured ones.
    no_dimensions = read.no_dimensions;
    target_mean = read.target_mean;
    target_scale = read.target_scale;
    training_data = std::move(read.training_data);
    training_targets = std::move(read.training_targets);
    feature_means = std::move(read.feature_means);
    feature_scales = std::move(read.feature_scales);
    return true;
}

bool VRegressKNN::save_binary(const VString& file_name) const
{
    VFile file(file_name, VFile::binary_write);
    // The leading 0 marks the float form. The order of the records must match load_binary, with
    // feature means before feature scales, and the chain stops at the first failed write.
    return file.write(0) && file.write(static_cast<int>(no_dimensions)) && file.write(target_mean) &&
           file.write(target_scale) && training_data.write_as_float(file) && training_targets.write_as_float(file) &&
           feature_means.write_as_float(file) && feature_scales.write_as_float(file);
}

bool VRegressKNN::load_binary(const VString& file_name)
{
    if (!file_exists(file_name)) {
        report_error_vstring("VRegressKNN::load_binary -- %s does not exist\n", file_name.c_str());
        return false;
    }
    VFile file(file_name, VFile::binary_read);
    if (!file.is_open()) {
        report_error_vstring("VRegressKNN::load_binary -- could not open %s\n", file_name.c_str());
        return false;
    }
    int marker = 0;
    if (!file.read(marker))
        return false;
    // A file starting 0, 4 is in the float form with D = 4, while one starting with 4 is in the
    // older form with D = 4 and no separate dimension field.
    const bool compact = marker == 0;
    int d = marker;
    if (compact && !file.read(d))
        return false;
    double mean = 0.0;
    double scale = 0.0;
    VArray data;
    VArray targets;
    VArray means;
    VArray scales;
    const auto read_array = [&](VArray& a) { return compact ? a.read_as_float(file) : a.Read(file); };
    if (!file.read(mean) || !file.read(scale) || !read_array(data) || !read_array(targets) || !read_array(means) ||
        !read_array(scales))
        return false;
    // The arrays must make one model: D x N samples, 1 x N targets, D x 1
    // means and positive spreads, all finite; or an untrained regressor with
    // D 0 and every array empty.
    const int n = data.inq_no_cols();
    bool sound;
    if (d == 0) {
        sound = data.is_empty() && targets.is_empty() && means.is_empty() && scales.is_empty();
    } else {
        // Shapes are judged by their element counts too: a record may claim
        // rows and columns with a zero layer count and hold no elements.
        sound = d > 0 && n > 0 && is_matrix(data, d, n) && is_matrix(targets, 1, n) && is_matrix(means, d, 1) &&
                is_matrix(scales, d, 1) && data.inq_is_finite() &&
                targets.inq_is_finite() && means.inq_is_finite() && scales.inq_is_finite() && std::isfinite(mean) &&
                std::isfinite(scale) && scale > 0.0;
        // Each spread is a divisor in predict_one, so a 0 or negative one rejects the file.
        for (int r = 0; sound && r < d; ++r)
            sound = scales(r) > 0.0;
    }
    if (!sound) {
        report_diagnostic("VRegressKNN::load_binary -- %s does not hold a consistent model\n", file_name.c_str());
        return false;
    }
    // Members are assigned only after every check has passed, so a rejected file leaves the
    // previous model usable.
    no_dimensions = d;
    target_mean = mean;
    target_scale = scale;
    training_data = std::move(data);
    training_targets = std::move(targets);
    feature_means = std::move(means);
    feature_scales = std::move(scales);
    return true;
}

bool VRegressKNN::train(const VArray& data, const VArray& targets)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // Checked before any member is touched, so refused data leaves an earlier model in place.
    if (!data.is_2d() || d < 1 || n < 1 || targets.inq_no_elements() != n || !data.inq_is_finite() ||
        !targets.inq_is_finite()) {
        report_diagnostic("VRegressKNN::train -- the data must be a finite D x N matrix with N finite targets\n");
        return false;
    }
    feature_means.zeros(d, 1, 1);
    feature_scales.zeros(d, 1, 1);
    training_data = data;
    for (int r = 0; r < d; ++r) {
        // Elements are stored row by row, so feature r is a run of n adjacent values starting at r
        // * n. A row 1, 3 has mean 2 and spread 1 and is stored as -1, 1.
        mean_and_spread(data.inq_data_ptr() + static_cast<std::size_t>(r) * n, n, 1, feature_means(r),
                        feature_scales(r));
        for (int j = 0; j < n; ++j)
            training_data(r, j) = (data(r, j) - feature_means(r)) / feature_scales(r);
    }
    mean_and_spread(targets.inq_data_ptr(), n, 1, target_mean, target_scale);
    training_targets.zeros(1, n, 1);
    for (int j = 0; j < n; ++j)
        training_targets(j) = (targets(j) - target_mean) / target_scale;
    no_dimensions = feature_means.inq_no_elements();
    return true;
}

VArray VRegressKNN::inq_distances_city_block(const VArray& z) const
{
    const int d = training_data.inq_no_rows();
    const int n = training_data.inq_no_cols();
    // The sums below build on a new array starting at zero.
    VArray distances(1, n);
    for (int r = 0; r < d; ++r)
        for (int j = 0; j < n; ++j)
            distances(j) += std::fabs(z(r) - training_data(r, j));
    return distances;
}

VArray VRegressKNN::inq_distances_euclidean(const VArray& z) const
{
    const int d = training_data.inq_no_rows();
    const int n = training_data.inq_no_cols();
    VArray distances(1, n);
    for (int r = 0; r < d; ++r)
        for (int j = 0; j < n; ++j) {
            const double e = z(r) - training_data(r, j);
            distances(j) += e * e;
        }
    // The order of neighbours would be the same without the root, but the weights in predict_one
    // decay with the distance itself.
    for (int j = 0; j < n; ++j)
        distances(j) = std::sqrt(distances(j));
    return distances;
}

double VRegressKNN::predict_one(const VArray& sample, double* second_out)
{
    if (sample.inq_no_cols() != 1 || !sample.is_2d()) {
        report_diagnostic("VRegressKNN::predict_one - expected a single column vector\n");
        return 0.0;
    }
    const int d = feature_means.inq_no_rows();
    const int n = training_data.inq_no_cols();
    if (sample.inq_no_rows() != d || d == 0 || n == 0 || training_data.inq_no_rows() != d) {
        report_diagnostic("VRegressKNN:predict one -- the data is not the correct size or the classifier was not "
                          "learned\n");
        return 0.0;
    }
    VArray z(d, 1);
    // The sample gets the training means and spreads, not its own, to land in the same space as
    // the stored samples.
    for (int r = 0; r < d; ++r)
        z(r) = (sample(r) - feature_means(r)) / feature_scales(r);
    const VArray distances = distance_metric == 1 ? inq_distances_city_block(z) : inq_distances_euclidean(z);
    // More neighbours than training samples would read past the list.
    const int count = std::clamp(static_cast<int>(std::min<uint32_t>(k, static_cast<uint32_t>(n))), 1, n);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Only the first count indices need sorting; the rest stay in unspecified order. With k = 5
    // and 3 samples count is 3, and with k = 0 it is 1.
    std::partial_sort(order.begin(), order.begin() + count, order.end(),
                      [&](int a, int b) { return distances(a) < distances(b); });
    std::vector<double> w(static_cast<std::size_t>(count), 1.0 / count);
    if (weighted_regression_flag) {
        std::vector<double> decayed(static_cast<std::size_t>(count));
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            // Distances 0.5 and 1.0 with distance_sigma 0.5 decay to about 0.368 and 0.135, which
            // normalise to weights 0.731 and 0.269.
            decayed[static_cast<std::size_t>(i)] = std::exp(-distances(order[static_cast<std::size_t>(i)]) / distance_sigma);
            sum += decayed[static_cast<std::size_t>(i)];
        }
        // Weights that all underflow (or a sigma that gives no number) keep
        // the equal weights.
        if (sum > 0.0 && std::isfinite(sum))
            for (int i = 0; i < count; ++i)
                w[static_cast<std::size_t>(i)] = decayed[static_cast<std::size_t>(i)] / sum;
    }
    double v = 0.0;
    for (int i = 0; i < count; ++i)
        v += w[static_cast<std::size_t>(i)] * training_targets(order[static_cast<std::size_t>(i)]);
    if (second_out)
        *second_out = 0.0;
    // Returns to target units: with those weights, standardised targets 1 and -1 average to about
    // 0.462, and a spread of 10 around mean 50 gives about 54.6.
    return v * target_scale + target_mean;
}

double VRegressKNN::inq_parameter(int index) const
{
    // The indices must stay in step with set_parameter.
    switch (index) {
    case 0:
        return k;
    case 1:
        return distance_metric;
    case 2:
        return weighted_regression_flag ? 1.0 : 0.0;
    case 3:
        return distance_sigma;
    default:
        return 1.0;
    }
}

bool VRegressKNN::set_parameter(int index, double value)
{
    // Negative and non-numeric values would not survive the unsigned
    // conversion: they become 0.
    const auto truncated = [](double v) { return v >= 1.0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0u; };
    switch (index) {
    case 0:
        // 3.9 becomes 3, while 0.5, -2 and 4294967296 all become 0. A k of 0 is stored as it is,
        // and predict_one then uses one neighbour.
        k = truncated(value);
        break;
    case 1:
        distance_metric = truncated(value);
        break;
    case 2:
        weighted_regression_flag = value > 0;
        break;
    case 3:
        distance_sigma = value;
        break;
    default:
        break;
    }
    return true;
}

} // namespace OrvixVisionLib
