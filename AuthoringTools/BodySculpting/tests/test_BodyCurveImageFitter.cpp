#include "AuthoringTools/BodySculpting/Fitting/BodyCurveImageFitter.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "BodyCurveTestSupport.h"
#include "BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/tests/ProbabilityTestSupport.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr double H = 100.0;
constexpr double W = 200.0;
constexpr double DEPTH = 0.8;
constexpr double ROWS_PER_UNIT = H / DEPTH;

// A seeded symmetric positive definite d x d matrix times scale.
Eigen::MatrixXd random_covariance(int d, unsigned seed, double scale)
{
    return scale * RandomSource(seed).spd(d);
}

VProbModelMVarGauss gaussian_of(const Eigen::VectorXd& mean, const Eigen::MatrixXd& covariance)
{
    return VProbModelMVarGauss(from_eigen(mean), from_eigen(covariance));
}

// mean + E E^T (y - mean) with E the k leading eigenvectors of the covariance.
Eigen::VectorXd projected(const Eigen::VectorXd& y, const Eigen::VectorXd& mean, const Eigen::MatrixXd& covariance,
                          int k)
{
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    const Eigen::MatrixXd e = solver.eigenvectors().rightCols(k);
    return mean + e * (e.transpose() * (y - mean));
}

// A 3-channel photograph of smooth seeded noise.
VImage smooth_photograph(int rows, int cols, unsigned seed)
{
    cv::Mat noise(rows, cols, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    return VImage(smooth, true);
}

// The right arm, six segments a curve, under a seeded prior around 0.4 unit
// distances, its curves laid out at the prior's mean.
struct ArmFixture {
    explicit ArmFixture(const Skeleton& skeleton_in) : skeleton(skeleton_in)
    {
        add_right_arm(set, skeleton, 6);
        set.update_validity();
        Eigen::VectorXd mean(28);
        for (int i = 0; i < 28; ++i)
            mean(i) = 0.4 + 0.005 * i;
        prior = gaussian_of(mean, random_covariance(28, 11, 0.0004));
        set.inq_positioner()->set_gaussian(prior);
        set.inq_positioner()->store_original();
        set.inq_positioner()->update_curves();
    }
    Skeleton skeleton;
    BodyCurveSet set {nullptr};
    VProbModelMVarGauss prior;
};

// One project on an 800 x 500 photograph shared by the suite (making a
// project is not cheap); the fitter only reads it.
class BodyCurveImageFitterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared_project = std::make_unique<BodyModelProject>(smooth_photograph(800, 500, 7)); }
    static void TearDownTestSuite() { shared_project.reset(); }
    static std::unique_ptr<BodyModelProject> shared_project;
    BodyModelProject& project = *shared_project;
    BodyCurveImageFitter fitter {shared_project.get(), H, W, DEPTH};
};

std::unique_ptr<BodyModelProject> BodyCurveImageFitterTest::shared_project;

} // namespace

// The constructor's fixed settings, and the scaling into strip rows: a knot
// distance of 0.8 lies on the strip's lower edge (row 100), the covariance
// grows by 125 squared.
TEST_F(BodyCurveImageFitterTest, ScaleGaussianTurnsUnitDistancesIntoRows)
{
    EXPECT_EQ(fitter.inq_edge_weight(), 10.0);
    EXPECT_EQ(fitter.inq_prior_weight(), 18.0);
    EXPECT_EQ(fitter.inq_colour_weight(), 5.0);
    EXPECT_EQ(fitter.inq_no_modes(), 2);
    EXPECT_EQ(fitter.inq_max_variance(), 7.0);
    EXPECT_EQ(fitter.inq_regulariser(), 0.0001);

    const Eigen::MatrixXd covariance = random_covariance(3, 3, 0.01);
    VProbModelMVarGauss g = gaussian_of(Eigen::Vector3d(0.8, 0.4, 0.0), covariance);
    fitter.scale_gaussian(g);
    EXPECT_NEAR(g.inq_mean()(0), 100.0, 1e-12);
    EXPECT_NEAR(g.inq_mean()(1), 50.0, 1e-12);
    EXPECT_NEAR(g.inq_mean()(2), 0.0, 1e-12);
    const Eigen::MatrixXd scaled = to_eigen(g.inq_full_covariance());
    EXPECT_LT((scaled - ROWS_PER_UNIT * ROWS_PER_UNIT * covariance).norm(), 1e-9);
}

