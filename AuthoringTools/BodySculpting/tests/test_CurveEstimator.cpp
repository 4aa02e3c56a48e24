// The curve estimator: the best-path search against enumeration of every
// path, the search band's width, and fits of a laid-out model to curve maps
// built here (flat maps, and ridges at a known distance from each bone).

#include "AuthoringTools/BodySculpting/Fitting/CurveEstimator.h"

#include "BodyModelTestSupport.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

struct Enumerated {
    double score = -std::numeric_limits<double>::infinity();
    std::vector<int> rows;
};

// Every path that takes one row per column and moves at most one row between
// neighbouring columns; the one with the largest sum of values plus the
// penalty per move.
Enumerated enumerate_best_path(const VArray& g, double penalty)
{
    const int rows = g.inq_no_rows();
    const int cols = g.inq_no_cols();
    Enumerated best;
    std::vector<int> path(static_cast<std::size_t>(cols));
    std::function<void(int, double)> walk = [&](int c, double sum) {
        if (c == cols) {
            if (sum > best.score) {
                best.score = sum;
                best.rows = path;
            }
            return;
        }
        for (int r = 0; r < rows; ++r) {
            double s = sum + g(r, c);
            if (c > 0) {
                const int move = std::abs(r - path[static_cast<std::size_t>(c - 1)]);
                if (move > 1)
                    continue;
                s += move * penalty;
            }
            path[static_cast<std::size_t>(c)] = r;
            walk(c + 1, s);
        }
    };
    walk(0, 0.0);
    return best;
}

double path_score(const VArray& g, const std::vector<int>& rows, double penalty)
{
    double s = 0.0;
    for (std::size_t c = 0; c < rows.size(); ++c) {
        s += g(rows[c], static_cast<int>(c));
        if (c > 0) {
            const int move = std::abs(rows[c] - rows[c - 1]);
            EXPECT_LE(move, 1);
            s += move * penalty;
        }
    }
    return s;
}

VArray seeded_grid(int rows, int cols, unsigned seed, bool integers)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> k(0, 2);
    VArray g(rows, cols);
    for (int i = 0; i < g.inq_no_elements(); ++i)
        g(i) = integers ? k(rng) : u(rng);
    return g;
}

VArray constant_array(int rows, int cols, int layers, double value)
{
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = value;
    return a;
}

// An estimator over an empty data folder: both statistics are empty, so
// every curve set takes the neutral prior (a mean distance of 1 at every
// knot, no correlation between knots).
class CurveEstimatorFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        estimator = std::make_unique<CurveEstimator>(VString(folder.path() + "/"), 0u, 0.0);
    }

    // The upright test skeleton scaled into curve-map cells (a quarter: the
    // spine at x = 90 from y = 37.5 to 87.5 of a map 180 cells high and wide),
    // with its curves laid out by the estimator.
    std::shared_ptr<BodyModel> laid_out_model(double scale = 0.25)
    {
        Skeleton skeleton = upright_skeleton();
        skeleton.scale_positions(scale);
        skeleton.translate_positions(VPoint2D(90.0 - 200.0 * scale, 0.0));
        auto model = std::make_shared<BodyModel>(skeleton, nullptr);
        estimator->set_statistics(model);
        return model;
    }

    static int curve_count(const BodyModel& model) { return static_cast<int>(model.collect_curves().size()); }

    QTemporaryDir folder;
    std::unique_ptr<CurveEstimator> estimator;
};

// The curve's distance where the positioner holds its constraint at knot t:
// 0.01 past the knot, or on it at the last knot.
double constrained_distance(const BodyCurve& c, int t)
{
    return c.inq_distance_at(std::min(t + 0.01, static_cast<double>(c.inq_no_splines())));
}

