#include "AuthoringTools/BodySculpting/Fitting/BodyCurveImageFitter.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Inference/VChainPathFinder.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// A knot whose nearest fitted column lies this far or farther is missing.
constexpr double MAX_KNOT_GAP = 3.0;
// Above this share of missing knots the set takes the shape model's mean.
constexpr double MAX_MISSING_SHARE = 0.9;
// A set's strips reach at least this many times its prior's deepest knot.
constexpr double PRIOR_DEPTH_MARGIN = 1.5;
constexpr double FORCED_CELL_COST = -1e10;
// A neutral set's curves are laid out at one unit distance; a fitted knot lies within its
// strip, at most 1.5 x 0.55 units from the bone: a curve starting this far out was not fitted.
constexpr double LAID_OUT_DISTANCE = 0.95;
// The inner sides of a limb's middle joint bent by more than this (degrees) are joined.
constexpr double MIN_JOINED_BEND = 10.0;

// The photograph of the fitter's project, or null.
const BodyModelProjectImage* photograph(const BodyModelProject* project)
{
    const BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    return image && image->has_image() ? image : nullptr;
}

bool is_finite(const VPoint2D& p)
{
    return p.valid && std::isfinite(p.x) && std::isfinite(p.y);
}

// The standard deviation at x from the piecewise-linear interpolation of
// (xs[k], sd[k]); constant beyond the first and last points.
double interpolated_sd(const std::vector<double>& xs, const std::vector<double>& sd, double x)
{
    if (x <= xs.front())
        return sd.front();
    for (std::size_t k = 1; k < xs.size(); ++k) {
        if (x <= xs[k]) {
            const double span = xs[k] - xs[k - 1];
            const double w = span > 0.0 ? (x - xs[k - 1]) / span : 1.0;
            return sd[k - 1] + w * (sd[k] - sd[k - 1]);
        }
    }
    return sd.back();
}

// The fitted outline's row at the column nearest x (the first of equally near ones), if
// one lies within MAX_KNOT_GAP.
std::optional<double> row_near(const VContour& fit, double x)
{
    std::optional<double> row;
    double gap = MAX_KNOT_GAP;
    for (int j = 0; j < fit.size(); ++j) {
        const VPoint2D p = fit.inq_point(static_cast<unsigned>(j));
        if (std::abs(p.x - x) < gap) {
            gap = std::abs(p.x - x);
            row = p.y;
        }
    }
    return row;
}

} // namespace

BodyCurveImageFitter::BodyCurveImageFitter(BodyModelProject* project_in, double strip_height_in,
                                           double strip_width_in, double band_depth_in)
    : project(project_in), strip_height(strip_height_in), strip_width(strip_width_in), band_depth(band_depth_in),
      strip_depth(band_depth_in)
{
}

void BodyCurveImageFitter::report_once(bool& flag, const char* message)
{
    if (flag)
        return;
    flag = true;
    report_diagnostic("%s", message);
}

