/*
 * Tests the distributions that VProbModelMVarGauss derives from an existing Gaussian:
 * conditionals, marginals, products, linear transforms, divergences, derivatives and the ellipse
 * form. Expected values come from small cases solvable by hand, from the same formula evaluated in
 * Eigen, from identities between library calls, or from central differences. The tests share no
 * state; each builds its own Gaussians and, where random input is needed, its own RandomSource.
 * Rejected input is checked in pairs: the call returns a recognisable fallback, and a
 * ReportCapture created earlier in that test holds the matching message.
 */
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include "ProbabilityTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// The ASSERT checks leave only this helper, not the calling test, so later checks in the test
// still run after a shape mismatch. They must come before the loop, because it indexes b with a's
// element count. A tolerance of 0.0 demands exactly equal elements, which callers use where values
// should be copied rather than recomputed.
void expect_arrays_near(const VArray& a, const VArray& b, double tolerance)
{
    ASSERT_EQ(a.inq_no_rows(), b.inq_no_rows());
    ASSERT_EQ(a.inq_no_cols(), b.inq_no_cols());
    for (int i = 0; i < a.inq_no_elements(); ++i)
        EXPECT_NEAR(a(i), b(i), tolerance) << i;
}

// The 2-D Gaussian with mean 0, unit variances and covariance 0.5.
VProbModelMVarGauss correlated_pair()
{
    return VProbModelMVarGauss(column({0, 0}), matrix(2, 2, {1, 0.5, 0.5, 1}));
}

// Picks the block of m at the given row and column indices, in list order. With r = {0, 2} and c =
// {1, 3, 4} the result is 2 by 3 and its entry (1, 0) is m(2, 1). The indices must lie inside m.
Eigen::MatrixXd rows_cols(const Eigen::MatrixXd& m, const std::vector<int>& r, const std::vector<int>& c)
{
    Eigen::MatrixXd b(r.size(), c.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t j = 0; j < c.size(); ++j)
            b(i, j) = m(r[i], c[j]);
    return b;
}

} // namespace

