// The chain path finder on grids with known answers: forced cells, a noisy
// sinusoidal edge traced by both edge costs, the pairwise model and its band,
// and the mixture and landmark painting against direct evaluation.

#include "Vision/OrvixVisionLib/Inference/VChainPathFinder.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The edge swings between rows 14 and 26 with a period of 50 columns, so it stays well inside the
// 40-row test image.
double boundary_row(int x)
{
    return 20.0 + 6.0 * std::sin(2.0 * kPi * x / 50.0);
}

// Dark above the sinusoid, bright below, with Gaussian noise; optionally three
// layers of different brightness.
VArray sinusoid_image(int rows, int cols, int layers, double noise)
{
    std::mt19937 rng(77);
    std::normal_distribution<double> n(0.0, noise);
    VArray image(rows, cols, layers);
    // The step between dark and bright falls from 130 in layer 0 (60 to 190) to 100 in layer 1 and
    // 70 in layer 2.
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                image(r, c, l) = (r >= boundary_row(c) ? 190.0 - 20 * l : 60.0 + 10 * l) + n(rng);
    return image;
}

// Random costs make a different path cheapest in each trial, and the forced cell must still be on
// it.
TEST(VChainPathFinder, ForcedCellIsOnEveryPath)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    for (int trial = 0; trial < 5; ++trial) {
        // The finder takes the number of columns first and rows second, while its cost arrays are
        // indexed by row and then column.
        VChainPathFinder finder(30, 20);
        for (int i = 0; i < finder.extra_costs.inq_no_elements(); ++i)
            finder.extra_costs(i) = u(rng);
        finder.set_pairwise_by_distance(0, 1, 2, 50, 1.0);
        const int row = 3 + 3 * trial, col = 5 + 4 * trial;
        // At most 10 per cell over 30 columns cannot outweigh this value, so the cheapest path
        // passes here whatever the other costs are.
        finder.forced_costs(row, col) = -1e10;
        const VArrayInt path = finder.infer_path();
        ASSERT_EQ(path.inq_no_cols(), 30);
        EXPECT_EQ(path.inq(0, col), row);
        const VArray total = finder.inq_total_costs();
        // The total is exactly the forced value: it replaces the weighted sum of the cell and is
        // not added to it.
        EXPECT_EQ(total(row, col), -1e10);
    }
}

struct EdgeCase {
    const char* name;
    bool canny;
    int layers;
};

// An empty fixture that only carries the parameter. Each EdgeCase chooses the edge cost method and
// the number of image layers.
class SinusoidalEdge : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P(SinusoidalEdge, IsTracedWithinOneRow)
{
    const EdgeCase param = GetParam();
    const int rows = 40, cols = 120;
    const VArray image = sinusoid_image(rows, cols, param.layers, 12.0);
    VChainPathFinder finder(cols, rows);
    if (param.canny)
        finder.set_edge_costs_canny(image, 1.0, 40.0, 3);
    else
        finder.set_edge_costs_gradient(image, 1.0, 0.2, true);
    finder.set_pairwise_by_distance(0.0, 2.0, 6.0, 100.0, 1.0);
    const VArrayInt path = finder.infer_path();
    ASSERT_EQ(path.inq_no_cols(), cols);
    // The path holds one row number per column. Adding 0.5 moves it to the middle of that row:
    // near a boundary at 20.0, both row 19 and row 20 are off by 0.5. Two columns at each side are
    // left out.
    for (int c = 2; c < cols - 2; ++c)
        EXPECT_LE(std::abs(path.inq(0, c) + 0.5 - boundary_row(c)), 1.5) << param.name << " column " << c;

    // The expected rows of the marginals follow the same edge.
    VArray variances;
    // The means are expected rows, one per column, returned while the variances go to the second
    // argument. An expectation also averages in rows away from the edge, so its tolerance is wider
    // than that of the path.
    const VArray means = marginal_statistics(finder.infer_log_marginals(), variances);
    for (int c = 2; c < cols - 2; ++c)
        EXPECT_LE(std::abs(means(c) + 0.5 - boundary_row(c)), 2.0) << param.name << " column " << c;
}

// Test names may not contain spaces, so they are built from the flag and the layer count, as in
// Canny3, and not from the name field.
INSTANTIATE_TEST_SUITE_P(EdgeCosts, SinusoidalEdge,
                         ::testing::Values(EdgeCase{"gradient grey", false, 1}, EdgeCase{"gradient colour", false, 3},
                                           EdgeCase{"canny grey", true, 1}, EdgeCase{"canny colour", true, 3}),
                         [](const auto& info) { return std::string(info.param.canny ? "Canny" : "Gradient") +
                                                       std::to_string(info.param.layers); });

