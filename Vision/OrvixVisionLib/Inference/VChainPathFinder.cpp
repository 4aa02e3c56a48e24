/*
 * Finds the cheapest left-to-right curve through a grid by summing weighted cost layers and
 * handing the sum to a chain solver. Each layer setter turns one kind of evidence, such as an
 * image, offsets, a Gaussian or a probability map, into a rows x cols layer. Layers and their
 * weights are read afresh at each inference, so they can be set in any order. Pairwise costs
 * travel separately: they are stored with their weight and pushed into the chain by
 * apply_pairwise_model, which must run before a grid of several columns can be solved. A setter
 * that meets a wrong grid size reports it and keeps the old layer.
 */
#include "Vision/OrvixVisionLib/Inference/VChainPathFinder.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VCannyEdgeFilter.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Marginal selector of the two coordinates of point j among 2N dimensions.
VArray point_selector(int dims, int j)
{
    // Coordinates are interleaved as x, y per point, so j = 2 with 8 dimensions marks entries 4
    // and 5 and leaves the others at 0.
    VArray keep(dims, 1);
    keep(2 * j) = 1.0;
    keep(2 * j + 1) = 1.0;
    return keep;
}

// Callers walk the checked array and their own result with one flat index, so the layer count has
// to match as well as the rows and columns.
bool same_grid(const VArray& layer, int rows, int cols)
{
    return layer.inq_no_rows() == rows && layer.inq_no_cols() == cols && layer.inq_no_layers() == 1;
}

} // namespace

// Negative sizes count as 0 for the layers and the stored sizes. The columns become the chain's
// variables and the rows its states.
VChainPathFinder::VChainPathFinder(int no_cols_in, int no_rows_in)
    : region_costs(std::max(0, no_rows_in), std::max(0, no_cols_in)),
      extra_costs(std::max(0, no_rows_in), std::max(0, no_cols_in)),
      shape_costs(std::max(0, no_rows_in), std::max(0, no_cols_in)),
      edge_costs(std::max(0, no_rows_in), std::max(0, no_cols_in)),
      forced_costs(std::max(0, no_rows_in), std::max(0, no_cols_in)), chain(no_cols_in, no_rows_in),
      no_rows(std::max(0, no_rows_in)), no_cols(std::max(0, no_cols_in))
{
    chain.set_max_state_change(2);
    const double defaults[3] = {0.0, 1.0, 1.0};
    // These defaults are only stored, not pushed into the chain. Until a pairwise setter runs,
    // infer_path gives an empty result for a grid of several columns; set_pairwise_weight is
    // enough to activate them.
    pairwise_params = VArray(1, 3, defaults);
}

VArray VChainPathFinder::inq_total_costs() const
{
    VArray total = extra_costs + shape_costs * shape_weight + region_costs * region_weight + edge_costs * edge_weight;
    // The layers are public and can be replaced from outside, so the forced costs are applied only
    // when their element count matches the sum.
    if (total.inq_no_elements() == forced_costs.inq_no_elements()) {
        double* t = total.inq_data_ptr();
        const double* f = forced_costs.inq_data_ptr();
        // Zero means "not forced", so a cell cannot be forced to a cost of exactly 0. A forced
        // value replaces the weighted sum and is not scaled by any weight.
        for (int i = 0; i < total.inq_no_elements(); ++i)
            if (f[i] != 0.0)
                t[i] = f[i];
    }
    return total;
}

// Rebuilds the unary costs from the current layers on every call, so edits to the public layers
// and weights take effect without further steps.
VArrayInt VChainPathFinder::infer_path()
{
    chain.set_unary_costs(inq_total_costs());
    return chain.inq_map_states();
}

VArray VChainPathFinder::infer_log_marginals()
{
    chain.set_unary_costs(inq_total_costs());
    return chain.inq_log_marginals();
}

void VChainPathFinder::set_pairwise_by_distance(double c0, double c1, double c2, double far, double weight)
{
    const double values[3] = {c0, c1, c2};
    pairwise_params = VArray(1, 3, values);
    far_cost = far;
    pairwise_weight = weight;
    apply_pairwise_model();
}

void VChainPathFinder::set_pairwise_by_distance(double c0, double c1, double c2, double c3, double far,
                                                double weight)
{
    const double values[4] = {c0, c1, c2, c3};
    pairwise_params = VArray(1, 4, values);
    far_cost = far;
    pairwise_weight = weight;
    apply_pairwise_model();
}

// The table is kept unweighted, and apply_pairwise_model scales a copy, so a later
// set_pairwise_weight starts again from the original costs.
void VChainPathFinder::set_pairwise_offsets(const VArray& offset_costs, double far, double weight)
{
    pairwise_params = offset_costs;
    far_cost = far;
    pairwise_weight = weight;
    apply_pairwise_model();
}