TEST(VProbModelMVarGaussConditioning, WorkedExamples)
{
    const VProbModelMVarGauss g = correlated_pair();
    // A 1 in the mask marks an observed dimension, so the 7 for dimension 0 is a placeholder that
    // must not affect the result. Observing x1 = 2 gives mean 0 + 0.5 / 1 * 2 = 1 and variance 1 -
    // 0.5 * 0.5 / 1 = 0.75.
    const VProbModelMVarGauss c = g.inq_conditional_distribution(column({0, 1}), column({7, 2}), false);
    ASSERT_EQ(c.inq_no_dims(), 1);
    EXPECT_DOUBLE_EQ(c.inq_mean()(0), 1.0);
    EXPECT_DOUBLE_EQ(c.inq_covariance()(0), 0.75);
    EXPECT_EQ(c.inq_covariance_type(), 0);

    // With the last argument true, the observed dimensions stay in the result: their mean is the
    // observed value, their variance is a tiny 1e-7 rather than zero, and their covariance with
    // the rest is 0. A zero variance would make the covariance singular.
    const VProbModelMVarGauss f = g.inq_conditional_distribution(column({0, 1}), column({7, 2}), true);
    EXPECT_EQ(elements_of(f.inq_mean()), (std::vector<double> {1, 2}));
    expect_arrays_near(f.inq_covariance(), matrix(2, 2, {0.75, 0, 0, 1e-7}), 1e-15);

    // The mask here has the opposite sense to the conditional one: 1 marks a missing entry to be
    // filled in. The 9 is therefore replaced by the conditional mean 1 while the 2 is kept.
    EXPECT_EQ(elements_of(g.predict_missing(column({9, 2}), column({1, 0}))), (std::vector<double> {1, 2}));
    // With everything missing there is nothing to condition on, so the plain means come back.
    EXPECT_EQ(elements_of(g.predict_missing(column({9, 2}), column({1, 1}))), (std::vector<double> {0, 0}));

    // Independent dimensions: the unconditioned variances, means filled in.
    const VProbModelMVarGauss d(column({1, 2, 3}), column({4, 5, 6}));
    // Dimensions 0 and 2 are observed, but without correlation they tell nothing about dimension
    // 1, which keeps mean 2 and variance 5.
    const VProbModelMVarGauss dc = d.inq_conditional_distribution(column({1, 0, 1}), column({0, 0, 0}), false);
    EXPECT_EQ(elements_of(dc.inq_mean()), (std::vector<double> {2}));
    EXPECT_EQ(elements_of(dc.inq_covariance()), (std::vector<double> {5}));
    EXPECT_EQ(elements_of(d.predict_missing(row({9, 9, 9}), row({0, 1, 1}))), (std::vector<double> {9, 2, 3}));

    EXPECT_TRUE(g.inq_conditional_product_matrix(row({0, 0})).inq_is_identity());
    // The row of the unobserved dimension holds the gain 0.5 / 1 in the observed column, and the
    // observed dimension's row is an identity row. With nothing observed, as above, the whole
    // matrix is the identity.
    expect_arrays_near(g.inq_conditional_product_matrix(row({0, 1})), matrix(2, 2, {1, 0.5, 0, 1}), 1e-15);

    ReportCapture capture;
    EXPECT_EQ(g.inq_conditional_distribution(column({1, 0, 0}), column({1, 2, 3}), false).inq_no_dims(), 0);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::inq_conditional_distribution -- input vector is not the right size"));
    // Both vectors have the right length here; the mask entry 0.5, neither 0 nor 1, is what sets
    // this call apart from the accepted ones.
    EXPECT_TRUE(g.predict_missing(column({1, 2}), column({0.5, 0})).is_empty());
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::predict_missing -- expects a data vector"));
    EXPECT_TRUE(g.inq_conditional_product_matrix(row({0, 1, 0})).is_empty());
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::inq_conditional_product_matrix -- input should be"));
}

