/*
 * Fits a model's body curves to curve maps by dynamic programming over sampled distances from the
 * bone. An estimate first rebuilds the model's curve sets from the statistics, then walks the sets
 * and their curves in step with the map layers. For each curve a search band is chosen, the
 * smoothed layer is sampled into a grid across that band, and the best path through the grid
 * becomes image-point constraints on the set's positioner. The band and the grid are measured from
 * the curve's current layout, so the curves must be laid out before any fitting.
 */
#include "AuthoringTools/BodySculpting/Fitting/CurveEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Features/GaussianSmoother.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The smallest distance of a grid row from the bone, in unit distances.
constexpr double band_start = 0.1;

VString data_file_in(const VString& folder, const char* name)
{
    ZFilePath path(folder.to_qstring(), true);
    path.set_name(name);
    return VString(path.inq_full_path().to_qstring());
}

bool is_finite(const VPoint2D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

// Both statistics are built up front because the gender is known only when a model is passed to
// set_statistics, and one estimator may serve models of either.
CurveEstimator::CurveEstimator(const VString& data_folder, unsigned setting_in, double value_in)
    : male_stats(std::make_shared<BodyCurveSetComputeStats>(data_file_in(data_folder, "body_models_male_array.bin"),
                                                            true)),
      female_stats(std::make_shared<BodyCurveSetComputeStats>(
          data_file_in(data_folder, "body_models_female_array.bin"), false)),
      setting(setting_in), value(value_in)
{
}

CurveEstimator::~CurveEstimator() = default;

void CurveEstimator::set_statistics(std::shared_ptr<BodyModel> model)
{
    if (!model) {
        report_diagnostic("CurveEstimator::set_statistics -- no body model\n");
        return;
    }
    // A model without a face record gets the male statistics. The raw pointer is only borrowed;
    // the estimator's shared pointers keep the object alive.
    const BodyModelFace* face = model->inq_face();
    BodyCurveSetComputeStats* statistics = face && face->is_female() ? female_stats.get() : male_stats.get();
    // Statistics that are empty still install the neutral prior, so the
    // curves are always laid out.
    model->rebuild_curve_sets(statistics);
    model->update_all_curves();
}

void CurveEstimator::estimate(const VImage& image, const VArray& curve_maps, const VRect& search_rect,
                              std::shared_ptr<BodyModel> model)
{
    // The guard avoids dividing by a zero image width. For example, a rectangle 184 wide, maps of
    // 46 columns and an image of 368 columns give 184 * 46 / 368 = 23.
    const int input_width = image.inq_no_cols();
    working_width = input_width > 0 ? static_cast<int>(std::lround(search_rect.width * curve_maps.inq_no_cols() /
                                                                   static_cast<double>(input_width)))
                                    : 0;
    // Must run before the fit: it replaces the curve sets, and the fit takes its layer count, band
    // widths and bone frames from the new ones.
    set_statistics(model);
    fit_curves(curve_maps, search_rect, model);
}

void CurveEstimator::fit_curves(const VArray& curve_maps, const VRect& /*search_rect*/,
                                std::shared_ptr<BodyModel> model)
{
    if (!model) {
        report_diagnostic("CurveEstimator::fit_curves -- no body model\n");
        return;
    }
    VTimer timer;
    // The curves are counted and the maps checked before any set is touched, so a mismatch leaves
    // the model as set_statistics laid it out.
    int no_curves = 0;
    for (const BodyCurveSet* set : model->inq_curve_sets())
        no_curves += set->inq_no_curves();
    const int rows = curve_maps.inq_no_rows();
    const int cols = curve_maps.inq_no_cols();
    const int layers = curve_maps.inq_no_layers();
    // One layer per curve: any other count would pair curves with the wrong
    // maps or read past the last layer.
    if (layers != no_curves || rows < 1 || cols < 1 || curve_maps.inq_no_elements() != rows * cols * layers) {
        report_diagnostic("CurveEstimator::fit_curves -- curve maps are %d x %d x %d, the model has %d curves\n", rows,
                          cols, layers, no_curves);
        return;
    }

    // The layer index runs on across sets and is not reset. With four curves in set 0, curve 0 of
    // set 1 reads layer 4.
    int layer = 0;
    // On the model, inq_no_curves() bounds an index of sets, since inq_curve(s) returns a whole
    // BodyCurveSet; on a set the same name counts single curves.
    for (int s = 0; s < model->inq_no_curves(); ++s) {
        BodyCurveSet* set = model->inq_curve(static_cast<unsigned>(s));
        BodyCurveSetPositioner& positioner = *set->inq_positioner();
        // Brings the curves up to date first, because fit_curve reads their points to place the
        // grid.
        positioner.update_curves();
        for (int c = 0; c < set->inq_no_curves(); ++c) {
            const VArray map = blur_array(curve_maps.inq_layer(layer), 1.0);
            // Advanced before the fit, so a curve that fit_curve skips still uses up its layer and
            // the later curves keep their own maps.
            ++layer;
            fit_curve(map, positioner, s, c);
        }
        // The order matters: the constraints shape the curves, are absorbed into the prior mean,
        // and only then are cleared so that they do not count a second time. The last update lays
        // the curves out from the new mean alone.
        positioner.update_curves();
        positioner.absorb_constraints();
        positioner.clear_constraints();
        positioner.update_curves();
    }
    timer.print_elapsed_time(VString("Curve Fitting"));
}

void CurveEstimator::fit_curve(const VArray& map, BodyCurveSetPositioner& positioner, int set_index, int index) const
{
    BodyCurve* curve = positioner.inq_owner()->inq_curve(static_cast<unsigned>(index));
    if (curve == nullptr || curve->inq_bone() == nullptr)
        return;
    const VArray mean = positioner.inq_curve_mean(index);
    if (mean.is_empty()) {
        report_diagnostic("CurveEstimator::fit_curves -- curve %d of set %d has no prior\n", index, set_index);
        return;
    }
    const std::optional<double> width = inq_search_width(*curve, mean.inq_mean(), index);
    // The grid is built only when a width was found, so the empty optional is not dereferenced;
    // both failures end in the same empty-grid report.
    const VArray grid = width ? inq_fit_grid(map, *curve, *width, map_scale) : VArray();
    if (grid.is_empty()) {
        report_diagnostic("CurveEstimator::fit_curves -- no search band for curve %d of set %d\n", index, set_index);
        return;
    }
    const Path path = trace_best_path(grid, path_penalty);
    // Must equal the step in inq_fit_grid, or path rows would turn back into the wrong distances.
    // With a width of 2.09 the step is 1.99 / 199 = 0.01, so row 90 means 90 * 0.01 + 0.1 = 1.0.
    const double step = (*width - band_start) / (grid_rows - 1);
    const int n = curve->inq_no_splines();
    // The path has n + 1 entries, one per knot, so t = n is still valid. With n = 15 the
    // constraints lie at t = 0, 5, 10 and 15.
    for (int t = 0; t <= n; t += constraint_spacing) {
        const double d = path.rows[static_cast<std::size_t>(t)] * step + band_start;
        positioner.set_image_point(curve->inq_point_at(VPoint2D(t, d)), index, 1, 2);
    }
    curve->set_visibility(VPartition(1));
}

std::optional<double> CurveEstimator::inq_search_width(const BodyCurve& curve, double mean_distance, int curve_index)
{
    double w = 3.5 * mean_distance;
    if (curve_index == 2)
        w *= 0.75;
    // The negated comparison also turns away NaN, which fails every ordering test; the second test
    // catches infinity.
    if (!(w > 0.0) || !std::isfinite(w))
        return std::nullopt;
    const double n = curve.inq_no_splines();
    // Without a bone the required length is 0, so the first width with finite end distances is
    // accepted.
    const double half_bone = curve.inq_bone() ? 0.5 * curve.inq_bone()->inq_length() : 0.0;
    const VPoint2D a = curve.inq_point_at(VPoint2D(0.0, band_start));
    const VPoint2D d = curve.inq_point_at(VPoint2D(n, band_start));
    // The width is tested before it is widened, so one that is already sufficient is returned
    // unchanged. Only the outer points b and c move with w, which is why a and d are computed once
    // outside the loop.
    for (int widenings = 0;; ++widenings) {
        const VPoint2D b = curve.inq_point_at(VPoint2D(band_start, w));
        const VPoint2D c = curve.inq_point_at(VPoint2D(n - band_start, w));
        // Written so that a distance that is not a number (a degenerate
        // frame) never counts as wide enough.
        if (a.inq_dist(b) >= half_bone && c.inq_dist(d) >= half_bone)
            return w;
        if (widenings == max_widenings)
            return std::nullopt;
        w *= 1.1;
    }
}

VArray CurveEstimator::inq_fit_grid(const VArray& map, const BodyCurve& curve, double width, double map_scale)
{
    const int n = curve.inq_no_splines();
    if (n < 0 || map.is_empty())
        return VArray();
    const double step = (width - band_start) / (grid_rows - 1);
    VArray grid(grid_rows, n + 1);
    for (int t = 0; t <= n; ++t)
        for (int i = 0; i < grid_rows; ++i) {
            const VPoint2D p = curve.inq_point_at(VPoint2D(t, band_start + i * step));
            const VPoint2D cell(p.x * map_scale + 0.5, p.y * map_scale + 0.5);
            // A single bad point gives up the whole grid, since a NaN sample would spread through
            // the summed scores of the path search.
            if (!is_finite(cell))
                return VArray();
            grid(i, t) = map.inq_bilinear_clamped(cell, 0);
        }
    return grid;
}

// A forward pass sums the best score into each cell column by column and notes where it came from;
// a backward walk then recovers the rows. The penalty is added, so it must be negative to
// discourage moves: at -0.025 a neighbouring row has to lead by more than 0.025 to draw the path
// away from a middle row.
CurveEstimator::Path CurveEstimator::trace_best_path(const VArray& grid, double penalty)
{
    const int rows = grid.inq_no_rows();
    const int cols = grid.inq_no_cols();
    if (rows < 1 || cols < 1 || grid.inq_no_elements() != rows * cols) {
        report_diagnostic("CurveEstimator::trace_best_path -- the grid is empty\n");
        return Path();
    }
    // score(r, c): the best sum of a path ending in row r of column c;
    // back(r, c): the row it came from in column c - 1.
    VArray score(grid);
    std::vector<int> back(static_cast<std::size_t>(rows) * cols, 0);
    auto from = [&](int r, int c) -> int& { return back[static_cast<std::size_t>(r) * cols + c]; };
    // Starts at column 1 because score begins with the grid's own values, which are already the
    // right sums for paths of one column.
    for (int c = 1; c < cols; ++c) {
        // A single row has no neighbours to compare, and its back entries stay 0, the only row
        // there is. The edge cases below rely on at least two rows.
        if (rows == 1) {
            score(0, c) += score(0, c - 1);
            continue;
        }
        {
            const double a = score(0, c - 1);
            const double b = score(1, c - 1) + penalty;
            score(0, c) = grid(0, c) + std::max(a, b);
            from(0, c) = a > b ? 0 : 1;
        }
        for (int r = 1; r < rows - 1; ++r) {
            // Example with a penalty of -0.025: previous scores of 0.50 above, 0.49 in the same
            // row and 0.52 below become 0.475, 0.49 and 0.495, so the path comes from r + 1.
            const double a = score(r - 1, c - 1) + penalty;
            const double b = score(r, c - 1);
            const double e = score(r + 1, c - 1) + penalty;
            score(r, c) = grid(r, c) + std::max({a, b, e});
            from(r, c) = a >= b && a >= e ? r - 1 : (b >= e ? r : r + 1);
        }
        {
            const int r = rows - 1;
            const double a = score(r - 1, c - 1) + penalty;
            const double b = score(r, c - 1);
            score(r, c) = grid(r, c) + std::max(a, b);
            from(r, c) = a > b ? r - 1 : r;
        }
    }

    Path path;
    path.rows.assign(static_cast<std::size_t>(cols), 0);
    path.values.assign(static_cast<std::size_t>(cols), 0.0);
    int best = 0;
    for (int r = 1; r < rows; ++r)
        if (score(r, cols - 1) > score(best, cols - 1))
            best = r;
    path.rows[static_cast<std::size_t>(cols - 1)] = best;
    // Walks right to left because from(r, c + 1) gives the row in column c, so the row of the
    // later column must be known first.
    for (int c = cols - 2; c >= 0; --c)
        path.rows[static_cast<std::size_t>(c)] = from(path.rows[static_cast<std::size_t>(c + 1)], c + 1);
    // Read from the grid and not from score, so the values hold neither running sums nor
    // penalties.
    for (int c = 0; c < cols; ++c)
        path.values[static_cast<std::size_t>(c)] = grid(path.rows[static_cast<std::size_t>(c)], c);
    return path;
}

} // namespace BodySculpting
