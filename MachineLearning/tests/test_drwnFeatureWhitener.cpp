/*
 * Tests a transform that subtracts a mean and multiplies by a scale for every feature, so that
 * training data comes out with mean 0 and variance 1. Small worked cases fix the rules for
 * constant features, and Eigen recomputes the statistics on random data. Later tests store the
 * whitener, read damaged files and check that refused input leaves the earlier values in place.
 * Training replaces any previous statistics and must come before transforming.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"
#include "MachineLearning/Learning/drwnSuffStats.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Vectors = std::vector<std::vector<double>>;

class drwnFeatureWhitenerTest : public LoggerTest
{
};

} // namespace

TEST_F(drwnFeatureWhitenerTest, WorkedExamples)
{
    // A varying feature is centred and divided by its population deviation: 1, 3, 5 have mean 3
    // and variance 8/3, so 5 maps to 2 / sqrt(8/3) = sqrt(1.5). A constant feature is not centred
    // but divided by its value, which maps 5 to 1. If that value is 0 the scale is 1. In a single
    // vector every feature is constant, so -4 gets the scale -0.25.
    const struct
    {
        const char* name;
        Vectors train;
        std::vector<double> mu;
        std::vector<double> beta;
        std::vector<double> in;
        std::vector<double> out;
    } cases[] = {
        {"a varying and a constant feature",
         {{1, 5}, {3, 5}, {5, 5}},
         {3, 0},
         {1.0 / std::sqrt(8.0 / 3.0), 0.2},
         {5, 5},
         {std::sqrt(1.5), 1.0}},
        {"a feature that is always zero", {{0, 1}, {0, 3}}, {0, 2}, {1, 1}, {0.5, 4}, {0.5, 2}},
        {"a single vector", {{2, -4, 0}}, {0, 0, 0}, {0.5, -0.25, 1}, {2, -4, 0}, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drwnFeatureWhitener w;
        EXPECT_FALSE(w.valid());
        // Training returns the sum of the scales, for example 0.5 - 0.25 + 1 = 1.25 for the single
        // vector.
        double betaSum = 0.0;
        for (double b : c.beta) betaSum += b;
        EXPECT_NEAR(w.train(c.train), betaSum, 1e-12);
        EXPECT_TRUE(w.valid());
        // Stops on a wrong length before the loop indexes the statistics.
        ASSERT_EQ(w.mu().size(), c.mu.size());
        for (size_t i = 0; i < c.mu.size(); i++) {
            EXPECT_NEAR(w.mu()[i], c.mu[i], 1e-12);
            EXPECT_NEAR(w.beta()[i], c.beta[i], 1e-12);
        }
        std::vector<double> y;
        w.transform(c.in, y);
        std::vector<double> inPlace = c.in;
        w.transform(inPlace);
        for (size_t i = 0; i < c.out.size(); i++) {
            EXPECT_NEAR(y[i], c.out[i], 1e-12);
            // The in-place form must give the very same numbers, so this comparison has no
            // tolerance.
            EXPECT_EQ(inPlace[i], y[i]);
        }
    }
}

TEST_F(drwnFeatureWhitenerTest, MeansAndPopulationVariancesAgreeWithEigen)
{
    std::mt19937 rng(21);
    std::normal_distribution<double> normal;
    const int N = 200, F = 6;
    Eigen::MatrixXd X(N, F);
    Vectors rows(N, std::vector<double>(F));
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < F; j++) {
            // Feature j is drawn with mean 10j and deviation j + 1, so a mix-up between features
            // would show. The matrix and the nested vectors receive identical values.
            X(i, j) = rows[size_t(i)][size_t(j)] = (j + 1) * normal(rng) + 10.0 * j;
        }
    }
    drwnFeatureWhitener w;
    w.train(rows);
    const Eigen::RowVectorXd mean = X.colwise().mean();
    // Divides by N and not N - 1, matching the population variance used in training.
    const Eigen::RowVectorXd variance = (X.rowwise() - mean).array().square().colwise().sum() / double(N);
    for (int j = 0; j < F; j++) {
        // The tolerance grows with the mean, because rounding error does.
        EXPECT_NEAR(w.mu()[size_t(j)], mean(j), 1e-12 * (1 + std::abs(mean(j))));
        EXPECT_NEAR(w.beta()[size_t(j)], 1.0 / std::sqrt(variance(j)), 1e-9);
    }
    // Whitened training vectors have mean 0 and population variance 1.
    Vectors out;
    w.transform(rows, out);
    for (int j = 0; j < F; j++) {
        double s = 0, s2 = 0;
        for (const auto& r : out) {
            s += r[size_t(j)];
            s2 += r[size_t(j)] * r[size_t(j)];
        }
        EXPECT_NEAR(s / N, 0.0, 1e-9);
        // The mean is 0 by the check above, so the average square is the variance itself.
        EXPECT_NEAR(s2 / N, 1.0, 1e-9);
    }

    // The full second-order form gives the same whitener.
    drwnSuffStats full(F, SUMSQ_FULL);
    full.accumulate(rows);
    const drwnFeatureWhitener fromFull(full);
    EXPECT_EQ(fromFull.mu(), w.mu());
    EXPECT_EQ(fromFull.beta(), w.beta());
    EXPECT_EQ(full.count(), double(N));
    // The stored cross term is the plain sum of products, without the means taken out.
    EXPECT_NEAR(full.sumSq(1, 2), (X.col(1).array() * X.col(2).array()).sum(), 1e-8);
}

TEST_F(drwnFeatureWhitenerTest, SaveThenLoadAndRefusals)
{
    drwnFeatureWhitener w;
    // The middle feature is constant, so the stored file covers that rule as well as ordinary
    // scaling.
    w.train({{1, 5, -2}, {3, 5, 7}, {5, 5, 1}});
    const std::string file = path("whitener.xml");
    ASSERT_TRUE(w.writeFile(file.c_str()));
    drwnFeatureWhitener back;
    {
        // A good file has to load without any message. The block ends the capture before the later
        // checks run.
        ConsoleCapture capture;
        ASSERT_TRUE(back.readFile(file.c_str()));
        capture.finish();
        EXPECT_EQ(capture.err(), "");
    }
    EXPECT_TRUE(back.valid());
    EXPECT_EQ(back.numFeatures(), 3);
    // Exact equality is expected because base64 carries the bytes of the doubles, with no rounding
    // to decimal digits.
    EXPECT_EQ(back.mu(), w.mu());
    EXPECT_EQ(back.beta(), w.beta());
    drwnXMLElement xml = drwnXMLElement::parseFile(file.c_str(), "drwnFeatureWhitener");
    EXPECT_STREQ(xml.getAttribute("nFeatures"), "3");
    EXPECT_STREQ(xml.getChild("mu").getAttribute("rows"), "3");
    EXPECT_STREQ(xml.getChild("beta").getAttribute("encoder"), "base64");

    const std::string bad = path("bad.xml");
    // In order: part lengths that disagree with the count, a missing beta, a mean that is not a
    // number, and a missing count.
    const char* cases[] = {
        R"(<drwnFeatureWhitener nFeatures="4"><mu rows="1" encoder="text">1</mu><beta rows="1" encoder="text">1</beta></drwnFeatureWhitener>)",
        R"(<drwnFeatureWhitener nFeatures="1"><mu rows="1" encoder="text">1</mu></drwnFeatureWhitener>)",
        R"(<drwnFeatureWhitener nFeatures="1"><mu rows="1" encoder="text">nan</mu><beta rows="1" encoder="text">1</beta></drwnFeatureWhitener>)",
        R"(<drwnFeatureWhitener><mu rows="1" encoder="text">1</mu><beta rows="1" encoder="text">1</beta></drwnFeatureWhitener>)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        putBytes(bad, text);
        // Every row starts from a copy of the trained whitener, whose values must survive the
        // refusal.
        drwnFeatureWhitener target(w);
        ConsoleCapture capture;
        EXPECT_FALSE(target.readFile(bad.c_str()));
        EXPECT_EQ(target.mu(), w.mu());
        EXPECT_EQ(target.numFeatures(), 3);
    }

    const std::string bytes = getBytes(file);
    // Goes through the file byte by byte and flips one bit, cycling through the eight positions.
    // At every fourth byte the text is cut just before the flipped one, which makes that case a
    // plain truncation; the first is an empty file.
    for (size_t i = 0; i < bytes.size(); i++) {
        std::string flipped = bytes;
        flipped[i] = char(flipped[i] ^ (1 << (i % 8)));
        if (i % 4 == 0) flipped.resize(i);
        putBytes(bad, flipped);
        drwnFeatureWhitener target;
        ConsoleCapture quiet;
        // Some flips leave a readable file with other numbers, so both outcomes are accepted. What
        // must hold after a successful read is that both arrays match the feature count.
        if (target.readFile(bad.c_str())) {
            EXPECT_EQ(int(target.mu().size()), target.numFeatures());
            EXPECT_EQ(int(target.beta().size()), target.numFeatures());
        }
    }

    w.clear();
    EXPECT_FALSE(w.valid());
    EXPECT_EQ(w.numFeatures(), 0);
    EXPECT_TRUE(w.mu().empty());
}

TEST_F(drwnFeatureWhitenerTest, FatalChecksAndIgnoredWeights)
{
    drwnFeatureWhitener w;
    // Trained for three features before the capture starts, so its log output stays out of the
    // checks.
    w.train({{1, 2, 3}, {2, 3, 5}});
    std::vector<double> y;
    // The debug level is needed for the statistics that training writes to the log.
    drwnLogger::setLogLevel(DRWN_LL_DEBUG);
    ConsoleCapture capture;
    EXPECT_THROW(w.transform({1, 2, 3, 4}, y), drwnFatalError);
    EXPECT_THROW(w.train(Vectors{}), drwnFatalError);
    EXPECT_THROW(w.train({{1, 2}, {1}}), drwnFatalError);
    // Two features now replace the former three. The weights are dropped: the means are {2, 3},
    // whereas weights 1 and 9 would have given {2.8, 3.8}.
    w.train({{1, 2}, {3, 4}}, {1.0, 9.0});
    capture.finish();
    // The three-feature state is still in force for the first refused call, hence 4 against 3.
    // Warnings and errors are looked up in the error stream, debug entries in the standard one.
    EXPECT_NE(capture.err().find(") (int)x.size() == _nFeatures: 4!=3\n"), std::string::npos);
    EXPECT_NE(capture.err().find(") !features.empty()\n"), std::string::npos);
    EXPECT_NE(capture.err().find("-W- ignoring weights for training drwnFeatureWhitener\n"), std::string::npos);
    EXPECT_EQ(w.mu(), (std::vector<double>{2, 3}));
    // The statistics go to the debug log in Eigen's text form, one entry per line.
    EXPECT_NE(capture.out().find("-D- drwnFeatureWhitener::_mu = 2\n3\n"), std::string::npos) << capture.out();
    EXPECT_NE(capture.out().find("-D- drwnFeatureWhitener::_beta = 1\n1\n"), std::string::npos) << capture.out();
}