void VChainPathFinder::set_pairwise_weight(double weight)
{
    pairwise_weight = weight;
    if (!pairwise_params.is_empty())
        apply_pairwise_model();
}

// Copies the stored model into the chain, scaled by pairwise_weight; the far cost is scaled too.
// With weight 2, costs 0, 1, 1 and far cost 1000 the chain receives 0, 2, 2 and 2000. Writing to
// the public pairwise_weight or far_cost changes nothing in the chain until this runs again.
void VChainPathFinder::apply_pairwise_model()
{
    const double w = pairwise_weight;
    const VArray& p = pairwise_params;
    // The element count selects the model: 4 gives row changes of 0 to 3 their own costs, 3 does
    // so for 0 to 2, and other sizes are taken as a table with one row per edge.
    if (p.inq_no_elements() == 4)
        chain.set_pairwise_cost_by_distance(w * p(0), w * p(1), w * p(2), w * p(3), w * far_cost);
    else if (p.inq_no_elements() == 3)
        chain.set_pairwise_cost_by_distance(w * p(0), w * p(1), w * p(2), w * far_cost);
    else
        chain.set_pairwise_cost_banded(p * w, w * far_cost);
}

void VChainPathFinder::set_edge_costs_canny(const VArray& image, double weight, double threshold, int ratio)
{
    VCannyEdgeFilter filter(static_cast<int>(threshold));
    filter.threshold_ratio = ratio;
    const VArray edges = filter.apply(image);
    // The filter's output is checked rather than its input, and before anything is stored, so a
    // mismatch leaves both edge_costs and edge_weight untouched.
    if (!same_grid(edges, no_rows, no_cols)) {
        report_diagnostic("VChainPathFinder::set_edge_costs_canny -- the image is not %d x %d\n", no_rows, no_cols);
        return;
    }
    // The factor is -10 / 255, which maps 255 to cost 0 and 0 to cost 10.
    edge_costs = (edges - 255.0) * -0.0392156862745098;
    edge_weight = weight;
}

