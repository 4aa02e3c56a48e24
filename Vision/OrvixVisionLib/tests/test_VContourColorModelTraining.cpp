// Contour colour models trained on synthetic pictures: boundary costs that
// find a curved colour boundary, untrained regions, models set from outside,
// moved curves, merged regions, region contrast and the discriminative
// colour space.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Colour/VColorModelMVG.h"
#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRows = 60;
constexpr int kCols = 80;

// The true colour boundary, one full sine period over the width: 30 at column 0, 38 at column 20,
// 22 at column 60.
double boundary(int x)
{
    return 30.0 + 8.0 * std::sin(2.0 * kPi * x / kCols);
}

// Red above the sinusoid, blue below, with noise.
VImage two_colour_picture()
{
    std::mt19937 rng(31);
    std::normal_distribution<double> g(0.0, 8.0);
    VArray a(kRows, kCols, 3);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            // Row numbers grow downwards, so a smaller row lies above the boundary.
            const bool above = r < boundary(c);
            // The middle layer is 70 on both sides, so only layers 0 and 2 tell the regions apart.
            const double base[3] = {above ? 180.0 : 60.0, 70.0, above ? 60.0 : 180.0};
            for (int l = 0; l < 3; ++l)
                a(r, c, l) = std::clamp(std::round(base[l] + g(rng)), 0.0, 255.0);
        }
    return VImage(a);
}

VContour straight(double h, int width = kCols)
{
    return VContour(VPoint2D(0, h), VPoint2D(width - 1, h), false);
}

TEST(VContourColorModelTraining, BoundaryCostsFindTheCurvedBoundary)
{
    const VImage picture = two_colour_picture();
    // The training curve is straight although the real boundary swings by 8 rows. At column 20 the
    // boundary is at 38, so rows 31 to 37 train region 1 with the colour of region 0, and the
    // costs must still find the sinusoid.
    VContourColorModelGlobal model(picture, straight(30.0), 5.0, 30);
    EXPECT_EQ(model.inq_boundary_costs(0, 1, false).inq_max(), 0.0); // nothing trained yet
    // The order matters: the region models are trained first, the likelihoods are computed from
    // them, and the boundary costs are then taken from the likelihoods.
    model.train_all_region_models();
    ASSERT_TRUE(model.inq_trained(0));
    ASSERT_TRUE(model.inq_trained(1));
    model.compute_all_log_likelihoods();
    for (bool weighted : {false, true}) {
        const VArray costs = model.inq_boundary_costs(0, 1, weighted);
        ASSERT_EQ(costs.inq_no_rows(), kRows);
        ASSERT_EQ(costs.inq_no_cols(), kCols);
        EXPECT_GE(costs.inq_min(), 0.0);
        for (int c = 0; c < kCols; ++c) {
            // Finds the cheapest row of the column, the first one on a tie. A boundary at 30 has
            // row 29 as its last row above, so best is compared as best + 0.5, the edge between
            // two rows: 29.5 is half a row off.
            int best = 0;
            for (int r = 1; r < kRows; ++r)
                if (costs(r, c) < costs(best, c))
                    best = r;
            // The weighted form multiplies by the pixels' own likelihoods, which
            // carry the noise: it may stray one row further.
            EXPECT_LE(std::abs(best + 0.5 - boundary(c)), weighted ? 2.5 : 1.5)
                << "column " << c << (weighted ? " weighted" : "");
        }
    }
    // The region above prefers its own colours to those of the region below.
    EXPECT_GT(model.inq_region_contrast(0), 5.0);
    EXPECT_GT(model.inq_region_contrast(1), 5.0);
    // Two parameters per feature layer, 6 for three layers. The two-layer colour space in the last
    // test gives 4.
    EXPECT_EQ(model.inq_region_model_parameters(0).inq_no_rows(), 6);
}