// Every strip is the photograph inside the band's quadrilateral warped by
// OpenCV onto the 200 x 100 rectangle (mirrored top to bottom for a curve
// left of its bone, so that row 0 lies on the bone), and the strip transform
// takes the corners a, b, e, f onto the rectangle's corners. The elbow is
// bent so that the bands are not rectangles.
TEST_F(BodyCurveImageFitterTest, StripsEqualWarpPerspective)
{
    Skeleton skeleton = upright_skeleton();
    bend_right_elbow(skeleton, 150.0);
    BodyCurveSet set(nullptr);
    add_right_arm(set, skeleton, 6, 0.7);
    set.update_validity();
    const cv::Mat photo = project.inq_image()->inq_original_vimage().to_cv_mat_uchar(true);

    int checked = 0;
    for (BodyCurve* curve : set.inq_curves()) {
        if (!curve->is_valid())
            continue;
        ++checked;
        VImage strip;
        VTransform2DProj transform;
        fitter.extract_strip(*curve, strip, transform);
        ASSERT_EQ(strip.inq_no_rows(), 100);
        ASSERT_EQ(strip.inq_no_cols(), 200);
        ASSERT_EQ(strip.inq_no_layers(), 3);

        const double n = curve->inq_no_splines();
        const VPoint2D a = curve->inq_point_at(VPoint2D(0, 0));
        const VPoint2D b = curve->inq_point_at(VPoint2D(n, 0));
        const VPoint2D e = curve->inq_point_at(VPoint2D(n, DEPTH));
        const VPoint2D f = curve->inq_point_at(VPoint2D(0, DEPTH));
        const VPoint2D quad[4] = {a, b, e, f};
        const VPoint2D corners[4] = {VPoint2D(0, 0), VPoint2D(W, 0), VPoint2D(W, H), VPoint2D(0, H)};
        for (int i = 0; i < 4; ++i) {
            const VPoint2D p = transform.apply(quad[i]);
            EXPECT_NEAR(p.x, corners[i].x, 1e-6) << i;
            EXPECT_NEAR(p.y, corners[i].y, 1e-6) << i;
        }

        // The source corners in the rectangle's corner order, onto the outer
        // corners of the output pixels (pixel centres on whole coordinates).
        const bool left = curve->is_left_of_bone();
        const VPoint2D source[4] = {left ? f : a, left ? e : b, left ? b : e, left ? a : f};
        cv::Point2f from[4];
        for (int i = 0; i < 4; ++i)
            from[i] = cv::Point2f(float(source[i].x), float(source[i].y));
        const cv::Point2f to[4] = {{-0.5f, -0.5f}, {199.5f, -0.5f}, {199.5f, 99.5f}, {-0.5f, 99.5f}};
        cv::Mat expected;
        cv::warpPerspective(photo, expected, cv::getPerspectiveTransform(from, to), cv::Size(200, 100),
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        if (left)
            cv::flip(expected, expected, 0);
        const cv::Mat got = strip.to_cv_mat_uchar(true);
        cv::Mat difference;
        cv::absdiff(got, expected, difference);
        double worst = 0.0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
        EXPECT_LE(worst, 1.0) << curve->inq_index_in_set();
    }
    EXPECT_GE(checked, 3);
}

// A band without area (a curve whose unit distance is 0, curves on a bone of
// no length) gives an empty strip with a report, and the set's strips leave
// the curve out.
TEST_F(BodyCurveImageFitterTest, BandWithoutAreaIsReportedAndSkipped)
{
    {
        ArmFixture arm(upright_skeleton());
        BodyCurve* flat = arm.set.inq_curve(0);
        flat->set_unit_distance(0.0);
        ReportCapture capture;
        VImage strip = VImage::ones_image(2, 2, 1);
        VTransform2DProj transform;
        fitter.extract_strip(*flat, strip, transform);
        EXPECT_TRUE(strip.is_empty());
        EXPECT_TRUE(capture.last().contains("BodyCurveImageFitter::extract_strip() --"))
            << capture.last().toStdString();

        const BodyCurveImageFitter::SetStrips strips = fitter.prepare_strips(arm.set);
        ASSERT_EQ(strips.curves.size(), 3u);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(strips.curves[static_cast<std::size_t>(c)].curve, arm.set.inq_curve(c + 1));
        for (int k = 0; k < 28; ++k)
            EXPECT_EQ(strips.knot_mask(k), k >= 7 ? 1.0 : 0.0) << k;
    }
    {
        Skeleton skeleton = upright_skeleton();
        skeleton.update_vertex_position("right_wrist", skeleton.inq_vertex_position("right_elbow"));
        ArmFixture arm(skeleton);
        ReportCapture capture;
        const BodyCurveImageFitter::SetStrips strips = fitter.prepare_strips(arm.set);
        EXPECT_GE(capture.count(), 2);
        for (const BodyCurveImageFitter::CurveStrip& s : strips.curves) {
            EXPECT_NE(s.curve, arm.set.inq_curve(0));
            EXPECT_NE(s.curve, arm.set.inq_curve(1));
        }
    }
}

// The prepared strips of the standing arm: prior contours at the scaled
// prior mean, knot i at column i * 200 / 6, and each curve's marginal.
TEST_F(BodyCurveImageFitterTest, PreparedStripsCarryPriorContours)
{
    ArmFixture arm(upright_skeleton());
    BodyCurve* curve = arm.set.inq_curve(1);
    curve->set_constrained_points(VPoint2DVec(curve->inq_point_at(VPoint2D(3.0, 0.4))));

    const BodyCurveImageFitter::SetStrips strips = fitter.prepare_strips(arm.set);
    ASSERT_EQ(strips.curves.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        const BodyCurveImageFitter::CurveStrip& s = strips.curves[static_cast<std::size_t>(c)];
        EXPECT_EQ(s.first_knot, 7 * c);
        ASSERT_EQ(s.prior_contour.size(), 7);
        ASSERT_EQ(s.gaussian.inq_no_dims(), 7);
        for (int i = 0; i < 7; ++i) {
            const VPoint2D p = s.prior_contour.inq_point(static_cast<unsigned>(i));
            EXPECT_NEAR(p.x, i * W / 6.0, 1e-12);
            EXPECT_NEAR(p.y, ROWS_PER_UNIT * arm.prior.inq_mean()(7 * c + i), 1e-9);
            EXPECT_NEAR(s.gaussian.inq_mean()(i), p.y, 1e-9);
            EXPECT_NEAR(s.gaussian.inq_full_covariance()(i, i),
                        ROWS_PER_UNIT * ROWS_PER_UNIT * arm.prior.inq_full_covariance()(7 * c + i, 7 * c + i), 1e-9);
        }
    }
    // The placed point lands at (3 * 200 / 6, 0.4 * 125) in its strip.
    ASSERT_EQ(strips.curves[1].constrained_points.size(), 1);
    EXPECT_NEAR(strips.curves[1].constrained_points[0].x, 100.0, 1e-6);
    EXPECT_NEAR(strips.curves[1].constrained_points[0].y, 50.0, 1e-6);
}

// cost[r][i] = 0.5 ln(2 pi v_i) + 0.5 (r - mu_i)^2 / v_i with mu_i on the
// line through the contour's knots and the standard deviation interpolated
// linearly between the knots' (2, 3, 4, 5, 6 at columns 0, 50, ... 200).
TEST_F(BodyCurveImageFitterTest, PriorCostsFollowTheGaussian)
{
    VContour prior(false);
    VArray mean(5, 1);
    VArray covariance(5, 5);
    for (int k = 0; k <= 4; ++k) {
        prior.append_point(VPoint2D(50.0 * k, 30.0 + 5.0 * k));
        mean(k) = 30.0 + 5.0 * k;
        covariance(k, k) = (2.0 + k) * (2.0 + k);
    }
    const VArray costs = fitter.inq_prior_costs(VProbModelMVarGauss(mean, covariance), prior);
    ASSERT_EQ(costs.inq_no_rows(), 100);
    ASSERT_EQ(costs.inq_no_cols(), 200);
    for (int i = 0; i < 200; ++i) {
        const double sd = 2.0 + i / 50.0;
        const double v = sd * sd;
        const double mu = 30.0 + 5.0 * 4.0 * i / 199.0;
        for (int r : {0, 31, 57, 99}) {
            const double expected = 0.5 * std::log(2.0 * std::numbers::pi * v) + 0.5 * (r - mu) * (r - mu) / v;
            EXPECT_NEAR(costs(r, i), expected, 1e-9 * std::max(1.0, expected)) << r << ", " << i;
        }
    }

    ReportCapture capture;
    prior.delete_point(4);
    EXPECT_TRUE(fitter.inq_prior_costs(VProbModelMVarGauss(mean, covariance), prior).is_empty());
    EXPECT_EQ(capture.count(), 1);
}

// Only points strictly inside the strip force a cell (floor of y, floor of
// x); points on the border are not forced.
TEST_F(BodyCurveImageFitterTest, ForcedCellsLieStrictlyInside)
{
    EXPECT_TRUE(fitter.inq_forced_cells(VPoint2DVec()).is_empty());
    const struct {
        VPoint2D point;
        int row, col; // -1: not forced
    } cases[] = {
        {VPoint2D(10.7, 20.2), 20, 10},   {VPoint2D(199.5, 99.5), 99, 199}, {VPoint2D(0.0, 50.0), -1, -1},
        {VPoint2D(50.0, 0.0), -1, -1},    {VPoint2D(200.0, 50.0), -1, -1},  {VPoint2D(50.0, 100.0), -1, -1},
        {VPoint2D(-3.0, 20.0), -1, -1},   {VPoint2D(0.01, 0.01), 0, 0},
    };
    for (const auto& c : cases) {
        const VArray cells = fitter.inq_forced_cells(VPoint2DVec(c.point));
        ASSERT_EQ(cells.inq_no_rows(), 100);
        ASSERT_EQ(cells.inq_no_cols(), 200);
        int forced = 0;
        for (int r = 0; r < 100; ++r)
            for (int i = 0; i < 200; ++i)
                if (cells(r, i) != 0.0) {
                    ++forced;
                    EXPECT_EQ(cells(r, i), -1e10);
                    EXPECT_EQ(r, c.row);
                    EXPECT_EQ(i, c.col);
                }
        EXPECT_EQ(forced, c.row < 0 ? 0 : 1) << c.point.x << ", " << c.point.y;
    }
}

// Columns whose posterior variance is below 7 give (column, posterior mean):
// a certain row, an even split between rows 40 and 44 (mean 42, variance 4);
// an even split between 40 and 46 (variance 9) and a uniform column do not.
TEST_F(BodyCurveImageFitterTest, BoundaryContourKeepsConfidentColumns)
{
    VArray log_marginals(100, 5);
    for (int r = 0; r < 100; ++r) {
        log_marginals(r, 0) = r == 37 ? 0.0 : -1000.0;
        log_marginals(r, 1) = r == 40 || r == 44 ? std::log(0.5) : -1000.0;
        log_marginals(r, 2) = r == 40 || r == 46 ? std::log(0.5) : -1000.0;
        log_marginals(r, 3) = -std::log(100.0);
        log_marginals(r, 4) = r == 98 || r == 99 ? std::log(0.5) : -1000.0;
    }
    const VContour contour = fitter.inq_boundary_contour(log_marginals);
    EXPECT_FALSE(contour.is_closed());
    ASSERT_EQ(contour.size(), 3);
    const VPoint2D expected[] = {VPoint2D(0, 37), VPoint2D(1, 42), VPoint2D(4, 98.5)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(contour.inq_point(static_cast<unsigned>(i)).x, expected[i].x, 1e-12);
        EXPECT_NEAR(contour.inq_point(static_cast<unsigned>(i)).y, expected[i].y, 1e-9);
    }
}

// mean + E E^T (y - mean) against Eigen's eigen-decomposition; k = 0 leaves
// the values, k at the dimension reproduces them; a wrong size is refused.
TEST_F(BodyCurveImageFitterTest, ProjectToModesMatchesEigen)
{
    const int d = 8;
    const Eigen::MatrixXd covariance = random_covariance(d, 5, 1.0);
    std::mt19937 rng(9);
    std::normal_distribution<double> normal(0.0, 3.0);
    Eigen::VectorXd mean(d), y(d);
    for (int i = 0; i < d; ++i) {
        mean(i) = normal(rng);
        y(i) = normal(rng);
    }
    const VProbModelMVarGauss g = gaussian_of(mean, covariance);
    VArray values(d, 1);
    for (int i = 0; i < d; ++i)
        values(i) = y(i);

    for (int k : {1, 2, 5}) {
        VArray v = values;
        fitter.project_to_modes(v, g, k);
        const Eigen::VectorXd expected = projected(y, mean, covariance, k);
        for (int i = 0; i < d; ++i)
            EXPECT_NEAR(v(i), expected(i), 1e-9) << k << ", " << i;
    }
    for (int k : {0, -1, d, d + 3}) {
        VArray v = values;
        fitter.project_to_modes(v, g, k);
        for (int i = 0; i < d; ++i)
            EXPECT_NEAR(v(i), y(i), 1e-9) << k << ", " << i;
    }
    ReportCapture capture;
    VArray short_values(d - 1, 1);
    fitter.project_to_modes(short_values, g, 2);
    EXPECT_EQ(capture.count(), 1);
    EXPECT_EQ(short_values.inq_no_elements(), d - 1);
}

// Modes of equal variance go together: under the neutral prior of four curves of
// seven knots every curve's common shift has the same variance, and two modes
// keep all four shifts (the projection onto their span), whatever basis the
// eigen-solver picks for it.
TEST_F(BodyCurveImageFitterTest, ProjectToModesKeepsModesOfEqualVariance)
{
    const VProbModelMVarGauss g = neutral_curve_prior({7, 7, 7, 7});
    const int d = 28;
    VArray values(d, 1);
    Eigen::VectorXd y(d);
    for (int i = 0; i < d; ++i)
        values(i) = y(i) = 1.0 + 0.1 * (i / 7) + 0.01 * (i % 7);
    const Eigen::MatrixXd covariance = to_eigen(g.inq_full_covariance());
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    int tied = 0;
    for (int i = d - 1; i >= 0 && std::abs(solver.eigenvalues()(i) - solver.eigenvalues()(d - 1)) <= 1e-9 * solver.eigenvalues()(d - 1); --i)
        ++tied;
    ASSERT_EQ(tied, 4);
    fitter.project_to_modes(values, g, 2);
    const Eigen::VectorXd expected = projected(y, to_eigen(g.inq_mean()), covariance, 4);
    for (int i = 0; i < d; ++i)
        EXPECT_NEAR(values(i), expected(i), 1e-9) << i;
    // Each curve keeps its own mean shift (to the small bend its leading mode carries).
    for (int c = 0; c < 4; ++c) {
        double shift = 0.0;
        for (int i = 0; i < 7; ++i)
            shift += values(7 * c + i) - 1.0;
        EXPECT_NEAR(shift / 7, 0.1 * c + 0.03, 1e-3) << c;
    }
}

namespace {

// The set's original prior scaled to strip rows, regularised as the fitter
// does.
void scaled_shape_model(const VProbModelMVarGauss& prior, Eigen::VectorXd& mean, Eigen::MatrixXd& covariance)
{
    mean = ROWS_PER_UNIT * to_eigen(prior.inq_mean());
    covariance = ROWS_PER_UNIT * ROWS_PER_UNIT * to_eigen(prior.inq_full_covariance());
    covariance.diagonal().array() += 0.0001 * covariance.diagonal().mean();
}

// A fit through every column c at row base + 0.05 c, leaving out the columns
// in [skip_from, skip_to].
VContour fitted_rows(double base, int skip_from = 1, int skip_to = 0)
{
    VContour contour(false);
    for (int c = 0; c < 200; ++c)
        if (c < skip_from || c > skip_to)
            contour.append_point(VPoint2D(c, base + 0.05 * c));
    return contour;
}

// The knot columns nearest the knots' x (k * 200 / 6, the last clamped to 199).
const int knot_columns[7] = {0, 33, 67, 100, 133, 167, 199};

// Along-bone fraction of an image point in the curve's frame.
double along_bone(const BodyCurve& curve, const VPoint2D& p)
{
    return curve.inq_inverse_frame_transform().apply(p).x;
}

} // namespace

// Every knot found: the knot rows are the fitted rows at the nearest
// columns, projected onto the two leading modes of the regularised shape
// model (Eigen); the curves' knot distances become those rows over 125 and
// each knot keeps its place along the bone.
TEST_F(BodyCurveImageFitterTest, WriteBackProjectsFoundKnots)
{
    ArmFixture arm(upright_skeleton());
    const BodyCurveImageFitter::SetStrips strips = fitter.prepare_strips(arm.set);
    ASSERT_EQ(strips.curves.size(), 4u);
    std::vector<VContour> fits;
    Eigen::VectorXd y(28);
    for (int c = 0; c < 4; ++c) {
        fits.push_back(fitted_rows(40.0 + 10.0 * c));
        for (int i = 0; i < 7; ++i)
            y(7 * c + i) = 40.0 + 10.0 * c + 0.05 * knot_columns[i];
    }
    fitter.write_back(arm.set, strips, fits);

    Eigen::VectorXd mean;
    Eigen::MatrixXd covariance;
    scaled_shape_model(arm.prior, mean, covariance);
    const Eigen::VectorXd expected = projected(y, mean, covariance, 2);
    for (int c = 0; c < 4; ++c) {
        const BodyCurve& curve = *arm.set.inq_curve(static_cast<unsigned>(c));
        const VArray distances = curve.inq_knot_distances();
        for (int i = 0; i < 7; ++i) {
            EXPECT_NEAR(distances(i), expected(7 * c + i) / ROWS_PER_UNIT, 1e-6) << c << ", " << i;
            EXPECT_NEAR(along_bone(curve, curve.inq_spline_position(i)), i / 6.0, 1e-6) << c << ", " << i;
        }
        EXPECT_NEAR(arm.set.inq_positioner()->inq_gaussian().inq_mean()(7 * c + 3),
                    expected(7 * c + 3) / ROWS_PER_UNIT, 1e-6);
    }
}

// Missing knots: curve 0's knot 3 (x = 100) has its nearest fitted column
// 3.0 away and is missing; curve 1's takes the row of the point at x = 102.9,
// 2.9 away, and both keep x = 100; curves 2 and 3 found nothing.
// The 15 missing rows are the conditional mean given the 13 found ones
// (Eigen), then everything is projected onto the two leading modes.
TEST_F(BodyCurveImageFitterTest, WriteBackPredictsMissingKnots)
{
    ArmFixture arm(upright_skeleton());
    const BodyCurveImageFitter::SetStrips strips = fitter.prepare_strips(arm.set);
    ASSERT_EQ(strips.curves.size(), 4u);
    std::vector<VContour> fits = {fitted_rows(40.0, 98, 102), fitted_rows(50.0, 98, 102), VContour(false),
                                  VContour(false)};
    fits[1].insert_point(98, VPoint2D(102.9, 60.0));
    ASSERT_EQ(fits[1].inq_point(98).x, 102.9);

    Eigen::VectorXd mean;
    Eigen::MatrixXd covariance;
    scaled_shape_model(arm.prior, mean, covariance);
    std::vector<int> found, lost;
    Eigen::VectorXd y = Eigen::VectorXd::Zero(28);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 7; ++i) {
            if (c == 0 && i == 3) {
                lost.push_back(3);
                continue;
            }
            found.push_back(7 * c + i);
            y(7 * c + i) = c == 1 && i == 3 ? 60.0 : 40.0 + 10.0 * c + 0.05 * knot_columns[i];
        }
    for (int k = 14; k < 28; ++k)
        lost.push_back(k);
    ASSERT_EQ(lost.size(), 15u);
    Eigen::MatrixXd s_oo(found.size(), found.size()), s_mo(lost.size(), found.size());
    Eigen::VectorXd d_o(found.size());
    for (std::size_t a = 0; a < found.size(); ++a) {
        d_o(a) = y(found[a]) - mean(found[a]);
        for (std::size_t b = 0; b < found.size(); ++b)
            s_oo(a, b) = covariance(found[a], found[b]);
        for (std::size_t m = 0; m < lost.size(); ++m)
            s_mo(m, a) = covariance(lost[m], found[a]);
    }
    const Eigen::VectorXd filled = s_mo * s_oo.ldlt().solve(d_o);
    for (std::size_t m = 0; m < lost.size(); ++m)
        y(lost[m]) = mean(lost[m]) + filled(m);
    const Eigen::VectorXd expected = projected(y, mean, covariance, 2);

    fitter.write_back(arm.set, strips, fits);
    for (int c = 0; c < 4; ++c) {
        const VArray distances = arm.set.inq_curve(static_cast<unsigned>(c))->inq_knot_distances();
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(distances(i), expected(7 * c + i) / ROWS_PER_UNIT, 1e-6) << c << ", " << i;
    }
    const BodyCurve& c0 = *arm.set.inq_curve(0);
    const BodyCurve& c1 = *arm.set.inq_curve(1);
    EXPECT_NEAR(along_bone(c0, c0.inq_spline_position(3)), 0.5, 1e-6);
    EXPECT_NEAR(along_bone(c1, c1.inq_spline_position(3)), 0.5, 1e-6);
}

