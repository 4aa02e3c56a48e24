/*
 * Tests the one-dimensional Gaussian model through its three kinds of fit, its densities and its
 * draws, then the standard normal functions and the quantile table. Expected values are worked by
 * hand, written out from the formulas, or taken from erfc and Boost. The fit state tells which fit
 * was last stored: 0 for none, 1 for maximum likelihood, 2 for MAP and 3 for Bayes. A refused fit
 * returns 0.0 and leaves the state and the parameters alone.
 */
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <boost/math/distributions/normal.hpp>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Takes the variance, not the standard deviation, and needs it to be positive.
double normal_log_density(double x, double mean, double variance)
{
    return -0.5 * std::log(2 * M_PI * variance) - (x - mean) * (x - mean) / (2 * variance);
}

} // namespace

TEST(VProbModelGauss, MaximumLikelihoodAndMapFits)
{
    VProbModelGauss g;
    EXPECT_EQ(g.inq_fit_state(), 0);
    EXPECT_EQ(g.inq_mean(), 0.0);
    EXPECT_EQ(g.inq_variance(), 1.0);

    // The variance divides by n, not n - 1: (1 + 1) / 2 = 1. The returned value is the log
    // likelihood of the data under the parameters just fitted.
    const double ll = g.fit_ml(row({1, 3}));
    EXPECT_DOUBLE_EQ(g.inq_mean(), 2.0);
    EXPECT_DOUBLE_EQ(g.inq_variance(), 1.0);
    EXPECT_EQ(g.inq_fit_state(), 1);
    EXPECT_DOUBLE_EQ(ll, 2 * normal_log_density(1, 2, 1));
    // A column is accepted too.
    g.fit_ml(column({2, 4, 9}));
    EXPECT_DOUBLE_EQ(g.inq_mean(), 5.0);
    EXPECT_DOUBLE_EQ(g.inq_variance(), (9.0 + 1.0 + 16.0) / 3);
    {
        ReportCapture capture;
        EXPECT_EQ(g.fit_ml(VArray(2, 2)), 0.0);
        EXPECT_TRUE(capture.last().contains("VProbModelGauss:fit_ml - must be trained with vector"));
        EXPECT_DOUBLE_EQ(g.inq_mean(), 5.0);
    }

    // The prior arguments are alpha, beta, kappa and mu. One value of 2 gives a posterior mean of
    // (0 + 2) / 2 = 1, alpha 1.5 and beta 1 + 2 - 1 = 2. The variance at the joint mode is then 2
    // / (1.5 + 1.5) = 2 / 3.
    const double map_ll = g.fit_map(row({2}), VNormalGammaParams(1, 1, 1, 0));
    EXPECT_DOUBLE_EQ(g.inq_mean(), 1.0);
    EXPECT_DOUBLE_EQ(g.inq_variance(), 2.0 / 3);
    EXPECT_EQ(g.inq_fit_state(), 2);
    EXPECT_DOUBLE_EQ(map_ll, normal_log_density(2, 1, 2.0 / 3));
    {
        ReportCapture capture;
        // These two fits read rows as dimensions, so a column of two values is two-dimensional and
        // refused, although fit_ml accepts a column.
        EXPECT_EQ(g.fit_map(column({1, 2}), VNormalGammaParams()), 0.0);
        EXPECT_EQ(g.fit_bayes(column({1, 2}), VNormalGammaParams()), 0.0);
        EXPECT_EQ(capture.count(), 2);
        EXPECT_TRUE(capture.last().contains("VProbModelGauss:fit_map - number of dimensions must be one"));
        EXPECT_EQ(g.inq_fit_state(), 2);
    }
}

