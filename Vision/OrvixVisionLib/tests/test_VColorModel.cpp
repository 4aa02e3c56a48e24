// Pixel colour models against Eigen fits of the same samples, their index
// lists and random selections, and the discriminative colour projection on
// two colour classes.

#include "Vision/OrvixVisionLib/Colour/VColorModelGMM.h"
#include "Vision/OrvixVisionLib/Colour/VColorModelMVG.h"
#include "Vision/OrvixVisionLib/Colour/VColorSpaceLDA.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace OrvixVisionLib;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One sample per column, for d from 1 to 3. Channels 0 and 1 share a, channels 1 and 2 share b, so
// the covariance has off-diagonal terms that a fit of separate channels would miss. Channel 1, for
// example, has variance 10 * 10 + 5 * 5 = 125.
VArray random_samples(int d, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    VArray s(d, n);
    for (int j = 0; j < n; ++j) {
        // Three numbers are drawn whatever d is, so the same seed gives the same leading channels
        // for every d.
        const double a = g(rng), b = g(rng), c = g(rng);
        s(0, j) = 120 + 20 * a;
        if (d > 1)
            s(1, j) = 80 + 10 * a + 5 * b;
        if (d > 2)
            s(2, j) = 40 + 3 * b + 8 * c;
    }
    return s;
}

// Log density of a normal distribution through the Cholesky factor L of cov, which must be
// positive definite. Solving L z = x - mean makes the squared length of z the Mahalanobis
// distance, and the log determinant is twice the sum of the logs of L's diagonal, so no inverse or
// raw determinant is formed.
double eigen_log_density(const Eigen::VectorXd& x, const Eigen::VectorXd& mean, const Eigen::MatrixXd& cov)
{
    const Eigen::LLT<Eigen::MatrixXd> llt(cov);
    const Eigen::VectorXd z = llt.matrixL().solve(x - mean);
    const double log_det = 2.0 * llt.matrixL().toDenseMatrix().diagonal().array().log().sum();
    return -0.5 * (x.size() * std::log(2 * kPi) + log_det + z.squaredNorm());
}

TEST(VColorModelMVG, MatchesEigenFits)
{
    const int d = 3, n = 400;
    const VArray samples = random_samples(d, n, 4);
    Eigen::MatrixXd x(d, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < d; ++i)
            x(i, j) = samples(i, j);
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    VArray weights(1, n);
    Eigen::VectorXd w(n);
    for (int j = 0; j < n; ++j)
        w(j) = weights(j) = u(rng);

    // Plain fit: mean and covariance over n, plus 1e-4 on the diagonal.
    const Eigen::VectorXd mean = x.rowwise().mean();
    const Eigen::MatrixXd centred = x.colwise() - mean;
    const Eigen::MatrixXd cov = centred * centred.transpose() / n + 1e-4 * Eigen::MatrixXd::Identity(d, d);
    // Weighted fit: the unbiased weighted covariance.
    const double s1 = w.sum(), s2 = w.squaredNorm();
    // x * w adds up the columns scaled by their weights; dividing by their sum gives the weighted
    // mean.
    const Eigen::VectorXd wmean = x * w / s1;
    const Eigen::MatrixXd wc = x.colwise() - wmean;
    // With n equal weights of 1 the factor is n / (n * n - n) = 1 / (n - 1), so this form does not
    // reduce to the plain fit above, which divides by n.
    const Eigen::MatrixXd wcov =
        wc * w.asDiagonal() * wc.transpose() * (s1 / (s1 * s1 - s2)) + 1e-4 * Eigen::MatrixXd::Identity(d, d);

    struct Case {
        const char* name;
        bool weighted;
        Eigen::VectorXd mean;
        Eigen::MatrixXd cov;
    };
    const Case cases[] = {{"plain", false, mean, cov}, {"weighted", true, wmean, wcov}};
    for (const Case& c : cases) {
        VColorModelMVG model;
        if (c.weighted)
            model.update_model(samples, weights);
        else
            model.train_model(samples);
        EXPECT_EQ(model.inq_no_channels(), d) << c.name;
        const VArray params = model.inq_parameters();
        // The means fill the first d rows and the standard deviations, not variances, the next d.
        // The size is asserted first because the loop reads up to params(2 * d - 1).
        ASSERT_EQ(params.inq_no_rows(), 2 * d);
        for (int i = 0; i < d; ++i) {
            EXPECT_NEAR(params(i), c.mean(i), 1e-9) << c.name;
            EXPECT_NEAR(params(d + i), std::sqrt(c.cov(i, i)), 1e-9) << c.name;
        }
        for (int j = 0; j < 5; ++j) {
            // Probes samples 0, 37, 74, 111 and 148, all below n = 400.
            const Eigen::VectorXd xj = x.col(j * 37);
            EXPECT_NEAR(model.inq_one_log_probability(samples.inq_col(j * 37)), eigen_log_density(xj, c.mean, c.cov),
                        1e-9)
                << c.name;
        }
        // The copy is used through the base class, so it has to carry both the channel count and
        // the fitted parameters.
        const std::unique_ptr<VColorModelBase> copy = model.clone();
        EXPECT_EQ(copy->inq_no_channels(), d);
        EXPECT_TRUE(copy->inq_parameters() == params);
    }
}

