/*
 * Checks where mean-shift climbs end, in the plane and on the unit circle, against known cluster
 * centres and a brute-force weighted mean. Points are the columns of an array, and a separate row
 * gives their weights. Tests that expect particular modes call set_random_seed just before the
 * search, while the data comes from separately seeded engines. Degenerate input, such as zero
 * total weight, must return the start exactly.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Models/VMeanShift.h"

#include "VisionTestSupport.h"

#include <omp.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Clusters of points around the given 2-D centres, one count each.
VArray clusters(const std::vector<std::pair<double, double>>& centres, const std::vector<int>& counts, double spread,
                unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(0.0, spread);
    int total = 0;
    for (int c : counts)
        total += c;
    // One column per point, grouped by centre: counts of 60 and 40 put the first cluster in
    // columns 0 to 59 and the second in 60 to 99.
    VArray x(2, total);
    int k = 0;
    for (std::size_t i = 0; i < centres.size(); ++i)
        for (int j = 0; j < counts[i]; ++j, ++k) {
            x(0, k) = centres[i].first + normal(engine);
            x(1, k) = centres[i].second + normal(engine);
        }
    return x;
}

} // namespace

TEST(VMeanShift, TwoClustersLargerFirst)
{
    const VArray x = clusters({{0, 0}, {10, 4}}, {60, 40}, 0.3, 1);
    set_random_seed(5);
    VMeanShiftParams params(0.5);
    const std::vector<VMeanShiftMode> modes = VMeanShift::find_modes_unweighted(params, x);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_GT(modes[0].count, modes[1].count);
    EXPECT_EQ(modes[0].count + modes[1].count, 100);
    EXPECT_LT(std::hypot(modes[0].point(0), modes[0].point(1)), 0.3);
    EXPECT_LT(std::hypot(modes[1].point(0) - 10, modes[1].point(1) - 4), 0.3);

    // Each mode is a fixed point of the weighted mean (brute force here).
    for (const VMeanShiftMode& mode : modes) {
        double sx = 0, sy = 0, sw = 0;
        for (int k = 0; k < x.inq_no_cols(); ++k) {
            // The divisor 0.5 must match the value given to params. The centres are 116 apart in
            // squared distance, so s is about 232 between clusters, past the cut-off of 100, and
            // each mode depends on its own cluster alone.
            const double s = (std::pow(x(0, k) - mode.point(0), 2) + std::pow(x(1, k) - mode.point(1), 2)) / 0.5;
            const double w = s < 100.0 ? std::exp(-s) : 0.0;
            sx += w * x(0, k);
            sy += w * x(1, k);
            sw += w;
        }
        EXPECT_NEAR(sx / sw, mode.point(0), 1e-3);
        EXPECT_NEAR(sy / sw, mode.point(1), 1e-3);
    }
}

TEST(VMeanShift, WeightsAndDirections)
{
    // A point of weight 0 does not attract: the climb from it goes to the
    // weighted point.
    const VArray x = matrix(1, 2, {0.0, 0.5});
    VMeanShiftParams params(1.0);
    const VArray end = VMeanShift::mean_shift_ascent(params, column({0.5}), x, row({1.0, 0.0}));
    EXPECT_NEAR(end(0), 0.0, 1e-12);
    // No point within reach: the climb stays.
    params.max_distance = 1e-3;
    // The nearest point is 6.5 away, so no weight is gathered and a mean would be 0 / 0; the start
    // comes back instead.
    EXPECT_EQ(VMeanShift::mean_shift_ascent(params, column({7.0}), x, row({1.0, 1.0})), column({7.0}));

    // Unit directions around two angles on the circle.
    std::mt19937 engine(3);
    std::normal_distribution<double> normal(0.0, 0.05);
    VArray directions(2, 70);
    for (int k = 0; k < 70; ++k) {
        // 45 directions lie around 0.3 radians and 25 around 2.5, which fixes the order of the two
        // modes checked below.
        const double a = (k < 45 ? 0.3 : 2.5) + normal(engine);
        directions(0, k) = std::cos(a);
        directions(1, k) = std::sin(a);
    }
    set_random_seed(2);
    VMeanShiftParams sphere(0.01);
    sphere.no_starts = 40;
    const std::vector<VMeanShiftMode> modes = VMeanShift::find_modes_on_sphere(sphere, directions);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_NEAR(std::atan2(modes[0].point(1), modes[0].point(0)), 0.3, 0.05);
    EXPECT_NEAR(std::atan2(modes[1].point(1), modes[1].point(0)), 2.5, 0.05);
    // The mean of several unit vectors falls inside the circle, so a mode has to be scaled back to
    // length 1.
    EXPECT_NEAR(std::hypot(modes[0].point(0), modes[0].point(1)), 1.0, 1e-12);
}

TEST(VMeanShift, SaddlesAreNeverReported)
{
    // Two equal points with a third of weight 0 halfway: a climb from the
    // middle stays on the saddle, and the nudged climb leaves it.
    const VArray x = matrix(1, 3, {-2.0, 0.0, 2.0});
    VMeanShiftParams params(1.0);
    params.no_starts = 3;
    set_random_seed(9);
    const VArray w = row({1.0, 0.0, 1.0});
    // From 0 the points at -2 and 2 pull with equal weight, so the weighted mean is 0 again and
    // the plain climb cannot move.
    EXPECT_NEAR(VMeanShift::mean_shift_ascent(params, column({0.0}), x, w)(0), 0.0, 1e-15);
    const std::vector<VMeanShiftMode> modes = VMeanShift::find_modes(params, x, w);
    ASSERT_EQ(modes.size(), 2u);
    // Near 2 the opposite point still weighs about exp(-16), which shifts the mode by less than
    // 1e-6, well inside the tolerance.
    for (const VMeanShiftMode& m : modes)
        EXPECT_NEAR(std::abs(m.point(0)), 2.0, 1e-3);
    EXPECT_EQ(modes[0].count + modes[1].count, 2);

}

TEST(VMeanShift, ZeroWeightsKeepTheStartAndWrongWeightsAreRefused)
{
    const VArray x = matrix(2, 3, {0.0, 1.0, 2.0, 0.0, 1.0, 2.0});
    VMeanShiftParams params(1.0);
    const VArray start = column({5.0, -5.0});
    EXPECT_EQ(VMeanShift::mean_shift_ascent(params, start, x, row({0.0, 0.0, 0.0})), start);
    // Every direction at most 60 degrees from the start: no weight on the sphere.
    const VArray east = column({1.0, 0.0});
    const VArray north = column({0.0, 1.0});
    VArray only_north(2, 1);
    only_north(1) = 1.0;
    // East is at right angles to the only direction, so nothing pulls on it. North already
    // coincides with that direction and is a fixed point.
    EXPECT_EQ(VMeanShift::mean_shift_ascent_on_sphere(params, east, only_north), east);
    EXPECT_EQ(VMeanShift::mean_shift_ascent_on_sphere(params, north, only_north), north);
    // Two weights for three points do not match, and the search answers with an empty list.
    EXPECT_TRUE(VMeanShift::find_modes(params, x, row({1.0, 1.0})).empty());
}

TEST(VMeanShift, OneAndEightThreadsAgree)
{
    const VArray x = clusters({{0, 0}, {6, 1}, {2, 7}}, {30, 20, 10}, 0.6, 7);
    VMeanShiftParams params(0.8);
    params.no_starts = 30;
    // The thread count outlives this test, so it is saved here and put back before the first
    // ASSERT, which could leave the function early.
    const int threads = omp_get_max_threads();
    std::vector<std::vector<VMeanShiftMode>> results;
    for (const int n : {1, 8}) {
        omp_set_num_threads(n);
        // Reseeding inside the loop gives both runs the same random numbers; seeding once would
        // let the second run continue the sequence.
        set_random_seed(11);
        results.push_back(VMeanShift::find_modes_unweighted(params, x));
    }
    omp_set_num_threads(threads);
    ASSERT_EQ(results[0].size(), results[1].size());
    ASSERT_EQ(results[0].size(), 3u);
    for (std::size_t i = 0; i < results[0].size(); ++i) {
        EXPECT_EQ(results[0][i].count, results[1][i].count);
        // The points must agree to the last bit, so sums may not depend on how work is split
        // between threads.
        EXPECT_TRUE(results[0][i].point == results[1][i].point);
    }
}