TEST(VProbModelGauss, BayesUpdateAndPredictive)
{
    VProbModelGauss g(1.5, 2.0);
    const VNormalGammaParams prior(2.0, 3.0, 0.5, 1.0);
    const std::vector<double> x = {0.5, 2.0, 4.0};
    // The Bayes fit stores the posterior but leaves the mean 1.5 and variance 2 as they were, and
    // its returned likelihood is measured under those two.
    const double ll = g.fit_bayes(row({0.5, 2.0, 4.0}), prior);
    EXPECT_EQ(g.inq_fit_state(), 3);
    EXPECT_EQ(g.inq_mean(), 1.5);
    EXPECT_EQ(g.inq_variance(), 2.0);
    EXPECT_DOUBLE_EQ(ll, normal_log_density(0.5, 1.5, 2) + normal_log_density(2, 1.5, 2) +
                             normal_log_density(4, 1.5, 2));
    // The posterior written out: n = 3, sum 6.5, sum of squares 20.25.
    const VNormalGammaParams& post = g.inq_normal_gamma();
    EXPECT_DOUBLE_EQ(post.alpha, 3.5);
    EXPECT_DOUBLE_EQ(post.kappa, 3.5);
    EXPECT_DOUBLE_EQ(post.mu, 7.0 / 3.5);
    // The last term is (kappa mu + sum)^2 / (2 posterior kappa) = 7^2 / 7, so beta is 3 + 10.125 +
    // 0.25 - 7 = 6.375.
    EXPECT_DOUBLE_EQ(post.beta, 3.0 + 0.5 * 20.25 + 0.5 * 0.5 - 49.0 / 7.0);

    // The predictive is the Student-t density with 2 alpha degrees of freedom,
    // location mu and squared scale beta (kappa + 1) / (alpha kappa).
    const double nu = 2 * post.alpha;
    const double scale2 = post.beta * (post.kappa + 1) / (post.alpha * post.kappa);
    for (double v : {-3.0, 0.0, 2.0, 7.5}) {
        const double t = (v - post.mu) * (v - post.mu) / (nu * scale2);
        // Working in logs with lgamma avoids large gamma values, and log1p stays accurate for
        // small t; at v = 2, which is mu, t is 0.
        const double student = std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2) - 0.5 * std::log(nu * M_PI * scale2) -
                               (nu + 1) / 2 * std::log1p(t);
        EXPECT_NEAR(g.inq_predictive_log_prob(v), student, 1e-10) << v;
    }
}

TEST(VProbModelGauss, EvaluationAndSampling)
{
    VProbModelGauss g(1.0, 4.0);
    // A column goes in, but the answers come back as a row.
    const VArray lp = g.inq_log_prob(column({1, 3}));
    ASSERT_EQ(lp.inq_no_rows(), 1);
    ASSERT_EQ(lp.inq_no_cols(), 2);
    EXPECT_DOUBLE_EQ(lp(1), normal_log_density(3, 1, 4));
    EXPECT_DOUBLE_EQ(g.inq_prob(3), std::exp(normal_log_density(3, 1, 4)));
    EXPECT_DOUBLE_EQ(g.inq_total_log_prob(row({1, 3})), lp(0) + lp(1));
    {
        ReportCapture capture;
        EXPECT_TRUE(g.inq_log_prob(VArray(2, 2)).is_empty());
        EXPECT_TRUE(capture.last().contains("VProbModelGauss:inq_log_prob - requires vector of univariate values"));
    }
    set_random_seed(5);
    const int n = 200000;
    double sum = 0;
    double squares = 0;
    for (int i = 0; i < n; ++i) {
        const double s = g.inq_sample();
        sum += s;
        squares += s * s;
    }
    const double mean = sum / n;
    const double variance = squares / n - mean * mean;
    // Standard errors: sigma / sqrt(n) for the mean, sigma^2 sqrt(2 / n) for the variance.
    EXPECT_NEAR(mean, 1.0, 4 * 2.0 / std::sqrt(n));
    // With 200000 draws the bounds are about 0.018 for the mean and 0.051 for the variance.
    EXPECT_NEAR(variance, 4.0, 4 * 4.0 * std::sqrt(2.0 / n));
}

