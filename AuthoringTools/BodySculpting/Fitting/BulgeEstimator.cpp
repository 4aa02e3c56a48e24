/*
 * Finds where the photograph's edge runs beside each fitted side outline and stores the result as
 * bulges in the target models. estimate_contours drives it: it lists the persons whose target
 * record is out of date, takes a matching search made beforehand or runs one, and hands the
 * points, distances and parameters to the target's contours. A search cuts the outline into one
 * resampled patch per segment, infers a path through the patch's columns, keeps its corners and
 * maps them back. Patches of one outline must be handled in order, since each path starts where
 * the last appended point lies; separate outlines share nothing and run in parallel. The cursor
 * lookups use the same side outlines, so an outline's index there also selects its stored bulge.
 */
#include "AuthoringTools/BodySculpting/Fitting/BulgeEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/V1DSignalProcessing.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Inference/VChainPathFinder.h"
#include "Vision/OrvixVisionLib/Inference/VInferChain.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// An estimated point this close to the previous one adds nothing.
constexpr double min_point_step = 1.44;
// Smallest band height in pixels.
constexpr double min_band_height = 10.0;
// Second-derivative ranks at or below this are not corners.
constexpr double min_corner_rank = 0.0001;
// Taken corners keep at least this many columns between them, plus one.
constexpr int corner_separation = 2;
// The spread (rows) of the cost for leaving the outline.
constexpr double outline_sigma = 10.0;
// The forced cost of the row where the previous patch's path ended.
constexpr double start_cost = -1e8;
// The colour model's band: this share of the patch height.
constexpr double colour_band_share = 0.15;

// Some part of the contour lies in the rectangle: a segment inside or
// crossing it, or the single point of a one-point contour.
bool touches(const VContour& contour, const VRect& square)
{
    // A one-point contour yields no segment for the loop below to test, so its point is tested
    // directly.
    if (contour.size() == 1)
        return square.inq_contains_point(contour.inq_points()[0]);
    const VLineSegment2DVec segments = contour.inq_line_segments();
    for (int i = 0; i < segments.size(); ++i)
        if (segments[i].inq_meets_rect(square))
            return true;
    return false;
}

} // namespace

BulgeEstimator::BulgeEstimator(BodyModelProject* project_in)
    : project(project_in)
{
}

void BulgeEstimator::estimate_contours()
{
    // The searches made beforehand are taken out before the early return, so they serve one call
    // at most, even when there is no project or image.
    const std::vector<OutlineSearch> ready = std::exchange(searched, {});
    if (project == nullptr || project->inq_image() == nullptr)
        return;
    const BodyModelProjectImage& image = *project->inq_image();
    for (OutlineSearch& search : inq_outline_searches(false)) {
        // A search made beforehand counts only for the same person with equal outlines and one
        // estimate per outline. One that was stopped has had its estimates cleared, so its count
        // does not match and the person is searched again.
        const auto found = std::find_if(ready.begin(), ready.end(), [&search](const OutlineSearch& r) {
            return r.person == search.person && r.outlines == search.outlines &&
                   static_cast<int>(r.estimates.size()) == r.outlines.size();
        });
        if (found != ready.end()) {
            search.estimates = found->estimates;
        } else {
            // search_outlines works on a list, so the search is moved into a list of one and moved
            // back with its estimates filled in.
            std::vector<OutlineSearch> one(1, std::move(search));
            search_outlines(one, image);
            search = std::move(one.front());
        }
        // The four lists are built in step, one entry per outline in outline order. An outline
        // without any found point still gets its distance and parameter arrays, with zero rows, so
        // later indices do not shift.
        VContourVec estimated, markup;
        std::vector<VArray> distances, parameters;
        for (const BulgeContourEstimate& e : search.estimates) {
            estimated.append_contour(e.estimated);
            markup.append_contour(e.markup);
            distances.emplace_back(static_cast<int>(e.distances.size()), 1);
            parameters.emplace_back(static_cast<int>(e.parameters.size()), 1);
            for (std::size_t k = 0; k < e.distances.size(); ++k) {
                distances.back()(static_cast<int>(k)) = e.distances[k];
                parameters.back()(static_cast<int>(k)) = e.parameters[k];
            }
        }
        // The pointer needs no null check here because inq_outline_searches lists only persons
        // that have a target model.
        project->inq_target_body_model(static_cast<unsigned>(search.person))
            ->inq_contours()
            .set_bulges(estimated, markup, distances, parameters);
    }
}