void BodyCurveImageFitter::fit_curve_set(BodyCurveSet& set)
{
    if (photograph(project) == nullptr) {
        report_once(reported_no_photograph,
                    "BodyCurveImageFitter::fit_curve_set() -- no photograph: the curves stay as they are\n");
        return;
    }
    if (set.inq_no_knots() == 0 || set.inq_positioner()->inq_gaussian().inq_no_dims() != set.inq_no_knots()) {
        report_once(reported_no_prior, "BodyCurveImageFitter::fit_curve_set() -- the curve set has no shape "
                                       "model for its knots: the curves stay as they are\n");
        return;
    }
    // The searches deepen the strips while they run.
    struct DepthReset {
        double& depth;
        double value;
        ~DepthReset() { depth = value; }
    } reset_depth{strip_depth, band_depth};
    // A set laid out from the neutral prior sits at one unit distance, beyond the
    // strips' depth and beyond where outlines lie: it is searched and regularised
    // with the neutral search prior.
    const bool neutral = holds_neutral_curve_prior(set);
    const std::vector<int> knots = neutral ? inq_knots_per_curve(set) : std::vector<int>();
    if (!neutral || !is_torso(set)) {
        Search search = search_set(set, neutral ? std::optional(neutral_search_prior(knots)) : std::nullopt);
        if (!search.strips.curves.empty())
            write_back(set, search.strips, search.fits, search.prior ? &*search.prior : nullptr);
        return;
    }
    // The torso is searched from several distances: a loose shirt's sides lie farther
    // from the spine than a figure's. Each curve keeps the outline of the search that
    // parts the photograph's colours best along it.
    std::vector<Search> searches;
    for (const double distance : torso_search_distances) {
        searches.push_back(search_set(set, neutral_search_prior(knots, distance)));
        if (searches.back().strips.curves.empty())
            return;
    }
    // The outlines are compared in strips that reach as deep as the deepest search's.
    strip_depth = searches.back().depth;
    const SetStrips judge = prepare_strips(set, &*searches.back().prior);
    if (judge.curves.size() != searches.front().strips.curves.size())
        return;
    const std::vector<std::size_t> chosen = choose_searches(judge, searches);
    // A side's outline that runs inside the armpit on its side is searched again
    // through the armpit: under a sleeve of the shirt's colour it follows a stripe.
    const VPoint2DVec armpits = inq_armpits(set);
    for (std::size_t c = 0; c < chosen.size(); ++c)
        hold_outside_limits(searches[chosen[c]], c, armpits);
    if (std::all_of(chosen.begin(), chosen.end(), [&](std::size_t k) { return k == chosen.front(); })) {
        const Search& search = searches[chosen.front()];
        strip_depth = search.depth;
        write_back(set, search.strips, search.fits, &*search.prior);
        return;
    }
    // Curves from different searches: their outlines in the deepest strips, under a
    // search prior whose every curve lies at the distance its outline was searched from.
    VArray mean = searches.front().prior->inq_mean();
    std::vector<VContour> fits;
    for (std::size_t c = 0; c < judge.curves.size(); ++c) {
        const Search& search = searches[chosen[c]];
        const CurveStrip& strip = judge.curves[c];
        const int n = strip.curve->inq_no_splines();
        for (int i = 0; i <= n; ++i)
            mean(strip.first_knot + i) = search.prior->inq_mean()(strip.first_knot + i);
        fits.push_back(inq_fit_in_strip(search, c, strip));
    }
    const VProbModelMVarGauss prior(mean, searches.front().prior->inq_full_covariance());
    const SetStrips strips = prepare_strips(set, &prior);
    if (strips.curves.size() != fits.size())
        return;
    write_back(set, strips, fits, &prior);
}

bool BodyCurveImageFitter::is_torso(const BodyCurveSet& set)
{
    const std::vector<BodyCurve*> curves = set.inq_curves();
    return !curves.empty() && std::all_of(curves.begin(), curves.end(), [](const BodyCurve* curve) {
        return curve->inq_bone() != nullptr && curve->inq_bone()->inq_name() == VString("spine");
    });
}

BodyCurveImageFitter::Search BodyCurveImageFitter::search_set(BodyCurveSet& set,
                                                              std::optional<VProbModelMVarGauss> working_prior)
{
    Search search;
    search.prior = std::move(working_prior);
    const VProbModelMVarGauss& prior = search.prior ? *search.prior : set.inq_positioner()->inq_gaussian();
    // The strips reach beyond the working prior's deepest knot, so that its curves lie
    // well inside them whatever the prior.
    const VArray& prior_mean = prior.inq_mean();
    double deepest = 0.0;
    for (int k = 0; k < prior_mean.inq_no_elements(); ++k)
        if (std::isfinite(prior_mean(k)))
            deepest = std::max(deepest, prior_mean(k));
    strip_depth = std::max(band_depth, PRIOR_DEPTH_MARGIN * deepest);
    search.depth = strip_depth;
    search.strips = prepare_strips(set, search.prior ? &*search.prior : nullptr);
    if (search.strips.curves.empty())
        return search;
    // Colour costs: one colour model for the inside and the outside of all
    // strips of the set, its boundary costs side by side in strip order.
    std::vector<VImage> images;
    std::vector<VContour> priors;
    for (const CurveStrip& strip : search.strips.curves) {
        images.push_back(strip.image);
        priors.push_back(strip.prior_contour);
    }
    VContourColorModelGlobal colours(images, priors, 5.0, 13);
    colours.train_all_region_models();
    colours.compute_all_log_likelihoods();
    const VArray colour_costs = colours.inq_boundary_costs(0, 1, true);
    const int rows = static_cast<int>(strip_height), cols = static_cast<int>(strip_width);
    for (std::size_t c = 0; c < search.strips.curves.size(); ++c) {
        const CurveStrip& strip = search.strips.curves[c];
        const int c0 = static_cast<int>(c) * cols;
        VArray strip_colour_costs(rows, cols);
        if (colour_costs.inq_no_rows() == rows && colour_costs.inq_no_cols() >= c0 + cols)
            strip_colour_costs = colour_costs.inq_sub_array(0, rows - 1, c0, c0 + cols - 1);
        search.fits.push_back(fit_curve_in_strip(strip.image, strip.prior_contour, strip.gaussian,
                                                 strip_colour_costs, strip.constrained_points));
        search.colour_costs.push_back(std::move(strip_colour_costs));
    }
    return search;
}

