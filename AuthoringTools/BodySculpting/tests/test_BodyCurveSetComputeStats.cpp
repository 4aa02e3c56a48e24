/*
 * Checks how a Gaussian prior for one curve set is fitted from weighted training columns. A column
 * starts with a skeleton's joint coordinates, followed by curve values for the whole body.
 * statistics_of puts such data into the object under test; the cases then pass relative skeleton
 * distances, or a skeleton, and compare the fitted mean with a weighted mean worked out
 * separately. A column can drop out for one set because of a value out of range, an invalid curve
 * or a low weight. The last cases cover the skeleton distance itself and loading the array from
 * disk.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "BodyCurveTestSupport.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// 32 rows of joint coordinates, x and y for 16 joints, then 616 rows of curve values. An array
// with fewer rows is refused on loading.
constexpr int vector_rows = 648;
// Positions of the curve sets in the template model, in the form compute_weighted_gaussian takes
// them.
constexpr int right_arm = 0;
constexpr int torso = 2;

// Training columns in the body-model vector layout: the skeleton's joints on
// top, every other row the column's own value, so a set's fitted mean is the
// weighted mean of those values.
VArray training_columns(const std::vector<double>& values, const Skeleton& skeleton = upright_skeleton())
{
    const VArray xy = skeleton.inq_vertex_position_xy_vector();
    const int n = static_cast<int>(values.size());
    VArray data(vector_rows, n);
    for (int i = 0; i < n; ++i) {
        for (int r = 0; r < 32; ++r)
            data(r, i) = xy(r);
        for (int r = 32; r < vector_rows; ++r)
            data(r, i) = values[static_cast<std::size_t>(i)];
    }
    return data;
}

std::unique_ptr<BodyCurveSetComputeStats> statistics_of(const VArray& data)
{
    ReportCapture quiet;
    // The path does not exist, so nothing is loaded and the report about it goes to quiet. The
    // object still has its template model, which the tests use for sizes and positions.
    auto stats = std::make_unique<BodyCurveSetComputeStats>(VString("/nonexistent/body_models_male_array.bin"), true);
    // Assigning through the base class replaces the array contents alone and leaves the members of
    // the derived object as they are.
    static_cast<VArray&>(*stats) = data;
    return stats;
}

double weighted_mean(const std::vector<double>& values, const std::vector<double>& weights)
{
    double s = 0.0;
    double w = 0.0;
    // Needs a weight for each value and a total above zero, since the sum of the weights is the
    // divisor.
    for (std::size_t i = 0; i < values.size(); ++i) {
        s += weights[i] * values[i];
        w += weights[i];
    }
    return s / w;
}

// Every entry of the Gaussian's mean equals the value.
// (The test columns are constant down a set, so the fitted covariance is
// singular; only the mean is checked.)
void expect_mean(const VProbModelMVarGauss& g, int dims, double value, const char* label)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on. The size check comes
    // first so that the loop does not read past a shorter mean.
    ASSERT_EQ(g.inq_no_dims(), dims) << label;
    for (int r = 0; r < dims; ++r)
        ASSERT_NEAR(g.inq_mean()(r), value, 1e-9) << label << " row " << r;
}

int knots_of(const BodyCurveSetComputeStats& stats, int set)
{
    // What the body model calls a curve is a whole curve set here. Its total number of knots is
    // the dimension of the set's Gaussian.
    return stats.inq_template_model()->inq_curve(static_cast<unsigned>(set))->inq_no_knots();
}

} // namespace

TEST(BodyCurveSetComputeStats, WeightsFromRelativeDistances)
{
    // u = 1 weighs 1, larger u exp(-0.5 (u - 1)), nothing under 0.01.
    const std::vector<double> values = {2.0, 3.0, 5.0, 9.0, 1.0};
    const std::vector<double> u = {1.0, 2.0, 3.0, 20.0, 1.0};
    // The distance 20 would weigh exp(-9.5), about 0.00007, and is raised to 0.01 rather than
    // dropped. The weights add up to about 2.984 and the weighted values to 6.749, a mean of about
    // 2.26.
    const std::vector<double> weights = {1.0, std::exp(-0.5), std::exp(-1.0), 0.01, 1.0};
    auto stats = statistics_of(training_columns(values));
    VArray ua(1, 5, u.data());
    expect_mean(stats->compute_weighted_gaussian(ua, torso), knots_of(*stats, torso), weighted_mean(values, weights),
                "five columns");

    // A single column: weight exactly 1, the mean its values.
    auto single = statistics_of(training_columns({4.25}));
    VArray one(1, 1);
    one(0) = 1.0;
    const VProbModelMVarGauss single_prior = single->compute_weighted_gaussian(one, right_arm);
    expect_mean(single_prior, knots_of(*single, right_arm), 4.25, "single");
    // One column has no spread: the covariance is the regulariser alone, finite.
    const VArray& sigma = single_prior.inq_covariance();
    ASSERT_EQ(sigma.inq_no_elements(), knots_of(*single, right_arm) * knots_of(*single, right_arm));
    for (int k = 0; k < sigma.inq_no_elements(); ++k) {
        // In a square matrix of n columns stored flat, diagonal entries are n + 1 apart: 0, 4 and
        // 8 for n = 3.
        const bool diagonal = k % (knots_of(*single, right_arm) + 1) == 0;
        ASSERT_EQ(sigma(k), diagonal ? single->inq_regulariser() : 0.0) << k;
    }
}

TEST(BodyCurveSetComputeStats, OutOfRangeValuesDropTheColumnForThatSetOnly)
{
    const std::vector<double> values = {1.0, 2.0, 3.0};
    const std::vector<double> u = {1.0, 1.0, 1.0};
    // One value above the accepted range and one below it.
    for (double bad : {10.5, -0.01}) {
        VArray data = training_columns(values);
        auto stats = statistics_of(data);
        // A row inside the second curve of the right arm, so the bad value belongs to that set and
        // to no other. The statistics are filled once before this because the position is looked
        // up in their template model.
        const int row = BodyModelVectoriser().inq_position_in_vector(*stats->inq_template_model(), right_arm, 1) + 2;
        data(row, 2) = bad;
        static_cast<VArray&>(*stats) = data;
        VArray ua(1, 3, u.data());
        // Without column 2 the arm averages (1 + 2) / 2 = 1.5, while the torso still uses the
        // three columns, (1 + 2 + 3) / 3 = 2.
        expect_mean(stats->compute_weighted_gaussian(ua, right_arm), knots_of(*stats, right_arm), 1.5, "arm");
        expect_mean(stats->compute_weighted_gaussian(ua, torso), knots_of(*stats, torso), 2.0, "torso");
    }
}

TEST(BodyCurveSetComputeStats, ManyColumnsKeepOnlyTheHeaviest)
{
    // Distinct weights; beyond 300 columns only those above the percentile
    // floor(30000 / count) of the weights remain.
    const struct {
        // 300 columns are kept whole. With 301 the percentile is floor(30000 / 301) = 99, which
        // leaves 3; with 1000 it is 30, leaving 700; with 10000 it is 3, leaving 9700.
        int columns;
        int kept;
    } cases[] = {{300, 300}, {301, 3}, {1000, 700}, {10000, 9700}};
    for (const auto& c : cases) {
        std::vector<double> values(static_cast<std::size_t>(c.columns));
        std::vector<double> u(values.size());
        for (int i = 0; i < c.columns; ++i) {
            // Weights fall with i, shuffled against the column order.
            const int rank = (i * 7919) % c.columns;
            // 7919 is prime and divides none of the column counts, so the ranks are a permutation
            // of 0 to columns - 1 and no two distances are equal.
            u[static_cast<std::size_t>(i)] = 1.0 + 0.001 * rank;
            values[static_cast<std::size_t>(i)] = std::sin(0.37 * i) + 2.0;
        }
        std::vector<int> order(values.size());
        std::iota(order.begin(), order.end(), 0);
        // Ascending distance puts the heaviest columns first, so the first c.kept entries are the
        // ones expected to remain.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return u[static_cast<std::size_t>(a)] < u[static_cast<std::size_t>(b)]; });
        std::vector<double> kept_values;
        std::vector<double> kept_weights;
        for (int j = 0; j < c.kept; ++j) {
            const auto i = static_cast<std::size_t>(order[static_cast<std::size_t>(j)]);
            kept_values.push_back(values[i]);
            // The floor of 0.01 comes into play only with 10000 columns, where ranks from 9211 on
            // would weigh less.
            kept_weights.push_back(std::max(0.01, std::exp(-0.5 * (u[i] - 1.0))));
        }
        auto stats = statistics_of(training_columns(values));
        VArray ua(1, c.columns, u.data());
        expect_mean(stats->compute_weighted_gaussian(ua, torso), knots_of(*stats, torso),
                    weighted_mean(kept_values, kept_weights), "percentile");
    }
}

TEST(BodyCurveSetComputeStats, InvalidCurveDropsTheColumnForItsSet)
{
    // Column 1's right arm folds sharply at the elbow: the curve on the inner
    // side of the elbow is invalid there.
    Skeleton folded = upright_skeleton();
    bend_right_elbow(folded, 20.0);
    VArray data = training_columns({1.0, 3.0});
    const VArray xy = folded.inq_vertex_position_xy_vector();
    for (int r = 0; r < 32; ++r)
        data(r, 1) = xy(r);
    // Only the joint rows of column 1 were replaced. Its curve values stay at 3, within range, so
    // the pose alone decides whether the column counts.
    auto stats = statistics_of(data);
    const std::vector<double> u = {1.0, 1.0};
    VArray ua(1, 2, u.data());
    expect_mean(stats->compute_weighted_gaussian(ua, right_arm), knots_of(*stats, right_arm), 1.0, "arm");
    // The torso does not depend on the elbow, so both columns count: (1 + 3) / 2 = 2.
    expect_mean(stats->compute_weighted_gaussian(ua, torso), knots_of(*stats, torso), 2.0, "torso");
}

TEST(BodyCurveSetComputeStats, NoUsableColumnOrUnknownSetGivesNoPrior)
{
    ReportCapture capture;
    // Both columns hold values above the accepted range, so no column is left for any set.
    auto stats = statistics_of(training_columns({11.0, 12.0}));
    const std::vector<double> u = {1.0, 1.0};
    VArray ua(1, 2, u.data());
    EXPECT_EQ(stats->compute_weighted_gaussian(ua, torso).inq_no_dims(), 0);
    EXPECT_EQ(stats->compute_weighted_gaussian(ua, 9).inq_no_dims(), 0);
    // Three distances for two columns. Together with the unusable columns and the unknown set 9
    // this makes the three reports counted below.
    EXPECT_EQ(stats->compute_weighted_gaussian(VArray(1, 3), torso).inq_no_dims(), 0);
    EXPECT_EQ(capture.inq_messages().filter("BodyCurveSetComputeStats::compute_weighted_gaussian -- ").size(), 3);

    // A body model whose sets all give no prior installs the neutral one.
    BodyModel m(upright_skeleton(), nullptr);
    m.rebuild_curve_sets(stats.get());
    const VProbModelMVarGauss g = m.inq_curve(torso)->inq_positioner()->inq_gaussian();
    expect_mean(g, knots_of(*stats, torso), 1.0, "neutral");
    // The neutral prior has mean 1 and variance 1, so a set without usable statistics still gets a
    // Gaussian of the right dimension.
    EXPECT_EQ(g.inq_covariance()(0), 1.0);
}

TEST(BodyCurveSetComputeStats, IdenticalTrainingSkeletonWeighsLeast)
{
    // Column 0 holds the given skeleton itself (distance under 0.1, counted as
    // 1000); column 1 a skeleton with the right wrist moved, the nearest.
    const Skeleton given = upright_skeleton();
    Skeleton moved = given;
    moved.set_vertex_position("right_wrist", moved.inq_vertex_position("right_wrist") + VPoint2D(6.0, -4.0));
    VArray data = training_columns({2.0, 3.0});
    const VArray xy = moved.inq_vertex_position_xy_vector();
    for (int r = 0; r < 32; ++r)
        data(r, 1) = xy(r);
    auto stats = statistics_of(data);
    ReportCapture quiet;
    BodyModel m(given, nullptr);
    m.rebuild_curve_sets(nullptr);
    const VProbModelMVarGauss g = stats->compute_gaussian(given, *m.inq_curve(right_arm));
    // Column 1 is the nearest and weighs 1. Column 0, counted as 1000 away, falls to the floor of
    // 0.01, which gives 3.02 / 1.01, about 2.99.
    expect_mean(g, knots_of(*stats, right_arm), (0.01 * 2.0 + 3.0) / 1.01, "identical");
}

TEST(SkeletonSimilarity, SimilarSkeletonsAreAtDistanceZero)
{
    const Skeleton reference = upright_skeleton();
    Skeleton other = reference;
    // A similarity transform changes place, size and direction but not shape, so the distance has
    // to ignore it.
    other.transform_positions(VTransform2DSim(0.4, 2.5, 30.0, -12.0));
    const std::vector<int> joints = {6, 7, 8};
    SkeletonSimilarity similarity;
    EXPECT_NEAR(similarity.inq_distance(reference, other, joints), 0.0, 1e-9);

    // Moving a joint far from the chosen ones counts less than moving one of
    // them by the same amount.
    Skeleton near_move = reference;
    near_move.set_vertex_position(8, reference.inq_vertex_position(8) + VPoint2D(5.0, 0.0));
    Skeleton far_move = reference;
    // Joint 15 is not in the list while joint 8 is. Both move by 5 in x, so the difference comes
    // from how the joints are weighted.
    far_move.set_vertex_position(15, reference.inq_vertex_position(15) + VPoint2D(5.0, 0.0));
    EXPECT_GT(similarity.inq_distance(reference, near_move, joints),
              similarity.inq_distance(reference, far_move, joints));
}

TEST_F(TemporaryFolderTest, BodyCurveSetComputeStatsLoadsItsArrayFile)
{
    const VArray good = training_columns({1.0, 2.0});
    const struct {
        const char* name;
        VArray data;
        bool loaded;
    } cases[] = {{"good.bin", good, true}, {"short.bin", good.inq_rows(0, 600), false}};
    for (const auto& c : cases) {
        {
            ZWFile out;
            out.open(path(c.name).to_z_path());
            c.data.Write(out);
            // Closed before the statistics open the same path, so that the whole array is on disk.
            out.close();
        }
        ReportCapture capture;
        BodyCurveSetComputeStats stats(path(c.name), false);
        EXPECT_EQ(!stats.is_empty(), c.loaded) << c.name;
        // A refused file gives exactly one report from this class, and a good one gives none.
        EXPECT_EQ(capture.inq_messages().filter("BodyCurveSetComputeStats::").size(), c.loaded ? 0 : 1) << c.name;
        // Elements are read only after a successful load, as the refused array is empty. Row 40
        // lies below the 32 joint rows, so column 1 holds its own value, 2.
        if (c.loaded) {
            ASSERT_EQ(stats.inq_no_cols(), 2);
            EXPECT_NEAR(stats(40, 1), 2.0, 1e-6);
        }
    }
}
