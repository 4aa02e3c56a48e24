#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace OrvixVisionLib {
class VArray;
class VImage;
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurve;
class BodyCurveSetComputeStats;
class BodyCurveSetPositioner;
class BodyModel;

// Places the body curves of a body model: lays out the default curves of the
// model's gender from the curve statistics around its skeleton, then fits
// every curve to its layer of the pose network's curve maps by the best
// smooth line of distances from the bone, handed to the curve set's
// positioner as image-point constraints.
//
// Curve maps hold one layer per curve, set after set in the model's order
// and within a set in curve order. For each curve the smoothed layer is
// sampled on a grid of 200 distances from the bone (rows) by the n + 1 knot
// parameters along it (columns); the best path through the grid (one row
// per column, moving at most one row between columns at a small cost) gives
// the curve's distance at every knot, and the points at t = 0, 5, 10, ...
// become constraints of the positioner, which then absorbs them as its new
// prior mean.
//
// The model's coordinates are mapped into curve-map cells by the map scale
// k (1 by default): the skeleton estimator writes the model in the cells of
// the part maps, and the pose network gives its curve maps on the same grid,
// so the model's coordinates index the curve maps directly. An owner whose
// curve maps lie on another grid sets k to curve-map cells per model unit.
//
// Not thread-safe; the statistics live as long as the estimator.
class CurveEstimator
{
public:
    // Rows of the fit grid, the cost of moving one row between neighbouring
    // columns, the knot spacing of the constraints, and the most times the
    // search band is widened by 1.1 (about 117-fold in all) before a curve
    // whose band does not grow with its width (a unit distance of 0) is
    // given up.
    static constexpr int grid_rows = 200;
    static constexpr double path_penalty = -0.025;
    static constexpr int constraint_spacing = 5;
    static constexpr int max_widenings = 50;

    // One row per column of a grid, and the grid's values along it.
    struct Path {
        std::vector<int> rows;
        std::vector<double> values;
    };

    // Loads the male and female curve statistics, "body_models_male_array.bin"
    // and "body_models_female_array.bin" in the data folder (a missing file
    // is reported by the statistics, which then stay empty and give the
    // neutral prior). The setting and the value are kept for the owner.
    CurveEstimator(const OrvixVisionLib::VString& data_folder, unsigned setting_in, double value_in);
    ~CurveEstimator();
    CurveEstimator(const CurveEstimator&) = delete;
    CurveEstimator& operator=(const CurveEstimator&) = delete;

    unsigned inq_setting() const { return setting; }
    double inq_value() const { return value; }
    // The owner's option byte, set before each estimate.
    void set_option(unsigned char option_in) { option = option_in; }
    unsigned char inq_option() const { return option; }
    // A floor the owner sets once after construction; kept, the fit does not
    // read it.
    void set_score_floor(double value) { score_floor = value; }
    double inq_score_floor() const { return score_floor; }
    // k: curve-map cells per unit of the model's coordinates.
    void set_map_scale(double k) { map_scale = k; }
    double inq_map_scale() const { return map_scale; }
    // The search rectangle's width in curve-map cells as the last estimate
    // recorded it: W w_maps / w_in rounded half away from zero (W the search
    // rectangle's width, w_maps the curve maps' width, w_in the network-input
    // image's width); 0 before an estimate or for an empty input image.
    int inq_working_width() const { return working_width; }
    BodyCurveSetComputeStats* inq_male_stats() const { return male_stats.get(); }
    BodyCurveSetComputeStats* inq_female_stats() const { return female_stats.get(); }

    // Replaces the model's curve sets by the default ones of its gender (the
    // face record's female flag), with the statistics' priors (the neutral
    // prior where they have none) around the current skeleton, and lays the
    // curves out at the priors' means.
    void set_statistics(std::shared_ptr<BodyModel> model);
    // Records the working width, lays out the curves and fits them to the
    // curve maps.
    void estimate(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VArray& curve_maps,
                  const OrvixVisionLib::VRect& search_rect, std::shared_ptr<BodyModel> model);
    // Fits every curve of the model to its curve-map layer; the search
    // rectangle takes no part. Maps whose layer count is not the model's
    // curve count are reported and change nothing. A curve without a bone is
    // skipped; a curve without a prior or whose search band cannot be made
    // wide enough is reported and skipped. Every fitted curve becomes visible
    // along its whole length. Prints the time taken ("Curve Fitting").
    void fit_curves(const OrvixVisionLib::VArray& curve_maps, const OrvixVisionLib::VRect& search_rect,
                    std::shared_ptr<BodyModel> model);

    // The path through the grid (rows x columns) with the largest sum of grid
    // values plus the penalty for every move of one row between neighbouring
    // columns; moves of more than one row are not allowed. Ties between the
    // ways into a cell go to the row above, then to staying; in the first row
    // a tie goes to the row below. Ties in the last column go to the first
    // row, so a one-column grid gives its first largest value's row. An empty
    // grid is reported and gives the empty path.
    static Path trace_best_path(const OrvixVisionLib::VArray& grid, double penalty);

    // The width (in the curve's unit distances) of the band searched beside
    // the curve: 3.5 times the mean of the curve's prior mean distances
    // (three quarters of that for the curve with index 2 in its set), times
    // 1.1 until both ends of the band, from (0, 0.1) to (0.1, w) and from
    // (n - 0.1, w) to (n, 0.1) in curve coordinates, are at least half the
    // bone's length long. None for a width that is not positive and finite or
    // a band still too narrow after max_widenings.
    static std::optional<double> inq_search_width(const BodyCurve& curve, double mean_distance, int curve_index);
    // The fit grid of the curve (grid_rows x (n + 1)): row i, column t holds
    // the map's clamped bilinear value at k times the curve's point (t, 0.1 +
    // i (w - 0.1) / (grid_rows - 1)) plus (0.5, 0.5), x being the column.
    // Empty when a point is not finite.
    static OrvixVisionLib::VArray inq_fit_grid(const OrvixVisionLib::VArray& map, const BodyCurve& curve, double width,
                                               double map_scale);

private:
    // Fits curve `index` of the positioner's set to its smoothed map.
    void fit_curve(const OrvixVisionLib::VArray& map, BodyCurveSetPositioner& positioner, int set_index,
                   int index) const;

    std::shared_ptr<BodyCurveSetComputeStats> male_stats;
    std::shared_ptr<BodyCurveSetComputeStats> female_stats;
    unsigned setting = 0;
    double value = 0.0;
    double map_scale = 1.0;
    int working_width = 0;
    double score_floor = 0.0;
    unsigned char option = 0;
};

} // namespace BodySculpting
