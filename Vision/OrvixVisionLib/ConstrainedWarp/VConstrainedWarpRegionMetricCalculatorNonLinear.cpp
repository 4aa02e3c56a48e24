/*
 * Turns points into the pull of a region's outline on them, and records how each point's pull is
 * divided among the outline vertices. The metric pass prepares the mask and outlines first, then
 * handles the points in parallel, each filling its own entry of the result and its own row of
 * vertex_weights. The border variant inherits that pass and changes it through the virtual
 * update_mask and is_point_in_mask, while its outline comes from build_border_outline. Clones
 * carry the cached state over through copy_cache_from.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculatorNonLinear.h"

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace OrvixVisionLib {

VConstrainedWarpRegionMetricCalculatorNonLinear::VConstrainedWarpRegionMetricCalculatorNonLinear(
    VConstrainedWarpRegionBase* region_in)
    : VConstrainedWarpRegionMetricCalculator(region_in)
{
}

std::unique_ptr<VConstrainedWarpRegionMetricCalculator> VConstrainedWarpRegionMetricCalculatorNonLinear::clone(
    VConstrainedWarpRegionBase* region_in) const
{
    auto copy = std::make_unique<VConstrainedWarpRegionMetricCalculatorNonLinear>(region_in ? region_in : region);
    copy->copy_cache_from(*this);
    return copy;
}

// When the other calculator is not a non-linear one, the base caches are still copied and the
// present vertex_weights stay as they are.
void VConstrainedWarpRegionMetricCalculatorNonLinear::copy_cache_from(const VConstrainedWarpRegionMetricCalculator& other)
{
    VConstrainedWarpRegionMetricCalculator::copy_cache_from(other);
    if (const auto* non_linear = dynamic_cast<const VConstrainedWarpRegionMetricCalculatorNonLinear*>(&other))
        vertex_weights = non_linear->vertex_weights;
}

VArray& VConstrainedWarpRegionMetricCalculatorNonLinear::calculate_metric_and_vertex_weights(
    VArray& out, const VPoint2DVec& points, double strength, double exponent, double max_weight, bool weight_form)
{
    const int n = points.size();
    out = VArray(1, n);
    // The mask first: building it drops the other caches.
    if (!distance_map)
        update_mask();
    // The outlines must exist before their segments are counted and before the parallel loop,
    // which only reads them.
    inq_outlines();
    int t = 0;
    for (const Outline& outline : outlines)
        t += static_cast<int>(outline.size());
    // A fresh table on every call: the loop adds to its entries with +=, and rows of points in the
    // mask are left untouched, so both rely on it starting at zero.
    vertex_weights = VArray(n, t);
    if (outlines.empty()) {
        if (!weight_form)
            for (int i = 0; i < n; ++i)
                out(i) = no_influence;
        return out;
    }
    const VCharCompressedArray& raster_mask = region->inq_raster_mask();
    double* w_out = out.inq_data_ptr();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        double* row = vertex_weights.inq_row_ptr(i);
        if (is_point_in_mask(raster_mask, points[i])) {
            w_out[i] = max_weight;
            continue;
        }
        double total = 0.0;
        bool on_outline = false;
        // Column of the current outline's first vertex. With outlines of 4 and 3 segments, the
        // second one starts at column 4.
        int c0 = 0;
        for (std::size_t k = 0; k < outlines.size() && !on_outline; ++k) {
            const int segments = static_cast<int>(outlines[k].size());
            for (int l = 0; l < segments; ++l) {
                const VLineSegment2D& s = outlines[k][static_cast<std::size_t>(l)];
                const VPoint2D q = s.inq_closest_point(points[i]);
                const VLineSegment2D to_point(q, points[i]);
                // A segment of zero length has no direction to project on, so u = 0 gives
                // everything to its own vertex.
                const double u = s.inq_length() > 0.0 ? std::clamp(s.inq_projection_param(q), 0.0, 1.0) : 0.0;
                // The last segment wraps to its own outline's first vertex: with c0 = 4 and 3
                // segments, l = 2 leads to column 4, not 7.
                const int next = l + 1 < segments ? c0 + l + 1 : c0;
                // Tested before inq_segment_weight, which needs a distance above 0. The fill
                // discards shares already added by earlier segments; on_outline then ends the
                // outer loop and skips the division below, as 1 - u and u already sum to 1.
                if (to_point.inq_length() == 0.0) {
                    // On the outline: the full weight, shared by this
                    // segment's two vertices alone.
                    std::fill(row, row + t, 0.0);
                    row[c0 + l] += 1.0 - u;
                    row[next] += u;
                    total = max_weight;
                    on_outline = true;
                    break;
                }
                const double w = inq_segment_weight(s, to_point, strength);
                // For example, w = 4 with u = 0.25 adds 3 to this vertex and 1 to the next.
                row[c0 + l] += (1.0 - u) * w;
                row[next] += u * w;
                total += w;
            }
            c0 += segments;
        }
        // Divides by the uncapped total so that the row sums to 1; the cap below affects only the
        // metric. With a total of 8 and a maximum of 5, shares are divided by 8 while the weight
        // becomes 5. A total of 0 leaves the row at zero.
        if (!on_outline && total > 0.0)
            for (int c = 0; c < t; ++c)
                row[c] /= total;
        const double w = std::min(total, max_weight);
        w_out[i] = weight_form ? w : to_distance(w, exponent, max_weight);
    }
    return out;
}

// ---- borders -----------------------------------------------------------------

VConstrainedWarpRegionMetricCalculatorBorders::VConstrainedWarpRegionMetricCalculatorBorders(
    VConstrainedWarpRegionBase* region_in)
    : VConstrainedWarpRegionMetricCalculatorNonLinear(region_in)
{
    mask = std::make_shared<VCharCompressedArray>(VRect(inq_width(), inq_height()));
}

std::unique_ptr<VConstrainedWarpRegionMetricCalculator> VConstrainedWarpRegionMetricCalculatorBorders::clone(
    VConstrainedWarpRegionBase* region_in) const
{
    auto copy = std::make_unique<VConstrainedWarpRegionMetricCalculatorBorders>(region_in ? region_in : region);
    copy->copy_cache_from(*this);
    return copy;
}

// The outline depends on mesh points that only build_border_outline receives, so it cannot be
// rebuilt from here; the mask can, by update_mask.
void VConstrainedWarpRegionMetricCalculatorBorders::clear_cache()
{
    mask.reset();
    distance_map.reset();
}

VArray& VConstrainedWarpRegionMetricCalculatorBorders::calculate_membership(VArray& out,
                                                                            const VPoint2DVec& mesh_points,
                                                                            VArray& fixity)
{
    const int v = mesh_points.size();
    out = VArray(1, v);
    const double w = inq_width(), h = inq_height();
    // A fixity array shorter than the vertex list is left wholly unchanged, while membership is
    // still reported.
    const bool fixity_fits = fixity.inq_length() >= v;
    for (int i = 0; i < v; ++i) {
        const VPoint2D& p = mesh_points[i];
        // Wider than the test in is_point_in_mask: at a width of 640, x = 639 already makes a
        // vertex a member, but only x = 640 or x = 0 counts there.
        if (p.x >= w - 1 || p.x <= 0 || p.y >= h - 1 || p.y <= 0) {
            out(i) = 1.0;
            if (fixity_fits)
                fixity(i) = 1.0;
        }
    }
    return out;
}

void VConstrainedWarpRegionMetricCalculatorBorders::update_mask()
{
    if (!mask)
        mask = std::make_shared<VCharCompressedArray>(VRect(inq_width(), inq_height()));
}

bool VConstrainedWarpRegionMetricCalculatorBorders::is_point_in_mask(const VCharCompressedArray&,
                                                                    const VPoint2D& p) const
{
    const double w = inq_width(), h = inq_height();
    return p.x == 0.0 || p.x == w || p.y == 0.0 || p.y == h;
}

// Appends one outline on each call without clearing earlier ones, so a second call would add the
// border's segments twice.
void VConstrainedWarpRegionMetricCalculatorBorders::build_border_outline(const VPoint2DVec& mesh_points)
{
    const double w = inq_width(), h = inq_height();
    std::vector<double> left, right, top, bottom;
    for (int i = 0; i < mesh_points.size(); ++i) {
        const VPoint2D& p = mesh_points[i];
        // Separate tests rather than else-if, because a corner vertex belongs to two edges and
        // must end one contour and start the next.
        if (p.x == 0.0)
            left.push_back(p.y);
        if (p.x == w)
            right.push_back(p.y);
        if (p.y == 0.0)
            top.push_back(p.x);
        if (p.y == h)
            bottom.push_back(p.x);
    }
    const auto sorted = [](std::vector<double>& values, bool ascending) {
        if (ascending)
            std::sort(values.begin(), values.end());
        else
            std::sort(values.begin(), values.end(), std::greater<double>());
        // Removing repeated positions works only on sorted values, and keeps segments of zero
        // length out of the outline.
        values.erase(std::unique(values.begin(), values.end()), values.end());
    };
    // These directions make the contours run on from each other: top to (w, 0), right to (w, h),
    // bottom to (0, h), left back to (0, 0). With vertices at all corners, each segment therefore
    // ends where the next one starts, as the column wrap in the metric pass expects.
    sorted(top, true);
    sorted(right, true);
    sorted(bottom, false);
    sorted(left, false);
    std::vector<VPoint2D> chain;
    for (double x : top)
        if (x >= 0.0 && x <= w)
            chain.emplace_back(x, 0.0);
    const std::size_t top_end = chain.size();
    for (double y : right)
        if (y >= 0.0 && y <= h)
            chain.emplace_back(w, y);
    const std::size_t right_end = chain.size();
    for (double x : bottom)
        if (x >= 0.0 && x <= w)
            chain.emplace_back(x, h);
    const std::size_t bottom_end = chain.size();
    for (double y : left)
        if (y >= 0.0 && y <= h)
            chain.emplace_back(0.0, y);
    // The segments between consecutive points of each of the four contours,
    // in the order top, right, bottom, left.
    Outline outline;
    const std::size_t ends[] = {top_end, right_end, bottom_end, chain.size()};
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        // No segment joins one contour to the next. Three points on an edge give two segments; an
        // edge with one point or none gives no segment, and writing i + 1 < end avoids an unsigned
        // underflow when end is 0.
        for (std::size_t i = begin; i + 1 < end; ++i)
            outline.emplace_back(chain[i], chain[i + 1]);
        begin = end;
    }
    outlines.push_back(std::move(outline));
}

} // namespace OrvixVisionLib
