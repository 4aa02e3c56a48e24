/*
 * Compares a factor analyser, whose covariance is phi phi^T plus a diagonal of noise variances,
 * with the same quantities worked out from dense Eigen matrices. Data arrays hold one sample per
 * column and one dimension per row. Training with an iteration count runs expectation
 * maximisation, and without one it takes the PPCA route through the eigenvalues. Tests that train
 * by EM or sample set the random seed first so that runs repeat. Input of the wrong shape must
 * give an empty array, -1e30 or false, and a trained model has to survive such refusals and failed
 * loads.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelFactorAnalyser.h"

#include "ProbabilityTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"

using namespace OrvixVisionLib;

namespace {

// N samples of a factor model with K factors in D dimensions.
VArray factor_data(int d, int k, int n, unsigned seed)
{
    RandomSource random(seed);
    // The loadings are scaled by 2 against a noise deviation of 0.3, so the factors dominate the
    // data. One random offset is later added to each column to give a mean away from zero.
    const Eigen::MatrixXd phi = random.normal(d, k) * 2.0;
    Eigen::MatrixXd x = phi * random.normal(k, n) + 0.3 * random.normal(d, n);
    x.colwise() += random.normal(d, 1).col(0);
    return from_eigen(x);
}

// Builds the dense D x D covariance the model stands for. The variances are stored as a single
// column, which becomes the diagonal here.
Eigen::MatrixXd full_covariance(const VProbModelFactorAnalyser& model)
{
    const Eigen::MatrixXd phi = to_eigen(model.phi);
    return phi * phi.transpose() + Eigen::MatrixXd(to_eigen(model.sigma_sq).col(0).asDiagonal());
}

} // namespace

TEST(VProbModelFactorAnalyser, LogDensityAndGradientAgainstTheFullGaussian)
{
    const VArray data = factor_data(6, 2, 200, 1);
    set_random_seed(3);
    for (const bool em : {true, false}) {
        SCOPED_TRACE(em ? "EM" : "PPCA");
        VProbModelFactorAnalyser model;
        // The third argument alone selects the training method; both are given two factors.
        ASSERT_TRUE(em ? model.train(data, 2, 50) : model.train(data, 2));
        const Eigen::MatrixXd sigma = full_covariance(model);
        const Eigen::VectorXd mu = to_eigen(model.mean).col(0);
        // log_det is the full logarithm of the determinant of the covariance, without the factor
        // of one half from the density.
        EXPECT_NEAR(model.log_det, std::log(sigma.determinant()), 1e-9);
        const VArray log_probs = model.inq_log_prob(data);
        double total = 0.0;
        for (int n = 0; n < 20; ++n) {
            const Eigen::VectorXd x = to_eigen(data.inq_col(n)).col(0);
            const double expected = eigen_log_density(x, mu, sigma);
            EXPECT_NEAR(log_probs(n), expected, 1e-9);
            // The gradient of the log density: -Sigma^-1 (x - mu).
            const Eigen::VectorXd gradient = -sigma.ldlt().solve(x - mu);
            EXPECT_LT((to_eigen(model.inq_gradient_log_prob(data.inq_col(n))).col(0) - gradient).cwiseAbs().maxCoeff(),
                      1e-9);
        }
        for (int n = 0; n < data.inq_no_cols(); ++n)
            total += log_probs(n);
        // The tolerance is relative because the total sums 200 terms and their rounding.
        EXPECT_NEAR(model.inq_total_log_prob(data), total, 1e-9 * std::abs(total));

        // Posterior factor means: (I + Phi^T Psi^-1 Phi)^-1 Phi^T Psi^-1 (x - mu).
        const Eigen::MatrixXd phi = to_eigen(model.phi);
        const Eigen::MatrixXd psi_inv = Eigen::MatrixXd(to_eigen(model.sigma_sq).col(0).cwiseInverse().asDiagonal());
        // This matrix is K x K, here 2 x 2, so the posterior needs no inverse of a dense D x D
        // matrix.
        const Eigen::MatrixXd b = Eigen::MatrixXd::Identity(2, 2) + phi.transpose() * psi_inv * phi;
        const Eigen::MatrixXd h = b.inverse() * phi.transpose() * psi_inv * (to_eigen(data).colwise() - mu);
        EXPECT_LT((to_eigen(model.inq_hidden(data)) - h).cwiseAbs().maxCoeff(), 1e-9);
    }
}

TEST(VProbModelFactorAnalyser, ExpectationMaximisationNeverLowersTheLikelihood)
{
    const VArray data = factor_data(5, 2, 150, 2);
    // Low enough for the first pass, with zero iterations, to succeed whatever its likelihood.
    double previous = -1e300;
    for (int iterations = 0; iterations <= 12; ++iterations) {
        // The same seed gives each pass the same start, so a run with i + 1 iterations repeats the
        // run with i and goes one step further. From different starts the likelihoods could not be
        // compared.
        set_random_seed(9);
        VProbModelFactorAnalyser model;
        ASSERT_TRUE(model.train(data, 2, iterations));
        const double likelihood = model.inq_total_log_prob(data);
        EXPECT_GE(likelihood, previous - 1e-9) << iterations;
        previous = likelihood;
    }
    // The learned covariance is close to the sample covariance in the span.
    set_random_seed(9);
    VProbModelFactorAnalyser model;
    model.train(data, 2, 500);
    const Eigen::MatrixXd centred = to_eigen(data).colwise() - to_eigen(data).rowwise().mean();
    // Divides by N, as the maximum likelihood covariance does, not by N - 1.
    const Eigen::MatrixXd sample = centred * centred.transpose() / data.inq_no_cols();
    EXPECT_LT((full_covariance(model) - sample).cwiseAbs().maxCoeff(), 0.05 * sample.cwiseAbs().maxCoeff());
}

TEST(VProbModelFactorAnalyser, ProbabilisticPcaNoiseIsTheMeanDiscardedEigenvalue)
{
    // More dimensions than samples: the eigenvalues come through C^T C.
    for (const int n : {40, 8}) {
        const VArray data = factor_data(10, 3, n, 4);
        VProbModelFactorAnalyser model;
        ReportCapture capture;
        ASSERT_TRUE(model.train(data, 3));
        EXPECT_TRUE(capture.last().startsWith("PPCA Model: L = "));
        const Eigen::MatrixXd c = to_eigen(data).colwise() - to_eigen(data).rowwise().mean();
        // The scatter is not divided by the number of samples, so the expected noise and loadings
        // below are on that same scale.
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> scatter(c * c.transpose());
        // Eigen returns eigenvalues in ascending order. Only the values are reversed here, so the
        // vector for lambda(k) is column 9 - k further down.
        const Eigen::VectorXd lambda = scatter.eigenvalues().reverse();
        // Ten dimensions less three factors leave seven discarded eigenvalues. With 8 samples the
        // centred data has rank 7 at most, so three of the seven are zero, yet the mean still
        // divides by 7.
        const double noise = lambda.tail(7).sum() / 7.0;
        EXPECT_NEAR(model.sigma_sq(0), noise, 1e-8 * noise) << n;
        // Phi Phi^T has the leading eigenvectors with eigenvalues lambda - noise.
        const Eigen::MatrixXd phi = to_eigen(model.phi);
        for (int k = 0; k < 3; ++k) {
            const Eigen::VectorXd u = scatter.eigenvectors().col(9 - k);
            EXPECT_NEAR(u.dot(phi * phi.transpose() * u), lambda(k) - noise, 1e-7 * lambda(k)) << n;
        }
    }
    // Too many factors for the samples: no noise variance is left.
    VProbModelFactorAnalyser model;
    ReportCapture capture;
    // Four centred samples span at most three directions, so four factors leave only zero
    // eigenvalues. Training fails and phi stays empty.
    EXPECT_FALSE(model.train(factor_data(10, 3, 4, 5), 4));
    EXPECT_TRUE(model.phi.is_empty());
}

TEST(VProbModelFactorAnalyser, RefusalsMissingDataAndSamples)
{
    const VArray data = factor_data(4, 1, 100, 6);
    VProbModelFactorAnalyser model;
    ReportCapture capture;
    // The factor count must be strictly below the four dimensions, so 4 is refused as well as 5.
    for (const int k : {4, 5}) {
        EXPECT_FALSE(model.train(data, k, 10));
        EXPECT_EQ(capture.last(),
                  "VProbModelFactorAnalyser::train -- the number of factors exceeds the data dimensionality\n");
        EXPECT_TRUE(model.mean.is_empty());
    }
    // An untrained model answers with -1e30, and after training a vector of the wrong length gets
    // the same value.
    EXPECT_EQ(model.inq_one_log_prob(column({1, 2, 3, 4})), -1e30);
    ASSERT_TRUE(model.train(data, 1));
    EXPECT_EQ(model.inq_one_log_prob(column({1, 2, 3})), -1e30);
    EXPECT_TRUE(model.inq_log_prob(VArray(3, 2)).is_empty());
    EXPECT_TRUE(model.inq_hidden(VArray(3, 2)).is_empty());
    EXPECT_EQ(capture.last(), "VProbModelFactorAnalyser::inq_hidden -- dimensionality of observed variables is wrong");
    // This call takes factor values, so the row count has to match the single factor and not the
    // four dimensions.
    EXPECT_TRUE(model.inq_observed(VArray(2, 2)).is_empty());
    EXPECT_FALSE(model.set(column({1, 2}), VArray(3, 1), column({1, 1})));
    // A square phi is refused too; it needs more rows than columns.
    EXPECT_FALSE(model.set_phi(VArray(2, 2)));
    EXPECT_EQ(capture.last(), "VProbModelFactorAnalyser::set_phi -- phi must be a portrait matrix\n");

    // Missing entries: none gives x, all give the mean, some give the
    // conditional mean of the full Gaussian.
    const VArray x = column({0.5, -1.0, 2.0, 0.25});
    // The second argument is a mask in which 1 marks a missing entry and 0 an entry to keep.
    EXPECT_EQ(model.predict_missing_data(x, VArray::zeros_array(4, 1, 1)), x);
    EXPECT_LT((to_eigen(model.predict_missing_data(x, VArray::ones_array(4, 1, 1))) - to_eigen(model.mean))
                  .cwiseAbs()
                  .maxCoeff(),
              1e-12);
    const Eigen::MatrixXd sigma = full_covariance(model);
    const Eigen::VectorXd mu = to_eigen(model.mean).col(0);
    const VArray predicted = model.predict_missing_data(x, column({0, 1, 0, 1}));
    // o lists the observed entries and m the missing ones, matching the mask 0 1 0 1. The expected
    // fill is mu_m + S_mo S_oo^-1 (x_o - mu_o), and the mean part is added in the checks below.
    const std::vector<int> o = {0, 2}, m = {1, 3};
    Eigen::Matrix2d soo, smo;
    Eigen::Vector2d xo;
    for (int i = 0; i < 2; ++i) {
        xo(i) = x(o[i]) - mu(o[i]);
        for (int j = 0; j < 2; ++j) {
            soo(i, j) = sigma(o[i], o[j]);
            smo(i, j) = sigma(m[i], o[j]);
        }
    }
    const Eigen::Vector2d expected = smo * soo.inverse() * xo;
    EXPECT_NEAR(predicted(1), mu(1) + expected(0), 1e-9);
    EXPECT_NEAR(predicted(3), mu(3) + expected(1), 1e-9);
    // Observed entries must come through unchanged, hence the exact comparison.
    EXPECT_EQ(predicted(0), x(0));
    EXPECT_TRUE(model.predict_missing_data(column({1, 2}), column({0, 0})).is_empty());

    // Samples: the right shape; the noiseless ones lie on the factor line.
    set_random_seed(2);
    EXPECT_EQ(model.inq_sample().inq_no_rows(), 4);
    const Eigen::VectorXd off = to_eigen(model.inq_sample_noiseless()).col(0) - mu;
    const Eigen::VectorXd direction = to_eigen(model.phi).col(0).normalized();
    // Takes away the part of the offset along phi. With one factor a noiseless sample is the mean
    // plus a multiple of that column, so nothing may remain.
    EXPECT_LT((off - direction * direction.dot(off)).norm(), 1e-9);
}

// Supplies only the suite name for the file test; the folder helpers come from the base class.
class VProbModelFactorAnalyserFiles : public TemporaryFolderTest
{
};

TEST_F(VProbModelFactorAnalyserFiles, SaveAndLoadGiveIdenticalAnswers)
{
    const VArray data = factor_data(5, 2, 60, 8);
    set_random_seed(4);
    VProbModelFactorAnalyser model;
    ASSERT_TRUE(model.train(data, 2, 30));
    ASSERT_TRUE(model.save(path("fa.bin")));
    // Five arrays of 24 header bytes, the determinant twice.
    EXPECT_EQ(bytes_of(path("fa.bin")).size(), 6 * 24 + 8 * (5 + 10 + 5 + 4 + 5 + 10) + 16);
    VProbModelFactorAnalyser loaded;
    ASSERT_TRUE(loaded.load(path("fa.bin")));
    // The comparisons are exact, so the file has to keep the full precision of each double.
    EXPECT_EQ(loaded.inq_log_prob(data), model.inq_log_prob(data));
    EXPECT_EQ(loaded.inq_hidden(data), model.inq_hidden(data));
    EXPECT_EQ(loaded.reconstruct(data), model.reconstruct(data));
    EXPECT_EQ(loaded.inq_gradient_log_prob(data.inq_col(3)), model.inq_gradient_log_prob(data.inq_col(3)));
    const VProbModelFactorAnalyser copy(loaded);
    EXPECT_EQ(copy.inq_log_prob(data), model.inq_log_prob(data));

    // Arrays that disagree in shape are refused and change nothing.
    VProbModelFactorAnalyser other;
    other.mean = column({1, 2, 3, 4, 5});
    // Four rows of phi against a mean of five. Saving does not check the shapes, so the bad file
    // can be made this way and the refusal falls to load.
    other.phi = VArray(4, 2);
    other.sigma_sq = VArray::ones_array(5, 1, 1);
    ASSERT_TRUE(other.save(path("bad.bin")));
    ReportCapture capture;
    EXPECT_FALSE(loaded.load(path("bad.bin")));
    EXPECT_EQ(capture.last(), "VProbModelFactorAnalyser::read_binary -- the stored arrays do not agree in shape\n");
    EXPECT_EQ(loaded.inq_log_prob(data), model.inq_log_prob(data));
    // 100 of the 472 bytes end the file partway through its arrays, and the loaded model must
    // still answer as before.
    put_bytes(path("short.bin"), bytes_of(path("fa.bin")).left(100));
    EXPECT_FALSE(loaded.load(path("short.bin")));
    EXPECT_EQ(loaded.inq_log_prob(data), model.inq_log_prob(data));
}