TEST(VColorModelBase, LogProbabilityShapes)
{
    VColorModelMVG model;
    {
        ReportCapture capture;
        // The model has not been trained yet: a three-layer image gives an empty array and a
        // report.
        EXPECT_TRUE(model.inq_log_probability(VArray(4, 5, 3)).is_empty());
        EXPECT_TRUE(capture.last().contains("input array (test_data) has wrong number of dimensions"));
    }
    model.train_model(random_samples(3, 100, 2));
    // An image: one value per pixel, equal to the sample-matrix form.
    VArray image(3, 4, 3);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image(i) = 50 + i;
    const VArray as_image = model.inq_log_probability(image);
    ASSERT_EQ(as_image.inq_no_rows(), 3);
    ASSERT_EQ(as_image.inq_no_cols(), 4);
    // A mask of ones keeps all 12 pixels, as one column each in row order, so column 5 belongs to
    // pixel (1, 1).
    const VArray samples = image.inq_masked_pixels(VArray::ones_array(3, 4, 1));
    const VArray as_samples = model.inq_log_probability(samples);
    ASSERT_EQ(as_samples.inq_no_rows(), 1);
    ASSERT_EQ(as_samples.inq_no_cols(), 12);
    for (int p = 0; p < 12; ++p)
        EXPECT_DOUBLE_EQ(as_image(p / 4, p % 4), as_samples(p));

    VColorModelGMM gmm;
    // Three channels are reported even before training; samples with two rows give an empty result
    // below.
    EXPECT_EQ(gmm.inq_no_channels(), 3);
    ReportCapture capture;
    EXPECT_TRUE(gmm.inq_log_probability(VArray(2, 7)).is_empty());
}