// Conditionals against the Schur complement computed with Eigen.
TEST(VProbModelMVarGaussConditioning, SchurComplementAgainstEigen)
{
    RandomSource random(31);
    const int d = 5;
    const Eigen::MatrixXd sigma = random.spd(d);
    const Eigen::VectorXd mu = random.normal(d, 1);
    const Eigen::VectorXd x = random.normal(d, 1);
    const VProbModelMVarGauss g(from_eigen(mu), from_eigen(sigma));

    // o and u split the five dimensions into observed and unobserved. They must stay in step with
    // the 0/1 masks written out below, since the oracle uses the index lists and the library uses
    // the masks.
    const std::vector<int> o = {1, 3, 4};
    const std::vector<int> u = {0, 2};
    // The gain S_uo S_oo^-1 maps a deviation of the observed values from their mean to a shift of
    // the unobserved mean. The same gain gives the reduced covariance S_uu - S_uo S_oo^-1 S_ou,
    // which does not depend on the observed values.
    const Eigen::MatrixXd gain = rows_cols(sigma, u, o) * rows_cols(sigma, o, o).inverse();
    Eigen::VectorXd dev(o.size());
    for (std::size_t k = 0; k < o.size(); ++k)
        dev(k) = x(o[k]) - mu(o[k]);
    Eigen::VectorXd mean_c(u.size());
    for (std::size_t k = 0; k < u.size(); ++k)
        mean_c(k) = mu(u[k]);
    mean_c += gain * dev;
    const Eigen::MatrixXd sigma_c = rows_cols(sigma, u, u) - gain * rows_cols(sigma, o, u);

    const VArray observed = row({0, 1, 0, 1, 1});
    const VProbModelMVarGauss c = g.inq_conditional_distribution(observed, from_eigen(x), false);
    expect_arrays_near(c.inq_mean(), from_eigen(mean_c), 1e-12);
    expect_arrays_near(c.inq_covariance(), from_eigen(sigma_c), 1e-12);
    EXPECT_NEAR(c.inq_log_det(), std::log(sigma_c.determinant()), 1e-12);
    expect_arrays_near(c.inq_inverse_covariance(), from_eigen(sigma_c.inverse()), 1e-10);

    // This is the complement of the observed mask, because predict_missing marks the entries to
    // fill. Results stay at their full-vector positions, so filled(2) pairs with mean_c(1), as
    // u[1] is 2. Observed entries must come through bit for bit, hence the exact comparisons.
    const VArray filled = g.predict_missing(from_eigen(x), row({1, 0, 1, 0, 0}).inq_transpose());
    EXPECT_NEAR(filled(0), mean_c(0), 1e-12);
    EXPECT_NEAR(filled(2), mean_c(1), 1e-12);
    EXPECT_EQ(filled(1), x(1));
    EXPECT_EQ(filled(4), x(4));

    // The product matrix applied to a deviation gives the conditional mean deviation.
    const VArray k = g.inq_conditional_product_matrix(observed);
    for (std::size_t a = 0; a < u.size(); ++a)
        for (std::size_t b = 0; b < o.size(); ++b)
            EXPECT_NEAR(k(u[a], o[b]), gain(a, b), 1e-12);

    // Leading and trailing blocks: first_n conditions 0-1 on 2-4, last_n 3-4 on 0-2.
    const VProbModelMVarGauss first = g.inq_conditional_distribution_first_n(column({x(2), x(3), x(4)}));
    // The number of values passed to first_n fixes the split: three values for the trailing
    // dimensions of a 5-D Gaussian leave the first two. The masked call has to give the same
    // distribution.
    const VProbModelMVarGauss same = g.inq_conditional_distribution(row({0, 0, 1, 1, 1}), from_eigen(x), false);
    expect_arrays_near(first.inq_mean(), same.inq_mean(), 1e-12);
    expect_arrays_near(first.inq_covariance(), same.inq_covariance(), 1e-12);
    // last_n is the mirror case: its values belong to the leading dimensions, and what remains is
    // the distribution of the trailing ones.
    const VProbModelMVarGauss last = g.inq_conditional_distribution_last_n(row({x(0), x(1), x(2)}));
    const VProbModelMVarGauss same_last = g.inq_conditional_distribution(row({1, 1, 1, 0, 0}), from_eigen(x), false);
    expect_arrays_near(last.inq_mean(), same_last.inq_mean(), 1e-12);
    expect_arrays_near(last.inq_covariance(), same_last.inq_covariance(), 1e-12);
    // Four values out of five leave one dimension, the smallest accepted result. Five values would
    // leave none, so that call is reported and returns a Gaussian with no dimensions.
    EXPECT_EQ(g.inq_conditional_distribution_first_n(column({1, 2, 3, 4})).inq_no_dims(), 1);
    ReportCapture capture;
    EXPECT_EQ(g.inq_conditional_distribution_first_n(column({1, 2, 3, 4, 5})).inq_no_dims(), 0);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss:: inq_conditional_distribution_first_n -- input values invalid"));

    VProbModelMVarGauss replaced(g);
    // The in-place form overwrites the object with the reduced conditional, the same result as
    // passing false above, so the five-dimensional model in replaced is lost.
    replaced.conditional_distribution(observed, from_eigen(x));
    expect_arrays_near(replaced.inq_mean(), c.inq_mean(), 0.0);
}