std::vector<BulgeEstimator::OutlineSearch> BulgeEstimator::inq_outline_searches(bool all) const
{
    std::vector<OutlineSearch> searches;
    if (project == nullptr || project->inq_image() == nullptr)
        return searches;
    // Originals and targets are paired by index, so indices that exist on one side only are left
    // out.
    const int n = std::min(project->inq_no_body_models(), project->inq_no_target_body_models());
    for (int i = 0; i < n; ++i) {
        const BodyModel* model = project->inq_body_model(static_cast<unsigned>(i));
        BodyModel* target = project->inq_target_body_model(static_cast<unsigned>(i));
        if (model == nullptr || target == nullptr)
            continue;
        OutlineSearch search;
        search.person = i;
        search.outlines = model->inq_side_contours(nullptr);
        // The record is asked for only when it exists, so merely listing the searches does not
        // create one.
        const int held = target->has_contours() ? target->inq_contours().inq_no_contours() : 0;
        // A target without a record is always listed, even when the person has no outlines and
        // both counts are 0.
        if (!all && held == search.outlines.size() && target->has_contours())
            continue;
        searches.push_back(std::move(search));
    }
    return searches;
}

void BulgeEstimator::search_outlines(std::vector<OutlineSearch>& searches, const BodyModelProjectImage& image,
                                     const std::function<bool(double)>& keep_going) const
{
    // Every outline of every person is one search, with its own patches and chain; each
    // writes only its own slot.
    std::vector<std::pair<std::size_t, int>> outlines;
    // All slots are created before the threads start, so no list is resized while they write. Two
    // persons with 5 and 3 outlines give 8 work items, and progress then moves in steps of 1/8.
    for (std::size_t s = 0; s < searches.size(); ++s) {
        searches[s].estimates.assign(static_cast<std::size_t>(searches[s].outlines.size()), BulgeContourEstimate());
        for (int j = 0; j < searches[s].outlines.size(); ++j)
            outlines.emplace_back(s, j);
    }
    const int count = static_cast<int>(outlines.size());
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    // A search that throws (memory running out) stops the others; its exception is the
    // caller's once they have ended.
    ZParallelFailure failure;
#pragma omp parallel for schedule(dynamic) if (count > 1)
    // Outlines differ in their number of segments and so in cost; dynamic scheduling hands the
    // next one to whichever thread is free.
    for (int k = 0; k < count; ++k)
        failure.run([&] {
            // Relaxed order is enough: a thread that sees the flag late only searches one outline
            // more, and the deciding check comes after the loop has ended.
            if (stopped.load(std::memory_order_relaxed))
                return;
            OutlineSearch& search = searches[outlines[static_cast<std::size_t>(k)].first];
            const int j = outlines[static_cast<std::size_t>(k)].second;
            search.estimates[static_cast<std::size_t>(j)] = estimate_contour(search.outlines[j], image);
            // fetch_add returns the count before the addition, so each finished outline gets its
            // own number and the last one reports 1.0. The calls themselves may arrive out of
            // order.
            const int finished = done.fetch_add(1) + 1;
            if (keep_going && !keep_going(double(finished) / count))
                stopped.store(true);
        });
    // An unfinished search holds no estimates.
    if (stopped.load() || failure.inq_failed())
        for (OutlineSearch& search : searches)
            search.estimates.clear();
    // An exception must not leave an OpenMP loop, so it is passed on only here, after the
    // estimates have been cleared.
    failure.rethrow_if_failed();
}

BulgeContourEstimate BulgeEstimator::estimate_contour(const VContour& contour, const BodyModelProjectImage& image) const
{
    BulgeContourEstimate estimate;
    const std::vector<BulgePatch> patches = make_patches(contour, image);
    const int rows = inq_patch_height(), cols = patch_width;
    // A patch smaller than 3 by 3 gives an empty estimate.
    if (rows < 3 || cols < 3)
        return estimate;
    for (int k = 0; k < static_cast<int>(patches.size()); ++k) {
        const BulgePatch& patch = patches[static_cast<std::size_t>(k)];
        // A skipped patch adds no points but keeps its index, so the parameters of later points
        // still name the right segment.
        if (!is_usable(patch))
            continue;
        VChainPathFinder chain(cols, rows);
        // Row changes of 0, 1 and 2 between neighbouring columns, anything
        // larger all but ruled out.
        chain.set_pairwise_by_distance(0.0, 0.25, 10.0, 1e10, jump_cost_scale);
        // The photograph's own edges across the patch (the outline runs along
        // it), the pull back to the outline, and the colour boundary.
        chain.set_edge_costs_gradient(VArray(patch.image), image_cost_weight, 0.0, true);
        // The cost grows with the square of the distance: with the default weight of 1000, a path
        // 10 rows from the outline pays 1000 * 100 / 200 = 500 in that column.
        chain.set_shape_costs_from_points(inq_outline_points(contour, patch, k), outline_cost_weight, rows,
                                          outline_sigma);
        // The colour costs lie between 0 and 10, so the default weight of 2 makes them 0 to 20.
        chain.extra_costs = inq_colour_edge_costs(patches, k) * edge_cost_weight;
        // The path goes on where the previous patch's path ended.
        if (!estimate.estimated.empty()) {
            // The last appended point may come from a patch further back when the ones between
            // were skipped or added nothing. Without a start row the path begins freely.
            const int start = inq_start_row(patch, estimate.estimated.inq_last_point());
            if (start >= 0) {
                VArray forced(rows, cols);
                forced(start, 0) = start_cost;
                chain.forced_costs = forced;
            }
        }
        VArray variances;
        // The path is the mean row per column, not one single best path, and its variance tells
        // find_corners how far to trust each column.
        const VArray path = marginal_statistics(chain.infer_log_marginals(), variances);
        append_patch_points(patch, k, find_corners(path, variances, k == 0), estimate);
    }
    return estimate;
}

