#pragma once

#include "Vision/OrvixVisionLib/Probability/VProbModelBase.h"

#include <vector>

namespace OrvixVisionLib {

class VArray;

// The normal-gamma record {alpha, beta, kappa, mu}: the prior of the
// univariate Gaussian's MAP and Bayes fits, and its posterior after fit_bayes.
struct VNormalGammaParams {
    VNormalGammaParams() = default;
    VNormalGammaParams(double alpha_in, double beta_in, double kappa_in, double mu_in)
        : alpha(alpha_in), beta(beta_in), kappa(kappa_in), mu(mu_in)
    {
    }
    double alpha = 1.0;
    double beta = 1.0;
    double kappa = 1.0;
    double mu = 0.0;
};

// The univariate Gaussian, kept as mean and variance (not standard deviation).
// fit_state records how the parameters were last set: 1 set or ML fit, 2 MAP
// fit, 3 normal-gamma posterior update. Zero variances and empty data are not
// guarded: the formulas give infinities or NaN.
class VProbModelGauss : public VProbModelBase
{
public:
    VProbModelGauss() = default;
    VProbModelGauss(double mean_in, double variance_in);

    bool set(double mean_in, double variance_in);
    double inq_mean() const { return mean; }
    double inq_variance() const { return variance; }
    const VNormalGammaParams& inq_normal_gamma() const { return normal_gamma; }

    // The fits answer the sum of the log densities of the data under the
    // parameters they leave. fit_ml takes a row or column vector; fit_map and
    // fit_bayes take a single row. fit_bayes replaces the normal-gamma record
    // by the posterior and leaves mean and variance as they are.
    double fit_ml(const VArray& data);
    double fit_map(const VArray& data, const VNormalGammaParams& prior);
    double fit_bayes(const VArray& data, const VNormalGammaParams& prior);

    // 1 x N of log densities of a row or column vector (otherwise reported,
    // the empty array).
    VArray inq_log_prob(const VArray& data) const;
    double inq_one_log_prob(double x) const;
    double inq_prob(double x) const;
    double inq_total_log_prob(const VArray& data) const;
    // The Student-t posterior predictive of the normal-gamma record.
    double inq_predictive_log_prob(double x) const;
    // A draw from the calling thread's generator.
    double inq_sample() const;

private:
    double mean = 0.0;
    double variance = 1.0;
    VNormalGammaParams normal_gamma;
};

// The standard normal distribution.
double standard_normal_pdf(double x);
// Phi(x) by the erf approximation 7.1.26 of Abramowitz and Stegun (absolute
// error below 1.5e-7).
double normal_cdf_fast(double x);
// Phi(x) by W. J. Cody's rational Chebyshev approximations (close to double
// precision); results below 2^-52 are answered 0.
double normal_cdf(double x);
// The inverse of Phi by Acklam's rational approximation (relative error below
// 1.15e-9). p <= 0 is taken as 0.02425 and p >= 1 as 0.97575, so the result
// stays finite.
double normal_cdf_inverse(double p);
// The inverse of Phi by bisection of normal_cdf on [-10, 10] to a bracket of
// at most 0.001; the last midpoint.
double normal_cdf_inverse_bisection(double p);

// n quantiles of the standard normal: entry i is the bisection inverse of
// i / (n - 1). A table of one entry holds the median.
class NormalQuantileTable
{
public:
    explicit NormalQuantileTable(int n);
    // The entry nearest to (n - 1) p, halves away from zero. p outside
    // [0, 1] is reported and clamped; an empty table reports and answers 0.
    double inq_quantile(double p) const;
    int inq_size() const { return static_cast<int>(quantiles.size()); }

private:
    std::vector<double> quantiles;
};

} // namespace OrvixVisionLib