TEST(VProbModelMVarGaussMarginals, MasksBlocksAndSingleDimensions)
{
    RandomSource random(6);
    const Eigen::MatrixXd sigma = random.spd(4);
    const VProbModelMVarGauss g(column({1, 2, 3, 4}), from_eigen(sigma));
    // For marginals a 1 marks a dimension to keep, whereas in the conditional mask a 1 marks one
    // that is observed and drops out of the reduced result.
    const VProbModelMVarGauss m = g.inq_marginal_distribution(row({1, 0, 1, 0}));
    // Marginalising a Gaussian only selects rows and columns of the covariance, with no
    // arithmetic, so the entries must match exactly. The log determinant does have to be
    // recomputed for the smaller block.
    expect_arrays_near(m.inq_covariance(), from_eigen(rows_cols(sigma, {0, 2}, {0, 2})), 0.0);
    EXPECT_EQ(elements_of(m.inq_mean()), (std::vector<double> {1, 3}));
    EXPECT_NEAR(m.inq_log_det(), std::log(rows_cols(sigma, {0, 2}, {0, 2}).determinant()), 1e-12);
    const VProbModelMVarGauss all = g.inq_marginal_distribution(column({1, 1, 1, 1}));
    EXPECT_TRUE(all.inq_covariance() == g.inq_covariance());
    EXPECT_EQ(all.inq_covariance_type(), 0);

    // The argument counts the dimensions kept, unlike the conditional first_n, which receives the
    // values of the dimensions removed.
    const VProbModelMVarGauss first = g.inq_marginal_distribution_first_n(2);
    expect_arrays_near(first.inq_covariance(), from_eigen(sigma.topLeftCorner(2, 2)), 0.0);
    const VProbModelMVarGauss last = g.inq_marginal_distribution_last_n(3);
    expect_arrays_near(last.inq_covariance(), from_eigen(sigma.bottomRightCorner(3, 3)), 0.0);
    EXPECT_EQ(elements_of(last.inq_mean()), (std::vector<double> {2, 3, 4}));

    // An integer argument selects the overload for a single zero-based dimension, which returns a
    // univariate VProbModelGauss: index 2 has mean 3.
    const VProbModelGauss one = g.inq_marginal_distribution(2);
    EXPECT_EQ(one.inq_mean(), 3.0);
    EXPECT_EQ(one.inq_variance(), sigma(2, 2));

    // The shape of the covariance argument decides the type: a 1 by 1 matrix is one variance
    // shared by all dimensions (type 2), and a column holds one variance per dimension. A marginal
    // of a shared variance still stores 2.0, but the log determinant must count the kept
    // dimensions: two of them give 2 log 2.
    const VProbModelMVarGauss sph(column({0, 0, 0}), matrix(1, 1, {2.0}));
    const VProbModelMVarGauss sm = sph.inq_marginal_distribution(column({1, 1, 0}));
    EXPECT_EQ(sm.inq_covariance_type(), 2);
    EXPECT_DOUBLE_EQ(sm.inq_log_det(), 2 * std::log(2.0));
    EXPECT_EQ(sph.inq_marginal_distribution(1).inq_variance(), 2.0);
    const VProbModelMVarGauss diag(column({0, 0, 0}), column({1, 2, 3}));
    EXPECT_EQ(elements_of(diag.inq_marginal_distribution_last_n(2).inq_covariance()), (std::vector<double> {2, 3}));

    ReportCapture capture;
    // Keeping all four dimensions is out of range for the first_n form, although a mask of all
    // ones is accepted above. Zero dimensions are refused by last_n as well.
    EXPECT_EQ(g.inq_marginal_distribution_first_n(4).inq_no_dims(), 0);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::inq_marginal_distribution_first_n - index is out of range"));
    EXPECT_EQ(g.inq_marginal_distribution_last_n(0).inq_no_dims(), 0);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::inq_marginal_distribution_last_n - index is out of range"));
    EXPECT_EQ(g.inq_marginal_distribution(row({1, 0})).inq_no_dims(), 0);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::inq_marginal_distribution -- input vector is not the right size"));
    // Valid indices are 0 to 3. The fallback is a usable standard Gaussian with mean 0 and
    // variance 1, so a caller cannot tell from the returned object alone that the index was
    // rejected.
    const VProbModelGauss outside = g.inq_marginal_distribution(4);
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::inq_marginal_distribution -- index is out of range"));
    EXPECT_EQ(outside.inq_mean(), 0.0);
    EXPECT_EQ(outside.inq_variance(), 1.0);
}