void BodyCurveImageFitter::hold_outside_limits(Search& search, std::size_t curve, const VPoint2DVec& limits) const
{
    if (curve >= search.fits.size() || curve >= search.colour_costs.size())
        return;
    const CurveStrip& strip = search.strips.curves[curve];
    const double rows_per_unit = strip_height / search.depth;
    VPoint2DVec forced = strip.constrained_points;
    for (const VPoint2D& limit : limits.inq_points()) {
        const VPoint2D at = strip.transform.apply(limit);
        if (!(at.x > 0.0 && at.x < strip_width && at.y > 0.0 && at.y < strip_height))
            continue;
        const std::optional<double> row = row_near(search.fits[curve], at.x);
        if (!row || *row < at.y - min_limit_gap * rows_per_unit)
            forced.append_point(at);
    }
    if (forced.size() > strip.constrained_points.size())
        search.fits[curve] = fit_curve_in_strip(strip.image, strip.prior_contour, strip.gaussian,
                                                search.colour_costs[curve], forced);
}

VPoint2DVec BodyCurveImageFitter::inq_armpits(const BodyCurveSet& torso)
{
    VPoint2DVec armpits;
    const BodyModel* model = torso.inq_body_model();
    const std::vector<BodyCurve*> sides = torso.inq_curves();
    if (model == nullptr || sides.empty() || sides.front()->inq_bone() == nullptr)
        return armpits;
    const VPoint2D waist = sides.front()->inq_bone()->inq_vertex2_position();
    for (const BodyCurveSet* set : model->inq_curve_sets()) {
        // Of an upper arm's two curves, the armpit's starts nearer the waist.
        const BodyCurve* armpit_side = nullptr;
        VPoint2D armpit;
        double nearest = 0.0;
        for (const BodyCurve* curve : set->inq_curves()) {
            const SkeletonEdge* bone = curve->inq_bone();
            if (!curve->is_valid() || bone == nullptr ||
                (bone->inq_name() != VString("left_upper_arm") && bone->inq_name() != VString("right_upper_arm")))
                continue;
            const VPoint2D start = curve->inq_spline_position(0.0);
            const double d = std::hypot(start.x - waist.x, start.y - waist.y);
            if (is_finite(start) && (armpit_side == nullptr || d < nearest)) {
                armpit_side = curve;
                armpit = start;
                nearest = d;
            }
        }
        // An arm still where the neutral prior laid it out, one unit distance from its
        // bone, was not found in the photograph and tells nothing of the armpit.
        if (armpit_side != nullptr && !(armpit_side->inq_distance_at(0.0) >= LAID_OUT_DISTANCE))
            armpits.append_point(armpit);
    }
    return armpits;
}

VContour BodyCurveImageFitter::inq_fit_in_strip(const Search& search, std::size_t curve, const CurveStrip& strip)
{
    const VTransform2DProj to_photograph = search.strips.curves[curve].transform.inq_inverse();
    VContour moved(false);
    const VContour& fit = search.fits[curve];
    for (int i = 0; i < fit.size(); ++i)
        moved.append_point(strip.transform.apply(to_photograph.apply(fit.inq_point(static_cast<unsigned>(i)))));
    return moved;
}

std::vector<std::size_t> BodyCurveImageFitter::choose_searches(const SetStrips& judge,
                                                               const std::vector<Search>& searches) const
{
    std::vector<std::size_t> chosen(judge.curves.size(), 0);
    for (std::size_t c = 0; c < judge.curves.size(); ++c) {
        double best = -1.0;
        for (std::size_t k = 0; k < searches.size(); ++k) {
            const double separation = inq_colour_separation(judge.curves[c], searches[k], c);
            if (separation > best + min_separation_gain) {
                best = separation;
                chosen[c] = k;
            }
        }
    }
    return chosen;
}