// With more than 90 % of the knots missing the set takes the shape model's
// mean; a fit list of another length is refused and changes nothing.
TEST_F(BodyCurveImageFitterTest, WriteBackTakesTheMeanWhenMostKnotsAreMissing)
{
    ArmFixture arm(upright_skeleton());
    const BodyCurveImageFitter::SetStrips strips = fitter.prepare_strips(arm.set);
    ASSERT_EQ(strips.curves.size(), 4u);
    const VArray before = arm.set.inq_curve(2)->inq_knot_distances();
    {
        ReportCapture capture;
        fitter.write_back(arm.set, strips, std::vector<VContour>(3));
        EXPECT_EQ(capture.count(), 1);
        EXPECT_TRUE(arm.set.inq_curve(2)->inq_knot_distances().is_equal_within(before, 0.0));
    }
    // Two knots found out of 28.
    std::vector<VContour> fits(4, VContour(false));
    fits[0].append_point(VPoint2D(0.0, 90.0));
    fits[0].append_point(VPoint2D(100.0, 90.0));
    fitter.write_back(arm.set, strips, fits);
    for (int c = 0; c < 4; ++c) {
        const VArray distances = arm.set.inq_curve(static_cast<unsigned>(c))->inq_knot_distances();
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(distances(i), arm.prior.inq_mean()(7 * c + i), 1e-9) << c << ", " << i;
    }
}