TEST(VProbModelMVarGaussProducts, WorkedProductAndScaleIdentity)
{
    const VProbModelMVarGauss a(column({0}), matrix(1, 1, {1}));
    const VProbModelMVarGauss b(column({2}), matrix(1, 1, {1}));
    double log_scale = 0;
    // Precisions add, 1 + 1 = 2, giving variance 0.5, and the mean is 0.5 * (0 + 2) = 1. The
    // product of two densities does not integrate to one; log_scale carries the missing factor,
    // the log density of N(0, 1 + 1) at the distance 2 between the means, about -2.27.
    const VProbModelMVarGauss p = a.inq_multiply(b, log_scale);
    EXPECT_EQ(p.inq_covariance_type(), 2);
    EXPECT_DOUBLE_EQ(p.inq_mean()(0), 1.0);
    EXPECT_DOUBLE_EQ(p.inq_covariance()(0), 0.5);
    EXPECT_NEAR(log_scale, -0.5 * std::log(2 * M_PI * 2) - 4.0 / 4, 1e-10);

    // N_a N_b = exp(log_scale) N_result at random points, for every pair of types.
    RandomSource random(44);
    const int d = 3;
    for (int ta = 0; ta < 3; ++ta)
        for (int tb = 0; tb < 3; ++tb) {
            SCOPED_TRACE(testing::Message() << ta << " " << tb);
            VProbModelMVarGauss ga(from_eigen(random.normal(d, 1)), from_eigen(random.spd(d)));
            VProbModelMVarGauss gb(from_eigen(random.normal(d, 1)), from_eigen(random.spd(d)));
            // Both operands are converted before the product is formed, and the identity is
            // checked against the converted densities, so it holds whatever values the conversion
            // leaves in the covariance.
            ga.set_covariance_type(ta);
            gb.set_covariance_type(tb);
            double s = 0;
            const VProbModelMVarGauss r = ga.inq_multiply(gb, s);
            // The result keeps the simplest type that can still represent the product: spherical
            // only when both are, full as soon as either is full, otherwise diagonal. For example
            // types 1 and 2 give 1, while 0 and 2 give 0.
            const int expected_type = ta == 2 && tb == 2 ? 2 : (ta != 0 && tb != 0 ? 1 : 0);
            EXPECT_EQ(r.inq_covariance_type(), expected_type);
            // The scale must not depend on x. Reusing one s at several points therefore also
            // exposes an error in the mean or covariance of r, which would change the difference
            // from point to point.
            for (int k = 0; k < 4; ++k) {
                const VArray x = from_eigen(random.normal(d, 1));
                EXPECT_NEAR(ga.inq_one_log_prob(x) + gb.inq_one_log_prob(x), s + r.inq_one_log_prob(x), 1e-9);
            }
        }
    ReportCapture capture;
    EXPECT_EQ(a.inq_multiply(VProbModelMVarGauss(2, 0)).inq_no_dims(), 0);
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::inq_multiply -- input Gaussian does not match in size"));
}

