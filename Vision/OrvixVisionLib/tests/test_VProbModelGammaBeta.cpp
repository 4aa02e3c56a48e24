/*
 * Compares the gamma and beta models with Boost's distributions, first as log densities at chosen
 * points and then as moments of seeded draws, and runs the line search on a parabola with a known
 * minimum. The sampling tests set the seed before drawing, so that their statistical bounds meet
 * the same draws on each run. Messages are read back through a ReportCapture made before the calls
 * that should report.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Optimisation/VLineSearch.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelBeta.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGamma.h"

#include "ReportCapture.h"

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/gamma.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

TEST(VProbModelGamma, SetRefusesNonPositiveParameters)
{
    VProbModelGamma g;
    EXPECT_TRUE(g.set(2, 0.5));
    EXPECT_EQ(g.is_set, 1);
    ReportCapture capture;
    // Zero is refused as well as a negative value, and neither call may disturb the shape 2 and
    // scale 0.5 set before.
    EXPECT_FALSE(g.set(0, 1));
    EXPECT_EQ(capture.last(), "VProbModelGamma::set shape or scale parameters <= 0");
    EXPECT_FALSE(g.set(2, -1));
    EXPECT_EQ(capture.count(), 2);
    EXPECT_EQ(g.inq_shape(), 2.0);
    EXPECT_EQ(g.inq_scale(), 0.5);
}

TEST(VProbModelGamma, LogDensityAgainstBoost)
{
    struct Case {
        double shape;
        double scale;
        double x;
    };
    // Shapes below, at and above 1 matter because the density at zero is then unbounded, finite or
    // zero.
    const Case cases[] = {{2, 0.5, 0.7}, {0.5, 2, 0.01}, {9, 1.5, 14}, {1, 1, 3}, {30, 0.1, 2.5}};
    for (const Case& c : cases) {
        const VProbModelGamma g(c.shape, c.scale);
        const double expected = std::log(boost::math::pdf(boost::math::gamma_distribution<double>(c.shape, c.scale), c.x));
        EXPECT_NEAR(g.inq_log_prob(c.x), expected, 1e-10) << c.shape << " " << c.scale << " " << c.x;
        EXPECT_NEAR(g.inq_prob(c.x), std::exp(expected), 1e-10);
    }
    const VProbModelGamma g(2, 0.5);
    const VArray column(std::vector<double> {0.5, 1.0, 2.0});
    const VArray row = g.inq_log_prob(column);
    ASSERT_EQ(row.inq_no_rows(), 1);
    ASSERT_EQ(row.inq_no_cols(), 3);
    EXPECT_DOUBLE_EQ(row(1), g.inq_log_prob(1.0));
    EXPECT_DOUBLE_EQ(g.inq_sum_log_prob(column), row(0) + row(1) + row(2));
    ReportCapture capture;
    // A 2 x 2 array is neither a row nor a column, so the answer is an empty array with a message.
    EXPECT_TRUE(g.inq_log_prob(VArray(2, 2)).is_empty());
    EXPECT_EQ(capture.last(), "VProbModelGamma:inq_log_prob - requires vector of univariate values\n");
}

TEST(VProbModelGamma, DrawsHaveTheDistributionsMeanAndVariance)
{
    set_random_seed(12345);
    struct Case {
        double shape;
        double scale;
    };
    for (const Case& c : {Case {0.5, 2.0}, Case {3.0, 1.5}, Case {1.0, 1.0}}) {
        const VProbModelGamma g(c.shape, c.scale);
        const int n = 10000;
        double sum = 0.0;
        double sum_sq = 0.0;
        for (int i = 0; i < n; ++i) {
            const double x = g.inq_sample();
            // Shape 0.5 crowds the draws towards zero, which is where a draw rounded down to zero
            // would show.
            ASSERT_GT(x, 0.0);
            sum += x;
            sum_sq += x * x;
        }
        const double mean = sum / n;
        const double variance = sum_sq / n - mean * mean;
        const boost::math::gamma_distribution<double> reference(c.shape, c.scale);
        const double m = boost::math::mean(reference);
        const double v = boost::math::variance(reference);
        // Within four standard errors of the mean (sqrt(v / n)) and of the
        // variance (about sqrt((mu4 - v^2) / n), mu4 = 3 v^2 (1 + 2 / k)).
        EXPECT_NEAR(mean, m, 4 * std::sqrt(v / n)) << c.shape;
        // For shape 3 and scale 1.5, v is 6.75 and mu4 is 227.8125, so the variance may differ by
        // 4 * sqrt(182.25 / 10000) = 0.54.
        const double mu4 = 3 * v * v * (1 + 2 / c.shape);
        EXPECT_NEAR(variance, v, 4 * std::sqrt((mu4 - v * v) / n)) << c.shape;
    }
}

TEST(VProbModelBeta, LogDensityAgainstBoostAndSamples)
{
    struct Case {
        double alpha;
        double beta;
        double x;
    };
    // With beta 0.5 the density grows without bound towards 1, so 0.999 tests the steep end.
    const Case cases[] = {{5, 0.5, 0.999}, {5, 0.5, 0.3}, {2, 3, 0.5}, {0.7, 0.7, 0.05}, {12, 4, 0.8}};
    for (const Case& c : cases) {
        VProbModelBeta b;
        b.set(c.alpha, c.beta);
        const double expected = std::log(boost::math::pdf(boost::math::beta_distribution<double>(c.alpha, c.beta), c.x));
        EXPECT_NEAR(b.inq_log_prob(c.x), expected, 1e-10) << c.alpha << " " << c.beta << " " << c.x;
    }
    set_random_seed(7);
    const VProbModelBeta b(5, 0.5);
    double sum = 0.0;
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        const double x = b.inq_sample();
        ASSERT_GE(x, 0.0);
        ASSERT_LE(x, 1.0);
        sum += x;
    }
    const boost::math::beta_distribution<double> reference(5, 0.5);
    // The mean is 5 / 5.5, about 0.909, and the allowed error about 0.0045.
    EXPECT_NEAR(sum / n, boost::math::mean(reference), 4 * std::sqrt(boost::math::variance(reference) / n));
}

namespace {

// A parabola with its minimum at x = 1. The context must point to an int, which counts the
// evaluations; it is used without a null check.
struct Parabola : VLineSearch {
    double evaluate(double x, void* context) override
    {
        ++*static_cast<int*>(context);
        return (x - 1.0) * (x - 1.0);
    }
};

} // namespace

TEST(VLineSearch, TernarySearchOfAParabola)
{
    Parabola f;
    int calls = 0;
    const double x = f.search(0.0, 3.0, 0.0, &calls);
    // Intervals shrink to 2/3 until at most 0.003 wide: the answer is within
    // that of the minimum, and an end of the final interval.
    EXPECT_NEAR(x, 1.0, 0.003);
    EXPECT_GT(calls, 0);
    int fixed = 0;
    // From a starting width of 20, the error is held to the tolerance passed in.
    EXPECT_NEAR(f.search(-10.0, 10.0, 1e-6, &fixed), 1.0, 1e-6);
    // A tolerance below the spacing of doubles still ends.
    int tiny = 0;
    EXPECT_NEAR(f.search(0.5, 1.5, 1e-300, &tiny), 1.0, 1e-12);
}
