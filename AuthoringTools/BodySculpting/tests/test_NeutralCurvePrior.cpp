// The prior a curve set takes without statistics: every knot at one unit from its bone,
// the knots of one curve moving together, so that a point placed on a curve by hand draws
// the whole curve along (most near the point) and leaves the other curves where they are.
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using BodySculpting::BodyCurve;
using BodySculpting::BodyCurveSet;
using OrvixVisionLib::VPoint2D;

namespace {

// How far each knot of the curve moved towards its bone (positive) between two models.
std::vector<double> moved_inwards(const BodyCurve& before, const BodyCurve& after)
{
    std::vector<double> moved;
    for (int k = 0; k <= before.inq_no_splines(); ++k) {
        const VPoint2D b = before.inq_spline_position(k);
        const VPoint2D a = after.inq_spline_position(k);
        const VPoint2D bone = before.inq_bone_point_at(k);
        moved.push_back(std::hypot(b.x - bone.x, b.y - bone.y) - std::hypot(a.x - bone.x, a.y - bone.y));
    }
    return moved;
}

// The knot's place moved `inwards` image units towards the bone along its own line.
VPoint2D pulled_in(const BodyCurve& c, int knot, double inwards)
{
    const VPoint2D p = c.inq_spline_position(knot);
    const VPoint2D unit = c.inq_unit_offset_at(knot);
    const double length = std::hypot(unit.x, unit.y);
    return VPoint2D(p.x - inwards * unit.x / length, p.y - inwards * unit.y / length);
}

} // namespace

// Means of one, unit variances, no correlation between curves, correlation within a curve
// falling with the knots' distance, and a covariance Eigen can factor.
TEST(NeutralCurvePrior, CorrelatesTheKnotsOfEachCurveOnly)
{
    const std::vector<int> curves = {16, 16, 26};
    const OrvixVisionLib::VProbModelMVarGauss prior = BodySculpting::neutral_curve_prior(curves);
    ASSERT_EQ(prior.inq_no_dims(), 58);
    const OrvixVisionLib::VArray covariance = prior.inq_full_covariance();
    Eigen::MatrixXd k(58, 58);
    std::vector<int> curve_of;
    for (std::size_t c = 0; c < curves.size(); ++c)
        curve_of.insert(curve_of.end(), static_cast<std::size_t>(curves[c]), static_cast<int>(c));
    for (int i = 0; i < 58; ++i) {
        EXPECT_EQ(prior.inq_mean()(i), 1.0);
        for (int j = 0; j < 58; ++j) {
            k(i, j) = covariance(i, j);
            EXPECT_EQ(covariance(i, j), covariance(j, i));
            if (curve_of[static_cast<std::size_t>(i)] != curve_of[static_cast<std::size_t>(j)])
                EXPECT_EQ(covariance(i, j), 0.0) << i << " " << j;
            else if (j > i + 1 && curve_of[static_cast<std::size_t>(j - 1)] == curve_of[static_cast<std::size_t>(i)])
                EXPECT_LT(covariance(i, j), covariance(i, j - 1)) << i << " " << j;
        }
        EXPECT_DOUBLE_EQ(covariance(i, i), 1.0);
    }
    EXPECT_EQ(Eigen::LLT<Eigen::MatrixXd>(k).info(), Eigen::Success);
}

// A point placed on a torso curve 12 units nearer the spine, as a dragged handle places it:
// the knot goes there, its neighbours nearly as far, the curve's far ends more than half
// as far (the whole curve comes along); the other torso curve and every limb stay put.
// A second point further along at 24 units: the knots between lie between the two.
TEST(NeutralCurvePrior, APlacedPointDrawsItsCurveAlong)
{
    const auto model = fitted_model();
    const auto before = fitted_model();
    BodyCurveSet* torso = model->inq_curve(2);
    BodyCurve* curve = torso->inq_curve(0);
    const BodyCurve* original = before->inq_curve(2)->inq_curve(0);
    const int n = curve->inq_no_splines();
    ASSERT_EQ(n, 25);

    ASSERT_TRUE(torso->inq_positioner()->set_image_point(pulled_in(*curve, 8, 12.0), 0, 1, 2));
    std::vector<double> moved = moved_inwards(*original, *curve);
    EXPECT_NEAR(moved[8], 12.0, 0.5);
    for (int k = 6; k <= 10; ++k)
        EXPECT_GT(moved[static_cast<std::size_t>(k)], 10.0) << k;
    for (int k = 0; k <= n; ++k) {
        EXPECT_GT(moved[static_cast<std::size_t>(k)], 6.0) << k;
        EXPECT_LT(moved[static_cast<std::size_t>(k)], 12.5) << k;
    }
    const std::vector<VPoint2D> untouched_before = knot_points(*before);
    const std::vector<VPoint2D> untouched_after = knot_points(*model);
    const std::vector<BodyCurve*> all = model->collect_curves();
    std::size_t row = 0;
    for (const BodyCurve* c : all) {
        const bool own = c == curve;
        for (int k = 0; k <= c->inq_no_splines(); ++k, ++row)
            if (!own) {
                ASSERT_EQ(untouched_after[row].x, untouched_before[row].x) << row;
                ASSERT_EQ(untouched_after[row].y, untouched_before[row].y) << row;
            }
    }

    const VPoint2D second = pulled_in(*original, 18, 24.0);
    ASSERT_TRUE(torso->inq_positioner()->set_image_point(second, 0, 1, 2));
    moved = moved_inwards(*original, *curve);
    EXPECT_NEAR(moved[8], 12.0, 0.5);
    EXPECT_NEAR(moved[18], 24.0, 0.5);
    for (int k = 10; k <= 16; ++k) {
        EXPECT_GT(moved[static_cast<std::size_t>(k)], 11.0) << k;
        EXPECT_LT(moved[static_cast<std::size_t>(k)], 25.0) << k;
    }
}