TEST(VProbModelMVarGaussProducts, LinearTransformsAndChangeOfVariables)
{
    RandomSource random(45);
    const Eigen::MatrixXd sigma = random.spd(2);
    const Eigen::VectorXd mu = random.normal(2, 1);
    const Eigen::MatrixXd a = random.normal(2, 2);
    const Eigen::VectorXd b = random.normal(2, 1);
    VProbModelMVarGauss g(from_eigen(mu), from_eigen(sigma));
    const VProbModelMVarGauss t = g.inq_linear_transform(from_eigen(a), from_eigen(b));
    // For y = A x + b the mean becomes A mu + b and the covariance A S A^T; the offset b does not
    // enter the covariance.
    expect_arrays_near(t.inq_mean(), from_eigen(a * mu + b), 1e-12);
    expect_arrays_near(t.inq_covariance(), from_eigen(a * sigma * a.transpose()), 1e-12);

    // The affine transform takes the matrix entries row by row followed by the offset, so this
    // overload must agree with the matrix and vector form.
    const VTransform2DAff affine(a(0, 0), a(0, 1), a(1, 0), a(1, 1), b(0), b(1));
    const VProbModelMVarGauss ta = g.inq_linear_transform(affine);
    expect_arrays_near(ta.inq_mean(), t.inq_mean(), 1e-12);
    // The in-place form runs last because g supplies the input to both const calls above.
    g.linear_transform(from_eigen(a), from_eigen(b));
    expect_arrays_near(g.inq_covariance(), t.inq_covariance(), 0.0);

    const VProbModelMVarGauss sph(column({1, 1}), matrix(1, 1, {2}));
    // A general transform does not preserve a shared variance, so the result is stored as a full
    // matrix: variance 2 scaled by 2 squared gives 8, and by 1 gives 2.
    const VProbModelMVarGauss st = sph.inq_linear_transform(matrix(2, 2, {2, 0, 0, 1}), column({0, 1}));
    EXPECT_EQ(elements_of(st.inq_covariance()), (std::vector<double> {8, 0, 0, 2}));
    ReportCapture capture;
    EXPECT_EQ(sph.inq_linear_transform(VArray(3, 3), column({0, 0})).inq_no_dims(), 0);
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::inq_linear_transform -- transformation is of incompatible size"));

    // x = A h + e: C = (A^T S^-1 A)^-1, M = C A^T S^-1, v = -M mu.
    const Eigen::MatrixXd tall = random.normal(4, 2);
    const Eigen::MatrixXd s4 = random.spd(4);
    const Eigen::VectorXd mu4 = random.normal(4, 1);
    VArray m, v, c;
    // The three results come back through the reference arguments m, v and c. C exists only if A^T
    // S^-1 A can be inverted, which needs at least as many rows as columns in A; hence the tall 4
    // by 2 matrix.
    VProbModelMVarGauss::change_of_variables(from_eigen(tall), from_eigen(mu4), from_eigen(s4), m, v, c);
    const Eigen::MatrixXd c_oracle = (tall.transpose() * s4.inverse() * tall).inverse();
    const Eigen::MatrixXd m_oracle = c_oracle * tall.transpose() * s4.inverse();
    expect_arrays_near(c, from_eigen(c_oracle), 1e-10);
    expect_arrays_near(m, from_eigen(m_oracle), 1e-10);
    expect_arrays_near(v, from_eigen(-m_oracle * mu4), 1e-10);
    VArray untouched = row({5});
    // A 2 by 4 matrix does not fit the four-element mean. The call is reported and leaves the m
    // output as it was, so a caller who misses the report would go on with its earlier contents.
    VProbModelMVarGauss::change_of_variables(from_eigen(random.normal(2, 4)), from_eigen(mu4), from_eigen(s4),
                                             untouched, v, c);
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::change of variables - input parameters invalid"));
    EXPECT_EQ(elements_of(untouched), (std::vector<double> {5}));
}

TEST(VProbModelMVarGaussProducts, KullbackLeiblerAgainstClosedForm)
{
    RandomSource random(46);
    const int d = 4;
    const Eigen::MatrixXd s0 = random.spd(d);
    const Eigen::MatrixXd s1 = random.spd(d);
    const Eigen::VectorXd m0 = random.normal(d, 1);
    const Eigen::VectorXd m1 = random.normal(d, 1);
    const VProbModelMVarGauss g0(from_eigen(m0), from_eigen(s0));
    const VProbModelMVarGauss g1(from_eigen(m1), from_eigen(s1));
    const Eigen::MatrixXd s1_inverse = s1.inverse();
    // The divergence from g0 to g1 weights by the inverse covariance of g1, so it is not symmetric
    // and swapping the operands would give another value. Against itself the trace is d and the
    // other terms vanish, leaving 0.
    const double oracle = 0.5 * ((s1_inverse * s0).trace() + (m1 - m0).dot(s1_inverse * (m1 - m0)) - d +
                                 std::log(s1.determinant() / s0.determinant()));
    EXPECT_NEAR(g0.inq_kl_divergence(g1), oracle, 1e-10);
    EXPECT_NEAR(g0.inq_kl_divergence(g0), 0.0, 1e-12);
}

