/*
 * Trains a Gaussian process regressor on standardised samples, predicts with it, and saves or
 * restores it as an XML node plus a binary side file. The kernel itself comes from virtual-style
 * hooks such as kernel, prepare_kernel and set_kernel_value. Training standardises the data,
 * optionally fits hyper-parameters by minimising inq_cost, then stores the inverse covariance and
 * a weight column. Prediction reuses those two with the stored means and scales, so it gives a
 * result only after a successful train or read_params_from_xml.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressGPBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Regression/VRegressStandardiser.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace OrvixVisionLib {

static_assert(std::endian::native == std::endian::little, "regressor side files are little-endian");

namespace {

// A cost for hyper-parameters whose covariance has no density.
constexpr double unusable_cost = 1e30;

} // namespace

VRegressGPBase::VRegressGPBase() : likelihood_model(std::make_unique<VProbModelMVarGauss>()) {}

// The model sits in a unique_ptr, so it is cloned rather than shared; fitting the copy then leaves
// the likelihood model of the source untouched.
VRegressGPBase::VRegressGPBase(const VRegressGPBase& other)
    : VRegressSinglePredBase(other),
      VOptNonLin(other),
      sigma_p_squared(other.sigma_p_squared),
      sigma_squared(other.sigma_squared),
      max_iterations(other.max_iterations),
      optimise_flag(other.optimise_flag),
      bias_row_flag(other.bias_row_flag),
      trained(other.trained),
      training_targets(other.training_targets),
      training_data(other.training_data),
      kernel_matrix(other.kernel_matrix),
      inverse_covariance(other.inverse_covariance),
      prediction_weights(other.prediction_weights),
      target_mean(other.target_mean),
      target_scale(other.target_scale),
      feature_means(other.feature_means),
      feature_scales(other.feature_scales),
      likelihood_model(std::make_unique<VProbModelMVarGauss>(*other.likelihood_model))
{
}

VRegressGPBase::~VRegressGPBase() = default;

VXmlNode VRegressGPBase::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_config");
    node.add_property("sigma_p_squared", VString::format("%f", sigma_p_squared));
    return node;
}

bool VRegressGPBase::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("sigma_p_squared", sigma_p_squared);
    return true;
}

VXmlNode VRegressGPBase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    // read_params_from_xml reads the records in exactly this sequence, so a change to the order
    // here must be made there too.
    VXmlNode node(doc, "regressor_params");
    // Full precision: the parameters must predict exactly as before.
    node.add_property("sigma_squared", VString::format("%.17g", sigma_squared));
    if (const char* name = kernel_value_name())
        node.add_property(name, VString::format("%.17g", inq_kernel_value()));
    const VString src = side_file_name(xml_file_name, "_gp_base.bin");
    node.add_property("data_file", src);
    VFile file(src, VFile::binary_write);
    const bool written = file.write(training_targets) && file.write(training_data) && file.write(kernel_matrix) &&
                         file.write(inverse_covariance) && file.write(prediction_weights) &&
                         file.write(target_mean) && file.write(target_scale) && file.write(feature_means) &&
                         file.write(feature_scales);
    if (!written)
        report_diagnostic("VRegressGPBase::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

bool VRegressGPBase::read_params_from_xml(const VXmlNode& node)
{
    // Everything is read into locals first, starting from the current values, so an absent
    // property keeps what the object already has.
    double new_sigma = sigma_squared;
    node.inq_prop_val("sigma_squared", new_sigma);
    double kernel_value = inq_kernel_value();
    const char* name = kernel_value_name();
    const bool has_kernel_value = name && node.inq_prop_val(name, kernel_value);
    VString src;
    node.inq_prop_val("data_file", src);
    VFile file(src, VFile::binary_read);
    VArray targets;
    VArray data;
    VArray kernel_values;
    VArray inverse;
    VArray weights;
    VArray means;
    VArray scales;
    double new_mean = 0.0;
    double new_scale = 0.0;
    // Leftover bytes are refused as well as short reads, which catches a file whose records don't
    // match this layout.
    bool ok = file.read(targets) && file.read(data) && file.read(kernel_values) && file.read(inverse) &&
              file.read(weights) && file.read(new_mean) && file.read(new_scale) && file.read(means) &&
              file.read(scales) && file.inq_bytes_left() == 0;
    // The targets give n and the means give d; every other array must agree with them. With d = 3,
    // n = 50 and a bias row, the data must be 4 x 50, both square matrices 50 x 50 and the weights
    // 50 x 1.
    const int n = targets.inq_no_rows();
    const int d = means.inq_no_rows();
    const int rows = d + (bias_row_flag ? 1 : 0);
    ok = ok && n >= 1 && d >= 1 && VRegressStandardiser::has_shape(targets, n, 1) &&
         VRegressStandardiser::has_shape(data, rows, n) && VRegressStandardiser::has_shape(kernel_values, n, n) &&
         VRegressStandardiser::has_shape(inverse, n, n) && VRegressStandardiser::has_shape(weights, n, 1) &&
         VRegressStandardiser::has_shape(means, d, 1) && VRegressStandardiser::has_shape(scales, d, 1);
    // Scales must be strictly positive because predict_sample divides by them, while a noise
    // variance of exactly 0 is accepted.
    ok = ok && std::isfinite(new_sigma) && new_sigma >= 0.0 && std::isfinite(new_mean) && std::isfinite(new_scale) &&
         new_scale > 0.0 && targets.inq_is_finite() && data.inq_is_finite() && kernel_values.inq_is_finite() &&
         inverse.inq_is_finite() && weights.inq_is_finite() && means.inq_is_finite() && scales.inq_is_finite() &&
         VRegressStandardiser::all_positive(scales);
    // Whether the kernel accepts the value is found out by setting it. The earlier value is put
    // back at once, so the members are changed only after all checks have passed.
    if (ok && has_kernel_value) {
        const double before = inq_kernel_value();
        ok = set_kernel_value(kernel_value);
        set_kernel_value(before);
    }
    if (!ok) {
        report_diagnostic("VRegressGPBase::read_params_from_xml -- %s is not a consistent model file\n", src.c_str());
        return false;
    }
    if (has_kernel_value)
        set_kernel_value(kernel_value);
    sigma_squared = new_sigma;
    training_targets = std::move(targets);
    training_data = std::move(data);
    kernel_matrix = std::move(kernel_values);
    inverse_covariance = std::move(inverse);
    prediction_weights = std::move(weights);
    target_mean = new_mean;
    target_scale = new_scale;
    feature_means = std::move(means);
    feature_scales = std::move(scales);
    // The arrays read are all a prediction needs.
    trained = true;
    return true;
}

// Samples are columns, so the result is na x nb with one kernel value per pair. sigma_p_squared is
// not applied here; callers multiply it in themselves.
VArray VRegressGPBase::inq_kernel_matrix(const VArray& a, const VArray& b) const
{
    const int rows = a.inq_no_rows();
    const int na = a.inq_no_cols();
    const int nb = b.inq_no_cols();
    // Columns gathered contiguously for the kernel.
    const VArray at = a.inq_transpose();
    // After transposing, sample i is a contiguous run starting at element i * rows: with 3 rows,
    // sample 2 starts at element 6.
    const VArray bt = b.inq_transpose();
    VArray k(na, nb);
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            k(i, j) = kernel(at.inq_data_ptr() + static_cast<std::ptrdiff_t>(i) * rows,
                             bt.inq_data_ptr() + static_cast<std::ptrdiff_t>(j) * rows, rows);
    return k;
}

void VRegressGPBase::update_likelihood_model()
{
    kernel_matrix = inq_kernel_matrix(training_data, training_data);
    const int n = kernel_matrix.inq_no_rows();
    VArray covariance = kernel_matrix * sigma_p_squared;
    for (int i = 0; i < n; ++i)
        covariance(i, i) += sigma_squared;
    likelihood_model->set(VArray(n, 1), covariance);
}

double VRegressGPBase::inq_log_likelihood()
{
    update_likelihood_model();
    const VArray log_prob = likelihood_model->inq_log_prob(training_targets);
    return log_prob.inq_no_elements() == 1 ? log_prob(0) : -unusable_cost;
}

// The optimiser minimises, hence the negated log-likelihood. Returning a large finite number
// instead of NaN or infinity keeps its comparisons meaningful.
double VRegressGPBase::inq_cost()
{
    const double log_likelihood = inq_log_likelihood();
    return std::isfinite(log_likelihood) ? -log_likelihood : unusable_cost;
}

double VRegressGPBase::optimise_hyper_parameters()
{
    // A progress line at every iteration of the fit.
    set_options(max_iterations, 1);
    fd_step = 0.0000001;
    // Parameters are registered before optimise and cleared afterwards, so a second training run
    // does not register sigma_squared twice.
    add_parameter_positive(sigma_squared);
    inq_cost();
    optimise();
    const double cost = inq_cost();
    clear_parameters();
    return cost;
}

bool VRegressGPBase::train(const VArray& data, const VArray& targets)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // More than n targets are allowed, and only the first n are used; a row or a column of them
    // works equally well, as they are read by element index.
    if (!data.is_2d() || d < 1 || n < 2 || targets.inq_no_elements() < n || !data.inq_is_finite() ||
        !targets.inq_is_finite()) {
        report_diagnostic("VRegressGPBase::train -- the data must be a finite D x N matrix with N >= 2 finite "
                          "targets\n");
        return false;
    }
    // Cleared before the stored means, scales and data are overwritten, so a failure further down
    // leaves the object untrained instead of mixing old and new state.
    trained = false;
    VArray standardised;
    VRegressStandardiser::standardise_rows(data, feature_means, feature_scales, standardised);
    // The targets are laid out as one row so that standardise_rows yields a single mean and scale
    // for them.
    VArray t(1, n);
    for (int j = 0; j < n; ++j)
        t(j) = targets(j);
    VArray t_mean;
    VArray t_scale;
    VArray t_standardised;
    VRegressStandardiser::standardise_rows(t, t_mean, t_scale, t_standardised);
    target_mean = t_mean(0);
    target_scale = t_scale(0);
    training_targets = t_standardised.inq_transpose();
    // The constant goes in as row 0, so a standardised sample (0.5, -1) becomes (1, 0.5, -1).
    // predict_sample must build its column the same way.
    if (bias_row_flag) {
        training_data = VArray(d + 1, n);
        for (int j = 0; j < n; ++j) {
            training_data(0, j) = 1.0;
            for (int r = 0; r < d; ++r)
                training_data(r + 1, j) = standardised(r, j);
        }
    } else {
        training_data = std::move(standardised);
    }
    // Called once training_data is in its final form and before any kernel value is computed.
    if (!prepare_kernel())
        return false;
    if (optimise_flag)
        optimise_hyper_parameters();
    // Passing the fitted kernel value back through set_kernel_value checks that the kernel accepts
    // what the optimiser left.
    if (!std::isfinite(sigma_squared) || sigma_squared < 0.0 ||
        (kernel_value_name() && !set_kernel_value(inq_kernel_value()))) {
        report_diagnostic("VRegressGPBase::train -- the fitted hyper-parameters cannot be used\n");
        return false;
    }
    // Computed afresh with the final hyper-parameters, whether or not they were optimised. The
    // noise variance is added to the diagonal of the copy only, so kernel_matrix stays free of it.
    kernel_matrix = inq_kernel_matrix(training_data, training_data) * sigma_p_squared;
    inverse_covariance = kernel_matrix;
    for (int i = 0; i < n; ++i)
        inverse_covariance(i, i) += sigma_squared;
    if (!inverse_covariance.inverse() || !inverse_covariance.inq_is_finite()) {
        report_diagnostic("VRegressGPBase::train -- the covariance of the training samples cannot be inverted\n");
        return false;
    }
    // Solving for the weights once means that a predicted mean needs only one product of a 1 x n
    // row and an n x 1 column.
    prediction_weights = inverse_covariance * training_targets;
    trained = true;
    return true;
}

double VRegressGPBase::predict_sample(const VArray& sample, double* second_out)
{
    const int d = feature_means.inq_no_rows();
    if (!trained) {
        report_diagnostic("VRegressGPBase::predict_sample -- the regressor is not trained\n");
        return 0.0;
    }
    if (sample.inq_no_cols() != 1 || sample.inq_no_rows() != d || sample.inq_no_elements() != d) {
        report_diagnostic("VRegressGPBase::predict_sample -- the sample must be a column of %d values\n", d);
        return 0.0;
    }
    const int offset = bias_row_flag ? 1 : 0;
    VArray x(d + offset, 1);
    if (bias_row_flag)
        x(0) = 1.0;
    // Uses the training means and scales, never statistics of the sample itself, so that x is
    // comparable with the columns of training_data.
    for (int r = 0; r < d; ++r)
        x(r + offset) = (sample(r) - feature_means(r)) / feature_scales(r);
    const VArray k = inq_kernel_matrix(x, training_data);
    const double k0 = kernel(x.inq_data_ptr(), x.inq_data_ptr(), d + offset);
    // The stored weights do not include the factor for the new kernel row, so it is applied here.
    // With sigma_p_squared = 2 and k * weights = 0.25 the mean is 0.5; a target_scale of 4 and
    // target_mean of 10 turn that into 12.
    const double mean = sigma_p_squared * (k * prediction_weights)(0);
    // Prior variance less what the training samples explain, plus noise. With sigma_p_squared = 2,
    // k0 = 1, a quadratic term of 0.3 and sigma_squared = 0.1 this gives 2 * (1 - 0.6) + 0.1 =
    // 0.9.
    const double variance =
        sigma_p_squared * (k0 - sigma_p_squared * (k * inverse_covariance * k.inq_transpose())(0)) + sigma_squared;
    if (second_out) {
        // Rounding can push the variance slightly below zero, and clamping keeps the square root
        // from giving NaN. The output is a variance in target units, so the scale enters squared:
        // 0.9 with a target_scale of 4 gives 14.4.
        const double spread = std::sqrt(std::max(variance, 0.0)) * target_scale;
        *second_out = spread * spread;
    }
    return mean * target_scale + target_mean;
}

double VRegressGPBase::predict_one(const VArray&, double*)
{
    report_diagnostic("VRegressGPBase::predict const method not implemented\n");
    return 0.0;
}

} // namespace OrvixVisionLib
