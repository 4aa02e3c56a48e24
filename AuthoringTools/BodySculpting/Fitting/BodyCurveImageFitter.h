#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include <array>
#include <optional>
#include <vector>

namespace BodySculpting {

class BodyCurve;
class BodyCurveSet;
class BodyModelProject;

// Fits the body curves of one curve set to the photograph itself, without the
// pose network. Each curve's band next to its bone is unwarped into a
// rectangular strip; a colour model learnt from all strips of the set gives a
// boundary cost per strip pixel, a chain over the strip's columns gives the
// distribution of the boundary row in every column, and the set's shape model
// (the positioner's Gaussian over knot distances) fills in and regularises
// the knots before they become the curves' image splines again.
//
// Strip coordinates: x = column 0 ... strip_width along the bone (curve
// parameter t = 0 ... n maps to x = t * strip_width / n), y = row 0 ...
// strip_height away from it (distance d = 0 ... band_depth in unit
// distances maps to y = d * strip_height / band_depth). Row 0 always lies on
// the bone side.
//
// The steps of fit_curve_set are public so that they can be run on their
// own (supplied strips and chain results).
//
// Runs on its caller's thread; not thread-safe.
class BodyCurveImageFitter
{
public:
    // The distances from the spine, in unit distances, that a torso holding the
    // neutral prior is searched from (see fit_curve_set).
    static constexpr std::array<double, 3> torso_search_distances = {0.55, 0.65, 0.75};
    // The colour separation of a fitted outline (see inq_colour_separation): the bands
    // either side, in unit distances, the columns per stretch, the histogram's levels
    // per channel, and by how much a farther search must part the colours better to be
    // kept.
    static constexpr double separation_gap = 0.03;
    static constexpr double separation_band = 0.2;
    static constexpr int separation_stretch = 16;
    static constexpr int separation_levels = 4;
    static constexpr double min_separation_gain = 0.03;
    // How far, in unit distances, a torso's side may run inside the armpit beside it
    // before it is searched again through the armpit.
    static constexpr double min_limit_gap = 0.05;
    // One fitted curve of a set: its strip, the strip transform T (the
    // band's quadrilateral a, b, e, f onto the strip's corners (0, 0),
    // (width, 0), (width, height), (0, height)), its placed points in strip
    // coordinates, the prior contour (knot i at (i * width / n, prior mean
    // of the knot in strip rows)) and the prior's marginal over its knots.
    struct CurveStrip {
        BodyCurve* curve = nullptr;
        int first_knot = 0;
        OrvixVisionLib::VImage image;
        OrvixVisionLib::VTransform2DProj transform;
        OrvixVisionLib::VPoint2DVec constrained_points;
        OrvixVisionLib::VContour prior_contour;
        OrvixVisionLib::VProbModelMVarGauss gaussian;
    };
    // The fitted curves of a set in set order, and the mask over all the
    // set's knots (1 for the knots of a fitted curve).
    struct SetStrips {
        std::vector<CurveStrip> curves;
        OrvixVisionLib::VArray knot_mask;
    };

    // The callers pass 100.0, 200.0 and 0.8.
    BodyCurveImageFitter(BodyModelProject* project_in, double strip_height_in, double strip_width_in,
                         double band_depth_in);

    BodyModelProject* inq_project() const { return project; }
    double inq_strip_height() const { return strip_height; }
    double inq_strip_width() const { return strip_width; }
    double inq_band_depth() const { return band_depth; }
    double inq_edge_weight() const { return edge_weight; }
    double inq_prior_weight() const { return prior_weight; }
    double inq_colour_weight() const { return colour_weight; }
    int inq_no_modes() const { return no_modes; }
    double inq_max_variance() const { return max_variance; }
    double inq_regulariser() const { return regulariser; }

    // Fits all valid curves of the set and updates its positioner. Without a
    // photograph or a prior of the set's knot count it reports once per
    // fitter and changes nothing. The strips cover band_depth, or 1.5 times
    // the working prior's deepest knot mean when that is deeper. A fitted knot
    // keeps its place along the bone and takes the row of the nearest accepted
    // column. The working prior is the positioner's Gaussian and the shape
    // model its original one; a set that holds the neutral prior (laid out at
    // one unit distance, beyond the strips' depth) is searched and regularised
    // with the neutral search prior instead, and when its fit finds too
    // little its curves stay as laid out. Such a torso is searched with the
    // search prior at each of torso_search_distances (a loose shirt's sides lie
    // farther from the spine than a figure's), and each of its curves keeps the
    // outline of the search that parts the photograph's colours best along it
    // (see choose_searches); a side that runs more than min_limit_gap inside the
    // armpit beside it (inq_armpits) is then searched again through the armpit.
    void fit_curve_set(BodyCurveSet& set);