// Layer j peaks along the line at distance `ridge` (unit distances) beside
// curve j: a Gaussian of the distance v read from the curve's own frame at
// the model point of every cell. The estimator samples cell (x, y) for model
// point p where (x, y) = k p + (0.5, 0.5).
VArray ridge_maps(const BodyModel& model, int rows, int cols, double k, double ridge, double spread)
{
    const std::vector<BodyCurve*> curves = model.collect_curves();
    VArray maps(rows, cols, static_cast<int>(curves.size()));
    for (std::size_t j = 0; j < curves.size(); ++j)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const VPoint2D p((c - 0.5) / k, (r - 0.5) / k);
                const double v = curves[j]->inq_curve_coordinates(p).y;
                const double z = (v - ridge) / spread;
                maps(r, c, static_cast<int>(j)) = std::isfinite(z) ? std::exp(-0.5 * z * z) : 0.0;
            }
    return maps;
}

} // namespace

TEST(CurveEstimatorPath, EqualsEnumerationOfEveryPathOnSeededGrids)
{
    const struct {
        int rows;
        int cols;
        double penalty;
    } cases[] = {{1, 5, -0.025}, {2, 1, -0.025}, {2, 6, -0.025}, {3, 5, -0.3},
                 {4, 6, -0.025}, {5, 5, -0.3},   {6, 4, 0.0},    {7, 1, -0.025}};
    unsigned seed = 1;
    for (const auto& c : cases)
        for (int trial = 0; trial < 4; ++trial) {
            const VArray g = seeded_grid(c.rows, c.cols, seed++, false);
            const CurveEstimator::Path path = CurveEstimator::trace_best_path(g, c.penalty);
            const Enumerated best = enumerate_best_path(g, c.penalty);
            ASSERT_EQ(path.rows, best.rows) << c.rows << " x " << c.cols << " seed " << seed - 1;
            ASSERT_EQ(path.values.size(), path.rows.size());
            for (std::size_t t = 0; t < path.rows.size(); ++t)
                EXPECT_EQ(path.values[t], g(path.rows[t], static_cast<int>(t)));
        }
}

TEST(CurveEstimatorPath, TiesKeepTheBestScoreAndFavourTheFirstRow)
{
    // Values of 0, 1 and 2 tie often: the path found still reaches the
    // enumerated optimum.
    unsigned seed = 100;
    for (const auto& size : {std::pair{3, 5}, std::pair{4, 6}, std::pair{5, 4}})
        for (int trial = 0; trial < 6; ++trial) {
            const VArray g = seeded_grid(size.first, size.second, seed++, true);
            const CurveEstimator::Path path = CurveEstimator::trace_best_path(g, -0.025);
            ASSERT_EQ(static_cast<int>(path.rows.size()), size.second);
            EXPECT_NEAR(path_score(g, path.rows, -0.025), enumerate_best_path(g, -0.025).score, 1e-12);
        }

    // A flat grid: staying costs nothing and the first row wins the final
    // tie, so the path keeps to row 0.
    for (const auto& size : {std::pair{200, 16}, std::pair{2, 3}, std::pair{200, 1}}) {
        const CurveEstimator::Path path =
            CurveEstimator::trace_best_path(constant_array(size.first, size.second, 1, 0.7), -0.025);
        EXPECT_EQ(path.rows, std::vector<int>(static_cast<std::size_t>(size.second), 0));
        EXPECT_EQ(path.values, std::vector<double>(static_cast<std::size_t>(size.second), 0.7));
    }

    // One column: the first of the largest values.
    VArray column(5, 1);
    for (int r = 0; r < 5; ++r)
        column(r, 0) = r == 1 || r == 3 ? 2.0 : 1.0;
    EXPECT_EQ(CurveEstimator::trace_best_path(column, -0.025).rows, std::vector<int>{1});

    ReportCapture reports;
    EXPECT_TRUE(CurveEstimator::trace_best_path(VArray(), -0.025).rows.empty());
    EXPECT_EQ(reports.count(), 1);
}