TEST(VChainPathFinder, FlatImageGivesNoEdges)
{
    VChainPathFinder finder(12, 9);
    finder.set_edge_costs_gradient(VArray::ones_array(9, 12, 3) * 80.0, 2.0, 0.0, false);
    // The weight is stored beside the layer and not multiplied into it: with weight 2 the cells
    // still hold 10, the cost of a cell without an edge.
    EXPECT_EQ(finder.edge_weight, 2.0);
    for (int i = 0; i < finder.edge_costs.inq_no_elements(); ++i)
        ASSERT_EQ(finder.edge_costs(i), 10.0) << i;
    finder.set_edge_costs_canny(VArray::ones_array(9, 12, 1) * 80.0, 1.0, 30, 3);
    for (int i = 0; i < finder.edge_costs.inq_no_elements(); ++i)
        ASSERT_EQ(finder.edge_costs(i), 10.0);
}

TEST(VChainPathFinder, PairwiseWeightRescalesTheStoredModel)
{
    VChainPathFinder finder(4, 6);
    // After construction the default [0, 1, 1] with far cost 1000.
    finder.set_pairwise_weight(3.0);
    // The reference is taken once and read again after later changes, so the setters must update
    // this chain in place.
    VInferChain& chain = finder.inq_chain();
    // The arguments are two neighbouring columns and then their rows. A change of 0 costs 0, a
    // change of 1 or 2 costs 3 * 1, and a change of 3 takes the far cost, 3 * 1000.
    EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 2, 2), 0.0);
    EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 2, 3), 3.0);
    EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 2, 4), 3.0);
    EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 1, 4), 3000.0);

    // Linear order runs along the rows, one row for each pair of neighbouring columns and one
    // column for each row change from -1 to +1. The pair (1, 2) thus holds 4, 5, 6, and a step
    // from row 2 to row 3 costs 6.
    VArray offsets(3, 3);
    for (int i = 0; i < 9; ++i)
        offsets(i) = i + 1;
    finder.set_pairwise_offsets(offsets, 7.0, 1.0);
    EXPECT_EQ(chain.inq_pairwise_cost(1, 2, 2, 3), 6.0);
    // The new weight applies to the stored unweighted values, so 6 becomes 3. From row 0 to row 5
    // the far cost applies, 7 * 0.5.
    finder.set_pairwise_weight(0.5);
    EXPECT_EQ(chain.inq_pairwise_cost(1, 2, 2, 3), 3.0);
    EXPECT_EQ(chain.inq_pairwise_cost(2, 3, 3, 2), 3.5);
    EXPECT_EQ(chain.inq_pairwise_cost(1, 2, 0, 5), 3.5);
    // Here the first four numbers are the costs of changes by 0 to 3 rows, followed by the far
    // cost and the weight. A change of 3 costs 3 * 2 and one of 4 costs 9 * 2.
    finder.set_pairwise_by_distance(0, 1, 2, 3, 9, 2.0);
    EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 0, 3), 6.0);
    EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 0, 4), 18.0);
}

TEST(VChainPathFinder, BandAllowsJumpsFromRowZeroOnly)
{
    VChainPathFinder up(2, 6);
    up.set_pairwise_weight(1.0);
    // Each column has one free cell and 5000 elsewhere. Jumping between the free cells costs 1000,
    // far less than entering a 5000 cell, so the jump wins wherever it is permitted.
    up.extra_costs = VArray::ones_array(6, 2, 1) * 5000.0;
    up.extra_costs(0, 0) = 0.0;
    up.extra_costs(5, 1) = 0.0;
    const VArrayInt jump = up.infer_path();
    EXPECT_EQ(jump.inq(0, 0), 0);
    EXPECT_EQ(jump.inq(0, 1), 5); // at the far cost of 1000

    // The mirror image of the case above. If the move from row 5 to row 0 were also offered at
    // 1000, it would be the cheapest path, so its absence shows that the band excludes it.
    VChainPathFinder down(2, 6);
    down.set_pairwise_weight(1.0);
    down.extra_costs = VArray::ones_array(6, 2, 1) * 5000.0;
    down.extra_costs(5, 0) = 0.0;
    down.extra_costs(0, 1) = 0.0;
    const VArrayInt path = down.infer_path();
    EXPECT_FALSE(path.inq(0, 0) == 5 && path.inq(0, 1) == 0);
}

