/*
 * Exercises a mixture of Gaussians against independent answers: OpenCV's EM for fitting, Eigen
 * formulas for conditionals, marginals and densities, and a dense grid for the mode. Truth carries
 * the known parameters beside the model; draw samples from them, while hand_mixture fills a Truth
 * and a model with the same values so that a test can compare the two. The remaining tests pin
 * down the answers to bad input, then write a mixture to disk and read it back whole, cut short
 * and with single bytes changed.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include "ProbabilityTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// The three vectors run in parallel: entry k of each belongs to component k, and the weights are
// expected to sum to 1.
struct Truth
{
    std::vector<double> weights;
    std::vector<Eigen::VectorXd> means;
    std::vector<Eigen::MatrixXd> covariances;
};

// N samples (D x N) of the mixture, drawn with Eigen's Cholesky factors.
Eigen::MatrixXd draw(const Truth& t, int n, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> normal;
    const int d = static_cast<int>(t.means[0].size());
    Eigen::MatrixXd x(d, n);
    for (int c = 0; c < n; ++c) {
        double u = uniform(engine), s = 0.0;
        std::size_t k = 0;
        // Inverse sampling over the running sum of weights. With weights 0.2, 0.3, 0.5 and u =
        // 0.4, the sum 0.2 is passed and 0.5 stops the loop at k = 1. The last component is never
        // compared, so a sum that rounds to just below 1 still gives a valid index.
        for (; k + 1 < t.weights.size(); ++k) {
            s += t.weights[k];
            if (u < s)
                break;
        }
        Eigen::VectorXd z(d);
        for (int i = 0; i < d; ++i)
            z(i) = normal(engine);
        // For z with unit covariance, L z has covariance L L^T, which is the component's
        // covariance; the mean then shifts it into place.
        x.col(c) = t.means[k] + Eigen::LLT<Eigen::MatrixXd>(t.covariances[k]).matrixL() * z;
    }
    return x;
}

// A two-component full mixture over three dimensions, set by hand.
VProbModelMixGauss hand_mixture(Truth& t)
{
    RandomSource random(3);
    t.weights = {0.3, 0.7};
    VProbModelMixGauss m(3, 2, VProbModelMVarGauss::full);
    for (unsigned i = 0; i < 2; ++i) {
        // Entries are appended, so t must arrive with empty means and covariances; otherwise
        // component i of the model would no longer match entry i of t.
        t.means.push_back(random.normal(3, 1) * 2.0);
        t.covariances.push_back(random.spd(3));
        m.set_gaussian(i, VProbModelMVarGauss(from_eigen(t.means.back()), from_eigen(t.covariances.back())));
    }
    VProbModelCat w;
    w.set(matrix(2, 1, {0.3, 0.7}));
    m.set_weights(w);
    return m;
}

} // namespace

TEST(VProbModelMixGauss, EmRecoversAKnownMixtureLikeOpenCv)
{
    Truth t;
    t.weights = {0.2, 0.3, 0.5};
    t.means = {Eigen::Vector2d(0, 0), Eigen::Vector2d(6, 1), Eigen::Vector2d(1, 7)};
    Eigen::MatrixXd c0(2, 2), c1(2, 2), c2(2, 2);
    c0 << 1.0, 0.3, 0.3, 0.5;
    c1 << 0.6, -0.2, -0.2, 1.2;
    c2 << 1.5, 0.0, 0.0, 0.4;
    t.covariances = {c0, c1, c2};
    const Eigen::MatrixXd x = draw(t, 3000, 21);

    // EM climbs from one k-means start; as usual, the best of a few starts.
    VProbModelMixGauss mixture;
    // Lies far below the log likelihoods expected here, so the first fit is taken and mixture does
    // not stay empty.
    double best = -1e300;
    for (int seed : {5, 6, 7}) {
        set_random_seed(seed);
        VProbModelMixGauss fit;
        fit.fit_em(from_eigen(x), 3, VProbModelMVarGauss::full);
        const double l = fit.inq_log_likelihood(from_eigen(x));
        if (l > best) {
            best = l;
            mixture = fit;
        }
    }
    ASSERT_EQ(mixture.inq_no_gaussians(), 3);

    for (int k = 0; k < 3; ++k) {
        // EM returns components in no fixed order, so each true mean is paired with the closest
        // fitted one. The true means lie at least 6 apart, far more than the 0.15 allowed, so a
        // pairing that passes is unambiguous.
        int nearest = 0;
        for (int i = 1; i < 3; ++i)
            if ((to_eigen(mixture.inq_mean(i)) - t.means[k]).norm() <
                (to_eigen(mixture.inq_mean(nearest)) - t.means[k]).norm())
                nearest = i;
        EXPECT_LT((to_eigen(mixture.inq_mean(nearest)) - t.means[k]).norm(), 0.15) << k;
        EXPECT_NEAR(mixture.inq_weights().inq_probabilities()(nearest), t.weights[static_cast<std::size_t>(k)], 0.03);
    }

    // OpenCV expects one sample per row, while x holds one per column, hence the swapped indices
    // in the copy.
    cv::Mat samples(x.cols(), 2, CV_64F);
    for (int c = 0; c < x.cols(); ++c)
        for (int d = 0; d < 2; ++d)
            samples.at<double>(c, d) = x(d, c);
    cv::Ptr<cv::ml::EM> em = cv::ml::EM::create();
    em->setClustersNumber(3);
    em->setCovarianceMatrixType(cv::ml::EM::COV_MAT_GENERIC);
    cv::Mat log_likelihoods;
    ASSERT_TRUE(em->trainEM(samples, log_likelihoods, cv::noArray(), cv::noArray()));
    const double theirs = cv::sum(log_likelihoods)[0];
    const double ours = mixture.inq_log_likelihood(from_eigen(x));
    // The two EM runs start differently and need not stop at the same point, so totals are
    // compared to within 1 percent instead of digit by digit.
    EXPECT_NEAR(ours, theirs, 0.01 * std::fabs(theirs));
    EXPECT_NEAR(mixture.inq_sum_log_prob(from_eigen(x)), ours, 1e-6 * std::fabs(ours));
}

TEST(VProbModelMixGauss, ConditionalAndMarginalMatchTheComponentAlgebra)
{
    Truth t;
    const VProbModelMixGauss m = hand_mixture(t);

    // Condition on dimension 2 = 0.8: components by the Schur complement,
    // weights proportional to w_i N(0.8; mu_i2, sigma_i22).
    const VProbModelMixGauss c = m.inq_conditional_distribution(matrix(3, 1, {0, 0, 1}), matrix(3, 1, {9, 9, 0.8}));
    // A 1 in the mask marks a known dimension, so dimensions 0 and 1 remain. The 9s stand in
    // unknown positions and have no part in the expected values; a result that used them would
    // differ.
    ASSERT_EQ(c.inq_no_gaussians(), 2);
    ASSERT_EQ(c.inq_no_dims(), 2);
    double w[2], total = 0.0;
    for (int i = 0; i < 2; ++i) {
        const Eigen::MatrixXd& s = t.covariances[static_cast<std::size_t>(i)];
        const Eigen::VectorXd& mu = t.means[static_cast<std::size_t>(i)];
        // The observed value shifts the mean by its distance from mu(2), scaled by the covariance
        // with dimension 2 over that dimension's variance. The covariance on the next line does
        // not depend on the observed value.
        const Eigen::Vector2d mean = mu.head(2) + s.block(0, 2, 2, 1) * ((0.8 - mu(2)) / s(2, 2));
        const Eigen::Matrix2d cov = s.block(0, 0, 2, 2) - s.block(0, 2, 2, 1) * s.block(2, 0, 1, 2) / s(2, 2);
        EXPECT_LT((to_eigen(c.inq_mean(i)) - mean).norm(), 1e-9);
        EXPECT_LT((to_eigen(c.inq_gaussian(i).inq_full_covariance()) - cov).norm(), 1e-9);
        w[i] = t.weights[static_cast<std::size_t>(i)] *
               std::exp(eigen_log_density(Eigen::VectorXd::Constant(1, 0.8), mu.tail(1), s.block(2, 2, 1, 1)));
        total += w[i];
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(c.inq_weights().inq_probabilities()(i), w[i] / total, 1e-9);

    // Marginal over dimensions 0 and 2: sub-blocks, weights unchanged.
    const VProbModelMixGauss g = m.inq_marginal_distribution(matrix(3, 1, {1, 0, 1}));
    ASSERT_EQ(g.inq_no_dims(), 2);
    for (int i = 0; i < 2; ++i) {
        const Eigen::MatrixXd& s = t.covariances[static_cast<std::size_t>(i)];
        Eigen::Matrix2d cov;
        // The comma initialiser fills row by row, so this picks rows and columns 0 and 2 and drops
        // dimension 1.
        cov << s(0, 0), s(0, 2), s(2, 0), s(2, 2);
        EXPECT_LT((to_eigen(g.inq_gaussian(i).inq_full_covariance()) - cov).norm(), 1e-12);
        EXPECT_DOUBLE_EQ(g.inq_weights().inq_probabilities()(i), t.weights[static_cast<std::size_t>(i)]);
    }

    // The log density against the weighted sum written out with Eigen.
    const Eigen::Vector3d x(0.5, -1.0, 2.0);
    double p = 0.0;
    for (int i = 0; i < 2; ++i)
        p += t.weights[static_cast<std::size_t>(i)] *
             std::exp(eigen_log_density(x, t.means[static_cast<std::size_t>(i)], t.covariances[static_cast<std::size_t>(i)]));
    EXPECT_NEAR(m.inq_one_log_prob(from_eigen(x), 1e-10), std::log(p), 1e-9);
}

TEST(VProbModelMixGauss, ModeOfAOneDimensionalMixtureMatchesADenseGrid)
{
    VProbModelMixGauss m(1, 3, VProbModelMVarGauss::spherical);
    const double means[3] = {-2.0, 0.5, 3.0}, variances[3] = {0.5, 1.0, 0.3}, weights[3] = {0.3, 0.3, 0.4};
    for (unsigned i = 0; i < 3; ++i)
        m.set_gaussian(i, VProbModelMVarGauss(matrix(1, 1, {means[i]}), matrix(1, 1, {variances[i]})));
    VProbModelCat w;
    w.set(matrix(3, 1, {weights[0], weights[1], weights[2]}));
    m.set_weights(w);

    double best_x = 0.0, best_p = -1.0;
    // The step of 1e-4 is ten times finer than the tolerance below. The peak lies close to 3,
    // where the third component alone reaches 0.4 / sqrt(2 pi 0.3), about 0.291, against about
    // 0.169 for the first at -2.
    for (double x = -6.0; x <= 6.0; x += 1e-4) {
        double p = 0.0;
        for (int i = 0; i < 3; ++i)
            p += weights[i] * std::exp(-0.5 * (x - means[i]) * (x - means[i]) / variances[i]) /
                 std::sqrt(2 * M_PI * variances[i]);
        if (p > best_p) {
            best_p = p;
            best_x = x;
        }
    }
    const VArray mode = m.inq_mode();
    ASSERT_EQ(mode.inq_no_elements(), 1);
    EXPECT_NEAR(mode(0), best_x, 1e-3);

    // All entries missing: the mode itself.
    const VArray predicted = m.predict_missing(matrix(1, 1, {7.0}), matrix(1, 1, {1.0}));
    // Here a 1 in the mask means missing, the reverse of inq_conditional_distribution, so the 7.0
    // must be ignored.
    ASSERT_EQ(predicted.inq_no_elements(), 1);
    EXPECT_NEAR(predicted(0), best_x, 1e-3);
}

TEST(VProbModelMixGauss, EmptyMixturesSmallWeightsAndBadIndices)
{
    VProbModelMixGauss empty;
    {
        ReportCapture capture;
        EXPECT_EQ(empty.inq_one_log_prob(matrix(2, 1, {0, 0}), 1e-10), -1e30);
        // The whole text is compared, including the trailing newline that some of these messages
        // have and others lack.
        EXPECT_EQ(capture.last(), "VProbModelMixGauss::inq_one_log_prob -- no Gaussians present\n");
        EXPECT_TRUE(empty.inq_log_prob(matrix(2, 1, {0, 0})).is_empty());
        EXPECT_TRUE(empty.inq_component(matrix(2, 1, {0, 0})).is_empty());
        EXPECT_TRUE(empty.inq_sample(3).is_empty());
        EXPECT_EQ(capture.last(), "VProbModelMixGauss::inq_sample -- no Gaussians are set");
        EXPECT_EQ(empty.inq_no_dims(), 0);
    }

    VProbModelMixGauss m(2, 3, VProbModelMVarGauss::diagonal);
    VProbModelCat w;
    w.set(matrix(3, 1, {1e-12, 1e-12, 1e-12}));
    m.set_weights(w);
    // Each weight is below the 1e-10 passed in, and the expected value is that of three terms of
    // exp(-100000): -100000 + 1.0986. Such terms underflow to zero in a double, so they have to be
    // combined in log space.
    EXPECT_NEAR(m.inq_one_log_prob(matrix(2, 1, {0.3, 0.1}), 1e-10), -100000.0 + std::log(3.0), 1e-6);
    {
        ReportCapture capture;
        EXPECT_EQ(m.inq_one_log_prob(matrix(3, 1, {0, 0, 0}), 1e-10), -1e30);
        EXPECT_EQ(capture.last(), "VProbModelMixGauss::inq_one_log_prob -- data dimensionality is wrong\n");
        EXPECT_TRUE(m.inq_mean(3).is_empty());
        EXPECT_EQ(capture.last(), "VProbModelMixGauss::inq_mean -- index out of range\n");
        // Index 3 is one past the last of three components; this accessor answers with a null
        // pointer that callers must test.
        EXPECT_EQ(m.inq_p_gaussian(3), nullptr);
        // The mixture was built as diagonal, so a full Gaussian is rejected even though its
        // dimension fits.
        m.set_gaussian(0, VProbModelMVarGauss(2, VProbModelMVarGauss::full));
        EXPECT_EQ(capture.last(), "VProbModelMixGauss::set_gaussian -- type of Gaussian is incorrect");
        VProbModelCat two;
        two.set(matrix(2, 1, {0.5, 0.5}));
        m.set_weights(two);
        EXPECT_EQ(capture.last(),
                  "VProbModelMixGauss::set_weights -- the size of the weights does not match the number of Gaussians");
        // A mask entry of 2 is neither 0 nor 1, and the answer is an empty array.
        EXPECT_TRUE(m.predict_missing(matrix(2, 1, {0, 0}), matrix(2, 1, {0, 2})).is_empty());
    }

    // One component: its own density, whatever its weight.
    VProbModelMixGauss one(2, 1, VProbModelMVarGauss::full);
    VProbModelCat tiny;
    tiny.set(matrix(1, 1, {1e-20}));
    one.set_weights(tiny);
    // This is the standard normal density at the origin in two dimensions, about -1.838. Had the
    // weight counted, log(1e-20) would have added about -46.
    EXPECT_NEAR(one.inq_one_log_prob(matrix(2, 1, {0, 0}), 1e-10), -std::log(2 * M_PI), 1e-12);

    // The int-vector helpers.
    EXPECT_EQ(to_int_vector(matrix(1, 3, {-1.7, 2.9, 0.0})), (std::vector<int>{-1, 2, 0}));
    std::vector<int> v = index_vector(3);
    append_indices(v, 2);
    EXPECT_EQ(v, (std::vector<int>{0, 1, 2, 3, 4}));
    reset_indices(v, 2);
    EXPECT_EQ(v, (std::vector<int>{0, 1}));
    // A negative count gives an empty vector instead of being turned into a huge size.
    EXPECT_TRUE(index_vector(-1).empty());
}

class VProbModelMixGaussFile : public TemporaryFolderTest
{
};

TEST_F(VProbModelMixGaussFile, RoundTripReplacesAndTruncatedFilesFailCleanly)
{
    Truth t;
    VProbModelMixGauss m = hand_mixture(t);
    m.min_eigenvalue = 0.05;
    m.log_likelihood_tolerance = 0.25;
    m.regularise_full = false;
    const VString name = path("mixture.bin");
    ASSERT_TRUE(m.Write(name));

    // Reading into a mixture that already holds components replaces them.
    VProbModelMixGauss r(4, 5, VProbModelMVarGauss::diagonal);
    ASSERT_TRUE(r.Read(name));
    ASSERT_EQ(r.inq_no_gaussians(), 2);
    EXPECT_EQ(r.inq_cov_type(), VProbModelMVarGauss::full);
    EXPECT_EQ(r.min_eigenvalue, 0.05);
    EXPECT_EQ(r.log_likelihood_tolerance, 0.25);
    EXPECT_FALSE(r.regularise_full);
    const VArray x = matrix(3, 1, {0.1, 0.2, -0.3});
    EXPECT_DOUBLE_EQ(r.inq_one_log_prob(x, 1e-10), m.inq_one_log_prob(x, 1e-10));

    // Every truncation fails and leaves the mixture as it was.
    const QByteArray bytes = bytes_of(name);
    const VString cut = path("cut.bin");
    // The lengths cover an empty file, a cut inside the leading four-byte count, a cut just after
    // it, and cuts further on, down to one lost byte.
    for (int length : {0, 3, 4, 20, bytes.size() / 2, bytes.size() - 9, bytes.size() - 1}) {
        put_bytes(cut, bytes.left(length));
        // One component in two dimensions differs from the file's two in three, so a partly
        // applied read would show in either count.
        VProbModelMixGauss kept(2, 1, VProbModelMVarGauss::spherical);
        ReportCapture capture;
        EXPECT_FALSE(kept.Read(cut)) << length;
        EXPECT_EQ(kept.inq_no_gaussians(), 1) << length;
        EXPECT_EQ(kept.inq_no_dims(), 2) << length;
    }

    // A corrupt count is refused before anything is allocated.
    QByteArray corrupt = bytes;
    // The largest int32_t is positive, so a test for negative counts alone would let it through.
    const int32_t huge = 0x7fffffff;
    corrupt.replace(0, 4, reinterpret_cast<const char*>(&huge), 4);
    put_bytes(cut, corrupt);
    VProbModelMixGauss kept;
    ReportCapture capture;
    EXPECT_FALSE(kept.Read(cut));
    EXPECT_EQ(kept.inq_no_gaussians(), 0);
}

TEST_F(VProbModelMixGaussFile, CorruptBytesAreRefusedOrGiveAUsableMixture)
{
    // Every byte of a valid file set to a few telling values: the reader
    // either refuses or gives a mixture whose evaluations stay inside their
    // arrays (run under the sanitizers).
    Truth t;
    const VString name = path("mixture.bin");
    ASSERT_TRUE(hand_mixture(t).Write(name));
    const QByteArray bytes = bytes_of(name);
    const VString bad = path("bad.bin");
    const VArray x = matrix(3, 1, {0.1, 0.2, -0.3});
    const VArray data = matrix(3, 2, {0.1, 0.2, -0.3, 1, 2, 3});
    int read = 0;
    for (int i = 0; i < bytes.size(); ++i)
        for (const char value : {'\x00', '\x7f', '\x80', '\xff'}) {
            QByteArray corrupt = bytes;
            corrupt[i] = value;
            put_bytes(bad, corrupt);
            VProbModelMixGauss m;
            ReportCapture capture;
            if (!m.Read(bad))
                continue;
            ++read;
            m.inq_one_log_prob(x, 1e-10);
            m.inq_log_prob(data);
        }
    // Guards against an empty pass: if the reader refused every variant, the evaluations above
    // would never have run.
    EXPECT_GT(read, 0);
}