bool BulgeEstimator::is_usable(const BulgePatch& patch) const
{
    // The size check matters because the chain and the colour maps are laid out for exactly this
    // many rows and columns.
    return !patch.is_empty() && patch.image.inq_no_rows() == inq_patch_height() &&
           patch.image.inq_no_cols() == patch_width;
}

VPoint2DVec BulgeEstimator::inq_outline_points(const VContour& contour, const BulgePatch& patch, int k) const
{
    // The segment's points and one neighbour on each side, so that the
    // outline bends at the patch's ends as the contour does.
    const int n = contour.size();
    VPoint2DVec points;
    for (int j = k - 1; j <= k + 2; ++j) {
        // In a closed contour the index wraps. With 8 points, segment 0 uses 7, 0, 1, 2 and
        // segment 7 uses 6, 7, 0, 1. The second remainder is needed because % keeps the sign of a
        // negative j. An open contour drops the missing neighbours instead.
        int index = j;
        if (contour.is_closed())
            index = ((j % n) + n) % n;
        else if (j < 0 || j >= n)
            continue;
        points.append_point(patch.band_to_patch.apply(contour.inq_point(static_cast<unsigned>(index))));
    }
    return points;
}

VArray BulgeEstimator::inq_colour_edge_costs(const std::vector<BulgePatch>& patches, int k) const
{
    const int rows = inq_patch_height(), cols = patch_width;
    VArray costs(rows, cols);
    std::vector<VImage> images;
    std::vector<VContour> outlines;
    // The position of patch k among the usable patches, which differs from k. With all three
    // usable it is 1, and the patch fills columns 30 to 59 of the joined maps at the default
    // width.
    int own = -1;
    const int last = std::min(k + 1, static_cast<int>(patches.size()) - 1);
    for (int j = std::max(k - 1, 0); j <= last; ++j) {
        const BulgePatch& patch = patches[static_cast<std::size_t>(j)];
        if (!is_usable(patch))
            continue;
        if (j == k)
            own = static_cast<int>(images.size());
        images.push_back(patch.image);
        outlines.push_back(patch.outline);
    }
    if (own < 0)
        return costs;
    VContourColorModelGlobal colours(images, outlines, colour_band_share * rows, 13);
    colours.train_all_region_models();
    colours.compute_all_log_likelihoods();
    const std::vector<VArray>& maps = colours.inq_log_likelihoods();
    // The maps must hold both classes at patch height and reach past this patch's columns, or the
    // reads below would run outside them.
    if (maps.size() < 2 || maps[0].inq_no_rows() != rows || maps[1].inq_no_rows() != rows ||
        maps[0].inq_no_cols() < (own + 1) * cols || maps[1].inq_no_cols() != maps[0].inq_no_cols())
        return costs;
    VArray orientation;
    // Where one class gives way to the other, the difference of their log likelihoods changes
    // fastest, so its gradient marks the colour boundary.
    const VArray magnitude = compute_gradient_magnitude_orientation(maps[0] - maps[1], orientation, true);
    // 0 where the colour boundary is strongest in the patch, 10 where there is none.
    double largest = 0.0;
    // The largest value is taken from this patch's own columns, so a stronger boundary in a
    // neighbour does not weaken this one.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (std::isfinite(magnitude(r, own * cols + c)))
                largest = std::max(largest, magnitude(r, own * cols + c));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double m = magnitude(r, own * cols + c);
            // With a largest magnitude of 8, a pixel of 8 costs 0, one of 4 costs 5 and one of 0
            // costs 10. A flat patch, or a value that is not finite, costs the full 10, which also
            // avoids dividing by zero.
            costs(r, c) = largest > 1e-9 && std::isfinite(m) ? 10.0 - 10.0 * m / largest : 10.0;
        }
    return costs;
}

