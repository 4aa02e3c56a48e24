// Gaussian-constrained multi-curve splines: the fit against natural cubic
// splines solved in second-derivative form with Eigen and against the
// Gaussian's conditional mean computed with Eigen, constraint placement and
// clearing, the parameter structure and the refusals.

#include <gtest/gtest.h>

#include "ProbabilityTestSupport.h"
#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Three curves: knots 0..3, 4..8 and 9..11.
const std::vector<int> kCounts = {3, 4, 2};
constexpr int kKnots = 12;

struct Prior
{
    Eigen::VectorXd mean;
    Eigen::MatrixXd covariance;
    VProbModelMVarGauss gauss;
};

Prior random_prior(unsigned seed)
{
    RandomSource random(seed);
    Prior prior;
    prior.mean = random.normal(kKnots, 1) * 2.0 + Eigen::VectorXd::Constant(kKnots, 5.0);
    prior.covariance = random.spd(kKnots);
    prior.gauss = VProbModelMVarGauss(from_eigen(prior.mean), from_eigen(prior.covariance));
    return prior;
}

// The second derivatives M of the natural cubic spline through unit-spaced values y
// (M_0 = M_n = 0, M_{i-1} + 4 M_i + M_{i+1} = 6 (y_{i+1} - 2 y_i + y_{i-1})), solved densely.
Eigen::VectorXd second_derivatives(const Eigen::VectorXd& y)
{
    const int n = static_cast<int>(y.size()) - 1;
    Eigen::MatrixXd a = Eigen::MatrixXd::Identity(n + 1, n + 1);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(n + 1);
    for (int i = 1; i < n; ++i) {
        a(i, i - 1) = 1;
        a(i, i) = 4;
        a(i, i + 1) = 1;
        b(i) = 6 * (y(i + 1) - 2 * y(i) + y(i - 1));
    }
    return a.fullPivLu().solve(b);
}

// The natural cubic spline through unit-spaced values y, evaluated at u in [0, n].
double natural_spline(const Eigen::VectorXd& y, double u)
{
    const int n = static_cast<int>(y.size()) - 1;
    const Eigen::VectorXd m = second_derivatives(y);
    const int s = std::min(static_cast<int>(std::floor(u)), n - 1);
    const double t = u - s, w = 1 - t;
    return w * y(s) + t * y(s + 1) + (w * w * w - w) * m(s) / 6 + (t * t * t - t) * m(s + 1) / 6;
}

Eigen::VectorXd knot_values(const VCubicSplineMultCurve1DGauss& curves)
{
    const VArray row = curves.inq_knot_positions();
    Eigen::VectorXd v(row.inq_no_elements());
    for (int i = 0; i < v.size(); ++i)
        v(i) = row(i);
    return v;
}

// Every curve is the natural spline through its own knot values.
void expect_natural_curves(const VCubicSplineMultCurve1DGauss& curves, const Eigen::VectorXd& knots)
{
    int first = 0;
    for (const int n : kCounts) {
        const Eigen::VectorXd y = knots.segment(first, n + 1);
        for (double u = 0; u <= n; u += 0.125)
            EXPECT_NEAR(curves.inq_position(first + u), natural_spline(y, u), 1e-8) << "at " << first + u;
        first += n + 1;
    }
}

// The free knots' conditional mean given the values at the observed ones.
Eigen::VectorXd conditional_mean(const Prior& prior, const std::vector<int>& observed, const Eigen::VectorXd& x)
{
    std::vector<int> free;
    for (int i = 0; i < kKnots; ++i)
        if (std::find(observed.begin(), observed.end(), i) == observed.end())
            free.push_back(i);
    const auto no = static_cast<Eigen::Index>(observed.size()), nf = static_cast<Eigen::Index>(free.size());
    Eigen::MatrixXd s_oo(no, no), s_fo(nf, no);
    Eigen::VectorXd d(no);
    for (Eigen::Index a = 0; a < no; ++a) {
        d(a) = x(observed[a]) - prior.mean(observed[a]);
        for (Eigen::Index b = 0; b < no; ++b)
            s_oo(a, b) = prior.covariance(observed[a], observed[b]);
        for (Eigen::Index f = 0; f < nf; ++f)
            s_fo(f, a) = prior.covariance(free[f], observed[a]);
    }
    const Eigen::VectorXd gain = s_fo * s_oo.ldlt().solve(d);
    Eigen::VectorXd result = x;
    for (Eigen::Index f = 0; f < nf; ++f)
        result(free[f]) = prior.mean(free[f]) + gain(f);
    return result;
}

} // namespace