// Without a photograph the fitter says so once and leaves the curves as they
// are.
// The two curves of one side of an arm after the fit: the upper arm's ends 70 rows out,
// the lower arm's 30. At an elbow bent by 90 degrees the inner side's last upper knot and
// first lower knot are moved to one distance from the elbow in pixels, the knots of each
// curve's far half keep their rows and the outer side is left alone; a straight arm keeps
// every row.
TEST_F(BodyCurveImageFitterTest, InnerSidesOfABentElbowMeetAtTheJoint)
{
    for (const double bend : {0.0, 90.0}) {
        SCOPED_TRACE(bend);
        Skeleton skeleton = upright_skeleton();
        if (bend > 0.0)
            bend_right_elbow(skeleton, bend);
        ArmFixture arm(skeleton);
        const BodyCurveImageFitter::SetStrips strips = fitter.prepare_strips(arm.set);
        ASSERT_EQ(strips.curves.size(), 4u);
        VArray values(28, 1);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 7; ++i)
                values(7 * c + i) = c < 2 ? 30.0 : 70.0;
        const VArray before = values;
        fitter.join_inner_sides_at_middle_joint(arm.set, strips, values);
        int joined = 0;
        for (const int side : {0, 1}) {
            const BodyCurve& lower = *arm.set.inq_curve(static_cast<unsigned>(side));
            const BodyCurve& upper = *arm.set.inq_curve(static_cast<unsigned>(side + 2));
            const int lower_first = 7 * side, upper_end = 7 * (side + 2) + 6;
            for (int i = 0; i <= 3; ++i) {
                EXPECT_EQ(values(7 * (side + 2) + i), before(7 * (side + 2) + i)) << side << " " << i;
                EXPECT_EQ(values(lower_first + 3 + i), before(lower_first + 3 + i)) << side << " " << i;
            }
            if (values(upper_end) == before(upper_end) && values(lower_first) == before(lower_first))
                continue;
            ++joined;
            const double upper_pixels = values(upper_end) * upper.inq_unit_offset_at(6.0).inq_norm();
            const double lower_pixels = values(lower_first) * lower.inq_unit_offset_at(0.0).inq_norm();
            EXPECT_NEAR(upper_pixels, lower_pixels, 1e-6 * upper_pixels) << side;
            EXPECT_LT(values(upper_end), 70.0);
            EXPECT_GT(values(lower_first), 30.0);
        }
        EXPECT_EQ(joined, bend > 0.0 ? 1 : 0);
    }
}