    // ---- the steps -----------------------------------------------------------
    // The valid curves' strips and prior contours under the set's working
    // prior (scaled to strip rows). A curve whose band has no area is
    // reported and left out like an invalid one. An empty result when the
    // prior does not have the set's knot count (reported).
    // A working prior may be given in place of the positioner's Gaussian.
    SetStrips prepare_strips(BodyCurveSet& set,
                             const OrvixVisionLib::VProbModelMVarGauss* working_prior = nullptr) const;
    // The photograph inside the curve's band, strip_height x strip_width
    // (layers R, G, B), and the strip transform. For a curve left of its bone
    // the quadrilateral is taken as (f, e, b, a) and the rows are mirrored
    // afterwards, so that row 0 lies on the bone. A band without area (a
    // curve of zero length, a degenerate quadrilateral) or a project without
    // a photograph gives an empty image (reported).
    void extract_strip(const BodyCurve& curve, OrvixVisionLib::VImage& strip,
                       OrvixVisionLib::VTransform2DProj& transform) const;
    // The Gaussian of A x with A = (strip_height / depth) I: unit distances
    // become strip rows (depth: band_depth outside fit_curve_set).
    void scale_gaussian(OrvixVisionLib::VProbModelMVarGauss& gaussian) const;
    // strip_height x strip_width: the negative log density of every row under
    // the column's Gaussian, whose mean is the spline through the prior
    // contour at parameter n i / (strip_width - 1) and whose standard
    // deviation interpolates the knots' linearly along x. A contour whose
    // point count is not the Gaussian's dimension, or of fewer than two
    // points, is reported and gives an empty array.
    OrvixVisionLib::VArray inq_prior_costs(const OrvixVisionLib::VProbModelMVarGauss& gaussian,
                                           const OrvixVisionLib::VContour& prior) const;
    // strip_height x strip_width of zeros with -1e10 at (floor(y), floor(x))
    // of every point strictly inside the strip (0 < x < width, 0 < y <
    // height): the cells the boundary must pass through. Empty without
    // points.
    OrvixVisionLib::VArray inq_forced_cells(const OrvixVisionLib::VPoint2DVec& points) const;
    // From per-column log-marginals (one row per state): the open contour of
    // (column, posterior mean row) over the columns whose posterior variance
    // is below max_variance, in column order.
    OrvixVisionLib::VContour inq_boundary_contour(const OrvixVisionLib::VArray& log_marginals) const;
    // The boundary of one strip: chain marginals over prior, colour and edge
    // costs (constrained points forced), as inq_boundary_contour gives them.
    // An empty contour when the costs do not fit the strip.
    OrvixVisionLib::VContour fit_curve_in_strip(const OrvixVisionLib::VImage& strip,
                                                const OrvixVisionLib::VContour& prior,
                                                const OrvixVisionLib::VProbModelMVarGauss& gaussian,
                                                const OrvixVisionLib::VArray& colour_costs,
                                                const OrvixVisionLib::VPoint2DVec& constrained_points) const;
    // Takes one fitted contour per prepared curve (empty where the chain found
    // nothing): a knot whose nearest fitted point (the first on ties) lies
    // 3 columns or more away in x is missing and keeps its prior point; any
    // other knot keeps its x and takes that point's row. When
    // at most 90 % of the knots are missing they are predicted from the
    // others under the set's original prior, otherwise all take its mean; the
    // knot rows are then projected onto the prior's no_modes leading modes
    // and, when they were found rather than taken from the mean, joined at a
    // bent limb's inner side (join_inner_sides_at_middle_joint) and kept
    // inside the strip (rows 0 ... strip_height), mapped back to the photograph and become the curves' splines, and the
    // positioner takes the curves as its mean, rebuilds them and takes them
    // again. Fit counts other than the prepared curves' are reported and
    // change nothing. A shape model may be given for the prediction and the
    // projection in place of the positioner's original Gaussian, whose mean
    // the set still takes when too many knots are missing.
    void write_back(BodyCurveSet& set, const SetStrips& strips, const std::vector<OrvixVisionLib::VContour>& fits,
                    const OrvixVisionLib::VProbModelMVarGauss* shape_model = nullptr) const;
    // values = mean + E E^T (values - mean), E the k leading eigenvectors of
    // the Gaussian's covariance (all of them for k at or above its
    // dimension) and every further one whose eigenvalue equals the k-th's
    // (within 1e-9 relative); unchanged for k <= 0. Values of another size are reported
    // and left unchanged.
    void project_to_modes(OrvixVisionLib::VArray& values, const OrvixVisionLib::VProbModelMVarGauss& gaussian,
                          int k) const;

