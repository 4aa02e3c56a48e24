/*
 * Tests the multivariate Gaussian in its three covariance forms, full (0), diagonal (1) and
 * spherical (2), for densities, conversions, products, fits, sampling and storage. Data hold one
 * point per column and one dimension per row. Many tests loop over the forms and compare the model
 * with a dense Eigen covariance or with sums written out here. Refused calls are checked twice, by
 * the captured message and by the model staying as it was. Tests that draw through the library set
 * its seed first, while RandomSource supplies the test data.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include "ProbabilityTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using Type = VProbModelMVarGauss::CovarianceType;

// A random Gaussian of the type; its covariance as a full Eigen matrix.
VProbModelMVarGauss random_gaussian(RandomSource& random, int d, int type, Eigen::MatrixXd& sigma)
{
    const Eigen::VectorXd mean = random.normal(d, 1);
    if (type == VProbModelMVarGauss::full) {
        sigma = random.spd(d);
        return VProbModelMVarGauss(from_eigen(mean), from_eigen(sigma));
    }
    // The shape passed to the constructor carries the form: d x d for full, d x 1 for diagonal and
    // 1 x 1 for spherical, while sigma is d x d in each case. For d = 1 the three shapes are the
    // same, so a caller should not expect the stored type to be the one asked for.
    if (type == VProbModelMVarGauss::diagonal) {
        Eigen::VectorXd v(d);
        for (int i = 0; i < d; ++i)
            v(i) = random.uniform(0.3, 3.0);
        sigma = v.asDiagonal();
        return VProbModelMVarGauss(from_eigen(mean), from_eigen(v));
    }
    const double v = random.uniform(0.3, 3.0);
    sigma = Eigen::MatrixXd::Identity(d, d) * v;
    return VProbModelMVarGauss(from_eigen(mean), matrix(1, 1, {v}));
}

// A failed ASSERT returns from this helper and not from the test. That skips the element loop,
// which could otherwise read past the smaller array, but the calling test carries on.
void expect_arrays_near(const VArray& a, const VArray& b, double tolerance)
{
    ASSERT_EQ(a.inq_no_rows(), b.inq_no_rows());
    ASSERT_EQ(a.inq_no_cols(), b.inq_no_cols());
    for (int i = 0; i < a.inq_no_elements(); ++i)
        EXPECT_NEAR(a(i), b(i), tolerance) << i;
}

} // namespace

TEST(VProbModelMVarGauss, ConstructionAndValueAtTheMean)
{
    const VProbModelMVarGauss empty;
    EXPECT_EQ(empty.inq_no_dims(), 0);
    EXPECT_EQ(empty.inq_log_det(), 0.0);
    EXPECT_EQ(empty.inq_covariance_type(), 0);
    // Nothing to measure against: no distance, and no read outside the empty inverse.
    EXPECT_TRUE(std::isnan(empty.inq_mahalanobis_distance(VArray(3, 1))));
    EXPECT_TRUE(std::isnan(empty.inq_mahalanobis_distances(VArray(3, 2))(1)));

    const VProbModelMVarGauss full(3, 0);
    EXPECT_TRUE(full.inq_covariance().inq_is_identity());
    EXPECT_TRUE(full.inq_cholesky().inq_is_identity());
    // At the mean the distance and the log determinant are both 0, which leaves -d / 2 * ln(2 pi).
    // The exact comparisons pin each form to its own constant: the full form uses one cut at 11
    // decimals, the diagonal form one in full double precision.
    EXPECT_EQ(full.inq_one_log_prob(VArray(3, 1)), 1.5 * -1.83787706641);
    EXPECT_TRUE(std::isnan(full.inq_mahalanobis_distance(VArray(4, 1))));  // another length
    const VProbModelMVarGauss diag(3, 1);
    EXPECT_EQ(diag.inq_covariance().inq_no_rows(), 3);
    EXPECT_EQ(diag.inq_one_log_prob(VArray(3, 1)), 1.5 * -1.8378770664093453);
    const VProbModelMVarGauss sph(3, 2);
    EXPECT_EQ(sph.inq_covariance().inq_no_elements(), 1);
    // Unit variance in three dimensions: 3 * ln 1 = 0, although just one element is stored.
    EXPECT_EQ(sph.inq_log_det(), 0.0);

    // The squared-exponential covariance.
    const VProbModelMVarGauss se(3, 2.0, 1.5, 2.0, 0.1);
    EXPECT_EQ(elements_of(se.inq_mean()), (std::vector<double> {2, 2, 2}));
    EXPECT_DOUBLE_EQ(se.inq_covariance()(0, 2), 1.5 * std::exp(-4.0 / 8.0));
    EXPECT_DOUBLE_EQ(se.inq_covariance()(1, 1), 1.5 + 0.15);
    // In one dimension the covariance is 1 x 1, and that shape counts as spherical with this
    // constructor too.
    EXPECT_EQ(VProbModelMVarGauss(1, 0.0, 2.0, 1.0, 0.0).inq_covariance_type(), 2);
}

TEST(VProbModelMVarGauss, LogDensitiesOfAllTypesAgainstEigen)
{
    RandomSource random(17);
    for (int type = 0; type < 3; ++type) {
        for (int d : {1, 3, 6}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " d " << d);
            Eigen::MatrixXd sigma;
            const VProbModelMVarGauss g = random_gaussian(random, d, type, sigma);
            const Eigen::MatrixXd x = random.normal(d, 7) * 1.5;
            const VArray log_probs = g.inq_log_prob(from_eigen(x));
            ASSERT_EQ(log_probs.inq_no_cols(), 7);
            double total = 0;
            for (int c = 0; c < 7; ++c) {
                // The dense sigma serves as the reference for each form, so the shortcuts for
                // diagonal and spherical covariances are held to the same general formula.
                const double oracle = eigen_log_density(x.col(c), to_eigen(g.inq_mean()), sigma);
                total += oracle;
                // The full type's cut constant differs from ln 2 pi by 3e-12 a dimension.
                EXPECT_NEAR(log_probs(c), oracle, 1e-10);
                EXPECT_NEAR(g.inq_one_log_prob(from_eigen(x.col(c))), oracle, 1e-10);
                const Eigen::VectorXd v = x.col(c) - to_eigen(g.inq_mean());
                // The distance is the squared form v' sigma^-1 v, with no square root taken.
                EXPECT_NEAR(g.inq_mahalanobis_distance(from_eigen(x.col(c))), v.dot(sigma.ldlt().solve(v)), 1e-9);
            }
            EXPECT_NEAR(g.inq_total_log_prob(from_eigen(x)), total, 1e-9);
            const Eigen::MatrixXd covariance_log = sigma.llt().matrixL().toDenseMatrix();
            // With sigma = L L', the determinant is the squared product of the diagonal of L, so
            // its log is twice the sum of their logs. The variable holds the factor L itself.
            EXPECT_NEAR(g.inq_log_det(), 2 * covariance_log.diagonal().array().log().sum(), 1e-10);
        }
    }
    ReportCapture capture;
    // Two rows do not fit three dimensions, so no column is evaluated and the result is empty.
    EXPECT_TRUE(VProbModelMVarGauss(3, 0).inq_log_prob(VArray(2, 4)).is_empty());
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss:: compute log prob -- data is not the correct dimension for the Gaussian"));
}

TEST(VProbModelMVarGauss, LogDensityOfThePresentEntries)
{
    RandomSource random(3);
    Eigen::MatrixXd sigma;
    const VProbModelMVarGauss g = random_gaussian(random, 4, 0, sigma);
    const Eigen::VectorXd x = random.normal(4, 1);
    const Eigen::VectorXd mean = to_eigen(g.inq_mean());
    // Dimensions 0 and 2 present.
    Eigen::VectorXd xp(2), mp(2);
    Eigen::MatrixXd sp(2, 2);
    // The density of the present entries is the marginal, found by picking their rows and columns
    // from the covariance. Picking them from the inverse would give the density conditional on the
    // other entries.
    const int present[2] = {0, 2};
    for (int a = 0; a < 2; ++a) {
        xp(a) = x(present[a]);
        mp(a) = mean(present[a]);
        for (int b = 0; b < 2; ++b)
            sp(a, b) = sigma(present[a], present[b]);
    }
    // A 1 in the mask marks a missing entry, so this mask leaves dimensions 0 and 2.
    EXPECT_NEAR(g.inq_one_log_prob(from_eigen(x), column({0, 1, 0, 1})), eigen_log_density(xp, mp, sp), 1e-12);
    // With nothing missing, the masked call must equal the plain one exactly, not just closely.
    EXPECT_EQ(g.inq_one_log_prob(from_eigen(x), column({0, 0, 0, 0})), g.inq_one_log_prob(from_eigen(x)));
}

TEST(VProbModelMVarGauss, SettingAndTypeConversions)
{
    VProbModelMVarGauss g;
    // The shape of the covariance sets the type: 1 x 1 becomes spherical here, and the 3 x 1
    // column below becomes diagonal. The log determinant must follow each change, first 3 ln 2 and
    // then ln(1 * 2 * 4).
    g.set(column({1, 2, 3}), matrix(1, 1, {2.0}));
    EXPECT_EQ(g.inq_covariance_type(), 2);
    EXPECT_DOUBLE_EQ(g.inq_log_det(), 3 * std::log(2.0));
    g.set_covariance(column({1, 2, 4}));
    EXPECT_EQ(g.inq_covariance_type(), 1);
    EXPECT_DOUBLE_EQ(g.inq_log_det(), std::log(8.0));
    {
        ReportCapture capture;
        // The values would suit three dimensions, but a row is not a valid shape for a diagonal,
        // so the earlier covariance and type stay.
        EXPECT_FALSE(g.set_covariance(row({1, 2, 4})));
        EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::set - covariance does not match mean"));
        EXPECT_EQ(g.inq_covariance_type(), 1);
        EXPECT_TRUE(g.set(matrix(1, 2, {1, 2}), matrix(1, 1, {5.0})));
        EXPECT_FALSE(g.set(matrix(1, 2, {1, 2})));
        EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::set -- new mean is not column vector"));
        EXPECT_EQ(g.inq_no_dims(), 3);
    }

    VProbModelMVarGauss s;
    s.set(column({0, 0}), matrix(1, 1, {4.0}));
    // The single variance 4 is spread along the diagonal, and the inverse has to be expanded with
    // it.
    s.make_full();
    EXPECT_EQ(elements_of(s.inq_covariance()), (std::vector<double> {4, 0, 0, 4}));
    EXPECT_EQ(elements_of(s.inq_inverse_covariance()), (std::vector<double> {0.25, 0, 0, 0.25}));
    EXPECT_EQ(s.inq_covariance_type(), 0);

    VProbModelMVarGauss d;
    d.set(column({0, 0}), column({1, 4}));
    // The spherical variance is the mean of the diagonal, (1 + 4) / 2 = 2.5. The inverse is 1 /
    // 2.5 = 0.4, not the mean of the old reciprocals, 0.625, and the log determinant is worked out
    // anew rather than kept at ln 4.
    d.make_spherical();
    EXPECT_EQ(d.inq_covariance_type(), 2);
    EXPECT_DOUBLE_EQ(d.inq_covariance()(0), 2.5);
    EXPECT_DOUBLE_EQ(d.inq_inverse_covariance()(0), 0.4);
    EXPECT_DOUBLE_EQ(d.inq_log_det(), 2 * std::log(2.5));

    // A full covariance keeps its diagonal; the inverse is its reciprocal,
    // not the diagonal of the old inverse.
    VProbModelMVarGauss f(column({0, 0}), matrix(2, 2, {2, 1, 1, 2}));
    // The old inverse has 2 / 3 on its diagonal and the old determinant is 3, so keeping either
    // would be wrong; the new values are 0.5 and ln 4.
    f.make_diagonal();
    EXPECT_EQ(elements_of(f.inq_covariance()), (std::vector<double> {2, 2}));
    EXPECT_EQ(elements_of(f.inq_inverse_covariance()), (std::vector<double> {0.5, 0.5}));
    EXPECT_DOUBLE_EQ(f.inq_log_det(), 2 * std::log(2.0));
    // Both variances are 2, so their mean loses nothing and going back to diagonal restores the
    // same elements.
    f.set_covariance_type(2);
    EXPECT_DOUBLE_EQ(f.inq_log_det(), 2 * std::log(2.0));
    f.set_covariance_type(1);
    EXPECT_EQ(elements_of(f.inq_covariance()), (std::vector<double> {2, 2}));

    f.translate(column({1, -1}));
    EXPECT_EQ(elements_of(f.inq_mean()), (std::vector<double> {1, -1}));

    VProbModelMVarGauss inverse_only;
    inverse_only.set(column({0, 0}));
    // The density is found from what is given here while the covariance stays empty. At the mean
    // in two dimensions it is 2 / 2 times the constant of the full form.
    inverse_only.set_inverse_covariance(matrix(2, 2, {1, 0, 0, 1}), 0.0);
    EXPECT_TRUE(inverse_only.inq_covariance().is_empty());
    EXPECT_EQ(inverse_only.inq_one_log_prob(column({0, 0})), -1.83787706641);
}

TEST(VProbModelMVarGauss, CovarianceProducts)
{
    RandomSource random(8);
    // A general random m is not symmetric, so for a full or diagonal covariance a product taken in
    // the wrong order would show. For a spherical one both orders agree.
    const Eigen::MatrixXd m = random.normal(3, 3);
    for (int type = 0; type < 3; ++type) {
        Eigen::MatrixXd sigma;
        const VProbModelMVarGauss g = random_gaussian(random, 3, type, sigma);
        expect_arrays_near(g.inq_covariance_times(from_eigen(m)), from_eigen(sigma * m), 1e-12);
        expect_arrays_near(g.inq_times_covariance(from_eigen(m)), from_eigen(m * sigma), 1e-12);
        expect_arrays_near(g.inq_covariance_plus(from_eigen(m)), from_eigen(m + sigma), 1e-12);
    }
}

// Fits against sums written out here.
TEST(VProbModelMVarGauss, PlainAndWeightedFitsAgainstSums)
{
    RandomSource random(5);
    const int d = 3;
    const int n = 9;
    const Eigen::MatrixXd x = random.normal(d, n);
    Eigen::VectorXd w(n);
    for (int k = 0; k < n; ++k)
        w(k) = random.uniform(0.2, 2.0);
    const double reg = 0.25;

    const Eigen::VectorXd mean = x.rowwise().mean();
    const Eigen::MatrixXd centred = x.colwise() - mean;
    const Eigen::MatrixXd plain = centred * centred.transpose() / n;
    const Eigen::VectorXd wmean = x * w / w.sum();
    const Eigen::MatrixXd wcentred = x.colwise() - wmean;
    // This is S1 / (S1^2 - S2), with S1 the sum of the weights and S2 the sum of their squares.
    // For n unit weights it becomes n / (n^2 - n) = 1 / (n - 1), the usual unbiased factor.
    const double f = w.sum() / (w.sum() * w.sum() - w.squaredNorm());
    const Eigen::MatrixXd weighted = f * wcentred * w.asDiagonal() * wcentred.transpose();

    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        for (int form = 0; form < 2; ++form) {
            const Eigen::MatrixXd& s = form ? weighted : plain;
            const Eigen::VectorXd& m = form ? wmean : mean;
            VProbModelMVarGauss g;
            if (form)
                g.fit_ml(from_eigen(x), from_eigen(w.transpose()), type, reg);
            else
                g.fit_ml(from_eigen(x), type, reg);
            EXPECT_EQ(g.inq_covariance_type(), type);
            expect_arrays_near(g.inq_mean(), from_eigen(m), 1e-12);
            // Expected elements in the layout of each form: d x d, d x 1 or 1 x 1. The regulariser
            // is added to the diagonal after the estimate; in the spherical form it is added once
            // to the mean variance, not divided by d.
            Eigen::MatrixXd expected;
            if (type == 0)
                expected = s + reg * Eigen::MatrixXd::Identity(d, d);
            else if (type == 1)
                expected = s.diagonal().array() + reg;
            else
                expected = Eigen::MatrixXd::Constant(1, 1, s.trace() / d + reg);
            expect_arrays_near(g.inq_covariance(), from_eigen(expected), 1e-12);
            // Rebuilds a dense matrix from the stored elements, so that one determinant checks the
            // log determinant of the three forms.
            Eigen::MatrixXd full = type == 0 ? expected : Eigen::MatrixXd(Eigen::MatrixXd::Identity(d, d));
            if (type == 1)
                full = expected.col(0).asDiagonal();
            if (type == 2)
                full *= expected(0, 0);
            EXPECT_NEAR(g.inq_log_det(), std::log(full.determinant()), 1e-10);
        }
    }

    // Unit weights scale the plain covariance by N / (N - 1).
    VProbModelMVarGauss plain_fit;
    VProbModelMVarGauss unit_fit;
    plain_fit.fit_ml(from_eigen(x), 0, 0.0);
    unit_fit.fit_ml(from_eigen(x), VArray::ones_array(1, n, 1), 0, 0.0);
    // With nine columns the factor is 9 / 8 = 1.125.
    expect_arrays_near(unit_fit.inq_covariance(), plain_fit.inq_covariance() * (n / (n - 1.0)), 1e-12);

    VProbModelMVarGauss one;
    // A row is two one-dimensional points, with mean 2 and variance (1 + 1) / 2 = 1.
    one.fit_ml(row({1, 3}), 2, 0.0);
    EXPECT_EQ(one.inq_mean()(0), 2.0);
    EXPECT_EQ(one.inq_covariance()(0), 1.0);
    EXPECT_EQ(one.inq_inverse_covariance()(0), 1.0);
    EXPECT_EQ(one.inq_log_det(), 0.0);
    one.fit_ml(row({1, 3}), 2, 0.5);
    EXPECT_EQ(one.inq_covariance()(0), 1.5);
    EXPECT_DOUBLE_EQ(one.inq_log_det(), std::log(1.5));

    ReportCapture capture;
    // A third dimension is refused before anything is stored, so the variance 1.5 of the last fit
    // remains.
    one.fit_ml(VArray(2, 2, 2), 0, 0.0);
    EXPECT_TRUE(capture.last().contains("VProbModeMVarGauss::fit_ml -- data is more than two dimensional"));
    EXPECT_EQ(one.inq_covariance()(0), 1.5);
}

// When the whole weight lies on one column there is no spread to correct: the
// weighted fit is the plain fit of that column (its values as the mean, the
// regulariser as the covariance), never a division by S1^2 - S2 = 0.
TEST(VProbModelMVarGauss, WeightedFitOfOneWeightedColumnIsThePlainFitOfIt)
{
    // Elements are listed row by row, so column 1 is (4, 0.5).
    const VArray data = matrix(2, 3, {1.0, 4.0, -2.0, 3.0, 0.5, 7.0});
    const struct {
        const char* label;
        VArray data;
        VArray weights;
        int column;
    } cases[] = {
        {"one column", matrix(2, 1, {4.0, 0.5}), row({0.7}), 0},
        {"one column of weight", data, row({0.0, 2.5, 0.0}), 1},
        {"another one", data, row({0.0, 0.0, 0.01}), 2},
    };
    for (const auto& c : cases) {
        for (int type = 0; type < 3; ++type) {
            for (const double reg : {0.0, 0.3}) {
                SCOPED_TRACE(testing::Message() << c.label << " type " << type << " reg " << reg);
                VProbModelMVarGauss g;
                // Holds back whatever the fit reports; with a regulariser of 0 the covariance here
                // is all zero and so singular.
                ReportCapture quiet;
                g.fit_ml(c.data, c.weights, type, reg);
                EXPECT_EQ(g.inq_covariance_type(), type);
                EXPECT_DOUBLE_EQ(g.inq_mean()(0), c.data(0, c.column));
                EXPECT_DOUBLE_EQ(g.inq_mean()(1), c.data(1, c.column));
                const VArray& sigma = g.inq_covariance();
                const int expected_elements = type == 0 ? 4 : (type == 1 ? 2 : 1);
                ASSERT_EQ(sigma.inq_no_elements(), expected_elements);
                for (int k = 0; k < sigma.inq_no_elements(); ++k) {
                    // Elements 0 and 3 are the diagonal of the 2 x 2 form. In the other two forms
                    // each stored element is a variance.
                    const bool on_diagonal = type != 0 || k == 0 || k == 3;
                    EXPECT_NEAR(sigma(k), on_diagonal ? reg : 0.0, 1e-12) << k;
                }
                // Without a regulariser the determinant is 0 and its log has no finite value to
                // compare. With one, the log is 2 ln(reg) in each form, because there are two
                // dimensions.
                if (reg > 0.0)
                    EXPECT_NEAR(g.inq_log_det(), 2.0 * std::log(reg), 1e-12);
            }
        }
    }

    // A pair of dimensions seen together in one column only (no regulariser).
    VProbModelMVarGauss m;
    // Dimension 0 is missing in column 2 and dimension 1 in column 0, so just column 1 holds both.
    // Its weight 2 gives S1^2 - S2 = 4 - 4 = 0 for that pair, and the result must still be finite.
    m.fit_ml_missing_weighted(data, matrix(2, 3, {0, 0, 1, 1, 0, 0}), row({0.5, 2.0, 1.0}), 0, 0.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isfinite(m.inq_covariance()(k))) << k;

    // No weight at all: reported, the Gaussian unchanged.
    ReportCapture capture;
    // Starts as diagonal while the refused call asks for full, so a type still at 1 shows that
    // nothing was stored.
    VProbModelMVarGauss unchanged(2, 1);
    unchanged.fit_ml(data, row({0.0, 0.0, 0.0}), 0, 0.1);
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::fit_ml -- the weights do not sum to a positive value"));
    EXPECT_EQ(unchanged.inq_covariance_type(), 1);
    EXPECT_EQ(unchanged.inq_mean()(0), 0.0);
}

TEST(VProbModelMVarGauss, MissingEntryFitsAgainstSums)
{
    RandomSource random(21);
    const int d = 3;
    const int n = 12;
    const Eigen::MatrixXd x = random.normal(d, n);
    Eigen::MatrixXd missing = Eigen::MatrixXd::Zero(d, n);
    // Each pair is a dimension and a column. No two holes share a column, so dimensions 0 and 1,
    // with two holes each, keep 12 - 4 = 8 common columns.
    const int holes[][2] = {{0, 1}, {0, 5}, {1, 2}, {2, 7}, {2, 8}, {1, 11}};
    for (const auto& h : holes)
        missing(h[0], h[1]) = 1.0;
    Eigen::VectorXd w(n);
    for (int k = 0; k < n; ++k)
        w(k) = random.uniform(0.2, 2.0);
    const double reg = 0.1;

    for (int weighted = 0; weighted < 2; ++weighted) {
        // Means over present entries, then per pair sums over common columns.
        Eigen::VectorXd mean(d);
        // Each dimension has its own total, because its mean is taken over the columns where that
        // dimension is present.
        for (int i = 0; i < d; ++i) {
            double s = 0, ws = 0;
            for (int k = 0; k < n; ++k)
                if (missing(i, k) == 0) {
                    const double wk = weighted ? w(k) : 1.0;
                    s += wk * x(i, k);
                    ws += wk;
                }
            mean(i) = s / ws;
        }
        Eigen::MatrixXd s1(d, d), s2(d, d), t(d, d);
        s1.setZero();
        s2.setZero();
        t.setZero();
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j)
                for (int k = 0; k < n; ++k)
                    if (missing(i, k) == 0 && missing(j, k) == 0) {
                        const double wk = weighted ? w(k) : 1.0;
                        s1(i, j) += wk;
                        s2(i, j) += wk * wk;
                        // The sum runs over columns common to the pair, but each mean is the one
                        // over all present entries of its dimension, not a mean recomputed over
                        // the common columns.
                        t(i, j) += wk * (x(i, k) - mean(i)) * (x(j, k) - mean(j));
                    }
        // Here a is the sum of weights, b the sum of their squares and c the scatter sum. The
        // plain fit divides by the count, while the weighted fit uses the factor S1 / (S1^2 - S2).
        const auto estimate = [&](double a, double b, double c) { return weighted ? a / (a * a - b) * c : c / a; };
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(testing::Message() << "weighted " << weighted << " type " << type);
            VProbModelMVarGauss g;
            if (weighted)
                g.fit_ml_missing_weighted(from_eigen(x), from_eigen(missing), from_eigen(w.transpose()), type, reg);
            else
                g.fit_ml_missing(from_eigen(x), from_eigen(missing), type, reg);
            expect_arrays_near(g.inq_mean(), from_eigen(mean), 1e-12);
            if (type == 0) {
                for (int i = 0; i < d; ++i)
                    for (int j = 0; j < d; ++j)
                        EXPECT_NEAR(g.inq_covariance()(i, j),
                                    estimate(s1(i, j), s2(i, j), t(i, j)) + (i == j ? reg : 0), 1e-12);
            } else if (type == 1) {
                for (int i = 0; i < d; ++i)
                    EXPECT_NEAR(g.inq_covariance()(i), estimate(s1(i, i), s2(i, i), t(i, i)) + reg, 1e-12);
            } else {
                // The spherical form pools the sums of the dimensions before dividing. Where their
                // totals differ, this is not the same as averaging the separate variances.
                EXPECT_NEAR(g.inq_covariance()(0),
                            estimate(s1.diagonal().sum(), s2.diagonal().sum(), t.diagonal().sum()) + reg, 1e-12);
            }
        }
    }

    // An all-zero mask is the plain fit.
    VProbModelMVarGauss plain;
    VProbModelMVarGauss masked;
    plain.fit_ml(from_eigen(x), 0, reg);
    masked.fit_ml_missing(from_eigen(x), VArray(d, n), 0, reg);
    expect_arrays_near(masked.inq_covariance(), plain.inq_covariance(), 1e-12);

    ReportCapture capture;
    // A single column: every pair count is 1, refused with a regulariser.
    VProbModelMVarGauss g(3, 1);
    g.fit_ml_missing(column({1, 2, 3}), VArray(3, 1), 0, 0.1);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::fit_ml_missing -- too much data missing to estimate with maximum likelihood"));
    EXPECT_EQ(g.inq_covariance_type(), 1);
    // Without a regulariser the same single column is accepted, and the type going from 1 to 0
    // shows that the fit was stored.
    g.fit_ml_missing(column({1, 2, 3}), VArray(3, 1), 0, 0.0);
    EXPECT_EQ(g.inq_covariance_type(), 0);
    // Dimensions 0 and 1 seen together in exactly one column.
    const VArray data = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    const VArray holes_2 = matrix(2, 3, {0, 0, 1, 1, 0, 0});
    VProbModelMVarGauss h(2, 1);
    // The refusal looks at the count of each pair: both dimensions have two present entries, but
    // the pair has one.
    h.fit_ml_missing(data, holes_2, 0, 0.1);
    EXPECT_EQ(h.inq_covariance_type(), 1);
    h.fit_ml_missing(data, holes_2, 0, 0.0);
    EXPECT_EQ(h.inq_covariance_type(), 0);

    // A 3 x 2 mask has as many elements as the 2 x 3 data, so the shapes must be compared and not
    // just the sizes.
    h.fit_ml_missing(data, VArray(3, 2), 0, 0.0);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::fit_ml_missing -- data and missing matrix must be the same size"));
    // One weight is needed for each column, and here two are given for three columns.
    h.fit_ml_missing_weighted(data, VArray(2, 3), VArray(1, 2), 0, 0.0);
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::fit_ml_missing_weighted -- input dimensions wrong"));
    h.fit_ml_missing(VArray(2, 3, 2), VArray(2, 3, 2), 0, 0.0);
    EXPECT_TRUE(capture.last().contains("VProbModeMVarGauss::fit_ml_missing -- data is more than two dimensional"));
}

TEST(VProbModelMVarGauss, RobustFitKeepsTheLargestInlierSet)
{
    RandomSource random(9);
    // Fifty columns form a cluster with standard deviation 0.5 around zero, and the last ten are
    // moved far away to act as outliers.
    Eigen::MatrixXd x = random.normal(2, 60) * 0.5;
    for (int k = 50; k < 60; ++k)
        x.col(k) += Eigen::Vector2d(40.0, -30.0);
    // The fit picks its subsets at random, so the seed decides which columns are tried.
    set_random_seed(4);
    VProbModelMVarGauss g;
    // The inlier count is read from what the fit prints, so standard output has to be captured
    // before the call.
    testing::internal::CaptureStdout();
    // A subset with an outlier spreads the density below the threshold everywhere.
    g.fit_robust(from_eigen(x), 5, 30, 0, 0.01, -5.0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The text can hold more than one such print; the last one belongs to the final choice.
    const std::size_t last = printed.rfind("Best inliers = ");
    ASSERT_NE(last, std::string::npos);
    int best = 0;
    int total = 0;
    ASSERT_EQ(std::sscanf(printed.c_str() + last, "Best inliers = %d of %d", &best, &total), 2);
    EXPECT_EQ(total, 60);
    EXPECT_GE(best, 45);
    // No more than the 50 clean columns may count, so a single accepted outlier on top of them
    // would fail here.
    EXPECT_LE(best, 50);
    // The final fit is the plain fit of that many columns of the clean cluster.
    EXPECT_NEAR(g.inq_mean()(0), 0.0, 0.25);
    EXPECT_NEAR(g.inq_mean()(1), 0.0, 0.25);
    // The cluster's variance is 0.5^2 = 0.25. The wide tolerance allows for sampling error and for
    // clean points left outside the threshold.
    EXPECT_NEAR(g.inq_covariance()(0, 0), 0.25, 0.15);
    EXPECT_NEAR(g.inq_covariance()(1, 1), 0.25, 0.15);

    // Refusals leave the Gaussian as it was.
    ReportCapture capture;
    const VArray before = g.inq_mean();
    // Refused in turn are a subset larger than the 60 columns, no tries at all and an empty
    // subset.
    g.fit_robust(from_eigen(x), 61, 3, 0, 0.0, -1);
    g.fit_robust(from_eigen(x), 5, 0, 0, 0.0, -1);
    g.fit_robust(from_eigen(x), 0, 3, 0, 0.0, -1);
    EXPECT_EQ(capture.count(), 3);
    EXPECT_TRUE(g.inq_mean() == before);

    // Rows of zero range make the threshold infinite: one print of 0 inliers.
    testing::internal::CaptureStdout();
    VProbModelMVarGauss flat;
    flat.fit_robust(matrix(2, 4, {1, 1, 1, 1, 2, 2, 2, 2}), 2, 3, 1, 0.1, -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Best inliers = 0 of 4\n");
}

TEST(VProbModelMVarGauss, SeededSamplingMatchesTheModel)
{
    RandomSource random(12);
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        Eigen::MatrixXd sigma;
        VProbModelMVarGauss g = random_gaussian(random, 3, type, sigma);
        set_random_seed(100 + type);
        const int n = 200000;
        const Eigen::MatrixXd s = to_eigen(g.inq_samples(n));
        if (type == 0) {
            // The Cholesky factor has to be there once samples of the full form have been drawn.
            // Setting a covariance further down must clear it, or later draws would follow the old
            // covariance.
            EXPECT_FALSE(g.inq_cholesky().is_empty());
        }
        const Eigen::VectorXd mean = s.rowwise().mean();
        const Eigen::MatrixXd centred = s.colwise() - mean;
        const Eigen::MatrixXd cov = centred * centred.transpose() / n;
        const Eigen::VectorXd true_mean = to_eigen(g.inq_mean());
        for (int i = 0; i < 3; ++i) {
            // Five standard errors are allowed because 36 comparisons are made over the three
            // types, which makes a chance excess more likely than in one.
            EXPECT_NEAR(mean(i), true_mean(i), 5 * std::sqrt(sigma(i, i) / n));
            for (int j = 0; j < 3; ++j) {
                // Standard error of a sample covariance entry.
                const double se = std::sqrt((sigma(i, i) * sigma(j, j) + sigma(i, j) * sigma(i, j)) / n);
                EXPECT_NEAR(cov(i, j), sigma(i, j), 5 * se) << i << " " << j;
            }
        }
        if (type == 0) {
            g.set_covariance(from_eigen(sigma));
            EXPECT_TRUE(g.inq_cholesky().is_empty());
        }
    }
    set_random_seed(4);
    VProbModelMVarGauss g(2, 0);
    const VArray first = g.inq_sample();
    set_random_seed(4);
    // With the same seed, asking for one sample through either call must use the same random
    // numbers in the same order.
    EXPECT_TRUE(g.inq_samples(1) == first);
}

class VProbModelMVarGaussFile : public TemporaryFolderTest
{
};

TEST_F(VProbModelMVarGaussFile, FileAndStreamFormsRoundTripAndRefuseDamage)
{
    RandomSource random(2);
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        Eigen::MatrixXd sigma;
        const VProbModelMVarGauss g = random_gaussian(random, 3, type, sigma);
        {
            // The inner scope destroys the writer before the same path is opened for reading.
            VFile f(path("g.bin"), VFile::binary_write);
            ASSERT_TRUE(g.Write(f));
            // The model is now in the file twice. The read below takes the first copy, and the
            // truncation loop relies on half the file being one model.
            ASSERT_TRUE(f.write(g)); // through the file's own overload
        }
        VProbModelMVarGauss back;
        {
            VFile f(path("g.bin"), VFile::binary_read);
            ASSERT_TRUE(back.Read(f));
        }
        EXPECT_EQ(back.inq_covariance_type(), type);
        // The file form keeps full doubles, so the elements must come back exactly equal.
        EXPECT_TRUE(back.inq_mean() == g.inq_mean());
        EXPECT_TRUE(back.inq_covariance() == g.inq_covariance());
        EXPECT_TRUE(back.inq_inverse_covariance() == g.inq_inverse_covariance());
        EXPECT_EQ(back.inq_log_det(), g.inq_log_det());

        ZByteBuffer buffer;
        {
            ZWMemory out(&buffer);
            ASSERT_TRUE(g.Write(out));
        }
        const QByteArray stream_bytes = buffer.to_qbytearray();
        VProbModelMVarGauss streamed;
        {
            ZRMemory in(&buffer);
            ASSERT_TRUE(streamed.Read(in));
        }
        EXPECT_EQ(streamed.inq_covariance_type(), type);
        // The stream form stores floats, so the expected values are the originals rounded to float
        // and widened again. An exact comparison with the doubles would fail in general.
        EXPECT_EQ(streamed.inq_log_det(), static_cast<double>(static_cast<float>(g.inq_log_det())));
        for (int i = 0; i < g.inq_covariance().inq_no_elements(); ++i)
            EXPECT_EQ(streamed.inq_covariance()(i), static_cast<double>(static_cast<float>(g.inq_covariance()(i))));

        // Every truncation of either form fails and leaves the Gaussian.
        const QByteArray bytes = bytes_of(path("g.bin"));
        const int single = bytes.size() / 2;
        // Covers each length from empty to one byte short of a single model, so a cut inside any
        // part is tried.
        for (int size = 0; size < single; ++size) {
            put_bytes(path("cut.bin"), bytes.left(size));
            VFile f(path("cut.bin"), VFile::binary_read);
            // A two-dimensional diagonal model differs in size from the three-dimensional one in
            // the file, so a partly stored read would show.
            VProbModelMVarGauss kept(2, 1);
            EXPECT_FALSE(kept.Read(f)) << size;
            EXPECT_EQ(kept.inq_no_dims(), 2);
            EXPECT_EQ(kept.inq_covariance_type(), 1);
        }
        ReportCapture capture;
        // The stream buffer holds one model, so here the whole size is the limit and not half of
        // it.
        for (int size = 0; size < stream_bytes.size(); ++size) {
            ZByteBuffer cut(stream_bytes.left(size));
            ZRMemory in(&cut);
            VProbModelMVarGauss kept(2, 1);
            EXPECT_FALSE(kept.Read(in)) << size;
            EXPECT_EQ(kept.inq_no_dims(), 2);
        }
    }

    // A 1 x 1 covariance reads as spherical, whatever wrote it.
    {
        // Built as full, yet it comes back as type 2, because the type is taken from the shape of
        // the covariance that was read.
        VProbModelMVarGauss one(1, 0);
        VFile f(path("one.bin"), VFile::binary_write);
        ASSERT_TRUE(one.Write(f));
    }
    VFile f(path("one.bin"), VFile::binary_read);
    const VProbModelMVarGauss one(f);
    EXPECT_EQ(one.inq_covariance_type(), 2);

    // Shapes that do not belong together are refused.
    {
        // Each part can be read by itself, but a mean of three elements does not fit a 2 x 2
        // covariance. The refusal therefore has to come from comparing the shapes and not from
        // running out of bytes.
        VFile out(path("bad.bin"), VFile::binary_write);
        ASSERT_TRUE(column({0, 0, 0}).Write(out));
        ASSERT_TRUE(matrix(2, 2, {1, 0, 0, 1}).Write(out));
        ASSERT_TRUE(matrix(2, 2, {1, 0, 0, 1}).Write(out));
        ASSERT_TRUE(out.write(0.0));
    }
    ReportCapture capture;
    VFile in(path("bad.bin"), VFile::binary_read);
    VProbModelMVarGauss kept(2, 1);
    EXPECT_FALSE(kept.Read(in));
    // Searches the whole list of messages, so the check does not depend on this one being the
    // last.
    EXPECT_FALSE(capture.inq_messages().filter("VProbModelMVarGauss::Read").isEmpty());
    EXPECT_EQ(kept.inq_no_dims(), 2);
}
