/*
 * Checks numeric helpers for histograms, log scores, distances, sampling, shuffling and digit
 * counters against hand-worked values, a long double reference or statistical bounds. Input that a
 * helper refuses goes through expectFatal, which looks at both the exception type and the text on
 * the error stream. Sampling and shuffling draw from one generator shared by the library, so the
 * tests seed it to get repeatable draws, and seed it again with the same number to show that a
 * sequence repeats.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnStatsUtils.h"

#include "MachineLearningTestSupport.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

class drwnStatsUtilsTest : public LoggerTest
{
};

// Expects a fatal check whose message holds the text.
template <typename F>
void expectFatal(F f, const char* text)
{
    // The capture has to exist before f runs, since the message is written on the way to the
    // exception, and it is finished before err() is read. EXPECT rather than ASSERT lets the text
    // check run even when nothing was thrown.
    ConsoleCapture capture;
    EXPECT_THROW(f(), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find(text), std::string::npos) << capture.err();
}

} // namespace

TEST_F(drwnStatsUtilsTest, EntropyAndImpurityOfHistograms)
{
    // Worked case {1, 3}: the shares are 1/4 and 3/4, so the entropy is 0.25 * 2 + 0.75 *
    // log2(4/3) = 0.811 bits and the Gini impurity is 1 - (1/16 + 9/16) = 0.375. Cases with zero
    // counts require a zero share to add 0, not NaN.
    const struct
    {
        std::vector<int> counts;
        double entropy, gini;
    } cases[] = {
        {{5, 5}, 1.0, 0.5}, {{4, 0}, 0.0, 0.0}, {{1, 1, 1, 1}, 2.0, 0.75}, {{3, 0, 0}, 0.0, 0.0}, {{1, 3}, 0.8112781244591328, 0.375},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(entropyInBits(c.counts), c.entropy, 1e-12);
        EXPECT_NEAR(giniImpurity(c.counts), c.gini, 1e-15);
        std::vector<double> w(c.counts.begin(), c.counts.end());
        for (double& x : w) x *= 0.25; // real weights need not sum to 1
        EXPECT_NEAR(entropyInBits(w), c.entropy, 1e-12);
        EXPECT_NEAR(giniImpurity(w), c.gini, 1e-15);
    }
    // A histogram with no mass has no shares to take, and the result is NaN rather than a fatal
    // check.
    EXPECT_TRUE(std::isnan(entropyInBits(std::vector<int>{0, 0})));
}

TEST_F(drwnStatsUtilsTest, LogSumExpAgainstLongDouble)
{
    std::vector<double> v = {0.0, 0.0};
    EXPECT_DOUBLE_EQ(normaliseLogSumExp(v), std::log(2.0));
    EXPECT_EQ(v, (std::vector<double>{0.5, 0.5}));
    // exp(1000) overflows a double, so this passes only if the largest score is factored out
    // before exponentiating: 1000 + log(1 + 1).
    v = {1000.0, 1000.0};
    EXPECT_DOUBLE_EQ(normaliseLogSumExp(v), 1000.0 + std::log(2.0));
    EXPECT_EQ(v, (std::vector<double>{0.5, 0.5}));
    v.clear();
    // An empty input returns 0.0, although the logarithm of an empty sum would be minus infinity.
    EXPECT_EQ(normaliseLogSumExp(v), 0.0);
    Eigen::VectorXd empty;
    EXPECT_EQ(normaliseLogSumExp(empty), 0.0);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> score(-700.0, 700.0);
    for (int trial = 0; trial < 200; trial++) {
        // Lengths run from 1 to 17. Every third trial spreads the scores over +-700, where one
        // entry tends to dominate; the others stay within +-7, where many entries contribute.
        const int n = 1 + trial % 17;
        std::vector<double> x(static_cast<size_t>(n));
        for (double& s : x) s = trial % 3 == 0 ? score(rng) : score(rng) / 100.0;
        // Subtracting the maximum makes the largest term exp(0) = 1, so the reference sum can
        // neither overflow nor vanish; m is added back after the logarithm.
        long double m = *std::max_element(x.begin(), x.end());
        long double z = 0.0L;
        for (double s : x) z += std::exp((long double)s - m);
        const long double expected = std::log(z) + m;
        // Both forms normalise in place, so each gets its own copy; x must keep the raw scores for
        // the expected probabilities below.
        std::vector<double> p = x;
        Eigen::VectorXd q = Eigen::Map<Eigen::VectorXd>(x.data(), n);
        const double got = normaliseLogSumExp(p);
        const double gotDense = normaliseLogSumExp(q);
        // The tolerance is relative for results above 1 in size and absolute below, because a
        // result near 0 would otherwise demand an impossible precision.
        EXPECT_NEAR(got, double(expected), 1e-12 * std::max(1.0, std::fabs(double(expected))));
        EXPECT_NEAR(gotDense, got, 1e-12 * std::max(1.0, std::fabs(got)));
        double total = 0.0;
        for (int i = 0; i < n; i++) {
            const long double pi = std::exp((long double)x[size_t(i)] - expected);
            EXPECT_NEAR(p[size_t(i)], double(pi), 1e-12);
            EXPECT_NEAR(q[i], p[size_t(i)], 1e-12);
            total += p[size_t(i)];
        }
        EXPECT_NEAR(total, 1.0, 1e-12);
    }
}

TEST_F(drwnStatsUtilsTest, LogisticAndDistances)
{
    EXPECT_EQ(logisticOfDotProduct(std::vector<double>{0.0}, std::vector<double>{5.0}), 0.5);
    // The dot product is 1 * 3 - 2 * 1 = 1. The pointer form below gets 2 * 1 - 0.5 * 4 = 0, hence
    // 0.5.
    EXPECT_DOUBLE_EQ(logisticOfDotProduct(std::vector<double>{1.0, -2.0}, std::vector<double>{3.0, 1.0}),
                     1.0 / (1.0 + std::exp(-1.0)));
    const double theta[] = {2.0, 0.5}, x[] = {1.0, -4.0};
    EXPECT_DOUBLE_EQ(logisticOfDotProduct(theta, x, 2), 0.5);
    EXPECT_NEAR(distanceBhattacharyya({1, 2, 3}, {1, 2, 3}), 0.0, 1e-15);
    // Inputs are scaled to sum to 1 first: {2, 4, 6} and {1, 2, 3} both become {1/6, 1/3, 1/2}, at
    // distance 0. That scaling is also why a zero total is refused further down.
    EXPECT_NEAR(distanceBhattacharyya({2, 4, 6}, {1, 2, 3}), 0.0, 1e-15);
    EXPECT_NEAR(distanceBhattacharyya({1, 0}, {0.5, 0.5}), -std::log(std::sqrt(0.5)), 1e-15);
    EXPECT_EQ(distanceEuclideanSq({1, 2}, {4, -2}), 25.0);
    EXPECT_EQ(distanceEuclideanSq({}, {}), 0.0);
    const std::vector<double> a = {1, 2}, b = {1};
    expectFatal([&] { logisticOfDotProduct(a, b); }, "theta.size() == data.size()");
    expectFatal([&] { distanceBhattacharyya(a, b); }, "p.size() == q.size()");
    expectFatal([&] { distanceBhattacharyya({}, {}); }, "(Zp > 0.0) && (Zq > 0.0)");
    expectFatal([&] { distanceBhattacharyya({0, 0}, {1, 1}); }, "(Zp > 0.0) && (Zq > 0.0)");
    expectFatal([&] { distanceEuclideanSq(a, b); }, "p.size() == q.size()");
}

TEST_F(drwnStatsUtilsTest, SampleIndexFrequenciesWithinBinomialBounds)
{
    const std::vector<double> weights = {1.0, 0.0, 3.0, 6.0, 0.5};
    const double z = 10.5;
    std::vector<int> counts(weights.size(), 0);
    seedRandomGenerator(12345u);
    const int draws = 100000;
    for (int i = 0; i < draws; i++) counts[size_t(sampleIndex(weights))] += 1;
    for (size_t i = 0; i < weights.size(); i++) {
        const double p = weights[i] / z;
        // Binomial standard deviation. For weight 6, p = 6 / 10.5 = 0.571, so about 57143 draws
        // are expected with sd 156, and the bound is about 784. The extra 1 keeps the bound above
        // zero when p is 0.
        const double sd = std::sqrt(draws * p * (1 - p));
        EXPECT_NEAR(counts[i], draws * p, 5.0 * sd + 1.0) << i;
    }
    EXPECT_EQ(counts[1], 0); // a zero weight between positive ones is never drawn
    // With no positive weight at all the draw falls back to index 0 instead of failing.
    EXPECT_EQ(sampleIndex(std::vector<double>{0.0, 0.0, 0.0}), 0);
    // The dense form draws the same index from the same generator state.
    seedRandomGenerator(99u);
    const int first = sampleIndex(weights);
    seedRandomGenerator(99u);
    EXPECT_EQ(sampleIndex(Eigen::VectorXd(Eigen::Map<const Eigen::VectorXd>(weights.data(), 5))), first);
    expectFatal([] { sampleIndex(std::vector<double>{}); }, "bug");
    expectFatal([] { sampleIndex(std::vector<double>{NAN, 1.0}); }, "bug");
}

TEST_F(drwnStatsUtilsTest, ShuffledIndicesArePermutationsFromTheGenerator)
{
    EXPECT_EQ(shuffledIndices(1), (std::vector<int>{0}));
    seedRandomGenerator(5u);
    const std::vector<int> p = shuffledIndices(50);
    std::vector<int> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 50; i++) EXPECT_EQ(sorted[size_t(i)], i);
    seedRandomGenerator(5u);
    EXPECT_EQ(shuffledIndices(50), p);
    // All 6 orders of 3 entries appear with about equal frequency.
    std::vector<int> seen(6, 0);
    for (int i = 0; i < 6000; i++) {
        const std::vector<int> s = shuffledIndices(3);
        // Maps each order to its own slot: the first entry picks a pair of slots and the order of
        // the other two picks within it, so {0, 1, 2} gives 0 and {2, 1, 0} gives 5.
        seen[size_t(s[0] * 2 + (s[1] > s[2] ? 1 : 0))] += 1;
    }
    // The standard deviation is sqrt(6000 * 1/6 * 5/6), about 29, so 150 allows roughly five of
    // them.
    for (int c : seen) EXPECT_NEAR(c, 1000, 150);
    expectFatal([] { shuffledIndices(0); }, "n > 0");
}

TEST_F(drwnStatsUtilsTest, MixedRadixCounters)
{
    // Digit 0 is the least significant. With limits {2, 3}, incrementing {1, 0} wraps digit 0 and
    // carries to {0, 1}, and decrementing {0, 0} borrows through both digits to {1, 2}. A digit of
    // limit 1 stays 0 and passes the carry on.
    const struct
    {
        std::vector<int> start, limits, up, down;
    } cases[] = {
        {{1, 0}, {2, 3}, {0, 1}, {0, 0}},
        {{0, 0}, {2, 3}, {1, 0}, {1, 2}},
        {{1, 2}, {2, 3}, {0, 0}, {0, 2}},
        {{0, 1, 0}, {1, 2, 2}, {0, 0, 1}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<int> a = c.start;
        incrementDigits(a, c.limits);
        EXPECT_EQ(a, c.up);
        a = c.start;
        decrementDigits(a, c.limits);
        EXPECT_EQ(a, c.down);
    }
    // Counting through every value with one radix returns to the start.
    std::vector<int> d = {0, 0, 0};
    for (int i = 0; i < 27; i++) incrementDigits(d, 3);
    EXPECT_EQ(d, (std::vector<int>{0, 0, 0}));
    decrementDigits(d, 3);
    EXPECT_EQ(d, (std::vector<int>{2, 2, 2}));
    std::vector<int> two = {0, 0};
    expectFatal([&] { incrementDigits(two, std::vector<int>{2}); }, "array.size() == limits.size()");
    expectFatal([&] { decrementDigits(two, std::vector<int>{2}); }, "array.size() == limits.size()");
    expectFatal([&] { decrementDigits(two, 0); }, "limit > 0");
    expectFatal([&] { decrementDigits(two, std::vector<int>{0, 3}); }, "limits[i] > 0");
}

TEST_F(drwnStatsUtilsTest, SmallHelpers)
{
    EXPECT_EQ(indexOfMaximum(Eigen::Vector3d(3, 7, 7)), 1);
    EXPECT_EQ(indexOfMinimum(Eigen::Vector3d(2, -1, -1)), 1);
    EXPECT_EQ(indexOfMinimum(Eigen::VectorXd::Constant(1, 2.0)), 0);
    EXPECT_EQ(indexOfMaximum(Eigen::VectorXd()), -1);
    EXPECT_EQ(indexOfMinimum(Eigen::VectorXd()), -1);
    // On ties the lowest index wins, here 20 over 30; an empty vector gives -1, which callers must
    // check before indexing.
    Eigen::VectorXd ties = Eigen::VectorXd::Constant(37, 1.0);
    ties[20] = 4.0;
    ties[30] = 4.0;
    EXPECT_EQ(indexOfMaximum(ties), 20);
    EXPECT_FALSE(hasInvalidEntries({1.0, -2.0}));
    EXPECT_TRUE(hasInvalidEntries({1.0, INFINITY}));
    EXPECT_TRUE(hasInvalidEntries({NAN}));
    expectFatal([] { hasInvalidEntries({}); }, "v.size() > 0");
    EXPECT_EQ(sumOfValues({0.5, 0.25, 2.0}), 2.75);
    EXPECT_EQ(sumOfValues(std::vector<double>{}), 0.0);
    const double p[] = {1, 2, 3}, q[] = {4, 5, 6};
    EXPECT_EQ(dotProduct(p, q, 3), 32.0);
    EXPECT_EQ(sumOfValues(p, 2), 3.0);
}