// Derivatives against central differences of the Gaussian's own density.
TEST(VProbModelMVarGaussProducts, DerivativesAgainstFiniteDifferences)
{
    RandomSource random(47);
    const int d = 3;
    const Eigen::MatrixXd sigma = random.spd(d);
    const Eigen::VectorXd mu = random.normal(d, 1);
    const Eigen::VectorXd x = random.normal(d, 1) * 0.5;
    // Each column is one sample, so this is six points in three dimensions.
    const Eigen::MatrixXd data = random.normal(d, 6);
    const double h = 1e-6;
    // Only full (0) and diagonal (1) covariances are covered, because inq_dprob_dcov refuses the
    // spherical type, as checked at the end of the test.
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        VProbModelMVarGauss g(from_eigen(mu), from_eigen(sigma));
        g.set_covariance_type(type);
        const VArray dx = g.inq_dprob_dx(from_eigen(x));
        const VArray dmean = g.inq_dprob_dmean(from_eigen(x));
        for (int i = 0; i < d; ++i) {
            Eigen::VectorXd xp = x, xm = x;
            xp(i) += h;
            xm(i) -= h;
            // The log density is exponentiated first, since inq_dprob_dx and inq_dprob_dmean
            // differentiate the density itself. It depends on x and the mean only through x -
            // mean, so one numeric slope with its sign flipped serves both.
            const double numeric = (std::exp(g.inq_one_log_prob(from_eigen(xp))) -
                                    std::exp(g.inq_one_log_prob(from_eigen(xm)))) / (2 * h);
            EXPECT_NEAR(dx(i), numeric, 1e-7);
            EXPECT_NEAR(dmean(i), -numeric, 1e-7);
        }
        // d total log-likelihood / d covariance entries. The covariance stays
        // symmetric, so an off-diagonal pair varied together gives G_jk + G_kj.
        const VArray dcov = g.inq_dprob_dcov(from_eigen(data));
        const VArray covariance = g.inq_covariance();
        // A diagonal covariance is stored as a column of d variances, so it has a single column to
        // walk, not d.
        const int n = type == 0 ? d : 1;
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < n; ++j) {
                VArray cp = covariance, cm = covariance;
                // k1 and k2 are the linear positions of entry (i, j) and its mirror (j, i). With d
                // = 3, entry (0, 2) gives 2 and 6. On the diagonal, and for the diagonal type,
                // they coincide.
                const int k1 = type == 0 ? i * d + j : i;
                const int k2 = type == 0 ? j * d + i : i;
                cp(k1) += h;
                cm(k1) -= h;
                // A diagonal entry must be moved only once: a second step would double the
                // perturbation and no longer match the division by 2 h.
                if (k2 != k1) {
                    cp(k2) += h;
                    cm(k2) -= h;
                }
                VProbModelMVarGauss gp(g.inq_mean(), cp);
                VProbModelMVarGauss gm(g.inq_mean(), cm);
                const double numeric =
                    (gp.inq_total_log_prob(from_eigen(data)) - gm.inq_total_log_prob(from_eigen(data))) / (2 * h);
                EXPECT_NEAR(k2 == k1 ? dcov(k1) : dcov(k1) + dcov(k2), numeric, 1e-5) << i << " " << j;
            }
        const VArray dlik = g.inq_dlikelihood_dcov(from_eigen(data));
        // By the chain rule the derivative of the likelihood is the likelihood times the
        // derivative of its logarithm.
        EXPECT_NEAR(dlik(0), dcov(0) * std::exp(g.inq_total_log_prob(from_eigen(data))), 1e-20);
    }
    // A covariance depending on theta through dSigma/dtheta = M (symmetric).
    const VProbModelMVarGauss g(from_eigen(mu), from_eigen(sigma));
    // Being symmetric, M keeps both shifted covariances symmetric. Stepping theta by h moves the
    // whole matrix by h M, so the difference quotient is the directional derivative along M.
    const Eigen::MatrixXd m = random.spd(d);
    const VProbModelMVarGauss gp(from_eigen(mu), from_eigen(sigma + h * m));
    const VProbModelMVarGauss gm(from_eigen(mu), from_eigen(sigma - h * m));
    const double numeric = (gp.inq_total_log_prob(from_eigen(data)) - gm.inq_total_log_prob(from_eigen(data))) / (2 * h);
    EXPECT_NEAR(g.compute_log_prob_cov_param_deriv(from_eigen(data), from_eigen(m)), numeric, 1e-5);

    ReportCapture capture;
    // The 2 by 2 derivative matrix does not fit a 3-D Gaussian. The function returns a number, so
    // rejection shows as the value 1e30 together with the report.
    EXPECT_EQ(g.compute_log_prob_cov_param_deriv(from_eigen(data), VArray(2, 2)), 1e30);
    EXPECT_TRUE(capture.last().contains("VProbModelMVarGauss::compute log prob cov param deriv"));
    const VProbModelMVarGauss sph(column({0, 0}), matrix(1, 1, {1}));
    EXPECT_TRUE(sph.inq_dprob_dcov(VArray(2, 3)).is_empty());
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::inq_dprob_dcov -- only implemented for full and diagonal cases"));
}

