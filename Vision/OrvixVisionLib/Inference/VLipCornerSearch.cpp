/*
 * Finds a mouth corner at either end of a set of lip contours. find_corners runs find_corner once
 * per side; each run cuts its own strip, builds its own chain over the strip's columns with rows
 * as states, and traces one contour at a time. The log marginals are summed over the contours and
 * reduced to one row and column, which are then shifted back to the lip frame. The searches only
 * read the settings and prior models, so set those beforehand and leave them alone while a search
 * runs.
 */
#include "Vision/OrvixVisionLib/Inference/VLipCornerSearch.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/V1DSignalProcessing.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Inference/VChainPathFinder.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DLinearBase.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Deep copy that does nothing for a null source. In the copy constructor the target is still null
// and stays so; in assignment the target keeps the model it had, and a mixture kept that way still
// outranks a newly copied landmark model in find_corner.
template <class T>
void copy_model(std::unique_ptr<T>& target, const std::unique_ptr<T>& source)
{
    if (source)
        target = std::make_unique<T>(*source);
}

} // namespace

VLipCornerSearch::VLipCornerSearch() = default;

VLipCornerSearch::VLipCornerSearch(const VLipCornerSearch& other)
    : strip_width(other.strip_width), row_margin(other.row_margin), pairwise_weight(other.pairwise_weight),
      contour_cost(other.contour_cost), edge_weight(other.edge_weight), shape_weight(other.shape_weight),
      canny_threshold(other.canny_threshold), variance_limit(other.variance_limit),
      use_marginal_maximum(other.use_marginal_maximum)
{
    copy_model(left_landmark_model, other.left_landmark_model);
    copy_model(right_landmark_model, other.right_landmark_model);
    copy_model(left_mixture_model, other.left_mixture_model);
    copy_model(right_mixture_model, other.right_mixture_model);
}

VLipCornerSearch& VLipCornerSearch::operator=(const VLipCornerSearch& other)
{
    if (this == &other)
        return *this;
    strip_width = other.strip_width;
    row_margin = other.row_margin;
    pairwise_weight = other.pairwise_weight;
    contour_cost = other.contour_cost;
    edge_weight = other.edge_weight;
    shape_weight = other.shape_weight;
    canny_threshold = other.canny_threshold;
    variance_limit = other.variance_limit;
    use_marginal_maximum = other.use_marginal_maximum;
    // A model the source lacks stays as it is.
    copy_model(left_landmark_model, other.left_landmark_model);
    copy_model(right_landmark_model, other.right_landmark_model);
    copy_model(left_mixture_model, other.left_mixture_model);
    copy_model(right_mixture_model, other.right_mixture_model);
    return *this;
}

// Defined here, where the model headers are included, because unique_ptr needs the complete type
// to delete its object and the class header only forward-declares the models.
VLipCornerSearch::~VLipCornerSearch() = default;

// Stores copies, so the arguments may go away afterwards. These models are used only on a side
// that has no mixture model, whichever setter ran last.
void VLipCornerSearch::set_landmark_models(const VProbModelMVarGauss& left, const VProbModelMVarGauss& right)
{
    left_landmark_model = std::make_unique<VProbModelMVarGauss>(left);
    right_landmark_model = std::make_unique<VProbModelMVarGauss>(right);
}

void VLipCornerSearch::set_mixture_models(const VProbModelMixGauss& left, const VProbModelMixGauss& right)
{
    left_mixture_model = std::make_unique<VProbModelMixGauss>(left);
    right_mixture_model = std::make_unique<VProbModelMixGauss>(right);
}

void VLipCornerSearch::set_corner_pairwise_costs(VChainPathFinder& finder) const
{
    // Adding log_z makes the weights of changes 0, +1 or -1 (one of them counted), 2 and 3 sum to
    // 1. The sum is 0.736 + 0.082 + 0.001 = 0.819, so log_z is about -0.2 and the costs become
    // 0.8, 0.8, 2.3 and 6.8; the far cost of 10 is left unnormalised.
    const double log_z = std::log(2.0 * std::exp(-1.0) + std::exp(-2.5) + std::exp(-7.0));
    finder.set_pairwise_by_distance(1.0 + log_z, 1.0 + log_z, 2.5 + log_z, 7.0 + log_z, 10.0, pairwise_weight);
    // With a band of 4, the far cost applies to changes of exactly 4 rows; the marginal pass does
    // not consider larger jumps between neighbouring columns.
    finder.inq_chain().set_max_state_change(4);
}

