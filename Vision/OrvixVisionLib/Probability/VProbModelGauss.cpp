/*
 * Fits a univariate Gaussian and provides the standard normal's density, distribution function and
 * quantiles. fit_ml and fit_map store a mean and variance, which the densities and inq_sample
 * read; fit_bayes stores a normal-gamma posterior, which only inq_predictive_log_prob reads, so it
 * has to run before that query is meaningful. fit_state records which of these was last set. The
 * quantile table is filled by bisection on normal_cdf and later answers by lookup alone.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double half_log_two_pi = 0.9189385332046727;

double sum_of(const VArray& data)
{
    double s = 0.0;
    for (int i = 0; i < data.inq_no_elements(); ++i)
        s += data(i);
    return s;
}

double squared_deviations(const VArray& data, double mean)
{
    double s = 0.0;
    for (int i = 0; i < data.inq_no_elements(); ++i)
        s += (data(i) - mean) * (data(i) - mean);
    return s;
}

} // namespace

VProbModelGauss::VProbModelGauss(double mean_in, double variance_in) : mean(mean_in), variance(variance_in) {}

// Stored without checks; the densities divide by the variance and take its logarithm, so it should
// be above 0.
bool VProbModelGauss::set(double mean_in, double variance_in)
{
    mean = mean_in;
    variance = variance_in;
    fit_state = 1;
    return true;
}

double VProbModelGauss::fit_ml(const VArray& data)
{
    if (!data.is_vector()) {
        report_diagnostic("VProbModelGauss:fit_ml - must be trained with vector\n");
        return 0.0;
    }
    const int n = data.inq_no_elements();
    mean = sum_of(data) / n;
    // Uses the mean just stored and divides by n, not n - 1: the data 1, 3 give mean 2 and
    // variance 1.
    variance = squared_deviations(data, mean) / n;
    fit_state = 1;
    return inq_total_log_prob(data);
}

double VProbModelGauss::fit_map(const VArray& data, const VNormalGammaParams& prior)
{
    // Needs a single row, so a column of several values that fit_ml accepts is refused here.
    if (data.inq_no_rows() != 1) {
        report_diagnostic("VProbModelGauss:fit_map - number of dimensions must be one");
        return 0.0;
    }
    const int n = data.inq_no_elements();
    // The prior acts as kappa extra observations at mu. The mean must be updated first, as the
    // variance measures deviations from it. With kappa = alpha = beta = 1, mu = 0 and data 2, 4,
    // the mean is 6 / 3 = 2 and the variance (4 + 2 + 4) / 7 = 10 / 7.
    mean = (prior.kappa * prior.mu + sum_of(data)) / (prior.kappa + n);
    variance = (prior.kappa * (prior.mu - mean) * (prior.mu - mean) + 2.0 * prior.beta +
                squared_deviations(data, mean)) /
               (2.0 * prior.alpha + n + 3.0);
    fit_state = 2;
    return inq_total_log_prob(data);
}

double VProbModelGauss::fit_bayes(const VArray& data, const VNormalGammaParams& prior)
{
    if (data.inq_no_rows() != 1) {
        report_diagnostic("VProbModelGauss:fit_map - number of dimensions must be one");
        return 0.0;
    }
    const int n = data.inq_no_elements();
    const double sum = sum_of(data);
    // Deviations from 0 are the plain squares, which the expanded form of beta below requires.
    const double sum_squares = squared_deviations(data, 0.0);
    const double weighted = prior.kappa * prior.mu + sum;
    normal_gamma.alpha = prior.alpha + n / 2.0;
    normal_gamma.kappa = prior.kappa + n;
    normal_gamma.mu = weighted / (prior.kappa + n);
    // The squares are completed in one expression, with no sample mean needed. For kappa = alpha =
    // beta = 1, mu = 0 and data 2, 4: alpha = 2, kappa = 3, mu = 2 and beta = 1 + 10 + 0 - 36 / 6
    // = 5.
    normal_gamma.beta = prior.beta + 0.5 * sum_squares + 0.5 * prior.kappa * prior.mu * prior.mu -
                        weighted * weighted / (2.0 * (prior.kappa + n));
    fit_state = 3;
    return inq_total_log_prob(data);
}

VArray VProbModelGauss::inq_log_prob(const VArray& data) const
{
    if (!data.is_vector()) {
        report_diagnostic("VProbModelGauss:inq_log_prob - requires vector of univariate values\n");
        return VArray();
    }
    VArray result(1, data.inq_no_elements());
    for (int i = 0; i < data.inq_no_elements(); ++i)
        result(i) = inq_one_log_prob(data(i));
    return result;
}

double VProbModelGauss::inq_one_log_prob(double x) const
{
    return -0.5 * std::log(two_pi * variance) - 0.5 * (x - mean) * (x - mean) / variance;
}

double VProbModelGauss::inq_prob(double x) const
{
    return std::exp(inq_one_log_prob(x));
}

double VProbModelGauss::inq_total_log_prob(const VArray& data) const
{
    double total = 0.0;
    for (int i = 0; i < data.inq_no_elements(); ++i)
        total += inq_one_log_prob(data(i));
    return total;
}

// The logarithm of a Student t density: the mean and precision are integrated out under
// normal_gamma, so the stored mean and variance play no part. Its tails are heavier than a
// Gaussian's, since the parameters remain uncertain.
double VProbModelGauss::inq_predictive_log_prob(double x) const
{
    const VNormalGammaParams& g = normal_gamma;
    const double d = x - g.mu;
    return VLogGamma(g.alpha + 0.5) - VLogGamma(g.alpha) + g.alpha * std::log(g.beta) + 0.5 * std::log(g.kappa) -
           half_log_two_pi - 0.5 * std::log(g.kappa + 1.0) -
           (g.alpha + 0.5) * std::log(g.beta + g.kappa * d * d / (2.0 * (g.kappa + 1.0)));
}

double VProbModelGauss::inq_sample() const
{
    return std::sqrt(variance) * random_normal() + mean;
}

double standard_normal_pdf(double x)
{
    return std::exp(-half_log_two_pi - x * x / 2.0);
}

double normal_cdf_fast(double x)
{
    // Evaluates erf at |x| / sqrt(2) by a polynomial in t that holds for arguments from 0 up; the
    // sign of x is applied in the return through erf(-z) = -erf(z).
    const double z = std::fabs(x) * 0.7071067811865475;
    const double t = 1.0 / (1.0 + 0.3275911 * z);
    const double erf =
        1.0 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) *
                  std::exp(-z * z);
    return x >= 0.0 ? 0.5 * (1.0 + erf) : 0.5 * (1.0 - erf);
}

double normal_cdf(double x)
{
    // W. J. Cody, "Rational Chebyshev approximations for the error function",
    // Math. Comp. 1969, in the form of his routine ANORM.
    static const double a[5] = {2.2352520354606839287, 161.02823106855587881, 1067.6894854603709582,
                                18154.981253343561249, 0.065682337918207449113};
    static const double b[4] = {47.20258190468824187, 976.09855173777669322, 10260.932208618978205,
                                45507.789335026729956};
    static const double c[9] = {0.39894151208813466764, 8.8831497943883759412, 93.506656132177855979,
                                597.27027639480026226,  2494.5375852903726711, 6848.1904505362823326,
                                11602.651437647350124,  9842.7148383839780218, 1.0765576773720192317e-8};
    static const double d[8] = {22.266688044328115691, 235.38790178262499861, 1519.377599407554805,
                                6485.558298266760755,  18615.571640885098091, 34900.952721145977266,
                                38912.003286093271411, 19685.429676859990727};
    static const double p[6] = {0.21589853405795699,     0.1274011611602473639, 0.022235277870649807,
                                0.001421619193227893466, 2.9112874951168792e-5, 0.02307344176494017303};
    static const double q[5] = {1.28426009614491121, 0.468238212480865118, 0.0659881378689285515,
                                0.00378239633202758244, 7.29751555083966205e-5};
    constexpr double sqrt_inverse_two_pi = 0.39894228040143267794;
    constexpr double threshold = 0.66291;
    constexpr double root32 = 5.656854248;
    constexpr double eps = 2.220446049250313e-16;

    const double y = std::fabs(x);
    double result = 0.0;
    double complement = 0.0;
    // Three ranges of |x| have their own rational approximation: a centre in x^2, a middle in |x|,
    // and a far tail in 1 / x^2. The centre yields the offset from 0.5 directly, so x = 0 gives
    // exactly 0.5.
    if (y <= threshold) {
        // Squaring a tiny x could underflow and would not alter the result.
        const double xsq = y > eps ? x * x : 0.0;
        double num = a[4] * xsq;
        double den = xsq;
        for (int i = 0; i < 3; ++i) {
            num = (num + a[i]) * xsq;
            den = (den + b[i]) * xsq;
        }
        const double t = x * (num + a[3]) / (den + b[3]);
        result = 0.5 + t;
        complement = 0.5 - t;
    } else {
        if (y <= root32) {
            double num = c[8] * y;
            double den = y;
            for (int i = 0; i < 7; ++i) {
                num = (num + c[i]) * y;
                den = (den + d[i]) * y;
            }
            result = (num + c[7]) / (den + d[7]);
        } else {
            const double xsq = 1.0 / (x * x);
            double num = p[5] * xsq;
            double den = xsq;
            for (int i = 0; i < 4; ++i) {
                num = (num + p[i]) * xsq;
                den = (den + q[i]) * xsq;
            }
            result = xsq * (num + p[4]) / (den + q[4]);
            result = (sqrt_inverse_two_pi - result) / y;
        }
        // exp(-y^2 / 2) split so that the large part is exact.
        const double ysq = std::trunc(y * 16.0) / 16.0;
        const double del = (y - ysq) * (y + ysq);
        // Up to here result is the tail area beyond y, which is the answer for negative x; for
        // positive x the swap below picks the complement.
        result = std::exp(-ysq * ysq * 0.5) * std::exp(-del * 0.5) * result;
        complement = 1.0 - result;
        if (x > 0.0)
            std::swap(result, complement);
    }
    // Tail areas under the machine epsilon become exactly 0, so x = -9 gives 0.
    return result < eps ? 0.0 : result;
}

double normal_cdf_inverse(double p)
{
    // P. J. Acklam's rational approximation of the normal quantile.
    static const double a[6] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[5] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                6.680131188771972e+01, -1.328068155288572e+01};
    static const double c[6] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[4] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                3.754408661907416e+00};
    constexpr double low = 0.02425;
    constexpr double high = 1.0 - low;

    // One formula serves both tails: the caller passes sqrt(-2 log p) for the tail's own
    // probability and the upper tail flips the sign.
    const auto tail = [&](double q) {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    };
    if (p > 0.0 && p < low)
        return tail(std::sqrt(-2.0 * std::log(p)));
    if (p > high && p < 1.0)
        return -tail(std::sqrt(-2.0 * std::log(1.0 - p)));
    // The central formula; p <= 0 and p >= 1 are taken at the region's edges.
    const double pc = p <= 0.0 ? low : (p >= 1.0 ? high : p);
    // The central formula is odd in q, so p = 0.5 gives 0 and p and 1 - p give opposite values.
    const double q = pc - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

// Halves [-10, 10] until it is no wider than 0.001, which takes 15 steps (20 / 2^15 is about
// 0.0006). With p = 1 the comparison never holds and the result ends just under 10; p = 0 settles
// near -8.1, where normal_cdf starts to give 0.
double normal_cdf_inverse_bisection(double p)
{
    double lo = -10.0;
    double hi = 10.0;
    double mid = 0.0;
    do {
        mid = (lo + hi) / 2.0;
        if (p < normal_cdf(mid))
            hi = mid;
        else
            lo = mid;
    } while (hi - lo > 0.001);
    return mid;
}

NormalQuantileTable::NormalQuantileTable(int n)
{
    // A single entry would make the step below divide by 0, so the median is stored. A count of 0
    // or less leaves the table empty.
    if (n == 1) {
        quantiles.push_back(normal_cdf_inverse_bisection(0.5));
        return;
    }
    for (int i = 0; i < n; ++i)
        quantiles.push_back(normal_cdf_inverse_bisection(static_cast<double>(i) / (n - 1)));
}

double NormalQuantileTable::inq_quantile(double p) const
{
    // Must come first: size() - 1 wraps around for an empty table.
    if (quantiles.empty()) {
        report_diagnostic("NormalQuantileTable::inq_quantile -- the table is empty\n");
        return 0.0;
    }
    // The negated range test also catches NaN, which then counts as 0.
    if (!(p >= 0.0 && p <= 1.0)) {
        report_diagnostic("NormalQuantileTable::inq_quantile -- probability outside [0, 1]\n");
        p = p > 1.0 ? 1.0 : 0.0;
    }
    // Picks the nearest grid point without interpolating. With 5 entries the grid is 0, 0.25, 0.5,
    // 0.75, 1; p = 0.3 gives 1.2, hence index 1, the quantile of 0.25.
    const long index = std::lround(static_cast<double>(quantiles.size() - 1) * p);
    return quantiles[static_cast<std::size_t>(index)];
}

} // namespace OrvixVisionLib