TEST(VCubicSplineMultCurve1DGauss, WithoutConstraintsEveryCurveIsTheNaturalSplineThroughTheMean)
{
    const Prior prior = random_prior(11);
    const VCubicSplineMultCurve1DGauss curves(kCounts, prior.gauss);
    ASSERT_EQ(curves.inq_no_knots(), kKnots);
    EXPECT_EQ(curves.inq_no_segments_total(), 9);
    EXPECT_FALSE(curves.is_fitted());
    expect_natural_curves(curves, prior.mean);
    EXPECT_TRUE(curves.is_fitted());
    const Eigen::VectorXd knots = knot_values(curves);
    EXPECT_LT((knots - prior.mean).cwiseAbs().maxCoeff(), 1e-9);
}

// Without constraints each curve is solved on its own as the natural spline through its
// knot values: the segments' coefficients against the natural splines solved densely in
// second-derivative form, over many curve layouts and value scales, to far below what a
// drawing can show; a constant prior gives flat segments exactly.
TEST(VCubicSplineMultCurve1DGauss, UnconstrainedFitsOfManyLayoutsAreTheNaturalSplines)
{
    RandomSource random(41);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<int> counts;
        for (int c = 0; c < 1 + trial % 5; ++c)
            counts.push_back(1 + static_cast<int>(random.uniform(0, 30)));
        int knots = 0;
        for (const int n : counts)
            knots += n + 1;
        const double scale = std::pow(10.0, -3 + trial % 8);
        const Eigen::VectorXd mean = random.normal(knots, 1) * scale;
        const VCubicSplineMultCurve1DGauss curves(
            counts, VProbModelMVarGauss(from_eigen(mean), from_eigen(Eigen::MatrixXd::Identity(knots, knots))));
        SCOPED_TRACE(trial);
        ASSERT_TRUE(curves.fit());
        int first = 0;
        for (int c = 0; c < static_cast<int>(counts.size()); ++c) {
            const int n = counts[static_cast<std::size_t>(c)];
            const Eigen::VectorXd y = mean.segment(first, n + 1);
            const Eigen::VectorXd m = second_derivatives(y);
            for (int k = 0; k < n; ++k) {
                const VCubicSpline1D s = curves.inq_spline(c, k);
                const double expected[4] = {(m(k + 1) - m(k)) / 6, m(k) / 2,
                                            y(k + 1) - y(k) - (2 * m(k) + m(k + 1)) / 6, y(k)};
                const double got[4] = {s.inq_a(), s.inq_b(), s.inq_c(), s.inq_d()};
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(got[j], expected[j], 1e-11 * scale * (1 + m.cwiseAbs().maxCoeff() / scale))
                        << "curve " << c << " segment " << k << " coefficient " << j;
            }
            first += n + 1;
        }
    }
    const VCubicSplineMultCurve1DGauss flat(
        kCounts, VProbModelMVarGauss(from_eigen(Eigen::VectorXd::Constant(kKnots, 0.7)),
                                     from_eigen(Eigen::MatrixXd::Identity(kKnots, kKnots))));
    ASSERT_TRUE(flat.fit());
    for (int c = 0; c < static_cast<int>(kCounts.size()); ++c)
        for (int k = 0; k < kCounts[static_cast<std::size_t>(c)]; ++k)
            EXPECT_EQ(flat.inq_spline(c, k), VCubicSpline1D(0.0, 0.0, 0.0, 0.7));
}