// A curve laid 10 rows above the real boundary: the bands end 20 rows
// below the curve, inside the picture, and that end is no colour change.
TEST(VContourColorModelTraining, BandEdgesAreNoBoundary)
{
    std::mt19937 rng(6);
    std::normal_distribution<double> g(0.0, 6.0);
    VArray a(kRows, kCols, 3);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            for (int l = 0; l < 3; ++l)
                a(r, c, l) = std::clamp((r < 30 ? 60.0 : 190.0) + (l == 2 ? 20.0 : 0.0) + g(rng), 0.0, 255.0);
    const std::vector<VImage> images = {VImage(a)};
    const std::vector<VContour> curves = {straight(20.0)};
    // With B 5 the band's half width is 20, so around row 20 it covers rows 1 to 39. The real
    // boundary at 30 lies well inside it.
    VContourColorModelGlobal model(images, curves, 5.0, 13);
    model.train_all_region_models();
    model.compute_all_log_likelihoods();
    for (bool weighted : {false, true}) {
        const VArray costs = model.inq_boundary_costs(0, 1, weighted);
        for (int c = 2; c < kCols - 2; ++c) {
            // If the end of the band passed for a colour change, best would be near row 39, about
            // 9 rows from the boundary and far outside the tolerance.
            int best = 0;
            for (int r = 1; r < kRows; ++r)
                if (costs(r, c) < costs(best, c))
                    best = r;
            EXPECT_LE(std::abs(best + 0.5 - 30.0), 1.5) << "column " << c << (weighted ? " weighted" : "");
        }
    }
}

TEST(VContourColorModelTraining, CurveAlongTheTopLeavesRegionZeroUntrained)
{
    const VImage picture = two_colour_picture();
    // With the curve on row 0 no pixel has a positive distance, so region 0 gets no weight and has
    // nothing to be trained from.
    VContourColorModelGlobal model(picture, straight(0.0), 5.0, 30);
    model.train_all_region_models();
    EXPECT_FALSE(model.inq_trained(0));
    EXPECT_TRUE(model.inq_trained(1));
    model.compute_all_log_likelihoods();
    const VArray costs = model.inq_boundary_costs(0, 1, false);
    // Costs need both regions trained. Otherwise the array still has the full picture size but
    // holds only zeros, so callers can index it as usual.
    EXPECT_EQ(costs.inq_no_rows(), kRows);
    EXPECT_EQ(costs.inq_no_cols(), kCols);
    EXPECT_EQ(costs.inq_max(), 0.0);
    EXPECT_EQ(costs.inq_min(), 0.0);
    // Region 0 has no weight at all: its contrast is 0.
    EXPECT_EQ(model.inq_region_contrast(0), 0.0);
}

TEST(VContourColorModelTraining, ModelsSetFromOutsideAreUsedUntilTheirCurveMoves)
{
    const VImage picture = two_colour_picture();
    VContourVec curves;
    curves.append_contour(straight(20.0));
    curves.append_contour(straight(40.0));
    VContourColorModelGlobal model(picture, curves, 3.0, 30);
    ASSERT_EQ(model.inq_no_regions(), 3);
    // The mean (10, 20, 30) with a standard deviation of 20 is far from the red of about (180, 70,
    // 60) in region 0, so a model fitted to the region's own pixels could not give the same
    // likelihoods.
    const VProbModelMVarGauss given(column({10.0, 20.0, 30.0}), VArray::eye_array(3) * 400.0);
    model.set_region_model(0, VColorModelMVG(given));
    EXPECT_TRUE(model.inq_trained(0));
    // Regions 1 and 2 have no model yet and are trained by this call, as the check of region 2
    // below shows. Region 0 already counts as trained, so its given model has to stay.
    model.compute_all_log_likelihoods();
    const VArray& band0 = model.inq_band_masks()[0];
    const VArray features = model.inq_features();
    for (int r = 0; r < kRows; r += 7)
        for (int c = 0; c < kCols; c += 9) {
            // Only pixels inside the band are compared with the Gaussian.
            if (band0(r, c) <= 0)
                continue;
            const VArray pixel = column({features(r, c, 0), features(r, c, 1), features(r, c, 2)});
            EXPECT_NEAR(model.inq_log_likelihoods()[0](r, c), given.inq_one_log_prob(pixel), 1e-9);
        }
    // Moving curve 0 clears both neighbouring regions; the next computation
    // retrains region 0 from its own pixels.
    model.set_curve(0, straight(25.0));
    // Curve 0 borders regions 0 and 1, so both lose their models. Region 2 touches only curve 1
    // and keeps its own.
    EXPECT_FALSE(model.inq_trained(0));
    EXPECT_FALSE(model.inq_trained(1));
    EXPECT_TRUE(model.inq_trained(2));
    // Row 24 was below the curve at 20 and is now above the one at 25. Its distance is 1, which
    // with B 3 gives region 0 a weight of exp(-4/3), about 0.26.
    EXPECT_GT(model.inq_region_weights()[0](24, 5), 0.0);
    EXPECT_EQ(model.inq_region_weights()[1](24, 5), 0.0);
    model.compute_pair_log_likelihoods(0);
    EXPECT_TRUE(model.inq_trained(0));
    // The first parameter is the mean of layer 0. It returns from the given 10 to the picture's
    // 180, with some tolerance because near column 60 the boundary rises to row 22 and a little
    // blue falls into region 0.
    EXPECT_NEAR(model.inq_region_model_parameters(0)(0), 180.0, 3.0);

    ReportCapture capture;
    // Two curves have indices 0 and 1, so index 2 is refused by both calls, with one report each.
    model.set_curve(2, straight(10.0));
    model.compute_pair_log_likelihoods(2);
    EXPECT_EQ(capture.count(), 2);
}