VPoint2D VLipCornerSearch::find_corner(const std::vector<VContour>& contours, const VArray& photograph,
                                       const VTransform2DLinearBase& lip_transform, const VPoint2DVec& prior_corners,
                                       bool left) const
{
    const int half = strip_width / 2;
    if (half < 1 || contours.empty() || prior_corners.size() < 2) {
        report_diagnostic("VLipCornerSearch::find_corner -- needs a strip of at least 2 columns, lip contours and "
                          "two prior corners\n");
        return VPoint2D();
    }
    // Steps 2 and 4 index half points from one end of every contour without further checks, so one
    // short contour ends the whole search.
    for (const VContour& contour : contours)
        if (contour.size() < half) {
            report_diagnostic("VLipCornerSearch::find_corner -- a lip contour has %d points, fewer than %d\n",
                              contour.size(), half);
            return VPoint2D();
        }
    // 1. The right end of the contours.
    int maxx = 0;
    for (const VContour& contour : contours)
        for (int i = 0; i < contour.size(); ++i)
            maxx = std::max(maxx, static_cast<int>(contour.inq_points()[i].x));
    // 2. The rows the contour ends span, with a margin.
    double lo = 1e300, hi = -1e300;
    // Only the half points nearest the searched end count, the first ones for the left and the
    // last ones for the right, so the rest of the lip does not enlarge the strip.
    for (const VContour& contour : contours) {
        const int n = contour.size();
        for (int i = 0; i < half; ++i) {
            const double y = contour.inq_points()[left ? i : n - half + i].y;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    // With y from 52.7 to 60.2 and a margin of 10, ymin is 42, ymax is 70 and the strip has 28
    // rows; y 52.7 then falls in row 10.
    const int ymin = static_cast<int>(lo) - row_margin, ymax = static_cast<int>(hi) + row_margin;
    const int rows = ymax - ymin;
    if (rows < 1)
        return VPoint2D();
    // 3. The strip: the lip frame moved so that the contour ends lie in it.
    std::unique_ptr<VTransform2DLinearBase> strip_transform = lip_transform.clone();
    // Lip x = 0 goes to column half for the left side and x = maxx goes there for the right, which
    // leaves about half the strip beyond the contour for the path to continue into. The return
    // statement undoes this same shift, so change both together.
    strip_transform->add_offset(VPoint2D(left ? half : half - maxx, -ymin));
    const VArray strip = strip_transform->apply(photograph, VRect(strip_width, rows));
    // 4. One layer per contour pinning its known points.
    std::vector<VArray> layers;
    for (const VContour& contour : contours) {
        const int n = contour.size();
        VArray layer(rows, strip_width);
        for (int i = 0; i < half; ++i) {
            const double y = left ? contour.inq_points()[i].y : contour.inq_points()[n - 1 - i].y;
            const int row = static_cast<int>(y) - ymin;
            // Columns follow the point's index, not its x, so the contour is taken to have one
            // point per column. At width 40 the left side pins columns 20 to 39 outwards-in, and
            // the right side pins 19 down to 0.
            const int col = left ? half + i : half - 1 - i;
            // With a row_margin of 0 the lowest point gets row == rows, and this test drops it
            // instead of writing outside the layer. A negative contour_cost rewards paths through
            // the pinned cells.
            if (row >= 0 && row < rows && col >= 0 && col < strip_width)
                layer(row, col) = contour_cost;
        }
        layers.push_back(std::move(layer));
    }
    // 5. - 7.
    VChainPathFinder finder(strip_width, rows);
    set_corner_pairwise_costs(finder);
    finder.set_edge_costs_canny(strip, edge_weight, canny_threshold, 3);
    // 8. The prior corner in the strip.
    const VPoint2D g = left ? VPoint2D(half + prior_corners[0].x, prior_corners[0].y - ymin)
                            : VPoint2D(half - prior_corners[1].x, prior_corners[1].y - ymin);
    // 9. Shape prior of the side searched.
    const std::unique_ptr<VProbModelMixGauss>& mixture = left ? left_mixture_model : right_mixture_model;
    const std::unique_ptr<VProbModelMVarGauss>& landmark = left ? left_landmark_model : right_landmark_model;
    // The mixture takes precedence when both kinds of model are set.
    if (mixture) {
        // translate changes the model, so it works on a copy; the stored one stays in its own
        // coordinates for later searches.
        VProbModelMixGauss moved(*mixture);
        moved.translate(VArray(std::vector<double> {g.x, g.y}));
        finder.set_shape_costs_from_mixture(moved, shape_weight);
    } else if (landmark) {
        VPoint2DVec point;
        point.append_point(g);
        finder.set_shape_costs_from_landmarks(point, *landmark, shape_weight, -100.0);
    }
    // 10. Summed log marginals of the paths through each contour.
    VArray m(rows, strip_width);
    for (const VArray& layer : layers) {
        // Replaces the previous contour's layer, so each contour is traced alone against the same
        // edge and shape costs. Adding the logs multiplies the marginals, which favours cells that
        // all the contours support.
        finder.extra_costs = layer;
        const VArray lm = finder.infer_log_marginals();
        if (lm.inq_no_elements() == m.inq_no_elements())
            m += lm;
    }
    // 11. The corner in the strip.
    int row = 0, col = 0;
    if (use_marginal_maximum) {
        int best = 0;
        // The scan is row-major and the first maximum wins a tie. At width 40, index 533 gives row
        // 13 and column 13.
        for (int i = 1; i < m.inq_no_elements(); ++i)
            if (m(i) > m(best))
                best = i;
        row = best / strip_width;
        col = best % strip_width;
    } else {
        VArray expected(1, strip_width), variance(1, strip_width);
        for (int c = 0; c < strip_width; ++c) {
            double e = 0.0;
            for (int r = 0; r < rows; ++r)
                e += r * std::exp(m(r, c));
            // The variance needs the finished e, hence a second pass over the rows.
            double v = 0.0;
            for (int r = 0; r < rows; ++r)
                v += (r - e) * (r - e) * std::exp(m(r, c));
            expected(c) = e;
            variance(c) = v;
        }
        VArray d = V1DSignalProcessing::calculate_first_derivative(variance, 1.0, 4);
        double total = 0.0;
        for (int c = 0; c < strip_width; ++c) {
            // Written as a negation so that a NaN variance is discarded too.
            if (!(variance(c) < variance_limit))
                d(c) = 0.0;
            total += d(c);
        }
        // Nothing is left to choose from when no column is below variance_limit, so the prior
        // corner is used. It is not clipped to the strip.
        if (total == 0.0) {
            col = static_cast<int>(g.x);
            row = static_cast<int>(g.y);
        } else {
            // The smallest derivative wins, the leftmost on a tie, and its expected row is
            // truncated to a whole row.
            int best = 0;
            for (int c = 1; c < strip_width; ++c)
                if (d(c) < d(best))
                    best = c;
            col = best;
            row = static_cast<int>(expected(best));
        }
    }
    // 12. Back to the lip frame.
    return VPoint2D(col - half + (left ? 0 : maxx), row + ymin);
}

VPoint2DVec VLipCornerSearch::find_corners(const std::vector<VContour>& contours, const VArray& photograph,
                                           const VTransform2DLinearBase& lip_transform,
                                           const VPoint2DVec& prior_corners) const
{
    VPoint2D corners[2];
    ZParallelFailure failure;
#pragma omp parallel sections
    {
#pragma omp section
        // An exception must not leave an OpenMP section, so run holds it until the rethrow after
        // the region. Each section writes only its own element of corners.
        failure.run([&] { corners[0] = find_corner(contours, photograph, lip_transform, prior_corners, true); });
#pragma omp section
        failure.run([&] { corners[1] = find_corner(contours, photograph, lip_transform, prior_corners, false); });
    }
    failure.rethrow_if_failed();
    VPoint2DVec result;
    // Both points are appended even if a search gave an invalid one, so index 0 is always left and
    // 1 right.
    result.append_point(corners[0]);
    result.append_point(corners[1]);
    return result;
}

} // namespace OrvixVisionLib