TEST(StandardNormal, WorkedValues)
{
    EXPECT_DOUBLE_EQ(standard_normal_pdf(0.5), std::exp(-0.5 * std::log(2 * M_PI) - 0.125));
    EXPECT_EQ(normal_cdf(0), 0.5);
    EXPECT_EQ(normal_cdf(-40), 0.0);
    EXPECT_NEAR(normal_cdf_fast(0), 0.5, 1e-9);
    EXPECT_EQ(normal_cdf_inverse(0.5), 0.0);
    // The ends 0 and 1 give finite answers, about -1.97 and 1.97, by taking the value at 0.02425
    // or 0.97575.
    EXPECT_EQ(normal_cdf_inverse(0.0), normal_cdf_inverse(0.02425));
    EXPECT_NEAR(normal_cdf_inverse(0.0), -1.97, 0.01);
    EXPECT_EQ(normal_cdf_inverse(1.0), normal_cdf_inverse(0.97575));

    const NormalQuantileTable table(3);
    ASSERT_EQ(table.inq_size(), 3);
    // normal_cdf answers 0 below 2^-52, so the bisection for 0 stops where
    // the distribution reaches that value.
    const boost::math::normal_distribution<double> standard;
    EXPECT_NEAR(table.inq_quantile(0.0), boost::math::quantile(standard, 2.220446049250313e-16), 0.001);
    EXPECT_NEAR(table.inq_quantile(0.5), 0.0, 0.001);
    // A true quantile at 1 is infinite; the table holds a finite 10 there.
    EXPECT_NEAR(table.inq_quantile(1.0), 10.0, 0.001);
    // Three entries stand for 0, 0.5 and 1, and the index is p * 2 rounded: 0.75 gives 1.5 and
    // entry 2, while 0.7 gives 1.4 and entry 1.
    EXPECT_EQ(table.inq_quantile(0.75), table.inq_quantile(1.0)); // 1.5 rounds away from zero
    EXPECT_EQ(table.inq_quantile(0.7), table.inq_quantile(0.5));
    const NormalQuantileTable single(1);
    EXPECT_NEAR(single.inq_quantile(0.3), 0.0, 0.001);
}

TEST(StandardNormal, AgainstErfcAndBoostQuantile)
{
    // Cody's approximation is close to double precision; 7.1.26 is within 1.5e-7.
    for (double x = -37.5; x <= 8.5; x += 0.0173) {
        // Using erfc directly keeps the relative accuracy of the far lower tail, which 1 + erf
        // would lose to cancellation.
        const double oracle = 0.5 * std::erfc(-x / std::sqrt(2.0));
        if (oracle < 2.220446049250313e-16) {
            EXPECT_EQ(normal_cdf(x), 0.0) << x;
            continue;
        }
        EXPECT_NEAR(normal_cdf(x), oracle, 1e-14 * oracle + 1e-16) << x;
        // The 1.5e-7 bounds the error of erf, and the distribution takes half of erf, so the bound
        // is halved too.
        EXPECT_NEAR(normal_cdf_fast(x), oracle, 1.5e-7 / 2 + 1e-12) << x;
    }
    // Acklam's relative error is below 1.15e-9.
    const boost::math::normal_distribution<double> standard;
    // Steps are geometric near both ends, where p or 1 - p changes by a factor of 3.7, and linear
    // between them, so the tails are covered over many powers of ten.
    for (double p = 1e-12; p < 1.0; p = p < 0.01 ? p * 3.7 : (p > 0.99 ? 1 - (1 - p) / 3.7 : p + 0.00731)) {
        const double oracle = boost::math::quantile(standard, p);
        EXPECT_NEAR(normal_cdf_inverse(p), oracle, 1.15e-9 * std::fabs(oracle) + 1e-15) << p;
        if (p > 1e-6 && p < 1 - 1e-6) {
            EXPECT_NEAR(normal_cdf_inverse_bisection(p), oracle, 0.001) << p;
        }
        // Without this stop, 1 - p would go on shrinking until rounding left it few correct
        // digits.
        if (p > 1 - 1e-11)
            break;
    }
}