double BodyCurveImageFitter::inq_colour_separation(const CurveStrip& judge, const Search& search,
                                                   std::size_t curve) const
{
    const VImage& image = judge.image;
    const int rows = static_cast<int>(strip_height), cols = static_cast<int>(strip_width);
    if (curve >= search.fits.size() || curve >= search.strips.curves.size() || image.inq_no_rows() != rows ||
        image.inq_no_cols() != cols || image.inq_no_layers() < 3)
        return 0.0;
    // The fitted outline in the judging strip's rows, per column (-1: none).
    std::vector<double> outline(static_cast<std::size_t>(cols), -1.0);
    const VContour fit = inq_fit_in_strip(search, curve, judge);
    for (int i = 0; i < fit.size(); ++i) {
        const VPoint2D p = fit.inq_point(static_cast<unsigned>(i));
        const int col = static_cast<int>(std::lround(p.x));
        if (p.valid && std::isfinite(p.y) && col >= 0 && col < cols)
            outline[static_cast<std::size_t>(col)] = p.y;
    }
    const double rows_per_unit = strip_height / strip_depth;
    const double gap = separation_gap * rows_per_unit, band = separation_band * rows_per_unit;
    constexpr int levels = separation_levels;
    constexpr std::size_t bins = static_cast<std::size_t>(levels * levels * levels);
    const auto bin_of = [&](int n) {
        return static_cast<std::size_t>(((image.inq_red(n) * levels / 256) * levels + image.inq_green(n) * levels / 256) *
                                            levels +
                                        image.inq_blue(n) * levels / 256);
    };
    // Per stretch of columns: the total variation distance between the colour
    // histograms of the bands inside and outside the outline, averaged over stretches.
    double sum = 0.0;
    int stretches = 0;
    for (int first = 0; first < cols; first += separation_stretch) {
        std::vector<double> inside(bins, 0.0), outside(bins, 0.0);
        double in_total = 0.0, out_total = 0.0;
        for (int col = first; col < std::min(cols, first + separation_stretch); ++col) {
            const double at = outline[static_cast<std::size_t>(col)];
            if (at < 0.0)
                continue;
            for (int r = std::max(0, static_cast<int>(std::ceil(at - band)));
                 r <= std::min(rows - 1, static_cast<int>(std::floor(at + band))); ++r) {
                const double d = r - at;
                if (std::abs(d) < gap)
                    continue;
                const std::size_t bin = bin_of(col + r * cols);
                if (d < 0.0) {
                    inside[bin] += 1.0;
                    in_total += 1.0;
                } else {
                    outside[bin] += 1.0;
                    out_total += 1.0;
                }
            }
        }
        if (!(in_total > 0.0) || !(out_total > 0.0))
            continue;
        double distance = 0.0;
        for (std::size_t b = 0; b < bins; ++b)
            distance += std::abs(inside[b] / in_total - outside[b] / out_total);
        sum += 0.5 * distance;
        ++stretches;
    }
    return stretches > 0 ? sum / stretches : 0.0;
}

VContour BodyCurveImageFitter::fit_curve_in_strip(const VImage& strip, const VContour& prior,
                                                  const VProbModelMVarGauss& gaussian, const VArray& colour_costs,
                                                  const VPoint2DVec& constrained_points) const
{
    const int rows = static_cast<int>(strip_height), cols = static_cast<int>(strip_width);
    const VArray prior_costs = inq_prior_costs(gaussian, prior);
    if (prior_costs.inq_no_rows() != rows || prior_costs.inq_no_cols() != cols ||
        colour_costs.inq_no_rows() != rows || colour_costs.inq_no_cols() != cols)
        return VContour(false);
    // The chain over the strip columns: prior and colour costs, the strip's
    // edges, small jumps between neighbouring columns, and the user's
    // constrained points as forced cells.
    VChainPathFinder chain(cols, rows);
    chain.extra_costs = prior_costs * prior_weight + colour_costs * colour_weight;
    chain.set_edge_costs_canny(VArray(strip), edge_weight, 20.0, 3);
    chain.set_pairwise_by_distance(0.0, 1.5, 3.0, 20.0, 1.0);
    const VArray forced = inq_forced_cells(constrained_points);
    if (!forced.is_empty())
        chain.forced_costs = forced;
    return inq_boundary_contour(chain.infer_log_marginals());
}