TEST(BodyCurveImageFitter, FitCurveSetWithoutPhotographReportsOnce)
{
    auto project = std::make_unique<BodyModelProject>();
    BodyCurveImageFitter fitter(project.get(), H, W, DEPTH);
    ArmFixture arm(upright_skeleton());
    const VPoint2DVec before = arm.set.inq_bezier_points();
    ReportCapture capture;
    fitter.fit_curve_set(arm.set);
    fitter.fit_curve_set(arm.set);
    ASSERT_EQ(capture.count(), 1);
    EXPECT_TRUE(capture.last().startsWith("BodyCurveImageFitter::fit_curve_set() -- "));
    EXPECT_TRUE(capture.last().contains("photograph"));
    EXPECT_EQ(arm.set.inq_bezier_points(), before);
}

// A photograph drawn through the strips themselves: in every strip of the
// arm's curves the picture changes from dark (the arm) to bright (the
// background) at row 62, a little beyond the prior's rows of about 50. The
// fitted curves move onto that boundary.
TEST(BodyCurveImageFitter, FittedCurvesLieOnTheDrawnEdge)
{
    ArmFixture arm(upright_skeleton());
    // A looser prior than the fixture's, so that the picture decides.
    Eigen::VectorXd mean(28);
    for (int i = 0; i < 28; ++i)
        mean(i) = 0.4;
    arm.set.inq_positioner()->set_gaussian(gaussian_of(mean, 0.01 * Eigen::MatrixXd::Identity(28, 28) +
                                                                 0.002 * Eigen::MatrixXd::Ones(28, 28)));
    arm.set.inq_positioner()->store_original();
    arm.set.inq_positioner()->update_curves();

    constexpr double edge_row = 62.0;
    // Strip transforms of the curves as laid out now.
    BodyModelProject blank(smooth_photograph(800, 500, 1));
    BodyCurveImageFitter probe(&blank, H, W, DEPTH);
    std::vector<VTransform2DProj> transforms;
    for (BodyCurve* curve : arm.set.inq_curves()) {
        VImage strip;
        VTransform2DProj t;
        probe.extract_strip(*curve, strip, t);
        transforms.push_back(t);
    }
    cv::Mat picture(500, 800, CV_8UC3, cv::Scalar(215, 210, 205));
    cv::RNG rng(3);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 800; ++x)
            for (const VTransform2DProj& t : transforms) {
                const VPoint2D q = t.apply(VPoint2D(x, y));
                if (q.valid && q.x >= 0 && q.x <= W && q.y >= -5 && q.y < edge_row) {
                    picture.at<cv::Vec3b>(y, x) = cv::Vec3b(60, 70, 110);
                    break;
                }
            }
    cv::Mat noise(500, 800, CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 4);
    picture += noise;
    BodyModelProject project(VImage(picture, true));
    BodyCurveImageFitter fitter(&project, H, W, DEPTH);
    ReportCapture capture;
    fitter.fit_curve_set(arm.set);
    int checked = 0;
    for (std::size_t c = 0; c < arm.set.inq_curves().size(); ++c) {
        BodyCurve* curve = arm.set.inq_curves()[c];
        if (!curve->is_valid())
            continue;
        const VArray distances = curve->inq_knot_distances();
        // Knots away from the curve ends (where strips of neighbouring
        // curves overlap) lie within a few rows of the edge.
        for (int i = 1; i + 1 < distances.inq_no_elements(); ++i) {
            EXPECT_NEAR(distances(i) * ROWS_PER_UNIT, edge_row, 6.0) << c << ", " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

// A set laid out from the neutral prior sits at one unit distance, beyond the
// strips' 0.8 units: the fitter searches it with the neutral search prior
// instead, so the edge of a figure is found inside the band whether it lies
// beyond the search prior's 0.55 units or nearer, runs parallel to the bones,
// tapers along them or bows out (each curve keeps its taper and bow through
// the projection onto the prior's leading modes; a curve moved parallel to
// its bone would keep neither). The fitted set is what a saved and
// reopened project rebuilds: splines rounded to single precision, the
// positioner's mean taken from them and the curves rebuilt move by far less
// than a thousandth of a pixel.
TEST(BodyCurveImageFitter, NeutralPriorFitFindsTheEdgeInTheBandAndSurvivesTheRebuild)
{
    struct Case {
        double start;  // the edge's distance from the bone at each curve's first knot
        double end;    // and at its last, in unit distances
        double bow;    // how much farther it lies at the curve's middle
    };
    const Case cases[] = {{0.7, 0.7, 0.0}, {0.42, 0.42, 0.0}, {0.3, 0.78, 0.0}, {0.75, 0.35, 0.0}, {0.4, 0.4, 0.25}};
    for (const Case& edge : cases) {
        SCOPED_TRACE(testing::Message() << edge.start << " " << edge.end << " " << edge.bow);
        ArmFixture arm(upright_skeleton());
        arm.set.inq_positioner()->set_gaussian(neutral_curve_prior({7, 7, 7, 7}));
        arm.set.inq_positioner()->store_original();
        arm.set.inq_positioner()->update_curves();
        ASSERT_TRUE(holds_neutral_curve_prior(arm.set));
        const auto edge_at = [&](double t) {
            return edge.start + (edge.end - edge.start) * t / 6.0 + edge.bow * (1.0 - (t - 3.0) * (t - 3.0) / 9.0);
        };

        cv::Mat picture(500, 800, CV_8UC3, cv::Scalar(215, 210, 205));
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 800; ++x)
                for (BodyCurve* curve : arm.set.inq_curves()) {
                    const VPoint2D q = curve->inq_inverse_frame_transform().apply(VPoint2D(x, y));
                    const VPoint2D t = curve->inq_curve_coordinates(VPoint2D(x, y));
                    if (q.x >= -0.02 && q.x <= 1.02 && t.y >= -0.1 && t.y < edge_at(std::clamp(t.x, 0.0, 6.0))) {
                        picture.at<cv::Vec3b>(y, x) = cv::Vec3b(60, 70, 110);
                        break;
                    }
                }
        cv::Mat noise(500, 800, CV_8UC3);
        cv::RNG(5).fill(noise, cv::RNG::NORMAL, 0, 4);
        picture += noise;
        BodyModelProject project(VImage(picture, true));
        BodyCurveImageFitter fitter(&project, H, W, DEPTH);
        fitter.fit_curve_set(arm.set);
        EXPECT_EQ(fitter.inq_band_depth(), DEPTH);
        int checked = 0;
        for (BodyCurve* curve : arm.set.inq_curves()) {
            if (!curve->is_valid())
                continue;
            const VArray distances = curve->inq_knot_distances();
            const double unit = curve->inq_unit_offset_at(3.0).inq_norm();
            for (int i = 1; i + 1 < distances.inq_no_elements(); ++i) {
                EXPECT_NEAR(distances(i) * unit, edge_at(i) * unit, 3.0) << i;
                ++checked;
            }
            // A tapering edge gives a tapering curve (a curve moved parallel to its bone,
            // as the shift modes alone would give, keeps none of the taper).
            const double drawn = (edge_at(5) - edge_at(1)) * unit;
            const double fitted = (distances(5) - distances(1)) * unit;
            if (std::abs(drawn) > 1.0) {
                EXPECT_GT(fitted / drawn, 0.4);
                EXPECT_LT(fitted / drawn, 1.3);
            }
            // A bowed edge gives a bowed curve.
            const double drawn_bow = (edge_at(3) - 0.5 * (edge_at(1) + edge_at(5))) * unit;
            const double fitted_bow = (distances(3) - 0.5 * (distances(1) + distances(5))) * unit;
            if (edge.bow > 0.0)
                EXPECT_GT(fitted_bow / drawn_bow, 0.4);
        }
        EXPECT_GT(checked, 10);
        // The positioner's mean follows the fitted curves; its shape model is still the
        // neutral prior the set was laid out with.
        EXPECT_TRUE(holds_neutral_curve_prior(arm.set));

        const VPoint2DVec fitted = arm.set.inq_bezier_points();
        VPoint2DVec rounded;
        for (const VPoint2D& p : fitted.inq_points())
            rounded.append_point(VPoint2D(static_cast<float>(p.x), static_cast<float>(p.y)));
        arm.set.set_bezier_points(rounded);
        arm.set.update_positioner_mean();
        arm.set.inq_positioner()->rebuild_constraints();
        arm.set.inq_positioner()->update_curves();
        const VPoint2DVec reopened = arm.set.inq_bezier_points();
        ASSERT_EQ(reopened.size(), fitted.size());
        for (int i = 0; i < fitted.size(); ++i)
            EXPECT_LT(reopened[i].inq_dist(fitted[i]), 1e-4) << i;
    }
}

namespace {

// A photograph of a shirt around the torso laid out on the upright skeleton, on a grey
// wall: its side beside torso curve c lies side[c] unit distances from the spine, and it
// is red, or red and blue in stripes 0.16 unit distances wide along the spine.
VImage shirt_photograph(const BodyCurveSet& torso, const double side[2], bool striped)
{
    cv::Mat picture(700, 400, CV_8UC3, cv::Scalar(120, 125, 130));
    // (The torso reaches from y = 170 to 370 and 0.72 units are 101 pixels.)
    for (int y = 140; y < 400; ++y)
        for (int x = 80; x < 320; ++x)
            for (int c = 0; c < 2; ++c) {
                const BodyCurve* curve = torso.inq_curve(static_cast<unsigned>(c));
                const VPoint2D along = curve->inq_inverse_frame_transform().apply(VPoint2D(x, y));
                const VPoint2D t = curve->inq_curve_coordinates(VPoint2D(x, y));
                if (along.x >= -0.05 && along.x <= 1.15 && t.y >= -0.02 && t.y < side[c]) {
                    const bool blue = striped && static_cast<int>(t.y / 0.16) % 2 == 1;
                    picture.at<cv::Vec3b>(y, x) = blue ? cv::Vec3b(170, 60, 40) : cv::Vec3b(50, 40, 190);
                    break;
                }
            }
    cv::Mat noise(picture.size(), CV_8UC3);
    cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, 4);
    picture += noise;
    return VImage(picture, true);
}

} // namespace