    // The knot rows of a limb set (four curves: the lower bone's left and right, the
    // upper bone's left and right) after the fit. On the inner side of a middle joint
    // bent by more than 10 degrees both curves end in the crease: the upper curve's last
    // knot and the lower curve's first knot are moved to the mean of their distances
    // from the joint in pixels, the change fading over the half of each curve next to
    // the joint, so that the outline runs on across the joint instead of turning back on
    // itself where the two curves, fitted apart, end at different distances. Sides with
    // a curve that was not fitted, outer sides, straight limbs and other sets are left as
    // they are. `values` holds the prepared curves' knot rows in strip order.
    void join_inner_sides_at_middle_joint(const BodyCurveSet& set, const SetStrips& strips,
                                          OrvixVisionLib::VArray& values) const;
    // The armpits of the torso's person, one per upper arm with a valid curve that was
    // fitted (not still laid out at one unit distance): the first knot of the upper arm's
    // curve that starts nearer the spine's lower joint.
    static OrvixVisionLib::VPoint2DVec inq_armpits(const BodyCurveSet& torso);

private:
    // One search of a set: the working prior it searched with (none: the positioner's
    // Gaussian), the depth its strips cover, its strips, their fitted contours and the
    // colour costs each strip was searched with.
    struct Search {
        std::optional<OrvixVisionLib::VProbModelMVarGauss> prior;
        double depth = 0.0;
        SetStrips strips;
        std::vector<OrvixVisionLib::VContour> fits;
        std::vector<OrvixVisionLib::VArray> colour_costs;
    };
    // Whether all the set's curves lie along the spine.
    static bool is_torso(const BodyCurveSet& set);
    // Strips under the working prior (reaching beyond its deepest knot), the set's colour
    // costs and every strip's fitted contour. Leaves strip_depth at the search's depth.
    Search search_set(BodyCurveSet& set, std::optional<OrvixVisionLib::VProbModelMVarGauss> working_prior);
    // Searches the curve's strip again, with the same costs, through every limit point
    // (photograph coordinates) that lies in the strip more than min_limit_gap unit
    // distances beyond the search's outline, or where it has none.
    void hold_outside_limits(Search& search, std::size_t curve, const OrvixVisionLib::VPoint2DVec& limits) const;
    // The search's fitted outline of the curve, in another strip of the same curve.
    static OrvixVisionLib::VContour inq_fit_in_strip(const Search& search, std::size_t curve, const CurveStrip& strip);
    // For every curve of the judging strips (the set's strips as deep as the deepest
    // search's): the search whose outline parts the colours best along it, the first
    // search unless a later one parts them better by min_separation_gain.
    std::vector<std::size_t> choose_searches(const SetStrips& judge, const std::vector<Search>& searches) const;
    // How well the search's outline of the curve parts the photograph's colours, in the
    // curve's judging strip: over stretches of separation_stretch columns, the total
    // variation distance (0 ... 1) between the colour histograms of the bands from
    // separation_gap to separation_band unit distances inside and outside the outline,
    // averaged; 0 without an outline.
    double inq_colour_separation(const CurveStrip& judge, const Search& search, std::size_t curve) const;

    // Prints the message the first time this fitter meets it.
    void report_once(bool& flag, const char* message);

    BodyModelProject* project = nullptr;
    double strip_height = 100.0;
    double strip_width = 200.0;
    double band_depth = 0.8;
    // The depth the strips cover: band_depth, deepened by fit_curve_set while it
    // runs when the set's prior lies deeper (see there).
    double strip_depth = 0.8;
    double edge_weight = 10.0;
    double prior_weight = 18.0;
    double colour_weight = 5.0;
    int no_modes = 2;
    double max_variance = 7.0;
    double regulariser = 0.0001;

    bool reported_no_photograph = false;
    bool reported_no_prior = false;
};

} // namespace BodySculpting
