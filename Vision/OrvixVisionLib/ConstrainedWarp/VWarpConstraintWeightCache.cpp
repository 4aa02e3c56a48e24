/*
 * Computes and holds the distances, weights and labels that tie mesh vertices, control points and
 * constraint regions together, and uses them to move the vertices inside regions. Each result is
 * built on first request and returned as held until a clearing method drops it; the point
 * arguments of later calls are not compared with those it was built from. Whoever changes points,
 * regions or weight settings must therefore clear the matching results first.
 * calculate_region_vertices is where the results meet: it draws on the weight matrix, the vertex
 * labels, the linear metrics and the non-linear weights.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintWeightCache.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionNonLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Index columns arrive as arrays of floating-point numbers; they are converted once here so that
// they can be used as subscripts.
std::vector<int> as_indices(const VArray& column)
{
    std::vector<int> out(static_cast<std::size_t>(column.inq_length()));
    for (int i = 0; i < column.inq_length(); ++i)
        out[static_cast<std::size_t>(i)] = static_cast<int>(column(i));
    return out;
}

// Row r of a two-dim array as a 1 x cols array.
VArray row_of(const VArray& a, int r)
{
    const int cols = a.inq_no_cols();
    VArray row(1, cols);
    for (int c = 0; c < cols; ++c)
        row(c) = a(r, c);
    return row;
}

// A box edge as an index clamped to [0, limit]; an edge that is not a
// number gives 0.
int clamped_index(double v, int limit)
{
    // Written as a negated comparison so that a NaN edge is caught too. With a limit of 480, -3
    // gives 0, 12.7 gives 12 and 600 gives 480.
    if (!(v > 0.0))
        return 0;
    // The limit is tested before the cast because converting a double outside the range of int is
    // undefined.
    return v < limit ? static_cast<int>(v) : limit;
}

} // namespace

VWarpConstraintWeightCache::VWarpConstraintWeightCache(VWarpConstraintManager* manager_in) : manager(manager_in) {}

VWarpConstraintWeightCache::~VWarpConstraintWeightCache() = default;

// Turns distances into weights element by element. A weight kind other than 0 or 1 hands the
// distances back unchanged.
VArray& VWarpConstraintWeightCache::calculate_weights(VArray& out, const VArray& distances) const
{
    out = distances;
    const int kind = manager->inq_weight_kind();
    if (kind != 0 && kind != 1)
        return out;
    const double exponent = manager->inq_weight_exponent();
    const double scale = manager->inq_weight_scale();
    const double max_distance = manager->inq_max_distance();
    const double max_weight = manager->inq_max_weight();
    const bool plain = exponent == 1.0 && scale == 1.0;
    const double s2 = exponent * exponent;
    double* data = out.inq_data_ptr();
    const int n = out.inq_length();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        const double d = data[i];
        // Points at or beyond the maximum distance have no influence at all, whatever the formula
        // would give.
        if (d >= max_distance) {
            data[i] = 0.0;
            continue;
        }
        if (kind == 0) {
            // An inverse power of the distance; the plain case avoids std::pow. With exponent and
            // scale 1, a distance of 2 gives 0.25. A distance of 0 gives infinity, which the cap
            // below turns into max_weight.
            const double w = plain ? 1.0 / (d * d) : 1.0 / std::pow(d / scale, 2.0 * exponent);
            data[i] = w > max_weight ? max_weight : w;
        } else {
            const double d2 = d * d;
            // The largest of three falloffs: an inverse square capped at 1000000, a scaled inverse
            // square capped at 1, and a Gaussian whose width is the exponent. The last two meet
            // where d2 equals 2 * s2, both being exp(-1) there. With exponent 10 and distance 10
            // they are 0.01, 0.736 and 0.607, so the weight is 0.736. max_weight is not applied in
            // this branch.
            data[i] = std::max({std::min(1.0 / d2, 1000000.0), std::min(0.36787944117144233 * 2.0 * s2 / d2, 1.0),
                                std::exp(-d2 / (2.0 * s2))});
        }
    }
    return out;
}

// Brings each region's mask and outlines up to date; the outlines' return value is dropped because
// the call is made for its effect. Callers run it before they measure, so in inq_linear_distances
// this work is done before several threads start using the calculators.
void VWarpConstraintWeightCache::prepare_regions() const
{
    for (const auto& region : manager->inq_constraints()) {
        VConstrainedWarpRegionMetricCalculator* calculator = region->inq_metric_calculator();
        if (!calculator)
            continue;
        calculator->update_mask();
        calculator->inq_outlines();
    }
}

void VWarpConstraintWeightCache::update_vertex_labels(const VPoint2DVec& mesh_points)
{
    // The labels stand for the whole group: members, fixity and free flags are built along with
    // them and must be cleared along with them.
    if (vertex_labels)
        return;
    const int v = mesh_points.size();
    auto labels = std::make_unique<VArray>(1, v);
    for (int i = 0; i < v; ++i)
        (*labels)(i) = -1.0;
    auto fixity = std::make_unique<VArray>(1, v);
    const auto& list = manager->inq_constraints();
    for (std::size_t r = 0; r < list.size(); ++r) {
        VConstrainedWarpRegionMetricCalculator* calculator = list[r]->inq_metric_calculator();
        if (!calculator)
            continue;
        VArray membership;
        // One fixity array is passed through all the regions in turn, so it gathers their combined
        // result.
        calculator->calculate_membership(membership, mesh_points, *fixity);
        // Regions are visited in list order and later ones overwrite, so a vertex in regions 0 and
        // 2 ends up with label 2. inq_pixel_labels settles overlaps the other way round.
        for (int i = 0; i < v && i < membership.inq_length(); ++i)
            if (membership(i) == 1.0)
                (*labels)(i) = static_cast<double>(r);
    }
    auto flags = std::make_unique<VArray>(1, v);
    for (int i = 0; i < v; ++i)
        (*flags)(i) = (*fixity)(i) != 1.0 ? 1.0 : 0.0;
    region_members.assign(list.size(), {});
    // Sorts the vertices into one list per region, in ascending vertex order. A label of -1
    // matches no region, so such vertices are in no list.
    for (int i = 0; i < v; ++i) {
        const double label = (*labels)(i);
        for (std::size_t r = 0; r < list.size(); ++r)
            if (label == static_cast<double>(r)) {
                region_members[r].push_back(i);
                break;
            }
    }
    // The held labels are set only after everything is computed, so an exception earlier leaves
    // them empty and the next call starts again.
    vertex_labels = std::move(labels);
    vertex_fixity = std::move(fixity);
    free_vertex_flags = std::move(flags);
}

const VArray& VWarpConstraintWeightCache::inq_free_vertex_flags(const VPoint2DVec& mesh_points)
{
    update_vertex_labels(mesh_points);
    return *free_vertex_flags;
}

// Gives each pixel the index of the first region in the list that covers it, or -1. The first
// region's mask sets the size of the label image; without regions an empty array is returned and
// nothing is held.
const VArray& VWarpConstraintWeightCache::inq_pixel_labels()
{
    static const VArray empty;
    if (pixel_labels)
        return *pixel_labels;
    const auto& list = manager->inq_constraints();
    if (list.empty())
        return empty;
    const VArray first = list[0]->inq_mask()->decompress();
    const int rows = first.inq_no_rows(), cols = first.inq_no_cols();
    auto labels = std::make_unique<VArray>(rows, cols);
    for (int i = 0; i < labels->inq_length(); ++i)
        (*labels)(i) = first(i) > 0.0 ? 0.0 : -1.0;
    for (std::size_t r = 1; r < list.size(); ++r) {
        VConstrainedWarpRegionBase& region = *list[r];
        const double label = static_cast<double>(r);
        if (region.is_valid() && !region.inq_outlines().empty()) {
            const std::shared_ptr<VCharCompressedArray> mask = region.inq_mask();
            const VRect& roi = mask->inq_roi();
            // The mask's box limits the scan to where the region can have pixels, and clamping it
            // to the label image keeps the writes below inside the array.
            const int top = clamped_index(roi.inq_topmost(), rows);
            const int left = clamped_index(roi.inq_leftmost(), cols);
            const int bottom = clamped_index(roi.inq_bottommost(), rows);
            const int right = clamped_index(roi.inq_rightmost(), cols);
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if ((*labels)(y, x) == -1.0 &&
                        mask->inq(static_cast<unsigned>(y), static_cast<unsigned>(x), 0) != 0)
                        (*labels)(y, x) = label;
            continue;
        }
        // Regions without usable outlines are drawn from their line segments instead, in steps of
        // one unit along each segment. The sample budget starts afresh for each region.
        double budget = VConstrainedWarpRegionMetricCalculator::max_total_samples;
        for (const VLineSegment2D& s : region.inq_line_segments()) {
            const VPoint2D u = s.inq_unit_direction();
            VPoint2D p = s.inq_point_1();
            const int samples = VConstrainedWarpRegionMetricCalculator::inq_sample_count(s, budget);
            for (int k = 0; k < samples; ++k, p += u) {
                const double x = std::trunc(p.x), y = std::trunc(p.y);
                // The bounds are tested on the doubles, before the casts, so far-off or NaN
                // coordinates never reach an int. Truncation goes towards zero, so x = -0.4 still
                // counts as column 0.
                if (x >= 0.0 && y >= 0.0 && x < cols && y < rows && (*labels)(static_cast<int>(y), static_cast<int>(x)) == -1.0)
                    (*labels)(static_cast<int>(y), static_cast<int>(x)) = label;
            }
        }
    }
    pixel_labels = std::move(labels);
    return *pixel_labels;
}

// Holds the pairwise distances between linear regions. Rows and columns follow the position in the
// linear index list, not the index in the constraint list.
const VArray& VWarpConstraintWeightCache::inq_linear_distances()
{
    if (linear_distances)
        return *linear_distances;
    prepare_regions();
    const std::vector<int> linear = as_indices(manager->inq_linear_indices());
    const int l = static_cast<int>(linear.size());
    const double exponent = manager->inq_weight_exponent();
    const double max_weight = manager->inq_max_weight();
    const auto& list = manager->inq_constraints();
    auto d = std::make_unique<VArray>(l, l);
    VArray& dist = *d;
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < l; ++i)
        failure.run([&] {
            // Only pairs with j above i are measured and then mirrored. Each pair belongs to one
            // value of i, so no two threads write the same element.
            for (int j = i + 1; j < l; ++j) {
                const double value = list[static_cast<std::size_t>(linear[static_cast<std::size_t>(i)])]
                                         ->inq_metric_calculator()
                                         ->inq_region_distance(*list[static_cast<std::size_t>(linear[static_cast<std::size_t>(j)])],
                                                               exponent, max_weight);
                dist(i, j) = value;
                dist(j, i) = value;
            }
        });
    failure.rethrow_if_failed();
    if (manager->inq_distance_through_regions()) {
        // Shortens each distance by a detour through one other region: with 10 between regions 0
        // and 1, and region 2 at 3 and 4 from them, the result is 7. Sums are read from dist and
        // written to the copy, so detours do not build on each other and the loop order does not
        // matter.
        VArray relaxed = dist;
        for (int a = 0; a < l; ++a)
            for (int b = 0; b < l; ++b)
                for (int k = 0; k < l; ++k)
                    relaxed(a, b) = std::min(relaxed(a, b), dist(k, a) + dist(k, b));
        dist = relaxed;
    }
    linear_distances = std::move(d);
    return *linear_distances;
}

// One row per linear region, one column per point. These are still distances; calculate_weights is
// applied to them later, in calculate_region_vertices.
const VArray& VWarpConstraintWeightCache::inq_linear_metrics(const VPoint2DVec& points)
{
    if (linear_metrics)
        return *linear_metrics;
    prepare_regions();
    const std::vector<int> linear = as_indices(manager->inq_linear_indices());
    const int l = static_cast<int>(linear.size()), p = points.size();
    const auto& list = manager->inq_constraints();
    auto a = std::make_unique<VArray>(l, p);
    for (int i = 0; i < l; ++i) {
        VArray row;
        list[static_cast<std::size_t>(linear[static_cast<std::size_t>(i)])]->calculate_metric(
            row, points, manager->inq_weight_exponent(), manager->inq_max_weight(), false);
        for (int c = 0; c < p && c < row.inq_length(); ++c)
            (*a)(i, c) = row(c);
    }
    // A point may reach region j by way of region i. If region 1 is 5 from the point and 6 from
    // region 0, a direct distance of 20 from region 0 becomes 11.
    if (manager->inq_distance_through_regions() && l > 0) {
        const VArray& between = inq_linear_distances();
        VArray relaxed = *a;
        for (int j = 0; j < l; ++j)
            for (int c = 0; c < p; ++c)
                for (int i = 0; i < l; ++i)
                    relaxed(j, c) = std::min(relaxed(j, c), (*a)(i, c) + between(i, j));
        *a = relaxed;
    }
    linear_metrics = std::move(a);
    return *linear_metrics;
}

// Unlike the linear metrics these are finished weights, capped at max_weight, so
// calculate_region_vertices uses them as they are. Rows follow the position in the non-linear
// index list.
const VArray& VWarpConstraintWeightCache::inq_nonlinear_weights(const VPoint2DVec& points)
{
    if (nonlinear_weights)
        return *nonlinear_weights;
    prepare_regions();
    const std::vector<int> nonlinear = as_indices(manager->inq_nonlinear_indices());
    const int n = static_cast<int>(nonlinear.size()), p = points.size();
    const double max_weight = manager->inq_max_weight();
    const auto& list = manager->inq_constraints();
    auto w = std::make_unique<VArray>(n, p);
    for (int i = 0; i < n; ++i) {
        VArray row;
        list[static_cast<std::size_t>(nonlinear[static_cast<std::size_t>(i)])]->calculate_metric(
            row, points, manager->inq_weight_exponent(), max_weight, true);
        for (int c = 0; c < p && c < row.inq_length(); ++c)
            (*w)(i, c) = std::min(row(c), max_weight);
    }
    nonlinear_weights = std::move(w);
    return *nonlinear_weights;
}

// Covers all regions, so rows are indices into the constraint list. inq_weight_matrix asks for it
// with the mesh vertices, which is why it is dropped with the mesh caches.
const VArray& VWarpConstraintWeightCache::inq_region_metrics(const VPoint2DVec& points)
{
    if (region_metrics)
        return *region_metrics;
    prepare_regions();
    const auto& list = manager->inq_constraints();
    const int r = static_cast<int>(list.size()), v = points.size();
    auto m = std::make_unique<VArray>(r, v);
    for (int i = 0; i < r; ++i) {
        VArray row;
        list[static_cast<std::size_t>(i)]->calculate_metric_and_vertex_weights(
            row, points, manager->inq_weight_exponent(), manager->inq_max_weight(), false);
        for (int c = 0; c < v && c < row.inq_length(); ++c)
            (*m)(i, c) = row(c);
    }
    region_metrics = std::move(m);
    return *region_metrics;
}

// One row per mesh vertex and one column per control point, followed by one column per region when
// with_regions is set. It is first filled with distances and then converted as a whole.
const VArray& VWarpConstraintWeightCache::inq_weight_matrix(const VPoint2DVec& control_points,
                                                            const VPoint2DVec& mesh_points, bool with_regions)
{
    if (weight_matrix)
        return *weight_matrix;
    const bool through = manager->inq_distance_through_regions();
    const VArray& linear = inq_linear_metrics(control_points);
    // Null when neither flag is set. The reads below stay valid because detour implies through,
    // and region columns exist only when with_regions is set. The held results are fetched here,
    // before the parallel loop, so that no thread has to build them.
    const VArray* vertex_metrics = (through || with_regions) ? &inq_region_metrics(mesh_points) : nullptr;
    const std::vector<int> linear_rows = as_indices(manager->inq_linear_indices());
    const int v = mesh_points.size(), p = control_points.size();
    const int r = with_regions ? manager->inq_constraint_count() : 0;
    const double c = manager->inq_max_distance();
    const double c2 = c * c;
    const bool detour = through && !linear_rows.empty();

    VArray a(v, p + r);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < v; ++i) {
        const VPoint2D& m = mesh_points[i];
        for (int j = 0; j < p; ++j) {
            const double dx = m.x - control_points[j].x, dy = m.y - control_points[j].y;
            // Works on squares so that distant points skip the square root. With c = 100, an
            // offset of (3, 4) gives 25 and then 5, while dx = 200 stays at 40000. For c of at
            // least 1 such a squared value is still not below c, so weight kinds 0 and 1 turn it
            // into 0.
            double f = dx * dx;
            if (f < c2) {
                f += dy * dy;
                if (f < c2)
                    f = std::sqrt(f);
            }
            // The way through one linear region: from the vertex to the
            // region, then from the region to the control point.
            if (detour)
                for (std::size_t k = 0; k < linear_rows.size(); ++k)
                    f = std::min(f, (*vertex_metrics)(linear_rows[k], i) + linear(static_cast<int>(k), j));
            a(i, j) = f;
        }
        for (int k = 0; k < r; ++k)
            a(i, p + k) = (*vertex_metrics)(k, i);
    }
    auto w = std::make_unique<VArray>();
    calculate_weights(*w, a);
    weight_matrix = std::move(w);
    return *weight_matrix;
}

// Moves the vertices labelled as members of each region and writes them into output at their mesh
// index. Vertices without a label are not touched, so output must already have an entry for every
// mesh vertex. Without regions nothing is written.
void VWarpConstraintWeightCache::calculate_region_vertices(const VPoint2DVec& control_points,
                                                           const VPoint2DVec& target_points,
                                                           const VPoint2DVec& mesh_points, VPoint2DVec& output)
{
    const auto& list = manager->inq_constraints();
    if (list.empty())
        return;
    const VArray& weights = inq_weight_matrix(control_points, mesh_points, false);
    update_vertex_labels(mesh_points);
    const VArray& linear = inq_linear_metrics(control_points);
    const VArray& nonlinear = inq_nonlinear_weights(control_points);
    const double max_weight = manager->inq_max_weight();
    const int p = control_points.size();
    // Count the linear and non-linear regions passed so far and so give the current row in the two
    // tables. This relies on the index lists being in constraint order.
    int li = 0, ni = 0;
    for (std::size_t r = 0; r < list.size(); ++r) {
        VConstrainedWarpRegionBase& region = *list[r];
        static const std::vector<int> none;
        const std::vector<int>& members = r < region_members.size() ? region_members[r] : none;
        VPoint2DVec outline;
        VArray anchors;
        region.inq_metric_calculator()->inq_outline_points(outline, anchors);
        const int k = outline.size();
        // The outline points are added to both sources and targets at the same position, so as
        // control points they ask for no movement. Their weights come from anchors.
        const VPoint2DVec sources = control_points.inq_concatenated(outline);
        const VPoint2DVec targets = target_points.inq_concatenated(outline);
        const int s = static_cast<int>(members.size());
        VPoint2DVec points(s);
        for (int m = 0; m < s; ++m)
            points[m] = mesh_points[members[static_cast<std::size_t>(m)]];
        VPoint2DVec moved;
        if (region.is_linear()) {
            VArray distances = row_of(linear, li);
            VArray c;
            calculate_weights(c, distances);
            VArray all(1, p + k), hard(1, p + k);
            for (int j = 0; j < p + k; ++j) {
                const double w = j < p ? c(j) : anchors(j - p);
                all(j) = std::min(w, max_weight);
                // Marks the control and outline points whose weight has reached the cap.
                hard(j) = all(j) >= max_weight ? 1.0 : 0.0;
            }
            // Per-vertex weights for the control points only, p columns; the non-linear branch
            // passes p + k columns, with the outline anchors repeated in every row.
            VArray rows(s, p);
            for (int m = 0; m < s; ++m)
                for (int j = 0; j < p; ++j)
                    rows(m, j) = weights(members[static_cast<std::size_t>(m)], j);
            // The cast is unchecked, so is_linear must be true only for regions of the linear
            // class; the other branch relies on the reverse.
            static_cast<VConstrainedWarpRegionLinear&>(region).calculate_warped_points(moved, sources, targets, all,
                                                                                        hard, points, rows);
            ++li;
        } else {
            VArray w(1, p + k);
            for (int j = 0; j < p + k; ++j)
                w(j) = j < p ? nonlinear(ni, j) : anchors(j - p);
            VArray rows(s, p + k);
            for (int m = 0; m < s; ++m)
                for (int j = 0; j < p + k; ++j)
                    rows(m, j) = j < p ? weights(members[static_cast<std::size_t>(m)], j) : anchors(j - p);
            static_cast<VConstrainedWarpRegionNonLinear&>(region).calculate_warped_points(moved, sources, targets,
                                                                                           points, rows, w);
            ++ni;
        }
        for (int m = 0; m < s && m < moved.size(); ++m)
            output[members[static_cast<std::size_t>(m)]] = moved[m];
    }
}

// Drops what depends on the mesh vertices except the weight matrix. The four label results go
// together because update_vertex_labels tests only vertex_labels: with the flags alone dropped,
// inq_free_vertex_flags would dereference a null pointer.
void VWarpConstraintWeightCache::clear_mesh_caches()
{
    vertex_labels.reset();
    region_members.clear();
    vertex_fixity.reset();
    free_vertex_flags.reset();
    region_metrics.reset();
}

// The weight matrix has a row per mesh vertex, so pass true when the vertices themselves have
// changed.
void VWarpConstraintWeightCache::clear_mesh_caches(bool weight_matrix_too)
{
    clear_mesh_caches();
    if (weight_matrix_too)
        weight_matrix.reset();
}

// Drops the results measured at the control points. Distances between regions do not involve those
// points and stay.
void VWarpConstraintWeightCache::clear_control_point_caches()
{
    linear_metrics.reset();
    nonlinear_weights.reset();
    weight_matrix.reset();
}

void VWarpConstraintWeightCache::on_linear_constraints_changed()
{
    // With detours switched on the matrix holds paths through linear regions, so it cannot outlive
    // a change to one.
    if (manager->inq_distance_through_regions())
        weight_matrix.reset();
    linear_distances.reset();
    linear_metrics.reset();
    clear_mesh_caches();
    pixel_labels.reset();
}

// The linear distances and metrics stay, since they are measured from linear regions only. Both
// kinds of labels go, because they are shared out among all the regions.
void VWarpConstraintWeightCache::on_nonlinear_constraints_changed()
{
    nonlinear_weights.reset();
    clear_mesh_caches();
    pixel_labels.reset();
}

} // namespace OrvixVisionLib