BodyCurveImageFitter::SetStrips BodyCurveImageFitter::prepare_strips(BodyCurveSet& set,
                                                                     const VProbModelMVarGauss* working_prior) const
{
    SetStrips result;
    const int total = set.inq_no_knots();
    VProbModelMVarGauss prior = working_prior ? *working_prior : set.inq_positioner()->inq_gaussian();
    if (total == 0 || prior.inq_no_dims() != total) {
        report_diagnostic("BodyCurveImageFitter::prepare_strips() -- the shape model has %d dimensions for %d "
                          "knots\n",
                          prior.inq_no_dims(), total);
        return result;
    }
    scale_gaussian(prior);
    const VArray& mean = prior.inq_mean();
    result.knot_mask = VArray(total, 1);

    int first = 0;
    for (BodyCurve* curve : set.inq_curves()) {
        const int n = curve->inq_no_splines();
        const int curve_first = first;
        first += n + 1;
        curve->update_validity();
        if (!curve->is_valid())
            continue;
        CurveStrip strip;
        strip.curve = curve;
        strip.first_knot = curve_first;
        extract_strip(*curve, strip.image, strip.transform);
        if (strip.image.is_empty())
            continue;
        for (const VPoint2D& p : curve->inq_constrained_points().inq_points())
            strip.constrained_points.append_point(strip.transform.apply(p));
        VArray curve_mask(total, 1);
        for (int i = 0; i <= n; ++i) {
            strip.prior_contour.append_point(VPoint2D(i * strip_width / n, mean(curve_first + i)));
            curve_mask(curve_first + i) = 1.0;
            result.knot_mask(curve_first + i) = 1.0;
        }
        strip.gaussian = prior.inq_marginal_distribution(curve_mask);
        result.curves.push_back(std::move(strip));
    }
    return result;
}

void BodyCurveImageFitter::extract_strip(const BodyCurve& curve, VImage& strip, VTransform2DProj& transform) const
{
    strip = VImage();
    transform = VTransform2DProj();
    const BodyModelProjectImage* image = photograph(project);
    if (image == nullptr) {
        report_diagnostic("BodyCurveImageFitter::extract_strip() -- no photograph\n");
        return;
    }
    const double n = curve.inq_no_splines();
    const VPoint2D a = curve.inq_point_at(VPoint2D(0.0, 0.0));
    const VPoint2D b = curve.inq_point_at(VPoint2D(n, 0.0));
    const VPoint2D e = curve.inq_point_at(VPoint2D(n, strip_depth));
    const VPoint2D f = curve.inq_point_at(VPoint2D(0.0, strip_depth));
    const VQuad band(a, b, e, f);
    if (!curve.inq_bone_has_direction() || !is_finite(a) || !is_finite(b) || !is_finite(e) || !is_finite(f) ||
        !(band.inq_area() >= 1e-6)) {
        report_diagnostic("BodyCurveImageFitter::extract_strip() -- the curve's band has no area: no strip\n");
        return;
    }
    const VQuad source = curve.is_left_of_bone() ? VQuad(f, e, b, a) : band;
    strip = image->inq_warped_quad(source, VRect(strip_width, strip_height));
    if (strip.is_empty())
        return;
    if (curve.is_left_of_bone())
        strip.flip_y();
    const VQuad rectangle(VPoint2D(0.0, 0.0), VPoint2D(strip_width, 0.0), VPoint2D(strip_width, strip_height),
                          VPoint2D(0.0, strip_height));
    transform = VTransform2DProj(band, rectangle);
}

void BodyCurveImageFitter::scale_gaussian(VProbModelMVarGauss& gaussian) const
{
    const int d = gaussian.inq_no_dims();
    if (d == 0)
        return;
    VArray a(d, d);
    for (int i = 0; i < d; ++i)
        a(i, i) = strip_height / strip_depth;
    gaussian = gaussian.inq_linear_transform(a, VArray(d, 1));
}