TEST(VCubicSplineMultCurve1DGauss, ConstrainedFitHoldsTheTargetsAndTheConditionalMean)
{
    const Prior prior = random_prior(23);
    struct Pin
    {
        double x, value;
        int observed_knot; // the knot whose value is conditioned on
    };
    // Inside segments of two curves, and at the end of the third (kept on the
    // knot before it with offset 1, the end knot itself conditioned on).
    const std::vector<Pin> pins = {{1.4, 3.0, 1}, {6.75, 9.5, 6}, {11.2, 2.0, 11}};
    VCubicSplineMultCurve1DGauss curves(kCounts, prior.gauss);
    for (const Pin& pin : pins)
        curves.set_constraint(pin.x, pin.value, 0, 0, std::numeric_limits<double>::max());
    EXPECT_TRUE(curves.inq_constraint_set(10));
    EXPECT_EQ(curves.inq_constraint_offset(10), 1.0);
    ASSERT_TRUE(curves.fit());

    EXPECT_NEAR(curves.inq_position(1.4), 3.0, 1e-9);
    EXPECT_NEAR(curves.inq_position(6.75), 9.5, 1e-9);
    EXPECT_NEAR(curves.inq_position(11), 2.0, 1e-9);

    const Eigen::VectorXd knots = knot_values(curves);
    std::vector<int> observed;
    for (const Pin& pin : pins)
        observed.push_back(pin.observed_knot);
    const Eigen::VectorXd expected = conditional_mean(prior, observed, knots);
    for (int i = 0; i < kKnots; ++i)
        EXPECT_NEAR(knots(i), expected(i), 1e-8) << "knot " << i;
    expect_natural_curves(curves, knots);

    const VArray at = curves.inq_positions_at_constraints();
    ASSERT_EQ(at.inq_no_elements(), 3);
    EXPECT_NEAR(at(0), 3.0, 1e-9);
    EXPECT_NEAR(at(1), 9.5, 1e-9);
    EXPECT_NEAR(at(2), 2.0, 1e-9);
}

TEST(VCubicSplineMultCurve1DGauss, NeutralPriorTakesConstraintsIncludingCurveEnds)
{
    // Mean of ones and unit covariance: constraints do not spread, every free
    // knot stays at 1, and a constraint at a curve's end is still solvable.
    const VProbModelMVarGauss neutral(VArray::ones_array(kKnots, 1, 1), VArray::eye_array(kKnots));
    VCubicSplineMultCurve1DGauss curves(kCounts, neutral);
    curves.set_constraint(3.3, 4.0, 1, 0, 1e300); // snaps onto the end of curve 0
    curves.set_constraint(6.0, 2.5, 1, 0, 1e300);
    ASSERT_TRUE(curves.fit());
    EXPECT_NEAR(curves.inq_position(3), 4.0, 1e-9);
    EXPECT_NEAR(curves.inq_position(6.01), 2.5, 1e-9);
    const Eigen::VectorXd knots = knot_values(curves);
    for (const int i : {0, 1, 2, 4, 5, 7, 8, 9, 10, 11})
        EXPECT_NEAR(knots(i), 1.0, 1e-9) << "knot " << i;
    expect_natural_curves(curves, knots);
}

TEST(VCubicSplineMultCurve1DGauss, ConstraintPlacement)
{
    const VProbModelMVarGauss neutral(VArray::ones_array(kKnots, 1, 1), VArray::eye_array(kKnots));
    struct Case
    {
        double x;
        int knot;
        double offset;
    };
    const Case cases[] = {
        {3.3, 2, 1.0},   // beyond the end by less than 0.5: the end, kept on the knot before
        {3.0, 2, 1.0},   // the end itself
        {2.999, 2, 0.99}, {2.0, 2, 0.01}, {1.5, 1, 0.5},
        {3.7, 4, 0.01},  // below the start of curve 1 by less than 0.5
        {8.2, 7, 1.0},   // beyond the end of curve 1
    };
    for (const Case& c : cases) {
        VCubicSplineMultCurve1DGauss curves(kCounts, neutral);
        curves.set_constraint(c.x, 7.0, 0, 0, 1e300);
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(curves.inq_constraint_set(c.knot));
        EXPECT_NEAR(curves.inq_constraint_offset(c.knot), c.offset, 1e-12);
        EXPECT_EQ(curves.inq_constraint(c.knot), 7.0);
        const VArray parameters = curves.inq_knot_parameters();
        EXPECT_DOUBLE_EQ(parameters(c.knot), c.offset == 1.0 ? c.knot : c.knot + c.offset);
    }

    // Parameters that no curve accepts: between curves and beyond the ends.
    for (const double x : {-0.6, 3.5, 8.5, 11.6, std::nan("")}) {
        VCubicSplineMultCurve1DGauss curves(kCounts, neutral);
        ReportCapture capture;
        curves.set_constraint(x, 1.0, 0, 0, 1e300);
        EXPECT_TRUE(capture.last().contains("constraint out of valid range")) << x;
        EXPECT_FALSE(curves.has_constraints()) << x;
    }
}