TEST(VProbModelMVarGaussProducts, EllipseOfATwoDimensionalGaussian)
{
    // The ellipse is centred on the mean, and its width and height are the standard deviations
    // along the principal axes: sqrt(4) = 2 and sqrt(1) = 1.
    const VProbModelMVarGauss g(column({3, 4}), matrix(2, 2, {4, 0, 0, 1}));
    const VEllipse e = g.inq_2d_gauss_as_ellipse();
    EXPECT_DOUBLE_EQ(e.centre.x, 3.0);
    EXPECT_DOUBLE_EQ(e.centre.y, 4.0);
    EXPECT_DOUBLE_EQ(e.width, 2.0);
    EXPECT_DOUBLE_EQ(e.height, 1.0);
    // The sine is zero at both 0 and pi, which describe the same ellipse, so either direction of
    // the axis is accepted.
    EXPECT_NEAR(std::fabs(std::sin(e.angle)), 0.0, 1e-12);

    // The eigenvalues are 2.5 + 1.5 = 4 and 2.5 - 1.5 = 1, so the size matches the first ellipse
    // while the axes lie at 45 degrees to the coordinates.
    const VProbModelMVarGauss rotated(column({0, 0}), matrix(2, 2, {2.5, 1.5, 1.5, 2.5}));
    const VEllipse r = rotated.inq_2d_gauss_as_ellipse();
    EXPECT_NEAR(r.width, 2.0, 1e-12);
    EXPECT_NEAR(r.height, 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(std::tan(r.angle)), 1.0, 1e-12);

    ReportCapture capture;
    // Two dimensions are not enough on their own: a Gaussian that holds its covariance as a column
    // of variances is reported too, even though the same values in a full matrix were accepted
    // above.
    VProbModelMVarGauss diag(column({0, 0}), column({4, 1}));
    diag.inq_2d_gauss_as_ellipse();
    EXPECT_TRUE(capture.last().contains(
        "VProbModelMVarGauss::inq_2d_gauss_as_ellipse: gaussian does not have 2 dimensions"));
}