VArray BodyCurveImageFitter::inq_prior_costs(const VProbModelMVarGauss& gaussian, const VContour& prior) const
{
    const int knots = prior.size();
    if (knots < 2 || gaussian.inq_no_dims() != knots) {
        report_diagnostic("BodyCurveImageFitter::inq_prior_costs() -- %d contour points for a Gaussian of %d "
                          "dimensions\n",
                          knots, gaussian.inq_no_dims());
        return VArray();
    }
    const int rows = static_cast<int>(strip_height);
    const int cols = static_cast<int>(strip_width);
    const VArray covariance = gaussian.inq_full_covariance();
    std::vector<double> xs(static_cast<std::size_t>(knots));
    std::vector<double> sd(static_cast<std::size_t>(knots));
    for (int k = 0; k < knots; ++k) {
        xs[static_cast<std::size_t>(k)] = prior.inq_point(static_cast<unsigned>(k)).x;
        sd[static_cast<std::size_t>(k)] = std::sqrt(std::max(covariance(k, k), 0.0));
    }
    const VCubicSplineCurve2D spline(prior.inq_points(), false);
    const double n = knots - 1;
    VArray costs(rows, cols);
    for (int i = 0; i < cols; ++i) {
        const double s = interpolated_sd(xs, sd, i);
        const double v = s * s;
        const double mu = spline.inq_position(cols > 1 ? n * i / (cols - 1) : 0.0).y;
        const double log_term = 0.5 * std::log(2.0 * std::numbers::pi * v);
        for (int r = 0; r < rows; ++r)
            costs(r, i) = log_term + 0.5 * (r - mu) * (r - mu) / v;
    }
    return costs;
}

VArray BodyCurveImageFitter::inq_forced_cells(const VPoint2DVec& points) const
{
    if (points.size() == 0)
        return VArray();
    VArray cells(static_cast<int>(strip_height), static_cast<int>(strip_width));
    for (const VPoint2D& p : points.inq_points()) {
        if (p.x > 0.0 && p.x < strip_width && p.y > 0.0 && p.y < strip_height)
            cells(static_cast<int>(std::floor(p.y)), static_cast<int>(std::floor(p.x))) = FORCED_CELL_COST;
    }
    return cells;
}

VContour BodyCurveImageFitter::inq_boundary_contour(const VArray& log_marginals) const
{
    VContour contour(false);
    const int states = log_marginals.inq_no_rows();
    for (int i = 0; i < log_marginals.inq_no_cols(); ++i) {
        double mean = 0.0;
        for (int r = 0; r < states; ++r)
            mean += r * std::exp(log_marginals(r, i));
        double variance = 0.0;
        for (int r = 0; r < states; ++r)
            variance += (r - mean) * (r - mean) * std::exp(log_marginals(r, i));
        if (variance < max_variance)
            contour.append_point(VPoint2D(i, mean));
    }
    return contour;
}