TEST(VCubicSplineMultCurve1DGauss, ClearingAndPruningStayWithinTheCurve)
{
    const VProbModelMVarGauss neutral(VArray::ones_array(kKnots, 1, 1), VArray::eye_array(kKnots));
    VCubicSplineMultCurve1DGauss curves(kCounts, neutral);
    for (const int i : {2, 4, 5, 7})
        curves.set_constraint(i + 0.5, 1.0, 0, 0, 1e300);
    // Radius 2 around knot 6 clears 4, 5 and 7 on curve 1 but not 2 on curve 0.
    curves.set_constraint(6.5, 2.0, 2, 0, 1e300);
    EXPECT_TRUE(curves.inq_constraint_set(2));
    for (const int i : {4, 5, 7})
        EXPECT_FALSE(curves.inq_constraint_set(i)) << i;
    EXPECT_TRUE(curves.inq_constraint_set(6));

    // Pruning clears neighbours whose value over the distance exceeds the threshold.
    curves.set_constraint(4.5, 3.0, 0, 0, 1e300);  // distance 2 from knot 6: 3 / 2 = 1.5
    curves.set_constraint(8.2, 1.0, 0, 0, 1e300);  // the end of curve 1, kept on 7: 1 / 1 = 1
    curves.set_constraint(6.5, 2.0, 0, 2, 1.2);
    EXPECT_FALSE(curves.inq_constraint_set(4));
    EXPECT_TRUE(curves.inq_constraint_set(7));
    EXPECT_TRUE(curves.inq_constraint_set(2));

    std::vector<double> parameters;
    curves.inq_constraint_parameters(parameters);
    EXPECT_EQ(parameters, (std::vector<double>{2.5, 6.5, 8.0}));
    const VPoint2DVec points = curves.inq_constraint_points();
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[1].x, 6.5);
    EXPECT_EQ(points[1].y, 2.0);

    curves.clear_constraint(6);
    EXPECT_FALSE(curves.inq_constraint_set(6));
    curves.clear_all_constraints();
    EXPECT_FALSE(curves.has_constraints());
    ReportCapture capture;
    curves.clear_constraint(kKnots);
    EXPECT_TRUE(capture.last().contains("clear constraint -- index is not valid"));
}

TEST(VCubicSplineMultCurve1DGauss, ResetConstraintValuesTakesTheUnconstrainedCurve)
{
    const Prior prior = random_prior(5);
    VCubicSplineMultCurve1DGauss curves(kCounts, prior.gauss);
    curves.set_constraint(5.25, 20.0, 0, 0, 1e300);
    curves.set_constraint(1.0, -4.0, 0, 0, 1e300);
    curves.reset_constraint_values();
    EXPECT_TRUE(curves.inq_constraint_set(5));
    EXPECT_TRUE(curves.inq_constraint_set(1));
    EXPECT_NEAR(curves.inq_constraint(5), natural_spline(prior.mean.segment(4, 5), 1.25), 1e-8);
    EXPECT_NEAR(curves.inq_constraint(1), natural_spline(prior.mean.segment(0, 4), 1.01), 1e-8);
    expect_natural_curves(curves, prior.mean);
}