// A torso laid out from the neutral prior, on a photograph of a shirt whose sides lie at
// their own distances from the spine: each side of the fitted outline lies on the shirt's
// side, whether it is near (a figure's, 0.45 unit distances) or far (a loose shirt's, 0.72
// units), plain or striped along the spine. Searched from 0.55 units alone, the far side of
// a striped shirt was found on a stripe inside it.
TEST(BodyCurveImageFitter, TorsoOutlineFindsEachSideOfTheShirtNearOrFar)
{
    struct Case {
        double side[2];  // the shirt's side beside torso curve 0 and curve 1, in unit distances
        bool striped;
    };
    const Case cases[] = {{{0.72, 0.45}, true}, {{0.45, 0.72}, true}, {{0.72, 0.72}, true}, {{0.45, 0.45}, false},
                          {{0.45, 0.45}, true}};
    for (const Case& shirt : cases) {
        SCOPED_TRACE(testing::Message() << shirt.side[0] << " " << shirt.side[1] << (shirt.striped ? " striped" : ""));
        std::unique_ptr<BodyModel> model = fitted_model();
        BodyCurveSet& torso = *model->inq_curve(2u);
        ASSERT_EQ(torso.inq_no_curves(), 2);
        ASSERT_TRUE(holds_neutral_curve_prior(torso));
        BodyModelProject project(shirt_photograph(torso, shirt.side, shirt.striped));
        BodyCurveImageFitter fitter(&project, H, W, DEPTH);
        fitter.fit_curve_set(torso);
        for (int c = 0; c < 2; ++c) {
            const BodyCurve* curve = torso.inq_curve(static_cast<unsigned>(c));
            ASSERT_TRUE(curve->is_valid()) << c;
            const VArray distances = curve->inq_knot_distances();
            const double unit = curve->inq_unit_offset_at(curve->inq_no_splines() / 2.0).inq_norm();
            // The knots away from the ends, where the shirt ends, lie on its side.
            for (int i = 2; i + 2 < distances.inq_no_elements(); ++i)
                EXPECT_NEAR(distances(i) * unit, shirt.side[c] * unit, 3.0) << c << ", " << i;
        }
    }
}