TEST(VColorModelBase, MaskIndexListsAreCountedBeforeTheyAreFilled)
{
    // The expected list holds the positions of entries equal to 1, or equal to 0 when invert is
    // set, in ascending order.
    struct Case {
        std::vector<double> mask;
        bool invert;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{0, 0, 1, 0, 0, 1}, false, {2, 5}},
        {{0, 0, 1, 0, 0, 1}, true, {0, 1, 3, 4}},
        // Values other than 0 and 1 are listed by neither form (and the sum of
        // 2.5 + 0.5 + 1 would have sized a list of 4 for 1 entry).
        {{2.5, 0.5, 1, 0}, false, {2}},
        {{2.5, 0.5, 1, 0}, true, {3}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        const VArray mask = row(c.mask);
        const VArray indices = VColorModelBase::inq_mask_indices(mask, c.invert);
        ASSERT_EQ(indices.inq_no_elements(), static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(indices(static_cast<int>(i)), c.expected[i]);
    }
}

TEST(VColorModelBase, RandomSelectionTakesEveryMaskedPixelOnce)
{
    set_random_seed(17);
    VArray image(6, 5, 3);
    VArray mask(6, 5);
    // Linear positions in the 6 by 5 mask, row by row; 29 is the last pixel, so the end of the
    // range is covered.
    const std::set<int> ones = {0, 7, 8, 19, 29};
    for (int p : ones)
        mask(p) = 1.0;
    // Asks for 50 positions where only 5 qualify: the request is an upper limit, not a promised
    // size.
    const VArray picked = VColorModelBase::inq_random_positions(image, 50, mask, false);
    std::set<int> got;
    for (int j = 0; j < picked.inq_no_elements(); ++j)
        got.insert(static_cast<int>(picked(j)));
    // The count and the set are both needed: a repeated position would shrink the set but not the
    // count.
    EXPECT_EQ(picked.inq_no_elements(), 5);
    EXPECT_EQ(got, ones);
    // Three of five are taken when fewer are asked for, an empty mask admits all 30 pixels, and
    // the inverted mask leaves 30 - 5 = 25.
    EXPECT_EQ(VColorModelBase::inq_random_positions(image, 3, mask, false).inq_no_elements(), 3);
    EXPECT_EQ(VColorModelBase::inq_random_positions(image, 30, VArray(), false).inq_no_elements(), 30);
    EXPECT_EQ(VColorModelBase::inq_random_positions(image, 100, mask, true).inq_no_elements(), 25);

    // Training from the masked pixels equals training from their samples.
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image(i) = (i * 37) % 101;
    // Parameters are compared exactly, so even a rounding difference between the two ways of
    // training would fail.
    VColorModelMVG from_image, from_samples;
    from_image.train_model(image, mask, false);
    from_samples.train_model(image.inq_masked_pixels(mask));
    EXPECT_TRUE(from_image.inq_parameters() == from_samples.inq_parameters());
}

TEST(VColorModelGMM, WeightsAreNotUsedAndParametersStackTheMeans)
{
    // The second group is shifted by 60 in every channel, which puts the first channel's means
    // near 120 and 180.
    const VArray samples = random_samples(3, 300, 6).inq_concat_right(random_samples(3, 300, 7) + 60.0);
    VColorModelGMM a, b;
    set_random_seed(5);
    a.train_model(samples);
    // Seeding again before the second fit gives both the same random draws, so only the weights
    // could make them differ.
    set_random_seed(5);
    b.update_model(samples, VArray::ones_array(1, 600, 1) * 0.3);
    const VArray pa = a.inq_parameters(), pb = b.inq_parameters();
    // Two components of three means each make six rows; the second component starts at row 3,
    // which is why pa(0) and pa(3) are compared below.
    ASSERT_EQ(pa.inq_no_rows(), 6);
    EXPECT_TRUE(pa == pb);
    // The two clusters' means are found (in either order).
    const double m0 = std::min(pa(0), pa(3)), m1 = std::max(pa(0), pa(3));
    EXPECT_NEAR(m0, 120.0, 5.0);
    EXPECT_NEAR(m1, 180.0, 5.0);
    const VArray lp = a.inq_log_probability(samples);
    EXPECT_EQ(lp.inq_no_cols(), 600);
    EXPECT_TRUE(lp.inq_is_finite());
}

// Left half reddish, right half a close purple, with noise; labels 0 and 1.
void two_class_picture(VArray& image, VArray& labels, int rows, int cols)
{
    // The fixed seed makes every call with the same size return the same picture.
    std::mt19937 rng(12);
    std::normal_distribution<double> g(0.0, 6.0);
    image = VArray(rows, cols, 3);
    labels = VArray(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const bool right = c >= cols / 2;
            // The classes differ by 20 in red and 25 in blue, with equal green, against noise of
            // spread 6; no single channel holds the whole difference.
            const double base[3] = {right ? 150.0 : 170.0, 90.0, right ? 120.0 : 95.0};
            for (int l = 0; l < 3; ++l)
                image(r, c, l) = std::clamp(base[l] + g(rng), 0.0, 255.0);
            labels(r, c) = right ? 1.0 : 0.0;
        }
    labels(0, 0) = 2.0; // other labels take no part
}

TEST(VColorSpaceLDA, SeparatesTwoColourClasses)
{
    VArray image, labels;
    two_class_picture(image, labels, 10, 20);
    VColorSpaceLDA lda;
    // Projecting before train gives an empty array.
    EXPECT_TRUE(lda.project_image(image).is_empty());
    ASSERT_TRUE(lda.train(image, labels));
    const VArray projected = lda.project_image(image);
    // One row per discriminant and one column per pixel, 10 * 20 = 200 in row order.
    ASSERT_EQ(projected.inq_no_rows(), 2);
    ASSERT_EQ(projected.inq_no_cols(), 200);
    // Along the first discriminant the classes lie apart by several spreads.
    std::vector<double> a, b;
    // p % 20 is the pixel's column, so columns 10 to 19 go to b. Pixel 0 counts in a although its
    // label 2 kept it out of the training.
    for (int p = 0; p < 200; ++p)
        (p % 20 >= 10 ? b : a).push_back(projected(0, p));
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v)
            s += x;
        return s / v.size();
    };
    auto sd = [&](const std::vector<double>& v) {
        const double m = mean(v);
        double s = 0;
        for (double x : v)
            s += (x - m) * (x - m);
        return std::sqrt(s / v.size());
    };
    // The sign of a discriminant is arbitrary, so only the distance between the means is tested.
    EXPECT_GT(std::abs(mean(a) - mean(b)), 3.0 * (sd(a) + sd(b)));

    // The mask selects the right half, 10 rows of 10 pixels, hence 100 columns of 12 features.
    const VArray features = lda.inq_features(image, labels == 1.0);
    EXPECT_EQ(features.inq_no_rows(), 12);
    EXPECT_EQ(features.inq_no_cols(), 100);

    VColorSpaceLDA one_class;
    ReportCapture capture;
    // Label 1 becomes 0 + 2 - 2 = 0 and every other label becomes 2. Only class 0 is left, and
    // train has to refuse a single class and stay untrained.
    EXPECT_FALSE(one_class.train(image, labels * 0.0 + 2.0 - (labels == 1.0) * 2.0));
    EXPECT_FALSE(one_class.is_trained());
}