// The search prior: every knot at 0.55 units; per curve the shift (all ones), the centred
// ramp and the bow (the squares, made orthogonal to both) are exact eigenvectors with one
// eigenvalue, above every other; curves independent; a covariance Eigen can factor. A set
// is recognised as holding the neutral prior only while its original Gaussian is exactly
// that prior.
TEST(NeutralCurvePrior, SearchPriorLeadsWithAShiftATaperAndABowPerCurve)
{
    ASSERT_EQ(BodySculpting::neutral_search_modes, 3);
    const std::vector<int> curves = {16, 16, 26, 2};
    const OrvixVisionLib::VProbModelMVarGauss prior = BodySculpting::neutral_search_prior(curves);
    const int d = 60;
    ASSERT_EQ(prior.inq_no_dims(), d);
    Eigen::MatrixXd k(d, d);
    const OrvixVisionLib::VArray covariance = prior.inq_full_covariance();
    for (int i = 0; i < d; ++i) {
        EXPECT_EQ(prior.inq_mean()(i), BodySculpting::neutral_search_distance);
        for (int j = 0; j < d; ++j)
            k(i, j) = covariance(i, j);
    }
    EXPECT_EQ(k, k.transpose());
    EXPECT_EQ(Eigen::LLT<Eigen::MatrixXd>(k).info(), Eigen::Success);
    int first = 0;
    for (const int n : curves) {
        Eigen::MatrixXd modes = Eigen::MatrixXd::Zero(d, 3);
        for (int i = 0; i < n; ++i) {
            const double x = i - 0.5 * (n - 1);
            modes(first + i, 0) = 1.0;
            modes(first + i, 1) = x;
            modes(first + i, 2) = x * x;
        }
        // Orthonormal shift, ramp and bow (a curve of two knots has no bow).
        const int count = n > 2 ? 3 : 2;
        const Eigen::HouseholderQR<Eigen::MatrixXd> qr(modes.leftCols(count));
        const Eigen::MatrixXd basis = qr.householderQ() * Eigen::MatrixXd::Identity(d, count);
        const double eigenvalue = 0.8 * n + 0.01;
        for (int m = 0; m < count; ++m)
            EXPECT_LT((k * basis.col(m) - eigenvalue * basis.col(m)).norm(), 1e-9 * eigenvalue) << n << " " << m;
        for (int i = first; i < first + n; ++i)
            for (int j = 0; j < d; ++j) {
                if (j < first || j >= first + n)
                    ASSERT_EQ(k(i, j), 0.0) << i << " " << j;
            }
        first += n;
    }
    // Three modes for each curve of 16 and 26 knots, the leading ones.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(k);
    const Eigen::VectorXd values = solver.eigenvalues().reverse();
    EXPECT_NEAR(values(2), 0.8 * 26 + 0.01, 1e-9);
    EXPECT_NEAR(values(3), 0.8 * 16 + 0.01, 1e-9);
    EXPECT_NEAR(values(8), 0.8 * 16 + 0.01, 1e-9);
    EXPECT_LT(values(9), 0.8 * 16 / 2);

    const auto model = fitted_model();
    BodySculpting::BodyCurveSet* torso = model->inq_curve(2);
    torso->inq_positioner()->set_gaussian(BodySculpting::neutral_curve_prior(BodySculpting::inq_knots_per_curve(*torso)));
    torso->inq_positioner()->store_original();
    EXPECT_TRUE(BodySculpting::holds_neutral_curve_prior(*torso));
    torso->inq_positioner()->set_gaussian(BodySculpting::neutral_search_prior(BodySculpting::inq_knots_per_curve(*torso)));
    EXPECT_TRUE(BodySculpting::holds_neutral_curve_prior(*torso));
    torso->inq_positioner()->store_original();
    EXPECT_FALSE(BodySculpting::holds_neutral_curve_prior(*torso));
}