TEST(VChainPathFinder, ShapeCostsFromOffsets)
{
    VChainPathFinder finder(3, 2);
    const VArray offsets = matrix(2, 3, {0.0, 1.5, -4.0, 3.0, -3.0, 2.0});
    finder.set_shape_costs_from_offsets(offsets, 2.0, 3, 0.5);
    // Each cost is weight * offset^2 / (2 * s^2), where s is the last argument: an offset of 1.5
    // gives 2 * 2.25 / 0.5 = 9. An offset of exactly 3 or -3 is still within the limit, but -4 is
    // beyond it and costs 1000 times the weight.
    const double expected[6] = {0.0, 2.0 * 2.25 / 0.5, 2000.0, 2.0 * 9 / 0.5, 2.0 * 9 / 0.5, 2.0 * 4 / 0.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(finder.shape_costs(i), expected[i]);
    // The weight is already part of the costs, so the layer weight is 1 and the total does not
    // count it twice.
    EXPECT_EQ(finder.shape_weight, 1.0);

    // A horizontal polyline at row 4: the offset of row y is 4 - y.
    VChainPathFinder line(10, 8);
    VPoint2DVec points;
    // The line starts before column 0 and ends after column 9, so it crosses each column of the
    // finder.
    points.push_back(VPoint2D(-1.0, 4.0));
    points.push_back(VPoint2D(11.0, 4.0));
    line.set_shape_costs_from_points(points, 1.0, 10, 1.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_DOUBLE_EQ(line.shape_costs(y, x), (4.0 - y) * (4.0 - y) / 2.0);
}

// Log density of a two-dimensional Gaussian, with the inverse covariance written out by hand. The
// matrix must be symmetric, since only b = cov(0, 1) is read off the diagonal, and its determinant
// must be positive.
double log_normal2(double x, double y, const VArray& mean, const VArray& cov)
{
    const double a = cov(0, 0), b = cov(0, 1), d = cov(1, 1);
    const double det = a * d - b * b;
    const double dx = x - mean(0), dy = y - mean(1);
    const double q = (d * dx * dx - 2 * b * dx * dy + a * dy * dy) / det;
    return -std::log(2 * kPi) - 0.5 * std::log(det) - 0.5 * q;
}

// One mixture component over two image points: the four entries are x and y of point 0 and then x
// and y of point 1.
struct Component {
    double weight;
    VArray mean; // 4 x 1
    VArray cov;  // 4 x 4
};

VProbModelMixGauss make_mixture(const std::vector<Component>& components)
{
    VProbModelMixGauss mixture(4, static_cast<int>(components.size()), VProbModelMVarGauss::full);
    VArray weights(static_cast<int>(components.size()), 1);
    for (std::size_t k = 0; k < components.size(); ++k) {
        mixture.set_gaussian(static_cast<unsigned>(k), VProbModelMVarGauss(components[k].mean, components[k].cov));
        weights(static_cast<int>(k)) = components[k].weight;
    }
    VProbModelCat cat;
    cat.set(weights);
    mixture.set_weights(cat);
    return mixture;
}

// The painting written out directly from the component parameters.
VArray paint_directly(const std::vector<Component>& components, int rows, int cols)
{
    VArray layer = VArray::ones_array(rows, cols, 1) * 100.0;
    double largest = 0.0;
    for (int j = 0; j < 2; ++j) {
        // The box starts inside out, so the first component sets its limits. If none qualifies, x0
        // stays at cols and x1 at 0, and the painting loop does not run.
        int x0 = cols, x1 = 0, y0 = rows, y1 = 0;
        for (const Component& k : components) {
            // Components this faint do not widen the box, yet from 0.001 upwards they still add to
            // the density below.
            if (k.weight <= 0.01)
                continue;
            const double mx = k.mean(2 * j), my = k.mean(2 * j + 1);
            const double vx = k.cov(2 * j, 2 * j), vy = k.cov(2 * j + 1, 2 * j + 1);
            // The reach is twice the variance, not twice the standard deviation. A mean of 8 with
            // variance 3 covers columns 2 to 14. Casting to int cuts towards zero.
            x0 = std::min(x0, static_cast<int>(mx - 2 * vx));
            x1 = std::max(x1, static_cast<int>(mx + 2 * vx));
            y0 = std::min(y0, static_cast<int>(my - 2 * vy));
            y1 = std::max(y1, static_cast<int>(my + 2 * vy));
        }
        x0 = std::max(x0, 0);
        x1 = std::min(x1, cols - 1);
        y0 = std::max(y0, 0);
        y1 = std::min(y1, rows - 1);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                double p = 0.0;
                for (const Component& k : components) {
                    if (k.weight < 0.001)
                        continue;
                    const VArray m = column({k.mean(2 * j), k.mean(2 * j + 1)});
                    const VArray c = matrix(2, 2, {k.cov(2 * j, 2 * j), k.cov(2 * j, 2 * j + 1), k.cov(2 * j + 1, 2 * j),
                                                   k.cov(2 * j + 1, 2 * j + 1)});
                    p += k.weight * std::exp(log_normal2(x, y, m, c));
                }
                const double cost = -std::log(p);
                // Where the boxes of the two points overlap, the cheaper cost stays.
                if (cost < layer(y, x)) {
                    layer(y, x) = cost;
                    largest = std::max(largest, cost);
                }
            }
    }
    // Cells that were not painted drop from 100 to the largest painted cost. If nothing was
    // painted, that is 0 and the whole layer becomes 0.
    for (int i = 0; i < layer.inq_no_elements(); ++i)
        layer(i) = std::min(layer(i), largest);
    return layer;
}

TEST(VChainPathFinder, MixturePaintingMatchesDirectEvaluation)
{
    VArray cov_a = VArray::eye_array(4) * 3.0;
    cov_a(0, 1) = cov_a(1, 0) = 1.0;
    cov_a(2, 2) = 5.0;
    VArray cov_b = VArray::eye_array(4) * 2.0;
    cov_b(3, 3) = 4.0;
    cov_b(2, 3) = cov_b(3, 2) = -0.5;
    // The third weight, 0.005, lies between the two limits: the component must not enlarge the box
    // but must count in the density. It sits at (2, 2), inside the box of point 0, where leaving
    // it out would show.
    const std::vector<Component> components = {
        {0.6, column({8.0, 6.0, 20.0, 10.0}), cov_a},
        {0.395, column({12.0, 9.0, 25.0, 4.0}), cov_b},
        {0.005, column({2.0, 2.0, 2.0, 2.0}), VArray::eye_array(4)},
    };
    const VProbModelMixGauss mixture = make_mixture(components);
    VChainPathFinder finder(32, 16);
    // The expected layer is unweighted, so the 0.5 has to end up in shape_weight and leave the
    // costs alone.
    finder.set_shape_costs_from_mixture(mixture, 0.5);
    EXPECT_EQ(finder.shape_weight, 0.5);
    finder.set_region_costs_from_mixture(mixture);
    const VArray expected = paint_directly(components, 16, 32);
    for (int i = 0; i < expected.inq_no_elements(); ++i) {
        ASSERT_NEAR(finder.shape_costs(i), expected(i), 1e-9) << i;
        ASSERT_NEAR(finder.region_costs(i), expected(i), 1e-9) << i;
    }

    // No component above 0.01: nothing painted, and the whole layer drops to 0.
    const VProbModelMixGauss faint = make_mixture({{0.005, column({8, 6, 20, 10}), cov_a},
                                                   {0.005, column({12, 9, 25, 4}), cov_b},
                                                   {0.99, column({8, 6, 20, 10}), cov_a}});
    (void)faint;
    VProbModelMixGauss none = make_mixture({{0.5, column({8, 6, 20, 10}), cov_a}, {0.5, column({12, 9, 25, 4}), cov_b}});
    VProbModelCat low;
    low.set(column({0.005, 0.005}));
    // Replaces the equal weights given at construction, which puts both components under the 0.01
    // limit. The finder still holds the region costs painted above, so the zeros also show that
    // the old layer is overwritten.
    none.set_weights(low);
    finder.set_region_costs_from_mixture(none);
    EXPECT_EQ(finder.region_costs.inq_max(), 0.0);
    EXPECT_EQ(finder.region_costs.inq_min(), 0.0);
}

TEST(VChainPathFinder, LandmarkPaintingMatchesDirectEvaluation)
{
    VPoint2DVec points;
    points.push_back(VPoint2D(10.0, 5.0));
    points.push_back(VPoint2D(20.0, 9.0));
    VArray cov = VArray::eye_array(4) * 2.0;
    cov(0, 1) = cov(1, 0) = 0.5;
    cov(3, 3) = 0.0005; // point 1 nearly fixed in y, but not in x
    cov(2, 2) = 0.0005;
    const VProbModelMVarGauss offsets(column({1.0, -1.0, 0.2, 0.3}), cov);
    VChainPathFinder finder(30, 15);
    finder.set_shape_costs_from_landmarks(points, offsets, 2.0, -50.0);
    EXPECT_EQ(finder.shape_weight, 2.0);

    // Unpainted cells keep 200 here, whereas the mixture painting lowers them to the largest
    // painted cost.
    VArray expected = VArray::ones_array(15, 30, 1) * 200.0;
    // The mean is the landmark plus its mean offset, (10 + 1, 5 - 1). With variance 2 the box
    // reaches 4 to each side: columns 7 to 15 and rows 0 to 8.
    const VArray m0 = column({11.0, 4.0});
    const VArray c0 = matrix(2, 2, {2.0, 0.5, 0.5, 2.0});
    for (int x = 7; x <= 15; ++x)
        for (int y = 0; y <= 8; ++y)
            expected(y, x) = std::min(expected(y, x), -log_normal2(x, y, m0, c0));
    const VArray m1 = column({20.2, 9.3});
    const VArray c1 = matrix(2, 2, {0.0005, 0.0, 0.0, 0.0005});
    // Twice a variance of 0.0005 adds almost nothing to (20.2, 9.3), so the box shrinks to the
    // single cell at column 20 and row 9.
    for (int x = 20; x <= 20; ++x)
        for (int y = 9; y <= 9; ++y)
            expected(y, x) = std::min(expected(y, x), -log_normal2(x, y, m1, c1));
    // This must follow the loop, because the fixed cost replaces the density cost of about 124 in
    // the same cell.
    expected(9, 20) = -50.0; // the mean variance is below 0.001
    for (int i = 0; i < expected.inq_no_elements(); ++i)
        ASSERT_NEAR(finder.shape_costs(i), expected(i), 1e-9) << i;
}

TEST(VChainPathFinder, RegionCostsFromProbability)
{
    VChainPathFinder finder(3, 1);
    finder.set_region_costs_from_probability(row({0.0, 0.5, 1.0}), 4.0);
    // Probabilities are held between 0.001 and 0.999, which keeps both logarithms finite. The cost
    // is the same for p and 1 - p: about 6.91 at either end and 1.39 at 0.5, so the path is drawn
    // to the border between regions.
    EXPECT_NEAR(finder.region_costs(0), -(std::log(0.001) + std::log(0.999)), 1e-12);
    EXPECT_NEAR(finder.region_costs(1), -2 * std::log(0.5), 1e-12);
    EXPECT_NEAR(finder.region_costs(2), -(std::log(0.999) + std::log(0.001)), 1e-12);
    EXPECT_EQ(finder.region_weight, 4.0);
}

// The extra costs enter unweighted and the other layers with their weights 2, 3 and 0.5. Cell (0,
// 0) gives 1 + 2 * 1 + 3 * 0 + 0.5 * 10 = 8.
TEST(VChainPathFinder, TotalCostsWeightEveryLayer)
{
    VChainPathFinder finder(2, 2);
    finder.extra_costs = matrix(2, 2, {1, 2, 3, 4});
    finder.shape_costs = matrix(2, 2, {1, 1, 1, 1});
    finder.region_costs = matrix(2, 2, {0, 1, 0, 1});
    finder.edge_costs = matrix(2, 2, {10, 0, 10, 0});
    finder.shape_weight = 2;
    finder.region_weight = 3;
    finder.edge_weight = 0.5;
    finder.forced_costs(1, 1) = 7;
    const VArray total = finder.inq_total_costs();
    EXPECT_EQ(total(0, 0), 1 + 2 + 0 + 5);
    EXPECT_EQ(total(0, 1), 2 + 2 + 3 + 0);
    EXPECT_EQ(total(1, 0), 3 + 2 + 0 + 5);
    // The weighted sum here would be 4 + 2 + 3 + 0 = 9, so 7 shows that the forced value takes its
    // place.
    EXPECT_EQ(total(1, 1), 7);
}

// Construction alone does not make the finder ready for inference: a pairwise setter has to run
// first. Without one the path is empty and the problem is reported.
TEST(VChainPathFinder, InferenceWithoutPairwiseModelIsReported)
{
    VChainPathFinder finder(5, 4);
    ReportCapture capture;
    EXPECT_TRUE(finder.infer_path().is_empty());
    EXPECT_TRUE(capture.last().contains("unary and pairwise costs are not set up correctly"));
}

} // namespace