void BodyCurveImageFitter::write_back(BodyCurveSet& set, const SetStrips& strips, const std::vector<VContour>& fits,
                                      const VProbModelMVarGauss* shape_model) const
{
    if (fits.size() != strips.curves.size()) {
        report_diagnostic("BodyCurveImageFitter::write_back() -- %zu fitted contours for %zu strips\n",
                          fits.size(), strips.curves.size());
        return;
    }
    if (strips.curves.empty())
        return;
    BodyCurveSetPositioner* positioner = set.inq_positioner();
    VProbModelMVarGauss original = positioner->inq_original_gaussian();
    VProbModelMVarGauss shape = shape_model ? *shape_model : original;
    if (shape.inq_no_dims() != set.inq_no_knots() || original.inq_no_dims() != set.inq_no_knots() ||
        strips.knot_mask.inq_no_elements() != set.inq_no_knots()) {
        report_diagnostic("BodyCurveImageFitter::write_back() -- the shape model has %d dimensions for %d knots\n",
                          shape.inq_no_dims(), set.inq_no_knots());
        return;
    }

    // Each knot takes the fitted point nearest in x, or its prior point when
    // that lies too far away.
    std::vector<VPoint2DVec> knots(strips.curves.size());
    std::vector<double> rows;
    std::vector<double> missing;
    for (std::size_t c = 0; c < strips.curves.size(); ++c) {
        const VContour& prior = strips.curves[c].prior_contour;
        const VContour& fit = fits[c];
        for (int i = 0; i < prior.size(); ++i) {
            const VPoint2D& prior_point = prior.inq_point(static_cast<unsigned>(i));
            const std::optional<double> row = row_near(fit, std::clamp(prior_point.x, 0.0, strip_width - 1.0));
            // The knot keeps its place along the bone and takes the fitted row. Moving
            // it to the column's x would only carry the columns' rounding into the
            // curve's knot offsets: the last knot would stop short of the joint, and
            // the positioner, which fits its splines at fractional knot parameters,
            // would then rebuild a saved and reopened curve slightly differently.
            knots[c].append_point(VPoint2D(prior_point.x, row.value_or(prior_point.y)));
            rows.push_back(row.value_or(prior_point.y));
            missing.push_back(row ? 0.0 : 1.0);
        }
    }

    // The set's shape model over the fitted curves' knots, in strip rows.
    shape = shape.inq_marginal_distribution(strips.knot_mask);
    scale_gaussian(shape);
    const int count = static_cast<int>(rows.size());
    if (shape.inq_no_dims() != count) {
        report_diagnostic("BodyCurveImageFitter::write_back() -- %d fitted knots for a shape model of %d "
                          "dimensions\n",
                          count, shape.inq_no_dims());
        return;
    }
    VArray covariance = shape.inq_full_covariance();
    double diagonal = 0.0;
    for (int k = 0; k < count; ++k)
        diagonal += covariance(k, k);
    for (int k = 0; k < count; ++k)
        covariance(k, k) += regulariser * diagonal / count;
    shape.set_covariance(covariance);

    VArray values(count, 1);
    VArray flags(count, 1);
    int no_missing = 0;
    for (int k = 0; k < count; ++k) {
        values(k) = rows[static_cast<std::size_t>(k)];
        flags(k) = missing[static_cast<std::size_t>(k)];
        no_missing += flags(k) != 0.0 ? 1 : 0;
    }
    const bool found = no_missing <= MAX_MISSING_SHARE * count;
    if (!found) {
        // Too little found: the original shape model's mean (where the set was laid out).
        original = original.inq_marginal_distribution(strips.knot_mask);
        scale_gaussian(original);
        values = original.inq_mean();
    } else if (no_missing > 0)
        values = shape.predict_missing(values, flags);
    project_to_modes(values, shape, no_modes);
    if (found) {
        join_inner_sides_at_middle_joint(set, strips, values);
        // A fitted knot stays in the band that was searched: the modes, carried over
        // knots the fit did not find, would take it beyond the band or across the bone.
        for (int i = 0; i < count; ++i)
            values(i) = std::clamp(values(i), 0.0, strip_height);
    }

    // The knot rows go back into the strips and through each strip's inverse
    // transform onto the photograph.
    int k = 0;
    for (std::size_t c = 0; c < strips.curves.size(); ++c) {
        const CurveStrip& strip = strips.curves[c];
        const VTransform2DProj inverse = strip.transform.inq_inverse();
        VPoint2DVec points;
        for (int i = 0; i < knots[c].size(); ++i)
            points.append_point(inverse.apply(VPoint2D(knots[c][i].x, values(k++))));
        strip.curve->set_spline(VCubicSplineCurve2D(points, false));
    }
    set.update_positioner_mean();
    positioner->update_curves();
    set.update_positioner_mean();
}