TEST(VContourColorModelTraining, MergedRegionsShareCappedWeights)
{
    const VImage picture = two_colour_picture();
    VContourVec curves;
    for (double h : {10.0, 22.0, 34.0, 46.0})
        curves.append_contour(straight(h));
    VContourColorModelGlobal model(picture, curves, 5.0, 30);
    ASSERT_EQ(model.inq_no_regions(), 5);
    // These are copies, not references: merge_regions overwrites both maps, and the expected sums
    // need the values from before.
    const VArray w0 = model.inq_region_weights()[0], w4 = model.inq_region_weights()[4];
    model.merge_regions(0, 4);
    for (int i = 0; i < w0.inq_no_elements(); i += 13) {
        const double expected = std::min(1.0, w0(i) + w4(i));
        EXPECT_EQ(model.inq_region_weights()[0](i), expected);
        EXPECT_EQ(model.inq_region_weights()[4](i), expected);
        EXPECT_EQ(model.inq_region_mask(4)(i), expected > 0 ? 1.0 : 0.0);
    }
    // Samples hold one column per mask pixel and one row per layer. The merged mask covers rows 0
    // to 9 and 47 to 59, 23 rows of 80 pixels, hence 1840 columns.
    const VArray samples = model.inq_region_samples(0);
    EXPECT_EQ(samples.inq_no_rows(), 3);
    EXPECT_EQ(samples.inq_no_cols(), static_cast<int>(model.inq_region_mask(0).inq_sum()));
}

TEST(VContourColorModelTraining, DiscriminativeColourSpaceReplacesTheFeatures)
{
    const VImage picture = two_colour_picture();
    VContourColorModelGlobal model(picture, straight(30.0), 5.0, 30);
    // With one curve there are just regions 0 and 1, one for each side of the separation. The call
    // replaces the three colour layers by two.
    ASSERT_TRUE(model.learn_discriminative_color_space(row({0.0}), row({1.0})));
    const VArray& f = model.inq_features();
    ASSERT_EQ(f.inq_no_layers(), 2);
    ASSERT_EQ(f.inq_no_rows(), kRows);
    ASSERT_EQ(f.inq_no_cols(), kCols);
    // Far above and far below the boundary the first discriminant differs.
    double top = 0, bottom = 0;
    // Dividing each term by kCols makes the sums row means. Rows 5 and 55 are clear of the
    // boundary, which stays between 22 and 38.
    for (int c = 0; c < kCols; ++c) {
        top += f(5, c, 0) / kCols;
        bottom += f(55, c, 0) / kCols;
    }
    // Only the size of the difference is tested, since a discriminant direction may point either
    // way.
    EXPECT_GT(std::abs(top - bottom), 1.0);
    // Training comes after the change of space, so the region models are fitted to the two new
    // layers.
    model.train_all_region_models();
    EXPECT_EQ(model.inq_region_model_parameters(0).inq_no_rows(), 4);
}

} // namespace