// The armpits are the first knots of the upper arms' curves that start nearer the spine's
// lower joint, one per fitted arm. A torso side that runs inside the armpit beside it is searched
// again through the armpit: its top moves out to it and its far end stays where the shirt's
// side is. An armpit inside the side, or beyond the side's ends, changes nothing.
TEST(BodyCurveImageFitter, TorsoSideRunningInsideTheArmpitIsSearchedThroughIt)
{
    // The upright model with its arms' curves where a fit would find them, at 0.5 unit
    // distances.
    const auto with_fitted_arms = [] {
        std::unique_ptr<BodyModel> model = fitted_model();
        for (const int arm : {0, 1})
            for (BodyCurve* curve : model->inq_curve(static_cast<unsigned>(arm))->inq_curves())
                lay_curve_at(*curve, 0.5);
        return model;
    };
    {
        // Arms still laid out at one unit distance were not found: no armpits.
        EXPECT_EQ(BodyCurveImageFitter::inq_armpits(*fitted_model()->inq_curve(2u)).size(), 0);
        std::unique_ptr<BodyModel> model = with_fitted_arms();
        const VPoint2DVec armpits = BodyCurveImageFitter::inq_armpits(*model->inq_curve(2u));
        ASSERT_EQ(armpits.size(), 2);
        // The arms hang at x = 140 and 260 from shoulders at y = 150: the armpits lie on
        // their inner sides, one either side of the spine at x = 200.
        EXPECT_GT(std::min(armpits[0].x, armpits[1].x), 140.0);
        EXPECT_LT(std::min(armpits[0].x, armpits[1].x), 200.0);
        EXPECT_GT(std::max(armpits[0].x, armpits[1].x), 200.0);
        EXPECT_LT(std::max(armpits[0].x, armpits[1].x), 260.0);
        EXPECT_NEAR(armpits[0].y, 150.0, 10.0);
        EXPECT_NEAR(armpits[1].y, 150.0, 10.0);
    }
    const double side[2] = {0.45, 0.45};
    // The fitted knot distances of torso curve 0, with the armpit beside it moved to the
    // target (none: where the hanging arm leaves it, above the torso).
    const auto fit_with_armpit = [&](std::optional<VPoint2D> target) {
        std::unique_ptr<BodyModel> model = with_fitted_arms();
        BodyCurveSet& torso = *model->inq_curve(2u);
        const BodyCurve& side0 = *torso.inq_curve(0u);
        if (target) {
            for (BodyCurveSet* set : model->inq_curve_sets())
                for (BodyCurve* curve : set->inq_curves()) {
                    const VPoint2D start = curve->inq_spline_position(0.0);
                    if (curve->inq_bone() == nullptr || side0.inq_curve_coordinates(start).y < 0.0)
                        continue;
                    const VPoint2DVec armpits = BodyCurveImageFitter::inq_armpits(torso);
                    if (std::none_of(armpits.inq_points().begin(), armpits.inq_points().end(),
                                     [&](const VPoint2D& p) { return p.inq_dist(start) < 1e-9; }))
                        continue;
                    VPoint2DVec knots;
                    for (int k = 0; k <= curve->inq_no_splines(); ++k)
                        knots.append_point(curve->inq_spline_position(k) + (*target - start));
                    curve->set_spline(VCubicSplineCurve2D(knots, false));
                }
        }
        BodyModelProject project(shirt_photograph(torso, side, false));
        BodyCurveImageFitter fitter(&project, H, W, DEPTH);
        fitter.fit_curve_set(torso);
        return torso.inq_curve(0u)->inq_knot_distances();
    };
    const VArray alone = fit_with_armpit(std::nullopt);
    const int n = alone.inq_no_elements() - 1;
    ASSERT_GT(n, 8);
    std::unique_ptr<BodyModel> layout = fitted_model();
    const BodyCurve& side0 = *layout->inq_curve(2u)->inq_curve(0u);
    // Outside the side, near its top: the top moves out towards the armpit (the shirt's
    // side pulls the rest of the outline back; the curve tilts) and the far end stays.
    const VArray held = fit_with_armpit(side0.inq_point_at(VPoint2D(0.2 * n, 0.7)));
    EXPECT_NEAR(alone(0), side[0], 0.03);
    EXPECT_GT(held(0), alone(0) + 0.03);
    EXPECT_NEAR(held(n), alone(n), 0.03);
    // Inside the side, and outside it but 30 pixels above the torso's top (the spine runs
    // down): nothing changes.
    for (const VPoint2D& target :
         {side0.inq_point_at(VPoint2D(0.2 * n, 0.3)), side0.inq_point_at(VPoint2D(0.0, 0.7)) + VPoint2D(0.0, -30.0)}) {
        const VArray same = fit_with_armpit(target);
        for (int k = 0; k <= n; ++k)
            EXPECT_EQ(same(k), alone(k)) << target.x << " " << target.y << ", knot " << k;
    }
}