void BodyCurveImageFitter::join_inner_sides_at_middle_joint(const BodyCurveSet& set, const SetStrips& strips,
                                                            VArray& values) const
{
    const std::vector<BodyCurve*> curves = set.inq_curves();
    if (curves.size() != 4)
        return;
    // Curve c's knot rows start at firsts[c] in `values` (-1: not fitted).
    std::vector<int> firsts(4, -1);
    int first = 0;
    for (const CurveStrip& strip : strips.curves) {
        const int c = strip.curve->inq_index_in_set();
        if (c >= 0 && c < 4)
            firsts[static_cast<std::size_t>(c)] = first;
        first += strip.curve->inq_no_splines() + 1;
    }
    if (first != values.inq_no_elements())
        return;
    const double rows_per_unit = strip_height / strip_depth;
    // The change fades over the half of a curve next to the joint.
    const auto fade = [](int from_joint, int n) {
        const double span = 0.5 * n;
        return from_joint >= span ? 0.0 : 0.5 * (1.0 + std::cos(std::numbers::pi * from_joint / span));
    };
    // Side 0 holds the curves left of their bones (0 on the lower bone, 2 on the upper),
    // side 1 those right of them (1 and 3).
    for (const int side : {0, 1}) {
        const BodyCurve* lower = curves[static_cast<std::size_t>(side)];
        const BodyCurve* upper = curves[static_cast<std::size_t>(side + 2)];
        const int lower_first = firsts[static_cast<std::size_t>(side)];
        const int upper_first = firsts[static_cast<std::size_t>(side + 2)];
        const SkeletonEdge* lower_bone = lower->inq_bone();
        const SkeletonEdge* upper_bone = upper->inq_bone();
        if (lower_first < 0 || upper_first < 0 || lower_bone == nullptr || upper_bone == nullptr ||
            upper_bone->inq_vertex2() != lower_bone->inq_vertex1())
            continue;
        // The angle between the two bones on the side's own side of the joint: the
        // direction to the lower bone's far joint minus that to the upper bone's first
        // joint, in [0, 360) degrees for the left side; the right side's is 360 minus it.
        const VPoint2D a = upper_bone->inq_vertex1_position(), b = upper_bone->inq_vertex2_position();
        const VPoint2D c = lower_bone->inq_vertex2_position();
        double angle = (std::atan2(c.y - b.y, c.x - b.x) - std::atan2(a.y - b.y, a.x - b.x)) * 180.0 / std::numbers::pi;
        angle = std::fmod(angle + 720.0, 360.0);
        if (side == 1)
            angle = 360.0 - angle;
        if (!(angle < 180.0 - MIN_JOINED_BEND))
            continue;
        const int n_upper = upper->inq_no_splines(), n_lower = lower->inq_no_splines();
        const double upper_length = upper->inq_unit_offset_at(n_upper).inq_norm();
        const double lower_length = lower->inq_unit_offset_at(0.0).inq_norm();
        if (!(upper_length > 0.0) || !(lower_length > 0.0) || !std::isfinite(upper_length) ||
            !std::isfinite(lower_length))
            continue;
        // Both ends meet at the mean of their distances from the joint, in pixels.
        const int upper_end = upper_first + n_upper;
        const double meet =
            0.5 * (values(upper_end) * upper_length + values(lower_first) * lower_length) / rows_per_unit;
        const double upper_shift = meet / upper_length * rows_per_unit - values(upper_end);
        const double lower_shift = meet / lower_length * rows_per_unit - values(lower_first);
        for (int i = 0; i <= n_upper; ++i)
            values(upper_first + i) += upper_shift * fade(n_upper - i, n_upper);
        for (int i = 0; i <= n_lower; ++i)
            values(lower_first + i) += lower_shift * fade(i, n_lower);
    }
}

void BodyCurveImageFitter::project_to_modes(VArray& values, const VProbModelMVarGauss& gaussian, int k) const
{
    if (k <= 0)
        return;
    const int d = gaussian.inq_no_dims();
    if (d == 0 || values.inq_no_elements() != d) {
        report_diagnostic("BodyCurveImageFitter::project_to_modes() -- %d values for a Gaussian of %d dimensions\n",
                          values.inq_no_elements(), d);
        return;
    }
    // All eigenvectors, leading first, with their eigenvalues.
    VArray eigenvalues;
    const VArray vectors = gaussian.inq_full_covariance().eigenvectors(&eigenvalues, 0);
    if (vectors.inq_no_rows() != d || vectors.inq_no_cols() != d || eigenvalues.inq_no_elements() != d)
        return;
    // The k leading modes, and every further mode of the same variance as the k-th: a
    // projection onto part of a space of equal variances would depend on which basis
    // the solver happened to pick (the neutral prior gives every curve of a set the
    // same shift variance, and two modes of four curves would move two of them only).
    int modes = std::min(k, d);
    const double kth = eigenvalues(modes - 1);
    while (modes < d && std::abs(eigenvalues(modes) - kth) <= 1e-9 * std::abs(kth))
        ++modes;
    const VArray& mean = gaussian.inq_mean();
    std::vector<double> weights(static_cast<std::size_t>(modes), 0.0);
    for (int m = 0; m < modes; ++m)
        for (int i = 0; i < d; ++i)
            weights[static_cast<std::size_t>(m)] += vectors(m, i) * (values(i) - mean(i));
    for (int i = 0; i < d; ++i) {
        double v = mean(i);
        for (int m = 0; m < modes; ++m)
            v += vectors(m, i) * weights[static_cast<std::size_t>(m)];
        values(i) = v;
    }
}

} // namespace BodySculpting
