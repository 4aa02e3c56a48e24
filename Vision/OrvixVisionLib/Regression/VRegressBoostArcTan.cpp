/*
 * Fits and applies a regressor that adds arc tangents of learned linear projections one at a time.
 * train standardises the data, then for each stage calls start_stage to set up the parameters,
 * lets the optimiser work on inq_cost and compute_gradient, and copies the result into the model
 * arrays. Cost and gradient both go through stage_residuals, which takes the earlier functions
 * from weak_outputs, so a stage can only be evaluated after allocate and start_stage. predict_one
 * needs just the fitted arrays and the scaling values, which are also what the side file carries.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressBoostArcTan.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostTuning.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"
#include "Vision/OrvixVisionLib/Regression/VRegressStandardiser.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

// Values go to the side file in the machine's own byte order, so a big-endian build could not
// share files with other machines; it is stopped at compile time instead.
static_assert(std::endian::native == std::endian::little, "regressor side files are little-endian");

VRegressBoostArcTan::VRegressBoostArcTan() = default;
VRegressBoostArcTan::VRegressBoostArcTan(const VRegressBoostArcTan& other) = default;
VRegressBoostArcTan::~VRegressBoostArcTan() = default;

bool VRegressBoostArcTan::update_fom_opt_parameters()
{
    return VRegressBoostTuning::read(opt_parameters, regularisation_factor_phi, regularisation_factor_alpha,
                                     n_weak_regressor);
}

bool VRegressBoostArcTan::init_opt_parameters()
{
    VRegressBoostTuning::init(opt_parameters);
    return true;
}

// Writes the settings only; the fitted arrays go through write_params_to_xml. The %f format keeps
// six decimals, so the default factor 0.00001 is stored as 0.000010.
VXmlNode VRegressBoostArcTan::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_config");
    node.add_property("regularisation_factor_phi", VString::format("%f", regularisation_factor_phi));
    node.add_property("regularisation_factor_alpha", VString::format("%f", regularisation_factor_alpha));
    node.add_property("n_weak_regressor", VString::format("%d", static_cast<int>(n_weak_regressor)));
    node.add_property("max_iterations", VString::format("%d", static_cast<int>(max_iterations)));
    return node;
}

bool VRegressBoostArcTan::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("regularisation_factor_phi", regularisation_factor_phi);
    node.inq_prop_val("regularisation_factor_alpha", regularisation_factor_alpha);
    node.inq_prop_val("n_weak_regressor", n_weak_regressor);
    node.inq_prop_val("max_iterations", max_iterations);
    return true;
}

VXmlNode VRegressBoostArcTan::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_params");
    if (no_dimensions == 0 || weights.is_empty()) {
        report_diagnostic("VRegressBoostArcTan::write_params_to_xml - could not write file\n");
        return node;
    }
    node.add_property("dimensions", VString::format("%d", static_cast<int>(no_dimensions)));
    const VString src = side_file_name(xml_file_name, ".bin");
    node.add_property("src", src);
    VFile file(src, VFile::binary_write);
    // The order here is the file format: read_params_from_xml reads the same sequence, so both
    // must change together. The chain stops at the first failed write. A failure is only reported,
    // and the returned node still names the file.
    const bool written = file.write(no_dimensions) && file.write(n_weak_regressor) && file.write(target_mean) &&
                         file.write(target_scale) && file.write(feature_means) && file.write(feature_scales) &&
                         file.write(bias) && file.write(weights) && file.write(offsets) && file.write(projections) &&
                         file.write(residual_variance);
    if (!written)
        report_diagnostic("VRegressBoostArcTan::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

// Reads into locals and assigns the members only after the last check, which is what keeps an
// existing model intact when a file is rejected.
bool VRegressBoostArcTan::read_params_from_xml(const VXmlNode& node)
{
    unsigned int declared = 0;
    const bool has_declared = node.inq_prop_val("dimensions", declared);
    VString src;
    if (!node.inq_prop_val("src", src) || src.is_empty()) {
        report_message("VRegressBoostArcTan::read_params_from_xml - Cannot read binary filename\n");
        return false;
    }
    VFile file(src, VFile::binary_read);
    unsigned int d = 0;
    unsigned int n = 0;
    double new_target_mean = 0.0;
    double new_target_scale = 0.0;
    double new_bias = 0.0;
    double new_variance = 0.0;
    VArray means;
    VArray scales;
    VArray new_weights;
    VArray new_offsets;
    VArray new_projections;
    bool ok = file.read(d) && file.read(n) && d >= 1 && n >= 1 && (!has_declared || declared == d);
    if (ok) {
        // Five array records (each 24 header bytes), the doubles and the
        // elements must fill the rest of the file exactly.
        const std::int64_t dd = d;
        const std::int64_t nn = n;
        // With D = 2 and n = 3 the rest is 4 doubles (32 bytes), 5 headers (120) and 4 + 6 + 6 =
        // 16 elements (128), 280 bytes in all. The test comes before the array reads so that
        // damaged counts are caught first.
        const std::int64_t expected = 8 + 8 + 8 + 8 + 5 * 24 + 8 * (2 * dd + 2 * nn + dd * nn);
        ok = dd * nn <= 0x7FFFFFFF && file.inq_bytes_left() == expected;
    }
    ok = ok && file.read(new_target_mean) && file.read(new_target_scale) && file.read(means) &&
         file.read(scales) && file.read(new_bias) && file.read(new_weights) && file.read(new_offsets) &&
         file.read(new_projections) && file.read(new_variance);
    const int di = static_cast<int>(d);
    const int ni = static_cast<int>(n);
    // These are the shapes allocate gives: weights form a column, offsets a row, and projections
    // hold one function per column.
    ok = ok && VRegressStandardiser::has_shape(means, di, 1) && VRegressStandardiser::has_shape(scales, di, 1) && VRegressStandardiser::has_shape(new_weights, ni, 1) &&
         VRegressStandardiser::has_shape(new_offsets, 1, ni) && VRegressStandardiser::has_shape(new_projections, di, ni);
    // predict_one divides by feature_scales, so each scale must be positive, and a value that is
    // not finite would carry into the predictions.
    ok = ok && std::isfinite(new_target_mean) && std::isfinite(new_target_scale) && new_target_scale > 0.0 &&
         std::isfinite(new_bias) && std::isfinite(new_variance) && means.inq_is_finite() && scales.inq_is_finite() &&
         new_weights.inq_is_finite() && new_offsets.inq_is_finite() && new_projections.inq_is_finite() &&
         VRegressStandardiser::all_positive(scales);
    if (!ok) {
        report_diagnostic("VRegressBoostArcTan::read_params_from_xml -- %s is not a consistent model file\n",
                          src.c_str());
        return false;
    }
    no_dimensions = d;
    n_weak_regressor = n;
    target_mean = new_target_mean;
    target_scale = new_target_scale;
    feature_means = std::move(means);
    feature_scales = std::move(scales);
    bias = new_bias;
    weights = std::move(new_weights);
    offsets = std::move(new_offsets);
    projections = std::move(new_projections);
    residual_variance = new_variance;
    // A model read from its files carries no training set.
    no_samples = 0;
    training_data = VArray();
    training_targets = VArray();
    weak_outputs = VArray();
    return true;
}

// Takes the number of functions from n_weak_regressor, which must be set beforehand. weak_outputs
// has one row per function and one column per sample. The zeroed weights matter: start_stage
// derives the starting value of a new weight from them.
void VRegressBoostArcTan::allocate(int n_samples, int n_dims)
{
    const int n = static_cast<int>(n_weak_regressor);
    training_data = VArray(n_dims, n_samples);
    training_targets = VArray(1, n_samples);
    weights = VArray(n, 1);
    offsets = VArray(1, n);
    projections = VArray(n_dims, n);
    weak_outputs = VArray(n, n_samples);
    feature_means = VArray(n_dims, 1);
    feature_scales = VArray(n_dims, 1);
    bias = 0.0;
    no_samples = static_cast<uint32_t>(n_samples);
    no_dimensions = static_cast<uint32_t>(n_dims);
}

// Needs allocate first and a new_stage below n_weak_regressor, because it reads
// weights(new_stage). Earlier weights resume near their last fitted values, while the constant,
// the offset and the projection start afresh.
void VRegressBoostArcTan::start_stage(int new_stage)
{
    stage = new_stage;
    const int d = static_cast<int>(no_dimensions);
    set_options(static_cast<int>(max_iterations), -1);
    bias = random_uniform(-2.0, 2.0);
    stage_offset = random_uniform(-0.01, 0.01);
    stage_projection = VArray(d, 1);
    for (int r = 0; r < d; ++r)
        stage_projection(r) = 0.02 * random_unit() - 0.01;
    stage_weights = VArray(stage + 1, 1);
    // The added noise also moves the new weight off zero. At exactly zero the squared error would
    // give the offset and the projection no gradient, since both derivatives carry that weight as
    // a factor.
    for (int k = 0; k <= stage; ++k)
        stage_weights(k) = weights(k) + 0.02 * random_unit() - 0.01;
    // compute_gradient addresses the parameters by position: 0 bias, 1 offset, 2 projection, 3
    // weights. The two orders must stay the same.
    add_parameter(bias, 0.0);
    add_parameter(stage_offset, 0.0);
    add_parameter(stage_projection, 0.0);
    add_parameter(stage_weights, 0.0);
}

bool VRegressBoostArcTan::train(const VArray& data, const VArray& targets)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // Rejected input returns before allocate, so a previously trained model survives. Targets
    // beyond the first N are not used, yet they must be finite too.
    if (!data.is_2d() || d < 1 || n < 1 || targets.inq_no_elements() < n || !data.inq_is_finite() ||
        !targets.inq_is_finite()) {
        report_diagnostic("VRegressBoostArcTan::train -- the data must be a finite D x N matrix with N finite targets\n");
        return false;
    }
    allocate(n, d);
    VRegressStandardiser::standardise_rows(data, feature_means, feature_scales, training_data);
    VArray t(1, n);
    for (int j = 0; j < n; ++j)
        t(j) = targets(j);
    // The fit works on standardised targets; target_mean and target_scale are kept so that
    // predict_one can return to the original units.
    VArray t_mean;
    VArray t_scale;
    VRegressStandardiser::standardise_rows(t, t_mean, t_scale, training_targets);
    target_mean = t_mean(0);
    target_scale = t_scale(0);

    const int stages = static_cast<int>(n_weak_regressor);
    for (int i = 0; i < stages; ++i) {
        start_stage(i);
        optimise();
        // The figure printed is the penalised squared error of the standardised targets, so lower
        // is better.
        report_message("Fitted function %d, log like = %f\n", i, inq_cost());
        offsets(i) = stage_offset;
        for (int r = 0; r < d; ++r)
            projections(r, i) = stage_projection(r);
        // The stage refits the earlier weights together with the new one, so all of them are
        // written back, not just weight i.
        for (int k = 0; k <= i; ++k)
            weights(k) = stage_weights(k);
        // The offset and projection of this function are final now. Later stages read its outputs
        // from this row instead of evaluating the projection again.
        for (int j = 0; j < n; ++j) {
            double z = stage_offset;
            for (int r = 0; r < d; ++r)
                z += stage_projection(r) * training_data(r, j);
            weak_outputs(i, j) = std::atan(z);
        }
    }
    clear_parameters();
    // The mean square error leaves out the penalties and stays in standardised units.
    double sse = 0.0;
    for (int j = 0; j < n; ++j) {
        double p = bias;
        for (int k = 0; k < stages; ++k)
            p += weights(k) * weak_outputs(k, j);
        sse += (p - training_targets(j)) * (p - training_targets(j));
    }
    residual_variance = sse / n;
    std::printf("Mean square error = %f\n", residual_variance);
    // predict_one standardises its input itself, so it gets the raw column of data and not one of
    // training_data.
    VArray first(d, 1);
    for (int r = 0; r < d; ++r)
        first(r) = data(r, 0);
    std::printf("First pred = %f\n", predict_one(first));
    return true;
}

// Serves both the cost and the gradient, so the two see the same prediction. Only the function of
// the current stage is evaluated from its projection. The error is target minus prediction, a sign
// that inq_stage_gradient relies on.
void VRegressBoostArcTan::stage_residuals(VArray& e, VArray& z) const
{
    const int n = static_cast<int>(no_samples);
    const int d = static_cast<int>(no_dimensions);
    e = VArray(1, n);
    z = VArray(1, n);
    for (int j = 0; j < n; ++j) {
        double zj = stage_offset;
        for (int r = 0; r < d; ++r)
            zj += stage_projection(r) * training_data(r, j);
        double p = bias + stage_weights(stage) * std::atan(zj);
        for (int k = 0; k < stage; ++k)
            p += stage_weights(k) * weak_outputs(k, j);
        e(j) = training_targets(j) - p;
        z(j) = zj;
    }
}

// alpha penalises the projection and phi the weights; the constant and the offset carry no
// penalty. A projection (3, 4) with alpha 0.1 adds 0.1 * 25 = 2.5. A change here must be mirrored
// in inq_stage_gradient.
double VRegressBoostArcTan::inq_cost()
{
    VArray e;
    VArray z;
    stage_residuals(e, z);
    double cost = 0.0;
    for (int j = 0; j < e.inq_no_elements(); ++j)
        cost += e(j) * e(j);
    double phi2 = 0.0;
    for (int r = 0; r < stage_projection.inq_no_elements(); ++r)
        phi2 += stage_projection(r) * stage_projection(r);
    double v2 = 0.0;
    for (int k = 0; k < stage_weights.inq_no_elements(); ++k)
        v2 += stage_weights(k) * stage_weights(k);
    return cost + regularisation_factor_alpha * phi2 + regularisation_factor_phi * v2;
}

// With D = 3 and stage 1 there are 2 + 3 + 2 = 7 values: bias at 0, offset at 1, projection at 2
// to 4 and weights at 5 and 6.
VArray VRegressBoostArcTan::inq_stage_values() const
{
    const int d = stage_projection.inq_no_elements();
    VArray values(2 + d + stage + 1, 1);
    values(0) = bias;
    values(1) = stage_offset;
    for (int r = 0; r < d; ++r)
        values(2 + r) = stage_projection(r);
    for (int k = 0; k <= stage; ++k)
        values(2 + d + k) = stage_weights(k);
    return values;
}

void VRegressBoostArcTan::set_stage_values(const VArray& values)
{
    const int d = stage_projection.inq_no_elements();
    // A vector of another length is ignored without a report, and the stage keeps its values.
    if (values.inq_no_elements() != 2 + d + stage + 1)
        return;
    bias = values(0);
    stage_offset = values(1);
    for (int r = 0; r < d; ++r)
        stage_projection(r) = values(2 + r);
    for (int k = 0; k <= stage; ++k)
        stage_weights(k) = values(2 + d + k);
}

VArray VRegressBoostArcTan::inq_stage_gradient() const
{
    VArray e;
    VArray z;
    stage_residuals(e, z);
    const int n = static_cast<int>(no_samples);
    const int d = static_cast<int>(no_dimensions);
    const double v = stage_weights(stage);
    VArray g(2 + d + stage + 1, 1);
    for (int j = 0; j < n; ++j) {
        const double ej = e(j);
        // The derivative of atan(z) is 1 / (1 + z * z), which the chain rule multiplies by the
        // weight v. With e = 1, z = 1 and v = 0.5 the slope is 0.5 and g(1) falls by 0.5.
        const double slope = ej / (1.0 + z(j) * z(j));
        g(0) -= 2.0 * ej;
        g(1) -= 2.0 * v * slope;
        for (int r = 0; r < d; ++r)
            g(2 + r) -= 2.0 * v * slope * training_data(r, j);
        for (int k = 0; k < stage; ++k)
            g(2 + d + k) -= 2.0 * ej * weak_outputs(k, j);
        g(2 + d + stage) -= 2.0 * ej * std::atan(z(j));
    }
    // The penalties enter the cost once, not per sample, so their derivatives are added after the
    // sample loop.
    for (int r = 0; r < d; ++r)
        g(2 + r) += 2.0 * regularisation_factor_alpha * stage_projection(r);
    for (int k = 0; k <= stage; ++k)
        g(2 + d + k) += 2.0 * regularisation_factor_phi * stage_weights(k);
    return g;
}

// Cuts the flat gradient into the four blocks that start_stage registered.
void VRegressBoostArcTan::compute_gradient()
{
    const VArray g = inq_stage_gradient();
    const int d = static_cast<int>(no_dimensions);
    VArray d_projection(d, 1);
    VArray d_weights(stage + 1, 1);
    for (int r = 0; r < d; ++r)
        d_projection(r) = g(2 + r);
    for (int k = 0; k <= stage; ++k)
        d_weights(k) = g(2 + d + k);
    set_opt_param_gradient(0, g(0));
    set_opt_param_gradient(1, g(1));
    set_opt_param_gradient(2, d_projection);
    set_opt_param_gradient(3, d_weights);
}

double VRegressBoostArcTan::predict_one(const VArray& sample, double* second_out)
{
    if (sample.inq_no_cols() > 1) {
        report_diagnostic("VRegressBoostArcTan::predict_one - expected a single column vector\n");
        return 0.0;
    }
    const int d = static_cast<int>(no_dimensions);
    if (d == 0 || sample.inq_no_rows() != d || sample.inq_no_elements() != d) {
        report_diagnostic("VRegressBoostArcTan::predict_one -- the sample is not a column of the trained length or "
                          "the regressor is not trained\n");
        return 0.0;
    }
    // The count comes from the fitted weights, so changing n_weak_regressor after training does
    // not disturb predictions.
    const int n = weights.inq_no_elements();
    double value = bias;
    for (int k = 0; k < n; ++k) {
        double z = offsets(k);
        for (int r = 0; r < d; ++r)
            z += projections(r, k) * (sample(r) - feature_means(r)) / feature_scales(r);
        value += weights(k) * std::atan(z);
    }
    if (second_out)
        *second_out = residual_variance;
    // With target_scale 2, target_mean 10 and a standardised value of 0.5 the answer is 11.
    return target_scale * value + target_mean;
}

// Turns a prediction f into value - f: negating the constant and the weights negates the
// standardised sum, and the mean is mirrored to match. With value 1, a prediction of 0.3 becomes
// 0.7. The scale and the variance stay, since mirroring does not change the spread.
void VRegressBoostArcTan::flip_about(double value)
{
    bias = -bias;
    for (int k = 0; k < weights.inq_no_elements(); ++k)
        weights(k) = -weights(k);
    target_mean = value - target_mean;
}

double VRegressBoostArcTan::inq_parameter(int index) const
{
    switch (index) {
    case 0:
        return regularisation_factor_phi;
    case 1:
        return regularisation_factor_alpha;
    case 2:
        return n_weak_regressor;
    case 3:
        return max_iterations;
    default:
        return 1.0;
    }
}

bool VRegressBoostArcTan::set_parameter(int index, double value)
{
    switch (index) {
    case 0:
        regularisation_factor_phi = value;
        break;
    case 1:
        regularisation_factor_alpha = value;
        break;
    // Takes effect at the next train, when allocate sizes the arrays from it.
    case 2:
        n_weak_regressor = VRegressStandardiser::to_count(value);
        break;
    case 3:
        max_iterations = VRegressStandardiser::to_count(value);
        break;
    default:
        break;
    }
    return true;
}

} // namespace OrvixVisionLib
