/*
 * Supplies a kernel that falls with squared distance, and fits its length scale together with the
 * noise variance. prepare_kernel picks a start value from the training samples, then
 * optimise_hyper_parameters registers both values, and inq_cost and compute_gradient serve the
 * optimiser. The kernel and its derivative read the current length_scale, so they follow each
 * change to it.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressGPRBF.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OrvixVisionLib {

VRegressGPRBF::VRegressGPRBF() = default;
VRegressGPRBF::~VRegressGPRBF() = default;

double VRegressGPRBF::kernel(const double* u, const double* v, int length) const
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (u[i] - v[i]) * (u[i] - v[i]);
    // With |u - v| = 3 and a length scale of 3 this is exp(-0.5), about 0.607.
    return std::exp(-0.5 * sum / (length_scale * length_scale));
}

bool VRegressGPRBF::set_kernel_value(double value)
{
    if (!std::isfinite(value) || !(value > 0.0))
        return false;
    length_scale = value;
    return true;
}

bool VRegressGPRBF::prepare_kernel()
{
    const int n = training_data.inq_no_cols();
    const int d = training_data.inq_no_rows();
    const int m = std::min(n, 500);
    // The kernel loops want each sample contiguous, so the D x N matrix is transposed and sample a
    // starts at a * d.
    const VArray columns = training_data.inq_transpose();
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
        const int a = random_int(1, n - 1);
        const double* xa = columns.inq_data_ptr() + static_cast<std::ptrdiff_t>(a) * d;
        double nearest = std::numeric_limits<double>::infinity();
        for (int j = 0; j < n; ++j) {
            if (j == a)
                continue;
            const double* xj = columns.inq_data_ptr() + static_cast<std::ptrdiff_t>(j) * d;
            double distance = 0.0;
            for (int r = 0; r < d; ++r)
                distance += (xa[r] - xj[r]) * (xa[r] - xj[r]);
            // Squared distances are enough to find the nearest; the root is taken once per draw.
            nearest = std::min(nearest, distance);
        }
        sum += std::sqrt(nearest);
    }
    // Duplicate samples contribute 0, so a mean of 0 is possible and is refused here.
    if (!set_kernel_value(sum / m)) {
        report_diagnostic("VRegressGPRBF::prepare_kernel -- the training samples give no length scale\n");
        return false;
    }
    return true;
}

double VRegressGPRBF::optimise_hyper_parameters()
{
    set_options(max_iterations, -1);
    // A progress line at every iteration of the fit.
    set_print_interval(1);
    fd_step = 0.00001;
    // The order of registration fixes the indices used by compute_gradient: 0 is sigma_squared, 1
    // is length_scale.
    add_parameter_positive(sigma_squared);
    add_parameter(length_scale, 0.0);
    inq_log_likelihood();
    optimise();
    clear_parameters();
    return inq_log_likelihood();
}

double VRegressGPRBF::inq_cost()
{
    // A length scale at or below 0 has no kernel.
    if (!(length_scale > 0.0))
        return 1e30;
    return VRegressGPBase::inq_cost();
}

VArray VRegressGPRBF::inq_kernel_length_derivative() const
{
    const int n = training_data.inq_no_cols();
    const int d = training_data.inq_no_rows();
    const VArray columns = training_data.inq_transpose();
    const double l3 = length_scale * length_scale * length_scale;
    VArray derivative(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double* xi = columns.inq_data_ptr() + static_cast<std::ptrdiff_t>(i) * d;
            const double* xj = columns.inq_data_ptr() + static_cast<std::ptrdiff_t>(j) * d;
            double distance = 0.0;
            for (int r = 0; r < d; ++r)
                distance += (xi[r] - xj[r]) * (xi[r] - xj[r]);
            // This is the kernel differentiated by l. With squared distance 4 and l = 2 it is
            // exp(-0.5) * 4 / 8, about 0.303; the diagonal is 0.
            derivative(i, j) = kernel(xi, xj, d) * distance / l3;
        }
    return derivative;
}

void VRegressGPRBF::inq_log_likelihood_gradient(double& d_sigma, double& d_length)
{
    update_likelihood_model();
    const int n = training_data.inq_no_cols();
    VArray identity(n, n);
    for (int i = 0; i < n; ++i)
        identity(i, i) = 1.0;
    // The covariance is sigma_p^2 K + sigma^2 I, so its derivative by sigma^2 is the identity, and
    // by the length scale sigma_p^2 times the kernel derivative.
    d_sigma = likelihood_model->compute_log_prob_cov_param_deriv(training_targets, identity);
    d_length = likelihood_model->compute_log_prob_cov_param_deriv(training_targets,
                                                                   inq_kernel_length_derivative() * sigma_p_squared);
}

void VRegressGPRBF::compute_gradient()
{
    if (!(length_scale > 0.0))
        return;
    double d_sigma = 0.0;
    double d_length = 0.0;
    inq_log_likelihood_gradient(d_sigma, d_length);
    // The signs are flipped because the cost falls as the likelihood rises.
    set_opt_param_gradient(0, -d_sigma);
    set_opt_param_gradient(1, -d_length);
}

} // namespace OrvixVisionLib