BulgeOutlineHit BulgeEstimator::find_nearest_outline(const VPoint2D& point, double radius) const
{
    std::vector<VContourVec> outlines;
    const int n = project ? project->inq_no_body_models() : 0;
    for (int i = 0; i < n; ++i) {
        const BodyModel* model = project->inq_body_model(static_cast<unsigned>(i));
        // A missing model still gets an empty list, so list positions stay equal to model indices.
        outlines.push_back(model ? model->inq_side_contours(nullptr) : VContourVec());
    }
    return find_nearest_outline(outlines, point, radius);
}

BulgeOutlineHit BulgeEstimator::find_nearest_outline(const std::vector<VContourVec>& outlines, const VPoint2D& point,
                                                     double radius)
{
    const double r = std::max(radius, 0.0);
    const VRect square(VPoint2D(point.x - r, point.y - r), VPoint2D(point.x + r, point.y + r));
    BulgeOutlineHit hit;
    double nearest = 0.0;
    for (std::size_t m = 0; m < outlines.size(); ++m) {
        const VContourVec& contours = outlines[m];
        for (int j = 0; j < contours.size(); ++j) {
            if (!touches(contours[j], square))
                continue;
            const double d = contours[j].inq_dist_to_point(point, false);
            // The first contour that touches is accepted whatever its distance, which may be
            // negative; the strict comparison then keeps the earlier one on a tie.
            if (hit.model_index < 0 || d < nearest) {
                nearest = d;
                hit.model_index = static_cast<int32_t>(m);
                hit.contour_index = j;
            }
        }
    }
    if (hit.model_index >= 0)
        hit.contour = outlines[static_cast<std::size_t>(hit.model_index)][hit.contour_index];
    return hit;
}

BulgeContourRef BulgeEstimator::find_bulge_at(const VPoint2D& point, double radius) const
{
    const BulgeOutlineHit hit = find_nearest_outline(point, radius);
    // Without a project the hit's index is -1, so the first test returns before the project is
    // used.
    if (hit.model_index < 0 || hit.model_index >= project->inq_no_target_body_models())
        return BulgeContourRef();
    BodyModel* target = project->inq_target_body_model(static_cast<unsigned>(hit.model_index));
    // The record is not created here: a model without one has no bulges.
    if (target == nullptr || !target->has_contours())
        return BulgeContourRef();
    const std::vector<BulgeContourRef> refs = target->inq_contours().inq_contour_refs();
    if (hit.contour_index >= static_cast<int>(refs.size()))
        return BulgeContourRef();
    BulgeContourRef ref = refs[static_cast<std::size_t>(hit.contour_index)];
    // The outline lookup knows the model, so the owner is filled in here on the copied reference.
    ref.owner_index = hit.model_index;
    return ref;
}

int BulgeEstimator::inq_patch_height() const
{
    // The defaults of 30 and 2.9 give 87 rows.
    return static_cast<int>(std::floor(patch_width * patch_aspect));
}

std::vector<BulgePatch> BulgeEstimator::make_patches(const VContour& contour, const BodyModelProjectImage& image) const
{
    const VLineSegment2DVec segments = contour.inq_line_segments();
    // With a band factor of 1, an average spacing of 20 gives a band 40 pixels high, while a
    // spacing of 4 would give 8 and is raised to 10.
    const double band_height = std::max(2.0 * contour.inq_average_spacing() * band_factor, min_band_height);
    const VRect image_rect = image.inq_image_size();
    const VRect patch_rect(patch_width, inq_patch_height());
    // Every segment keeps a slot, also when it is skipped, so a patch's index is its segment's
    // index and the whole part of the contour parameter.
    std::vector<BulgePatch> patches(static_cast<std::size_t>(segments.size()));
    for (int k = 0; k < segments.size(); ++k) {
        BulgePatch& patch = patches[static_cast<std::size_t>(k)];
        patch.segment = segments[k];
        if (patch.segment.inq_length() <= 0.0)
            continue;
        const VRect band(patch.segment.inq_mid_point(), patch.segment.inq_length(), band_height,
                         patch.segment.inq_angle());
        patch.band = band.inq_clipped_to(image_rect);
        if (patch.is_empty())
            continue;
        // The transform is made from the clipped band, the same one the photograph is sampled
        // over, so pixels and mapped points agree.
        patch.band_to_patch = VTransform2DAff(patch.band, patch_rect);
        patch.image = image.render_region(patch_rect, patch.band);
        patch.outline = patch.band_to_patch.apply(contour);
    }
    return patches;
}

