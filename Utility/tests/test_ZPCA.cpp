/*
 * Compares a principal component analysis with Eigen's decomposition and with small cases worked
 * by hand. Data matrices hold one variable per row and one sample per column. A helper rebuilds
 * the expected results from the centred samples, and the weighted and scaled variants are held
 * against the plain analysis of the same data. For cancellation, a panel stores the last progress
 * reported and asks to stop once it reaches a threshold; the output sizes left behind show how far
 * the analysis got.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <random>

#include "Utility/Core/ZStatusPanel.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZPCA.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/tests/MatrixTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

using matrix_test::random_matrix;

namespace {

// Checks modes, coefficients and eigenvalues against Eigen's decomposition of the scatter
// matrix of the centred samples, each direction up to its sign.
void expect_pca_matches_eigen(const ZMatrix& D, int expected_modes)
{
    const int d = D.inq_rows();
    const int n = D.inq_columns();
    ZVector mean;
    ZVector eigenvalues;
    ZMatrix modes;
    ZMatrix coefficients;
    ZMatrix basis;
    do_PCA(D, mean, modes, coefficients, basis, eigenvalues, false);

    Eigen::MatrixXd X(d, n);
    for (int i = 0; i < d; ++i)
        for (int l = 0; l < n; ++l)
            X(i, l) = D(i, l);
    const Eigen::VectorXd m = X.rowwise().mean();
    const Eigen::MatrixXd centred = X.colwise() - m;
    // The scatter matrix is not divided by n, so its eigenvalues are sums of squares: deviations
    // -1, 0, 1 give 2, not 2/3.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(centred * centred.transpose());
    ASSERT_EQ(solver.info(), Eigen::Success);

    for (int i = 0; i < d; ++i)
        EXPECT_NEAR(mean[i], m(i), 1e-12);
    // Sizes are asserted before the loops, which would otherwise index outside a result of the
    // wrong size.
    ASSERT_EQ(modes.inq_rows(), d);
    ASSERT_EQ(modes.inq_columns(), expected_modes);
    ASSERT_EQ(coefficients.inq_rows(), n);
    ASSERT_EQ(coefficients.inq_columns(), expected_modes);
    for (int j = 0; j < expected_modes; ++j) {
        SCOPED_TRACE(j);
        const double lambda = solver.eigenvalues()(d - 1 - j);  // Eigen sorts ascending
        const Eigen::VectorXd v = solver.eigenvectors().col(d - 1 - j);
        EXPECT_NEAR(eigenvalues[j], lambda, 1e-9 * solver.eigenvalues().maxCoeff());
        double dot = 0.0;
        for (int i = 0; i < d; ++i)
            dot += modes(i, j) * v(i);
        // An eigenvector is defined only up to its sign, so the sign is read from the dot product
        // and applied to the coefficients as well: a mode and its coefficients must flip together.
        const double sign = dot < 0 ? -1.0 : 1.0;
        // A mode is the unit eigenvector times sqrt(lambda / n) and its coefficients are
        // projections over sqrt(lambda * n), so their product is the projected sample divided by
        // n. Lambda must not be zero here, so expected_modes may count only non-zero eigenvalues.
        const double scale = std::sqrt(lambda / n);
        for (int i = 0; i < d; ++i)
            EXPECT_NEAR(modes(i, j), sign * scale * v(i), 1e-9);
        const Eigen::VectorXd projection = centred.transpose() * v;
        for (int l = 0; l < n; ++l)
            EXPECT_NEAR(coefficients(l, j), sign * projection(l) / std::sqrt(lambda * n), 1e-9);
    }
}

class CancellingPanel : public ZStatusPanel
{
public:
    explicit CancellingPanel(double cancel_at) : cancel_at(cancel_at) {}
    bool cancel_requested() override { return last >= cancel_at; }
    void set_progress(double fraction) override
    {
        EXPECT_GE(fraction, last);
        last = fraction;
        ++calls;
    }
    double cancel_at;
    double last = 0.0;
    int calls = 0;
};

}  // namespace

TEST(ZPCA, AgreesWithEigenInBothBranches)
{
    std::mt19937 random(1132);
    {
        SCOPED_TRACE("fewer variables than samples");
        expect_pca_matches_eigen(random_matrix(5, 40, random), 5);
    }
    {
        SCOPED_TRACE("more variables than samples");
        // Centring makes each row sum to zero, which costs one dimension: 8 samples leave at most
        // 7 modes, and the 3 x 3 case leaves 2.
        expect_pca_matches_eigen(random_matrix(30, 8, random), 7);
    }
    {
        SCOPED_TRACE("square");
        expect_pca_matches_eigen(random_matrix(3, 3, random), 2);
    }
}

TEST(ZPCA, SmallCasesAndTheMeanAndWeightVariants)
{
    // The first variable has mean 2 and eigenvalue 1 + 0 + 1 = 2, so its mode has length sqrt(2 /
    // 3). The constant second variable has eigenvalue 0, and its mode and coefficients must come
    // out as 0, not as the result of a division by zero.
    const ZMatrix D = matrix_test::from_rows(2, 3, {1, 2, 3, 0, 0, 0});
    ZVector mean, eigenvalues;
    ZMatrix modes, coefficients, basis;
    do_PCA(D, mean, modes, coefficients, basis, eigenvalues, false);
    EXPECT_EQ(mean[0], 2.0);
    EXPECT_EQ(mean[1], 0.0);
    EXPECT_NEAR(eigenvalues[0], 2.0, 1e-12);
    EXPECT_NEAR(eigenvalues[1], 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(modes(0, 0)), std::sqrt(2.0 / 3.0), 1e-12);
    EXPECT_NEAR(modes(1, 0), 0.0, 1e-12);
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ(coefficients(l, 1), 0.0);
    EXPECT_EQ(modes(0, 1), 0.0);

    // A given mean of the right length is kept; one of another length is recomputed.
    ZVector given = matrix_test::from_values({5.0, 5.0});
    do_PCA(D, given, modes, coefficients, basis, eigenvalues, true);
    EXPECT_EQ(given[0], 5.0);
    ZVector wrong = matrix_test::from_values({5.0});
    do_PCA(D, wrong, modes, coefficients, basis, eigenvalues, true);
    EXPECT_EQ(wrong.inq_count(), 2);
    EXPECT_EQ(wrong[0], 2.0);

    // No samples: a program error and nothing changed.
    UtilityTestSupport::ReportRecorder recorder;
    ZVector untouched = matrix_test::from_values({9.0});
    do_PCA(ZMatrix(3, 0), untouched, modes, coefficients, basis, eigenvalues, false);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].message, "Oh dear, called do_PCA with no modes!");
    EXPECT_EQ(untouched[0], 9.0);

    // Weighted mean with equal weights is the plain analysis; scaled variables scale back.
    std::mt19937 random(7);
    const ZMatrix R = random_matrix(3, 10, random);
    ZVector plain_mean, plain_values;
    ZMatrix plain_modes;
    do_PCA(R, plain_mean, plain_modes, coefficients, basis, plain_values, false);
    // Weights of 2 rather than 1 show that their total is divided out: the mean is 2 * sum / 20,
    // the same as the plain one.
    ZVector w(10);
    w.fill(2.0);
    ZVector weighted_mean;
    do_PCA_weighted_mean(w, R, weighted_mean, modes, coefficients, basis, eigenvalues);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(weighted_mean[i], plain_mean[i], 1e-12);
        EXPECT_NEAR(eigenvalues[i], plain_values[i], 1e-12);
    }
    // Doubling the variables multiplies the eigenvalues by 4, while the mean and modes come back
    // in the original units.
    ZVector s = matrix_test::from_values({2.0, 2.0, 2.0});
    ZVector scaled_mean;
    do_PCA_scaled(s, R, scaled_mean, modes, coefficients, basis, eigenvalues);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(scaled_mean[i], plain_mean[i], 1e-12);
        EXPECT_NEAR(eigenvalues[i], 4.0 * plain_values[i], 1e-10);
        EXPECT_NEAR(std::fabs(modes(i, 0)), std::fabs(plain_modes(i, 0)), 1e-12);
    }
    ZVector ones(10);
    ones.fill(1.0);
    ZVector sample_mean;
    do_PCA_weighted_samples(ones, R, sample_mean, modes, coefficients, basis, eigenvalues);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(eigenvalues[i], plain_values[i], 1e-12);
}

TEST(ZPCA, APanelFollowsTheProgressAndItsCancelStopsTheAnalysis)
{
    std::mt19937 random(3);
    const ZMatrix D = random_matrix(40, 12, random);
    ZVector mean, eigenvalues;
    ZMatrix coefficients;

    // Cancelled while the Gram matrix is built: nothing after it is made.
    CancellingPanel early(0.3);
    // The 1 x 1 sizes act as markers that a completed stage would replace. Both cancelled runs
    // share these matrices, so the complete run must come last.
    ZMatrix modes(1, 1), basis(1, 1);
    do_PCA(D, mean, modes, coefficients, basis, eigenvalues, false, &early);
    EXPECT_EQ(basis.inq_rows(), 1);
    EXPECT_EQ(modes.inq_rows(), 1);
    EXPECT_LT(early.calls, 12);

    // Cancelled inside the decomposition, which reports into 0.8 ... 0.9.
    CancellingPanel late(0.85);
    do_PCA(D, mean, modes, coefficients, basis, eigenvalues, false, &late);
    // The panel cancels on reaching its threshold exactly, so a last value of 0.85 shows that no
    // higher progress was reported afterwards.
    EXPECT_DOUBLE_EQ(late.last, 0.85);
    EXPECT_EQ(basis.inq_rows(), 1);
    EXPECT_EQ(modes.inq_rows(), 1);

    // Not cancelled: the whole analysis.
    CancellingPanel never(2.0);
    do_PCA(D, mean, modes, coefficients, basis, eigenvalues, false, &never);
    EXPECT_EQ(modes.inq_columns(), 11);
    EXPECT_EQ(never.calls, 13);
}
