/*
 * Fits and applies a ridge regression with one output, and stores its settings and weights.
 * Optimiser candidates, XML or set_parameter fill regularisation_factor and dual_flag, which train
 * reads; train or read_params_from_xml then fills no_dimensions, bias, weights and
 * residual_variance, which the prediction methods read. Both of these work in locals and assign
 * the members last, so a refused input leaves the earlier model in place. A no_dimensions of 0
 * marks a missing model, for which predict_one and write_params_to_xml refuse to work.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace OrvixVisionLib {

// The side file holds raw host-order values that are read as little-endian.
static_assert(std::endian::native == std::endian::little, "regressor side files are little-endian");

VRegressLinear::~VRegressLinear() = default;

bool VRegressLinear::update_fom_opt_parameters()
{
    bool ok = true;
    // Matching goes by name, so the order set up by init_opt_parameters does not matter here.
    for (const VOptParam& parameter : opt_parameters) {
        const VString name = parameter.GetName();
        if (name == "regularisation_value") {
            parameter.GetValue(regularisation_factor);
        } else if (name == "dual_flag") {
            parameter.GetValue(dual_flag);
        } else {
            report_message("VRegressLinear::SetOptParameters - Could not parse parameter: %s", name.c_str());
            ok = false;
        }
    }
    return ok;
}

bool VRegressLinear::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    const double factors[] = {1e-4, 1e-3, 0.01, 0.1, 1.0};
    opt_parameters[0].SetPossibleValues("regularisation_value", VArray(factors, 5));
    // A single candidate of 0 leaves the choice between primal and dual to train, which then
    // decides by the sample count.
    const double flag = 0.0;
    opt_parameters[1].SetPossibleValues("dual_flag", VArray(&flag, 1));
    return true;
}

VXmlNode VRegressLinear::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_config");
    node.add_property("regularisation_factor", VString::format("%f", regularisation_factor));
    node.add_property("dual_flag", static_cast<int>(dual_flag));
    return node;
}

bool VRegressLinear::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("regularisation_factor", regularisation_factor);
    node.inq_prop_val("dual_flag", dual_flag);
    return true;
}

VXmlNode VRegressLinear::write_params_to_xml(const VString& xml_file_name) const
{
    if (no_dimensions == 0 || weights.size() < no_dimensions)
        return VXmlNode();
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_params");
    node.add_property("dimensions", static_cast<int>(no_dimensions));
    const VString src = side_file_name(xml_file_name, ".bin");
    node.add_property("src", src);
    // Only the first no_dimensions weights are written, since train may leave the vector longer.
    // read_params_from_xml depends on this order of fields.
    VFile file(src, VFile::binary_write);
    const bool written = file.write(static_cast<int>(no_dimensions)) && file.write(bias) &&
                         file.write(weights.data(), 8, static_cast<int>(no_dimensions)) &&
                         file.write(residual_variance);
    if (!written)
        report_diagnostic("VRegressLinear::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

bool VRegressLinear::read_params_from_xml(const VXmlNode& node)
{
    unsigned int declared = 0;
    const bool has_declared = node.inq_prop_val("dimensions", declared);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_message("VRegressLinear::read_params_from_xml - Cannot read binary filename");
        return false;
    }
    VFile file(src, VFile::binary_read);
    int d = 0;
    // The size test comes before the vector is allocated, so a count that does not match the file
    // never sizes a buffer. After the count, 16 bytes hold the bias and the variance and each
    // weight takes 8: d = 3 needs exactly 40 bytes left.
    if (!file.read(d) || d < 1 || (has_declared && static_cast<unsigned int>(d) != declared) ||
        file.inq_bytes_left() != 16 + 8 * static_cast<std::int64_t>(d)) {
        report_diagnostic("VRegressLinear::read_params_from_xml -- %s does not hold the weights of its dimensions\n",
                          src.c_str());
        return false;
    }
    double new_bias = 0.0;
    double new_variance = 0.0;
    std::vector<double> new_weights(static_cast<std::size_t>(d));
    if (!file.read(new_bias) || !file.read(new_weights.data(), 8, d) || !file.read(new_variance))
        return false;
    const bool finite = std::isfinite(new_bias) && std::isfinite(new_variance) &&
                        std::all_of(new_weights.begin(), new_weights.end(), [](double v) { return std::isfinite(v); });
    if (!finite) {
        report_diagnostic("VRegressLinear::read_params_from_xml -- %s holds values that are not finite\n", src.c_str());
        return false;
    }
    // Only the prediction state changes here; training_data, feature_scales and no_samples keep
    // what they held.
    no_dimensions = static_cast<uint32_t>(d);
    bias = new_bias;
    weights = std::move(new_weights);
    residual_variance = new_variance;
    return true;
}

bool VRegressLinear::train(const VArray& data, const VArray& targets)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (!data.is_2d() || d < 1 || n < 1 || targets.inq_no_elements() < n || !data.inq_is_finite() ||
        !targets.inq_is_finite()) {
        report_diagnostic("VRegressLinear::train -- the data must be a finite D x N matrix with N finite targets\n");
        return false;
    }
    // Spreads: a dimension whose values are all equal keeps its scale of 1.
    std::vector<double> scales(static_cast<std::size_t>(d), 1.0);
    VArray scaled = data;
    // Rows are divided by their standard deviation but not centred, as the row of ones takes up
    // the offset. The values 2 and 6 have mean 4 and spread 2, so they become 1 and 3.
    for (int r = 0; r < d; ++r) {
        double mean = 0.0;
        for (int j = 0; j < n; ++j)
            mean += (1.0 / n) * data(r, j);
        double spread = 0.0;
        for (int j = 0; j < n; ++j)
            spread += (data(r, j) - mean) * (data(r, j) - mean) / n;
        spread = std::sqrt(spread);
        if (spread > 0.0)
            scales[static_cast<std::size_t>(r)] = spread;
        for (int j = 0; j < n; ++j)
            scaled(r, j) /= scales[static_cast<std::size_t>(r)];
    }
    // Reading by a single index lets the targets be a row or a column; values past the first n are
    // ignored.
    VArray y(n, 1);
    for (int j = 0; j < n; ++j)
        y(j) = targets(j);
    // The ones sit in row 0, so beta(0) is the bias and dimension r is found at beta(r + 1).
    VArray augmented(d + 1, n);
    for (int j = 0; j < n; ++j)
        augmented(0, j) = 1.0;
    for (int r = 0; r < d; ++r)
        for (int j = 0; j < n; ++j)
            augmented(r + 1, j) = scaled(r, j);
    const VArray augmented_t = augmented.inq_transpose();

    // A flag other than 0 or 1 selects the dual form whatever the counts. With flag 0, 10 samples
    // of 3 dimensions give a 4 x 4 primal system, and 3 samples of 10 dimensions a 3 x 3 dual one.
    const bool primal = (dual_flag == 0.0 && n > d) || dual_flag == 1.0;
    VArray beta;
    if (primal) {
        VArray m = augmented * augmented_t;
        // Starting at 1 skips the diagonal entry of the constant, so the penalty does not pull the
        // bias towards 0.
        for (int r = 1; r <= d; ++r)
            m(r, r) += regularisation_factor;
        if (!m.inverse()) {
            report_diagnostic("VRegressLinear::train -- the primal system cannot be solved\n");
            return false;
        }
        beta = m * (augmented * y);
    } else {
        // The products between samples include the row of ones, so in this form the penalty acts
        // on the constant too, and the two forms can give different biases for the same data.
        VArray k = augmented_t * augmented;
        for (int j = 0; j < n; ++j)
            k(j, j) += regularisation_factor;
        const VArray inverse = k.inq_inverse();
        if (inverse.is_empty()) {
            report_diagnostic("VRegressLinear::train -- the dual system cannot be solved\n");
            return false;
        }
        beta = augmented * (inverse * y);
    }
    if (beta.inq_no_elements() != d + 1 || !beta.inq_is_finite()) {
        report_diagnostic("VRegressLinear::train -- the solution is not finite\n");
        return false;
    }
    const VArray residuals = augmented_t * beta - y;
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        sum += residuals(j) * residuals(j);

    no_dimensions = static_cast<uint32_t>(d);
    no_samples = static_cast<uint32_t>(n);
    training_data = std::move(scaled);
    training_targets = std::move(y);
    feature_scales = scales;
    // Entries past d stay 0: 5 samples of 3 dimensions give 5 entries, of which 3 are used. Code
    // that pairs weights with inputs must stop at no_dimensions, not at weights.size().
    weights.assign(static_cast<std::size_t>(std::max(n, d)), 0.0);
    bias = beta(0);
    // Dividing by the scale moves a weight to raw inputs: with scale 2 and beta 4, 4 * (x / 2)
    // equals 2 * x.
    for (int r = 0; r < d; ++r)
        weights[static_cast<std::size_t>(r)] = beta(r + 1) / scales[static_cast<std::size_t>(r)];
    residual_variance = sum / n;
    return true;
}

double VRegressLinear::ApplyClassifier(const double* x, double* second_out) const
{
    if (!x) {
        report_message("VRegressLinear::ApplyClassifier - data pointer is not set");
        return 0.0;
    }
    double value = bias;
    // The caller must supply at least no_dimensions values, as a bare pointer carries no length;
    // predict_one checks the shape before it calls.
    for (uint32_t r = 0; r < no_dimensions; ++r)
        value += weights[r] * x[r];
    if (second_out)
        *second_out = residual_variance;
    return value;
}

double VRegressLinear::predict_one(const VArray& sample, double* second_out)
{
    if (no_dimensions == 0) {
        report_diagnostic("VRegressLinear::predict_one -- the regressor is not trained\n");
        return 0.0;
    }
    if (!sample.is_col_vector() || sample.inq_no_rows() != static_cast<int>(no_dimensions)) {
        report_diagnostic("VRegressLinear::predict_one -- the sample must be a column of %u values\n", no_dimensions);
        return 0.0;
    }
    return ApplyClassifier(sample.inq_data_ptr(), second_out);
}

void VRegressLinear::flip_about(double value)
{
    // A prediction f becomes value - f. With value 1, bias 0.5 and weight 2 turn into bias 0.5 and
    // weight -2, so x = 1 gives -1.5 instead of 2.5.
    bias = value - bias;
    for (double& w : weights)
        w = -w;
}

double VRegressLinear::inq_parameter(int index) const
{
    // The indices must agree with set_parameter, because VRegressMultiLinear copies settings by
    // feeding one method into the other.
    if (index == 0)
        return regularisation_factor;
    if (index == 1)
        return dual_flag;
    return -1.0;
}

bool VRegressLinear::set_parameter(int index, double value)
{
    if (index == 0)
        regularisation_factor = value;
    else if (index == 1)
        dual_flag = std::trunc(value);
    return true;
}

} // namespace OrvixVisionLib