// Smooths and differentiates each image layer, averages the results, scales the magnitudes to 0
// ... 1, thins them along each column and turns what exceeds the threshold into low costs. The
// threshold is therefore a fraction of the strongest gradient, not a grey level.
void VChainPathFinder::set_edge_costs_gradient(const VArray& image, double weight, double threshold,
                                               bool vertical_only)
{
    // An empty image is refused too, because the layer count is used as a divisor below.
    if (image.inq_no_rows() != no_rows || image.inq_no_cols() != no_cols || image.is_empty()) {
        report_diagnostic("VChainPathFinder::set_edge_costs_gradient -- the image is not %d x %d\n", no_rows,
                          no_cols);
        return;
    }
    static const double box[9] = {1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9};
    static const double sobel_y[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    static const double sobel_x[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
    const int layers = image.inq_no_layers();
    VArray gy(no_rows, no_cols), gx(no_rows, no_cols);
    for (int l = 0; l < layers; ++l) {
        const VArray smoothed = VPreProcConvolver::convolve_same_size(image.inq_layer(l), box, 3, 3);
        gy += VPreProcConvolver::convolve_same_size(smoothed, sobel_y, 3, 3);
        // With vertical_only set, gx stays at zero and is not read for the magnitude.
        if (!vertical_only)
            gx += VPreProcConvolver::convolve_same_size(smoothed, sobel_x, 3, 3);
    }
    // The signed gradients are averaged before the magnitude is taken, so changes of opposite sign
    // in different layers weaken each other: +6 and -6 average to 0.
    gy /= layers;
    gx /= layers;
    VArray d(no_rows, no_cols);
    for (int r = 0; r < no_rows; ++r)
        for (int c = 0; c < no_cols; ++c) {
            // Two 3 x 3 convolutions in a row let the image border influence the outer two cells
            // on each side. Those cells stay at magnitude 0 so that the border itself does not
            // become an edge.
            const bool border = r < 2 || c < 2 || r >= no_rows - 2 || c >= no_cols - 2;
            if (border)
                continue;
            d(r, c) = vertical_only ? std::abs(gy(r, c)) : std::sqrt(gy(r, c) * gy(r, c) + gx(r, c) * gx(r, c));
        }
    // A flat image has no edges: every cell keeps magnitude 0 (cost 10)
    // instead of dividing by a zero range. Magnitudes of rounding size only
    // (the sums of a flat image need not cancel exactly) count as flat too,
    // rather than being stretched to full edges.
    const double lo = d.inq_min(), hi = d.inq_max();
    if (hi - lo > 1e-9)
        d = (d - lo) / (hi - lo);
    else
        d.zeros(no_rows, no_cols, 1);
    for (int r = 1; r < no_rows - 1; ++r)
        for (int c = 1; c < no_cols - 1; ++c)
            if (!(d(r, c) > d(r - 1, c) && d(r, c) > d(r + 1, c)))
                d(r, c) = 0.0;
    // The comparison is written as a negation so that a NaN is also set to 0.
    double* p = d.inq_data_ptr();
    for (int i = 0; i < d.inq_no_elements(); ++i)
        if (!(p[i] > threshold))
            p[i] = 0.0;
    // Magnitude 1 costs 0, 0.7 costs 3, and a suppressed cell costs 10.
    edge_costs = d * -10.0 + 10.0;
    edge_weight = weight;
}

void VChainPathFinder::set_shape_costs_from_offsets(const VArray& offsets, double weight, int limit, double sigma)
{
    if (!same_grid(offsets, no_rows, no_cols)) {
        report_diagnostic("VChainPathFinder::set_shape_costs_from_offsets -- the offsets are not %d x %d\n", no_rows,
                          no_cols);
        return;
    }
    VArray costs(no_rows, no_cols);
    // The weight is built into the costs here. With weight 1, sigma 2 and limit 5, an offset of 4
    // costs 16 / 8 = 2, while an offset of 6 costs 1000.
    const double scale = weight / (2.0 * sigma * sigma);
    for (int i = 0; i < costs.inq_no_elements(); ++i) {
        const double d = offsets(i);
        costs(i) = std::abs(d) > limit ? 1000.0 * weight : scale * d * d;
    }
    shape_costs = std::move(costs);
}

// Reduces the points to signed offsets per cell, as the curve version below does, and leaves the
// size check and the cost formula to set_shape_costs_from_offsets.
void VChainPathFinder::set_shape_costs_from_points(const VPoint2DVec& points, double weight, int limit,
                                                   double sigma)
{
    set_shape_costs_from_offsets(VContour(points, false).inq_column_offsets(no_cols, no_rows), weight, limit, sigma);
}

void VChainPathFinder::set_shape_costs_from_curve(const VCubicSplineCurve2D& curve, double weight, int limit,
                                                  double sigma)
{
    set_shape_costs_from_offsets(curve.inq_vertical_offset_image(no_cols, no_rows), weight, limit, sigma);
}

// Shifts the Gaussian from offsets to absolute positions, then paints the negative log density of
// each landmark's 2D marginal into a window around its mean. Where windows overlap, the cheaper
// landmark wins.
void VChainPathFinder::set_shape_costs_from_landmarks(const VPoint2DVec& points, const VProbModelMVarGauss& gaussian,
                                                      double weight, double fixed_cost)
{
    const int n = static_cast<int>(points.size());
    if (gaussian.inq_no_dims() != 2 * n || n == 0) {
        report_diagnostic("VChainPathFinder::set_shape_costs_from_landmarks -- the Gaussian has %d dimensions for %d "
                          "points\n",
                          gaussian.inq_no_dims(), n);
        return;
    }
    // Cells outside the landmark windows keep this background cost.
    shape_costs = VArray::ones_array(no_rows, no_cols, 1) * (100.0 * weight);
    VProbModelMVarGauss moved(gaussian);
    moved.translate(VArray(points, true));
    for (int j = 0; j < n; ++j) {
        const VProbModelMVarGauss marginal = moved.inq_marginal_distribution(point_selector(2 * n, j));
        const double mx = marginal.inq_mean()(0), my = marginal.inq_mean()(1);
        const double vx = marginal.inq_marginal_distribution(0).inq_variance();
        const double vy = marginal.inq_marginal_distribution(1).inq_variance();
        // The window extends by twice the variance on each side and is clipped to the grid: mean
        // 10 and variance 3 give columns 4 to 16. A mean far outside the grid leaves an empty
        // range, and nothing is painted.
        const int x0 = std::max(0, static_cast<int>(mx - 2 * vx)), x1 = std::min(static_cast<int>(mx + 2 * vx), no_cols - 1);
        const int y0 = std::max(0, static_cast<int>(my - 2 * vy)), y1 = std::min(static_cast<int>(my + 2 * vy), no_rows - 1);
        VArray xy(2, 1);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                xy(0) = x;
                xy(1) = y;
                const double c = -marginal.inq_one_log_prob(xy);
                if (c < shape_costs(y, x))
                    shape_costs(y, x) = c;
            }
        const int cx = static_cast<int>(mx), cy = static_cast<int>(my);
        // A landmark with almost no variance is treated as known: its one cell gets fixed_cost
        // even if a lower cost is already there.
        if ((vx + vy) / 2 < 0.001 && cx >= 0 && cx < no_cols && cy >= 0 && cy < no_rows)
            shape_costs(cy, cx) = fixed_cost;
    }
    shape_weight = weight;
}

// Fills the layer with 100, lowers it to the negative log density of each point's marginal near
// that point, then caps the layer at the largest painted cost. The fill comes before the dimension
// check, so a mixture with unsuitable dimensions leaves a flat 100 rather than the old layer.
void VChainPathFinder::paint_mixture(const VProbModelMixGauss& mixture, VArray& layer) const
{
    layer = VArray::ones_array(no_rows, no_cols, 1) * 100.0;
    const int dims = mixture.inq_no_dims();
    if (dims < 2 || dims % 2 != 0) {
        report_diagnostic("VChainPathFinder::paint_mixture -- the mixture has %d dimensions, not 2 per point\n", dims);
        return;
    }
    const VArray weights = mixture.inq_weights().inq_probabilities();
    double largest = 0.0;
    for (int j = 0; j < dims / 2; ++j) {
        const VProbModelMixGauss marginal = mixture.inq_marginal_distribution(point_selector(dims, j));
        // The box starts inverted, so if no component passes the weight test below, the loops over
        // it do not run.
        int x_min = no_cols, x_max = 0, y_min = no_rows, y_max = 0;
        for (int k = 0; k < marginal.inq_no_gaussians(); ++k) {
            // Components of weight 0.01 or less do not widen the box. The weights come from the
            // full mixture, which relies on the marginal keeping its components in the same order.
            if (!(weights(k) > 0.01))
                continue;
            const VProbModelMVarGauss g = marginal.inq_gaussian(static_cast<unsigned>(k));
            const double mx = g.inq_mean()(0), my = g.inq_mean()(1);
            const double vx = g.inq_marginal_distribution(0).inq_variance();
            const double vy = g.inq_marginal_distribution(1).inq_variance();
            x_min = std::min(x_min, static_cast<int>(mx - 2 * vx));
            x_max = std::max(x_max, static_cast<int>(mx + 2 * vx));
            y_min = std::min(y_min, static_cast<int>(my - 2 * vy));
            y_max = std::max(y_max, static_cast<int>(my + 2 * vy));
        }
        x_min = std::max(x_min, 0);
        x_max = std::min(x_max, no_cols - 1);
        y_min = std::max(y_min, 0);
        y_max = std::min(y_max, no_rows - 1);
        double point_largest = 0.0;
        // An exception must not leave an OpenMP loop body, so the body runs inside failure, and an
        // error is raised again once the loop has ended.
        ZParallelFailure failure;
#pragma omp parallel for schedule(static) reduction(max : point_largest)
        // Each column is handled by a single thread, so no two threads touch the same cell. The
        // points themselves are processed one after another, which keeps the comparison with the
        // layer's current value valid.
        for (int x = x_min; x <= x_max; ++x)
            failure.run([&] {
                VArray xy(2, 1);
                xy(0) = x;
                for (int y = y_min; y <= y_max; ++y) {
                    xy(1) = y;
                    const double c = -marginal.inq_one_log_prob(xy, 0.001);
                    if (c < layer(y, x)) {
                        layer(y, x) = c;
                        point_largest = std::max(point_largest, c);
                    }
                }
            });
        failure.rethrow_if_failed();
        largest = std::max(largest, point_largest);
    }
    // Lowers the background to the worst painted cost, so with painted costs of 2 to 30 the
    // unpainted cells drop from 100 to 30. If nothing was painted, largest is still 0 and the
    // layer becomes flat 0.
    double* p = layer.inq_data_ptr();
    for (int i = 0; i < layer.inq_no_elements(); ++i)
        p[i] = std::min(p[i], largest);
}

void VChainPathFinder::set_shape_costs_from_mixture(const VProbModelMixGauss& mixture, double weight)
{
    paint_mixture(mixture, shape_costs);
    shape_weight = weight;
}

void VChainPathFinder::set_region_costs_from_mixture(const VProbModelMixGauss& mixture)
{
    paint_mixture(mixture, region_costs);
}

// The cost is lowest where the probability is 0.5, so the path is drawn to the boundary between
// likely and unlikely regions: 0.5 costs about 1.39, while 0.001 and 0.999 both cost about 6.91.
void VChainPathFinder::set_region_costs_from_probability(const VArray& probability, double weight)
{
    if (!same_grid(probability, no_rows, no_cols)) {
        report_diagnostic("VChainPathFinder::set_region_costs_from_probability -- the probability is not %d x %d\n",
                          no_rows, no_cols);
        return;
    }
    VArray costs(no_rows, no_cols);
    for (int i = 0; i < costs.inq_no_elements(); ++i) {
        // Clamping keeps both logarithms finite at probabilities of exactly 0 and 1.
        const double p = std::clamp(probability(i), 0.001, 0.999);
        costs(i) = -(std::log(p) + std::log(1.0 - p));
    }
    region_costs = std::move(costs);
    region_weight = weight;
}

} // namespace OrvixVisionLib