int BulgeEstimator::inq_start_row(const BulgePatch& patch, const VPoint2D& previous) const
{
    const double y = patch.band_to_patch.apply(previous).y;
    // This must come before rounding, as lround has no defined result for a value that is not
    // finite.
    if (!std::isfinite(y))
        return -1;
    const long row = std::lround(y);
    if (row < 0)
        return -1;
    // With 87 rows, a y of 90.2 gives row 86, -0.4 gives row 0 and -0.6 gives no start.
    return static_cast<int>(std::min<long>(row, inq_patch_height() - 1));
}

VPoint2DVec BulgeEstimator::find_corners(const VArray& path, const VArray& variances, bool first_patch) const
{
    const int n = path.inq_no_elements();
    if (n == 0 || variances.inq_no_elements() != n)
        return VPoint2DVec();
    VArray rank = V1DSignalProcessing::calculate_second_derivative(path, 1.0, 2);
    double largest = 0.0;
    for (int c = 0; c < n; ++c) {
        rank(c) = std::fabs(rank(c));
        largest = std::max(largest, rank(c));
    }
    // The last column is ranked above every real bend, so that a straight path still yields a
    // point near the patch's end. It must pass the variance test like the others.
    rank(n - 1) = largest + 1.0;
    // Later patches leave this out, since their start lies where the previous patch ended.
    if (first_patch)
        rank(0) = largest + 1.0;

    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // A stable sort puts the left column first among equal ranks, so the choice is the same on
    // every run.
    std::stable_sort(order.begin(), order.end(), [&rank](int a, int b) { return rank(a) > rank(b); });
    std::vector<int> taken;
    for (const int c : order) {
        if (static_cast<int>(taken.size()) >= corner_limit)
            break;
        // Both tests are negated so that a NaN variance or rank fails them and the column is
        // skipped.
        if (!(variances(c) < variance_limit) || !(rank(c) > min_corner_rank))
            continue;
        // Once column 29 is taken, 27 and 28 are refused and 26 is the nearest one that may
        // follow.
        const bool crowded = std::any_of(taken.begin(), taken.end(),
                                         [c](int t) { return std::abs(t - c) <= corner_separation; });
        if (!crowded)
            taken.push_back(c);
    }
    // The columns were taken by rank; the crossings below and the order along the outline need
    // them from left to right.
    std::sort(taken.begin(), taken.end());

    const double middle = inq_patch_height() / 2.0;
    VPoint2DVec corners;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const VPoint2D p(taken[i], path(taken[i]));
        if (i > 0) {
            // The last point held is always the previous taken corner, as a crossing is followed
            // at once by its corner. Crossings do not count towards the corner limit, so 4 corners
            // can give up to 7 points.
            const VPoint2D q = corners[corners.size() - 1];
            // A strict sign change: a corner on the middle row is itself the crossing.
            if ((q.y - middle) * (p.y - middle) < 0.0)
                corners.append_point(VPoint2D(q.x + (middle - q.y) * (p.x - q.x) / (p.y - q.y), middle));
        }
        corners.append_point(p);
    }
    return corners;
}

void BulgeEstimator::append_patch_points(const BulgePatch& patch, int k, const VPoint2DVec& points,
                                         BulgeContourEstimate& estimate) const
{
    if (patch.is_empty())
        return;
    const VTransform2DAff patch_to_band = patch.band_to_patch.invert_new();
    for (int i = 0; i < points.size(); ++i) {
        const VPoint2D& p = points[i];
        // Column 15 of a patch 30 wide is fraction 0.5, so in patch 3 the parameter is 3.5.
        const double fraction = p.x / patch_width;
        const VPoint2D o = patch.segment.inq_point_at(fraction);
        const VPoint2D q = patch_to_band.apply(p);
        // The distance is measured in image pixels from the last appended point, which may belong
        // to an earlier patch, so points repeated at a patch boundary are dropped.
        if (!estimate.estimated.empty() && !(q.inq_dist(estimate.estimated.inq_last_point()) > min_point_step))
            continue;
        const double d = o.inq_dist(q);
        // All four lists grow together; estimate_contours reads the parameters by the distances'
        // count and relies on equal lengths.
        estimate.markup.append_point(o);
        estimate.estimated.append_point(q);
        estimate.distances.push_back(patch.segment.inq_is_right_of(q) ? -d : d);
        estimate.parameters.push_back(k + fraction);
    }
}

} // namespace BodySculpting