TEST(VColorSpaceLDA, ProjectsOneColourAsAOnePixelImage)
{
    VArray training, labels;
    two_class_picture(training, labels, 10, 20);
    VColorSpaceLDA lda;
    const unsigned char grey[3] = {128, 128, 128};
    EXPECT_TRUE(lda.project_color(grey).is_empty());
    ASSERT_TRUE(lda.train(training, labels));
    // The picture in whole 8-bit values: every pixel a colour project_color takes.
    VArray image = training;
    // The noise leaves fractions that the casts to unsigned char below would cut off. Rounding
    // first keeps both sides on the same colour, and the clamping to 0 to 255 keeps the casts in
    // range.
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image(i) = std::round(image(i));
    const VArray whole = lda.project_image(image);
    ASSERT_EQ(whole.inq_no_cols(), 200);

    struct Case {
        unsigned char rgb[3];
    };
    // Covers both ends of the range, the two class colours, the pure primaries and a colour unlike
    // either class, so the projection is not only compared near the training data.
    const Case cases[] = {{{0, 0, 0}}, {{255, 255, 255}}, {{170, 90, 95}}, {{150, 90, 120}},
                               {{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{12, 200, 77}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rgb[0]) << ' ' << int(c.rgb[1]) << ' ' << int(c.rgb[2]));
        VArray pixel(1, 1, 3);
        for (int l = 0; l < 3; ++l)
            pixel(0, 0, l) = c.rgb[l];
        const VArray expected = lda.project_image(pixel);
        const VArray got = lda.project_color(c.rgb);
        ASSERT_EQ(got.inq_no_rows(), 2);
        ASSERT_EQ(got.inq_no_cols(), 1);
        ASSERT_EQ(expected.inq_no_rows(), 2);
        for (int r = 0; r < 2; ++r)
            EXPECT_DOUBLE_EQ(got(r, 0), expected(r, 0));
    }
    // A colour taken from the picture projects where that pixel does in the
    // whole picture's projection.
    for (int p : {0, 7, 19, 113, 199}) {
        // Row and column come from the linear position: 113 gives row 5, column 13, a pixel of the
        // right half.
        const unsigned char rgb[3] = {static_cast<unsigned char>(image(p / 20, p % 20, 0)),
                                      static_cast<unsigned char>(image(p / 20, p % 20, 1)),
                                      static_cast<unsigned char>(image(p / 20, p % 20, 2))};
        const VArray got = lda.project_color(rgb);
        // The tolerance grows with the value, unlike the one-pixel comparison above, which allows
        // only a few units in the last place.
        for (int r = 0; r < 2; ++r)
            EXPECT_NEAR(got(r, 0), whole(r, p), 1e-9 * (1.0 + std::abs(whole(r, p))));
    }
}

} // namespace