TEST_F(CurveEstimatorFit, SearchWidthIsThreeAndAHalfMeansNarrowerForCurveTwoAndWidenedToHalfTheBone)
{
    const std::shared_ptr<BodyModel> model = laid_out_model(1.0);
    int widened = 0;
    for (BodyCurveSet* set : model->inq_curve_sets())
        for (int c = 0; c < set->inq_no_curves(); ++c) {
            const BodyCurve& curve = *set->inq_curve(static_cast<unsigned>(c));
            for (double mean : {1.0, 0.2}) {
                const std::optional<double> w = CurveEstimator::inq_search_width(curve, mean, c);
                ASSERT_TRUE(w.has_value());
                // The start is 3.5 mean, times 0.75 for curve 2 of every set;
                // widening multiplies by whole powers of 1.1.
                const double start = 3.5 * mean * (c == 2 ? 0.75 : 1.0);
                const double m = std::log(*w / start) / std::log(1.1);
                EXPECT_GT(m, -1e-9);
                EXPECT_NEAR(m, std::round(m), 1e-9);
                // Both band ends reach half the bone's length, and did not
                // one step before.
                const double n = curve.inq_no_splines();
                const double half = 0.5 * curve.inq_bone()->inq_length();
                auto at = [&](double t, double v) { return curve.inq_point_at(VPoint2D(t, v)); };
                auto wide_enough = [&](double width) {
                    return at(0, 0.1).inq_dist(at(0.1, width)) >= half && at(n, 0.1).inq_dist(at(n - 0.1, width)) >= half;
                };
                EXPECT_TRUE(wide_enough(*w));
                if (std::round(m) > 0) {
                    EXPECT_FALSE(wide_enough(*w / 1.1));
                    ++widened;
                }
            }
        }
    EXPECT_GT(widened, 0);

    // A band that does not grow with its width (unit distance 0) and a mean
    // of 0 give no width instead of looping on.
    BodyCurve& flat = *model->inq_curve(0)->inq_curve(0);
    flat.set_unit_distance(0.0);
    EXPECT_FALSE(CurveEstimator::inq_search_width(flat, 1.0, 0).has_value());
    EXPECT_FALSE(CurveEstimator::inq_search_width(*model->inq_curve(2)->inq_curve(0), 0.0, 0).has_value());
}

TEST_F(CurveEstimatorFit, WithoutStatisticsTheCurvesAreLaidOutAtTheNeutralMean)
{
    EXPECT_TRUE(estimator->inq_male_stats()->is_empty());
    EXPECT_TRUE(estimator->inq_female_stats()->is_empty());
    EXPECT_TRUE(estimator->inq_male_stats()->is_male());
    EXPECT_FALSE(estimator->inq_female_stats()->is_male());
    for (bool female : {false, true}) {
        Skeleton skeleton = upright_skeleton();
        auto model = std::make_shared<BodyModel>(skeleton, nullptr);
        model->inq_face()->set_female(female);
        estimator->set_statistics(model);
        ASSERT_EQ(model->inq_no_curves(), 5);
        ASSERT_EQ(curve_count(*model), 18);
        for (const BodyCurve* c : model->collect_curves()) {
            const VArray d = c->inq_knot_distances();
            ASSERT_EQ(d.inq_no_elements(), c->inq_no_splines() + 1);
            for (int k = 0; k < d.inq_no_elements(); ++k)
                EXPECT_NEAR(d(k), 1.0, 1e-6);
        }
    }
}