TEST(VCubicSplineMultCurve1DGauss, ParameterStructure)
{
    const VProbModelMVarGauss neutral(VArray::ones_array(kKnots, 1, 1), VArray::eye_array(kKnots));
    const VCubicSplineMultCurve1DGauss curves(kCounts, neutral);
    struct Case
    {
        double x;
        int curve, segment, spline;
        double local;
        bool between;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0, 0.0, false},   {2.5, 0, 2, 2, 0.5, false},  {3.0, 0, 2, 2, 1.0, false},
        {3.5, -1, -1, -1, 0.0, true}, {4.0, 1, 0, 3, 0.0, false},  {8.0, 1, 3, 6, 1.0, false},
        {9.75, 2, 0, 7, 0.75, false}, {11.0, 2, 1, 8, 1.0, false}, {11.5, -1, -1, -1, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(curves.inq_curve_index(c.x), c.curve);
        EXPECT_EQ(curves.inq_segment_index(c.x), c.segment);
        EXPECT_EQ(curves.inq_local_parameter(c.x), c.local);
        EXPECT_EQ(curves.is_between_curves(c.x), c.between);
        if (c.spline >= 0) {
            EXPECT_EQ(curves.inq_spline_index(c.x), c.spline);
        }
    }
    for (int i = 0; i < kKnots; ++i)
        EXPECT_EQ(curves.is_last_knot(i), i == 3 || i == 8 || i == 11) << i;
    EXPECT_TRUE(curves.inq_same_curve(4.2, 7.9));
    EXPECT_FALSE(curves.inq_same_curve(3.0, 4.0));
    EXPECT_EQ(curves.inq_no_segments(1), 4);
    EXPECT_EQ(curves.inq_no_curve_knots(2), 3);
    EXPECT_EQ(curves.inq_spline_curve(1).inq_no_splines(), 4);

    ReportCapture capture;
    EXPECT_EQ(curves.inq_spline_index(3.5), 0);
    EXPECT_TRUE(capture.last().contains("spline position invalid"));
    EXPECT_EQ(curves.inq_no_segments(3), 0);
    EXPECT_EQ(curves.inq_spline(0, 3), VCubicSpline1D());
    EXPECT_EQ(curves.inq_spline_curve(-1).inq_no_splines(), 0);
    EXPECT_EQ(curves.inq_constraint(kKnots), 0.0);
    EXPECT_FALSE(curves.inq_constraint_set(-1));
    // Out-of-range positions are clipped and still evaluated.
    EXPECT_NEAR(curves.inq_position(-3.0), 1.0, 1e-9);
    EXPECT_NEAR(curves.inq_position(3.5), 1.0, 1e-9);
    EXPECT_EQ(capture.count(), 8);
}

TEST(VCubicSplineMultCurve1DGauss, PriorChangesAreCheckedAndRefit)
{
    const Prior prior = random_prior(3);
    VCubicSplineMultCurve1DGauss curves(kCounts, prior.gauss);
    curves.fit();

    ReportCapture capture;
    EXPECT_FALSE(curves.set({3, 4, 3}, prior.gauss));
    EXPECT_FALSE(curves.set({3, 0, 6}, prior.gauss)); // a curve without segments
    EXPECT_FALSE(curves.set_gauss(VProbModelMVarGauss(5, VProbModelMVarGauss::full)));
    EXPECT_FALSE(curves.set_mean(VArray::ones_array(5, 1, 1)));
    EXPECT_FALSE(curves.set_mean(VArray::ones_array(kKnots, 1, 1), 10, 2));
    EXPECT_EQ(capture.count(), 5);
    EXPECT_EQ(curves.inq_no_curves(), 3);
    EXPECT_TRUE(curves.is_fitted());

    // Knots 4 .. 8 (both ends) from another mean; the rest keep theirs.
    Eigen::VectorXd other = Eigen::VectorXd::Constant(kKnots, -2.0);
    ASSERT_TRUE(curves.set_mean(from_eigen(other), 4, 4));
    EXPECT_FALSE(curves.is_fitted());
    Eigen::VectorXd expected = prior.mean;
    expected.segment(4, 5).setConstant(-2.0);
    expect_natural_curves(curves, expected);

    ASSERT_TRUE(curves.set_mean(from_eigen(other)));
    expect_natural_curves(curves, other);
}