TEST_F(CurveEstimatorFit, FlatMapsPutEveryConstrainedKnotNextToTheBone)
{
    const std::shared_ptr<BodyModel> model = laid_out_model();
    for (BodyCurve* c : model->collect_curves())
        c->set_visibility(VPartition(0));
    const VArray maps = constant_array(48, 32, curve_count(*model), 0.3);

    // The estimate lays the curves out again, then fits them; it records the
    // search width in map cells, 40 * 32 / 256 = 5 here.
    estimator->estimate(VImage(300, 256, 3), maps, VRect(40.0, 300.0), model);
    EXPECT_EQ(estimator->inq_working_width(), 5);
    for (BodyCurve* c : model->collect_curves()) {
        const VArray d = c->inq_knot_distances();
        for (int t = 0; t <= c->inq_no_splines(); ++t) {
            if (t % 5 == 0)
                EXPECT_NEAR(constrained_distance(*c, t), 0.1, 1e-4) << t;
            else if (t % 5 == 2 || t % 5 == 3)
                EXPECT_NEAR(d(t), 0.1, 0.05) << t;
        }
        EXPECT_TRUE(c->inq_visibility().inq_value(0.0));
        EXPECT_TRUE(c->inq_visibility().inq_boundaries().empty());
    }
}

TEST_F(CurveEstimatorFit, RidgesAtAKnownDistanceBecomeTheCurvesConstraints)
{
    // The map scale k maps the model's coordinates into map cells: the same
    // ridges drawn on maps twice as fine are found with k = 2.
    for (double k : {1.0, 2.0}) {
        const std::shared_ptr<BodyModel> model = laid_out_model();
        const double ridge = 1.6;
        const VArray maps = ridge_maps(*model, static_cast<int>(180 * k), static_cast<int>(180 * k), k, ridge, 0.25);
        estimator->set_map_scale(k);
        estimator->fit_curves(maps, VRect(), model);
        for (BodyCurve* c : model->collect_curves()) {
            const VArray d = c->inq_knot_distances();
            const int n = c->inq_no_splines();
            // Constraints at t = 0, 5, 10, ... only (0, 5, 10 and 15 when n is
            // 15), on the ridge to within a few grid rows (a fifth of a cell
            // on the narrowest curves at k = 1); the knots between follow
            // them (the neutral prior moves a curve's knots together).
            for (int t = 0; t <= n; ++t) {
                if (t % 5 == 0)
                    EXPECT_NEAR(constrained_distance(*c, t), ridge, 0.08) << "k " << k << " t " << t << " n " << n;
                else if (t % 5 == 2 || t % 5 == 3)
                    EXPECT_NEAR(d(t), ridge, 0.1) << "k " << k << " t " << t;
            }
        }
    }
}

TEST_F(CurveEstimatorFit, WrongLayerCountsAndBandsThatCannotWidenAreReported)
{
    const std::shared_ptr<BodyModel> model = laid_out_model();
    const std::vector<VPoint2D> before = knot_points(*model);
    const int curves = curve_count(*model);
    for (int layers : {curves - 1, curves + 1, 1}) {
        ReportCapture reports;
        estimator->fit_curves(constant_array(40, 30, layers, 0.5), VRect(), model);
        ASSERT_EQ(reports.count(), 1) << layers;
        EXPECT_TRUE(reports.last().startsWith("CurveEstimator::fit_curves -- ")) << reports.last().toStdString();
        expect_near_points(knot_points(*model), before, 1e-12);
    }
    {
        ReportCapture reports;
        estimator->fit_curves(VArray(), VRect(), nullptr);
        estimator->set_statistics(nullptr);
        EXPECT_EQ(reports.count(), 2);
    }

    // A curve whose band cannot widen (unit distance 0) is reported and left
    // out; the others are still fitted.
    model->inq_curve(0)->inq_curve(0)->set_unit_distance(0.0);
    ReportCapture reports;
    estimator->fit_curves(constant_array(40, 30, curves, 0.5), VRect(), model);
    EXPECT_EQ(reports.inq_messages().filter("CurveEstimator::fit_curves -- no search band for curve 0 of set 0").size(),
              1);
    const BodyCurve& other = *model->inq_curve(0)->inq_curve(1);
    EXPECT_NEAR(constrained_distance(other, 5), 0.1, 1e-6);
}
