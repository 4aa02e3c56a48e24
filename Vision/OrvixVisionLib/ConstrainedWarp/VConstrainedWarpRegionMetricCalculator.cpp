/*
 * Turns a region's raster mask, line segments and outline into distances, weights and memberships
 * for points, and into distances between regions. The mask, the distance map and the outlines are
 * caches filled on demand: update_mask draws the mask and derives the map from it, and
 * inq_outlines traces the raster mask. Because update_mask clears all three caches before it
 * builds, it has to run before the outlines are fetched. The parallel loops rely on the caches
 * being ready, as they only read them.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VDistanceTransform.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskContours.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {


// Every segment of the contour cut into round(length / spacing) equal pieces
// when that is at least 2; the closed flag is kept.
VContour subdivided_by_spacing(const VContour& contour, double spacing)
{
    // Fewer than two points have no segment, and a spacing that is zero, negative or not a number
    // cannot divide one; the contour is then returned as it is.
    const int n = contour.size();
    if (n < 2 || !(spacing > 0.0))
        return contour;
    VContour result(contour.is_closed());
    // A closed contour of more than two points has one more segment, from the last point back to
    // the first. With two points that segment would only run back over the first one.
    const int segments = contour.is_closed() && n > 2 ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
        const VPoint2D& a = contour.inq_point(static_cast<unsigned>(i));
        const VPoint2D& b = contour.inq_point(static_cast<unsigned>((i + 1) % n));
        result.append_point(a);
        // A length of 10 at spacing 4 gives 2.5, rounded to 3 pieces, so points are added at one
        // and two thirds. A length of 5 gives 1 and stays whole. The upper bound keeps the cast
        // and the number of points within reason.
        const double pieces = std::round(a.inq_dist(b) / spacing);
        if (pieces >= 2.0 && pieces < 1e6)
            for (int k = 1; k < static_cast<int>(pieces); ++k)
                result.append_point(a + (b - a) * (k / pieces));
    }
    // The loop appends only the start of each segment, so an open contour still lacks its last
    // point.
    if (!(contour.is_closed() && n > 2))
        result.append_point(contour.inq_point(static_cast<unsigned>(n - 1)));
    return result;
}

// The exact integral over t in [t1, t2] of 1 / |p1 + t (p2 - p1) - v|^2.
double inverse_square_integral(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& v, double t1, double t2)
{
    // The squared distance is the quadratic a t^2 + b t + c. Its delta is positive when v lies off
    // the line and zero when v lies on it; a negative value can come only from rounding. For p1 =
    // (0, 0), p2 = (1, 0), v = (0, 1) and t from 0 to 1, a = 1, b = 0, c = 1 and delta = 4, so the
    // result is atan(1), about 0.785.
    const VPoint2D d = p2 - p1, e = p1 - v;
    const double a = d.inq_dot_product(d), b = 2.0 * e.inq_dot_product(d), c = e.inq_dot_product(e);
    const double delta = 4.0 * a * c - b * b;
    const auto antiderivative = [&](double t) {
        const double q = 2.0 * a * t + b;
        if (delta > 0.0) {
            const double s = std::sqrt(delta);
            return (2.0 / s) * std::atan(q / s);
        }
        if (delta == 0.0)
            return -2.0 / q;
        const double s = std::sqrt(-delta);
        return (1.0 / s) * std::log((q - s) / (q + s));
    };
    return antiderivative(t2) - antiderivative(t1);
}

} // namespace

VConstrainedWarpRegionMetricCalculator::VConstrainedWarpRegionMetricCalculator(VConstrainedWarpRegionBase* region_in)
    : region(region_in)
{
}

VConstrainedWarpRegionMetricCalculator::~VConstrainedWarpRegionMetricCalculator() = default;

int VConstrainedWarpRegionMetricCalculator::inq_sample_count(const VLineSegment2D& segment, double& budget)
{
    // One sample for each started unit of length, taken from a budget shared by the caller's
    // segments. A length of 2.3 takes 3; with only 2 left it takes 2, and later segments get none.
    // The cap also keeps a huge length from overflowing the int.
    const double steps = std::ceil(segment.inq_length());
    // Written so that a length that is not a number takes nothing.
    if (!(steps > 0.0) || !(budget > 0.0))
        return 0;
    const double taken = steps < budget ? steps : budget;
    budget -= taken;
    return static_cast<int>(taken);
}

bool VConstrainedWarpRegionMetricCalculator::has_raster_mask() const
{
    // A null region counts as having no mask. The methods that use the region's lines or
    // parameters dereference it directly and need one to be set.
    return region && region->is_valid();
}

int VConstrainedWarpRegionMetricCalculator::inq_width() const
{
    return region ? region->inq_width() : 0;
}

int VConstrainedWarpRegionMetricCalculator::inq_height() const
{
    return region ? region->inq_height() : 0;
}

double VConstrainedWarpRegionMetricCalculator::to_distance(double w, double exponent, double max_weight)
{
    // Inverts w = 1 / d^(2 * exponent): a weight of 0.04 with exponent 1 gives distance 5, and
    // 1/16 with exponent 2 gives 2. The two limits are handled apart, as a full weight means no
    // distance and a zero weight cannot be divided by.
    if (w >= max_weight)
        return 0.0;
    if (w == 0.0)
        return no_influence;
    return exponent == 1.0 ? std::sqrt(1.0 / w) : std::pow(1.0 / w, 1.0 / (2.0 * exponent));
}

std::unique_ptr<VConstrainedWarpRegionMetricCalculator> VConstrainedWarpRegionMetricCalculator::clone(
    VConstrainedWarpRegionBase* region_in) const
{
    // With a null argument the copy stays tied to the same region as this calculator.
    auto copy = std::make_unique<VConstrainedWarpRegionMetricCalculator>(region_in ? region_in : region);
    copy->copy_cache_from(*this);
    return copy;
}

void VConstrainedWarpRegionMetricCalculator::clear_cache()
{
    mask.reset();
    distance_map.reset();
    outlines.clear();
}

void VConstrainedWarpRegionMetricCalculator::copy_cache_from(const VConstrainedWarpRegionMetricCalculator& other)
{
    // The caches are copied in depth, so clearing or rebuilding them in one calculator leaves the
    // other untouched.
    mask.reset();
    distance_map.reset();
    if (other.mask)
        mask = std::make_shared<VCharCompressedArray>(*other.mask);
    if (other.distance_map)
        distance_map = std::make_unique<VCompressedArray>(*other.distance_map);
    outlines = other.outlines;
}

const std::vector<VConstrainedWarpRegionMetricCalculator::Outline>& VConstrainedWarpRegionMetricCalculator::inq_outlines()
{
    // Without a raster mask nothing is traced, so a region made of lines alone keeps an empty list
    // unless outlines were put there before.
    if (!outlines.empty() || !has_raster_mask())
        return outlines;
    VContourVec outer;
    std::vector<VContourVec> holes;
    trace_mask_contours(region->inq_raster_mask(), &outer, &holes);
    // Cut at the project's spacing, which the region carries.
    const double spacing = region->inq_outline_spacing();
    const auto add = [this, spacing](const VContour& contour) {
        // Simplified first, then cut: the added points lie on straight segments, and simplifying
        // afterwards could remove them again.
        const VContour piece = subdivided_by_spacing(contour.inq_simplified(1.414), spacing);
        std::vector<VLineSegment2D> segments = piece.inq_line_segments().inq_segments();
        // Fewer than three segments enclose no area, so such a piece is dropped.
        if (segments.size() > 2)
            outlines.push_back(std::move(segments));
    };
    for (int i = 0; i < outer.size(); ++i) {
        add(outer[i]);
        // The holes at index i belong to the outer contour i; the check covers a shorter list of
        // holes.
        if (i < static_cast<int>(holes.size()))
            for (int j = 0; j < holes[static_cast<std::size_t>(i)].size(); ++j)
                add(holes[static_cast<std::size_t>(i)][j]);
    }
    return outlines;
}

void VConstrainedWarpRegionMetricCalculator::update_mask()
{
    // An existing mask is kept even if the region has changed since, so clear_cache has to come
    // before a rebuild.
    if (mask)
        return;
    clear_cache();
    const VRect image_rect(inq_width(), inq_height());
    const bool raster = has_raster_mask();
    VRect roi;
    const std::vector<VLineSegment2D>& segments = region->inq_line_segments();
    if (!segments.empty()) {
        VPoint2DVec ends;
        for (const VLineSegment2D& s : segments) {
            ends.append_point(s.inq_point_1());
            ends.append_point(s.inq_point_2());
        }
        // Grown by a pixel on every side, so that the box of a horizontal or
        // vertical line still holds the pixels drawn along it.
        roi = VRect(ends, true).inq_expanded(1.0).inq_rounded();
    }
    if (raster)
        roi.unite(region->inq_raster_mask().inq_roi());
    mask = std::make_shared<VCharCompressedArray>(image_rect);
    if (!roi.is_empty())
        mask->extend_roi(roi);

    // One budget for all segments bounds the drawing work, however many or long they are.
    double budget = max_total_samples;
    for (const VLineSegment2D& s : segments) {
        const VPoint2D u = s.inq_unit_direction();
        VPoint2D p = s.inq_point_1();
        const int steps = inq_sample_count(s, budget);
        for (int i = 0; i < steps; ++i) {
            // The step comes before the drawing: from (2, 3) to (5, 3) the three samples fall on
            // columns 3, 4 and 5.
            p += u;
            const double x = std::trunc(p.x), y = std::trunc(p.y);
            // The test has to precede the casts, since a negative or too large double has no valid
            // unsigned value. A coordinate that is not a number fails it too.
            if (x >= 0.0 && y >= 0.0 && x < inq_width() && y < inq_height())
                mask->set(static_cast<unsigned>(y), static_cast<unsigned>(x), 255, true);
        }
    }

    const VCharCompressedArray& raster_mask = region->inq_raster_mask();
    // A raster box of one pixel or less gets no distance map, so users of the map must be ready
    // for a null pointer.
    if (raster && raster_mask.inq_roi().width * raster_mask.inq_roi().height > 1.0) {
        mask->add(raster_mask, false);
        // Zero inside the mask, one outside: the transform then gives every
        // pixel its distance to the mask.
        const VImage outside = mask->inq_cropped_data().inq_less_equal(0);
        VDistanceTransform transform;
        transform.set_image(outside);
        // The map covers just the mask's box, not the whole image; inq_distance_by_map bridges the
        // gap for points outside.
        distance_map = std::make_unique<VCompressedArray>(transform.inq_distance_map(), mask->inq_roi(), image_rect);
    }
}

std::shared_ptr<VCharCompressedArray> VConstrainedWarpRegionMetricCalculator::inq_mask()
{
    update_mask();
    if (!mask)
        return std::make_shared<VCharCompressedArray>();
    // With a raster mask the caller gets its own copy and the caches stay.
    if (has_raster_mask())
        return std::make_shared<VCharCompressedArray>(*mask);
    // For a region without one the mask itself is handed over. The local pointer keeps it alive
    // while clear_cache drops the calculator's hold, and the next call draws the lines afresh.
    std::shared_ptr<VCharCompressedArray> result = mask;
    clear_cache();
    return result;
}

bool VConstrainedWarpRegionMetricCalculator::is_point_in_mask(const VCharCompressedArray& raster_mask,
                                                             const VPoint2D& p) const
{
    // The limits keep the casts in range and turn away values that are not numbers. A coordinate
    // of -0.4 passes and is cut to pixel 0.
    if (!(p.x > -1.0) || !(p.y > -1.0) || !(p.x < 4294967296.0) || !(p.y < 4294967296.0))
        return false;
    return raster_mask.inq(static_cast<unsigned>(static_cast<long long>(p.y)),
                           static_cast<unsigned>(static_cast<long long>(p.x)), 0) == 255;
}

double VConstrainedWarpRegionMetricCalculator::inq_segment_weight(const VLineSegment2D& segment,
                                                                 const VLineSegment2D& to_point, double strength)
{
    // to_point runs from the closest point on the segment to the queried point. Its length must
    // not be zero, as it is squared into a divisor; calculate_metric handles that case itself.
    const double length = segment.inq_length();
    const double d = to_point.inq_length();
    const double t0 = std::clamp(segment.inq_projection_param(to_point.inq_point_1()), 0.0, 1.0);
    // The share of the segment that a stretch of length strength takes up. A segment no longer
    // than that counts in proportion to its length: length 2, strength 4 and d = 5 give 0.5 / 25 =
    // 0.02.
    const double w = strength / length;
    if (w >= 1.0)
        return (length / strength) / (d * d);
    const VPoint2D& p1 = segment.inq_point_1();
    const VPoint2D& p2 = segment.inq_point_2();
    const VPoint2D& v = to_point.inq_point_2();
    double weight = 1.0 / (d * d);
    // On a longer segment, the part more than w before the closest point adds its inverse square
    // integral. Where the stretch sticks out past the far end, the overhang g is taken off: with w
    // = 0.2 and t0 = 0.9, e is 0.7 and g is 0.1, which leaves a factor of 0.6.
    if (t0 > w) {
        const double e = t0 - w, g = t0 + w - 1.0;
        weight += inverse_square_integral(p1, p2, v, 0.0, e) * length * (e - std::max(g, 0.0)) / strength;
    }
    // The mirror image for the part behind the closest point, with k as the overhang past the
    // start. With w = 0.2 and t0 = 0.1 the factor is 0.7 - 0.1 = 0.6 again.
    if (t0 + w < 1.0) {
        const double f = t0 + w, k = w - t0;
        weight += inverse_square_integral(p1, p2, v, f, 1.0) * length * ((1.0 - f) - std::max(k, 0.0)) / strength;
    }
    return weight;
}

VArray& VConstrainedWarpRegionMetricCalculator::calculate_metric(VArray& out, const VPoint2DVec& points,
                                                                 double strength, double exponent, double max_weight,
                                                                 bool weight_form)
{
    const int n = points.size();
    // The sums below start from this array's entries, so the code relies on a new array being
    // zero.
    out = VArray(1, n);
    // The mask first: building it drops the other caches.
    if (!distance_map)
        update_mask();
    inq_outlines();
    // With no outline a point has no influence: weight zero, or the distance that stands for it.
    if (outlines.empty()) {
        if (!weight_form)
            for (int i = 0; i < n; ++i)
                out(i) = no_influence;
        return out;
    }
    // The threads write through the raw pointer, each to its own indices.
    double* w_out = out.inq_data_ptr();
    if (has_raster_mask()) {
        const VCharCompressedArray& raster_mask = region->inq_raster_mask();
#pragma omp parallel for schedule(static)
        // Points inside the mask get the full weight here, so the loop over the outlines is
        // skipped for them and their distance becomes 0.
        for (int i = 0; i < n; ++i)
            if (is_point_in_mask(raster_mask, points[i]))
                w_out[i] = max_weight;
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        double w = w_out[i];
        // Both loops stop once the limit is reached, as further segments could not change the
        // capped result.
        for (std::size_t k = 0; k < outlines.size() && w < max_weight; ++k)
            for (std::size_t l = 0; l < outlines[k].size() && w < max_weight; ++l) {
                const VLineSegment2D& s = outlines[k][l];
                const VLineSegment2D to_point(s.inq_closest_point(points[i]), points[i]);
                // A point on the outline itself is held as firmly as the mask.
                w = to_point.inq_length() == 0.0 ? max_weight : w + inq_segment_weight(s, to_point, strength);
            }
        w = std::min(w, max_weight);
        w_out[i] = weight_form ? w : to_distance(w, exponent, max_weight);
    }
    return out;
}

VArray& VConstrainedWarpRegionMetricCalculator::calculate_metric_and_vertex_weights(
    VArray& out, const VPoint2DVec& points, double strength, double exponent, double max_weight, bool weight_form)
{
    // This calculator has no vertex weights of its own to add; the metric alone is the answer.
    return calculate_metric(out, points, strength, exponent, max_weight, weight_form);
}

VArray& VConstrainedWarpRegionMetricCalculator::calculate_membership(VArray& out, const VPoint2DVec& mesh_points,
                                                                     VArray& fixity)
{
    const int v = mesh_points.size();
    out = VArray(1, v);
    const double r = region->inq_influence_limit();
    const bool raster = has_raster_mask();
    const std::vector<VLineSegment2D>& segments = region->inq_line_segments();
    // A fixity array shorter than the mesh is left untouched, while the membership is still
    // computed.
    const bool fixity_fits = fixity.inq_length() >= v;
    if (!raster && !segments.empty()) {
        for (const VLineSegment2D& s : segments) {
            const VArray d = s.inq_dists_to_points(mesh_points, false, false);
            for (int i = 0; i < v; ++i)
                if (d(i) < touching_distance)
                    out(i) += 1.0;
        }
        for (int i = 0; i < v; ++i) {
            // A vertex touching two lines has counted 2 and is brought back to 1. Fixity is only
            // ever raised, so a larger value already in the array survives.
            out(i) = std::min(out(i), 1.0);
            if (fixity_fits)
                fixity(i) = std::max(fixity(i), out(i) * r);
        }
        return out;
    }
    if (!raster)
        return out;
    update_mask();
    if (!mask)
        return out;
    const long long w_edge = inq_width(), h_edge = inq_height();
    for (int i = 0; i < v; ++i) {
        const VPoint2D& p = mesh_points[i];
        // Drops values that are not numbers, and together with the 1e18 cap below keeps the casts
        // within long long.
        if (!(p.x > -1e18) || !(p.y > -1e18))
            continue;
        // Mesh vertices may lie on the right or bottom edge, one past the last pixel: at width
        // 640, x = 640 reads column 639.
        const long long col = std::min(static_cast<long long>(std::min(p.x, 1e18)), w_edge - 1);
        const long long row = std::min(static_cast<long long>(std::min(p.y, 1e18)), h_edge - 1);
        if (col < 0 || row < 0)
            continue;
        // A mask value of 255 gives the full influence limit r, and smaller values give their
        // share of it. Any positive result makes the vertex a member.
        const double g = r * mask->inq(static_cast<unsigned>(row), static_cast<unsigned>(col), 0) / 255.0;
        out(i) = g > 0.0 ? 1.0 : 0.0;
        if (fixity_fits)
            fixity(i) = std::max(fixity(i), g);
    }
    return out;
}

void VConstrainedWarpRegionMetricCalculator::inq_outline_points(VPoint2DVec& points, VArray& weights)
{
    inq_outlines();
    points = VPoint2DVec();
    std::vector<double> w;
    // Strength is a divisor here and must not be zero.
    const double factor = region->inq_stickiness() / region->inq_strength();
    for (const Outline& outline : outlines)
        for (std::size_t k = 0; k < outline.size(); ++k) {
            // The outline is taken as a closed ring, so the first segment follows the last. Each
            // vertex stands for half of its two neighbouring segments: lengths 4 and 6 with a
            // factor of 0.001 give 0.005.
            const VLineSegment2D& previous = outline[k == 0 ? outline.size() - 1 : k - 1];
            points.append_point(outline[k].inq_point_1());
            w.push_back((previous.inq_length() + outline[k].inq_length()) / 2.0 * factor);
        }
    weights = VArray(1, static_cast<int>(w.size()));
    for (std::size_t k = 0; k < w.size(); ++k)
        weights(static_cast<int>(k)) = w[k];
}

double VConstrainedWarpRegionMetricCalculator::inq_distance_by_map(const VCompressedArray& map, const VPoint2D& p,
                                                                   VPoint2D* closest)
{
    const VRect box = map.inq_roi_box();
    const double left = box.inq_leftmost(), right = box.inq_rightmost();
    const double top = box.inq_topmost(), bottom = box.inq_bottommost();
    // Inside the box the map answers directly, and closest is the point itself, not the nearest
    // mask pixel.
    if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) {
        if (closest)
            *closest = p;
        return map.inq(static_cast<unsigned>(p.y), static_cast<unsigned>(p.x), 0);
    }
    double best = search_start;
    for (const VLineSegment2D& edge : box.inq_edges()) {
        // From outside, the way goes over the nearest pixel of each box edge: a point 3 away from
        // a pixel whose map value is 2 gets 5. Rounding can push that pixel out of the box, hence
        // the check that follows.
        const VPoint2D q = edge.inq_closest_point(p).inq_rounded();
        // Written so that a point that is not a number is skipped too.
        if (!(q.x >= left && q.x <= right && q.y >= top && q.y <= bottom))
            continue;
        const double d = map.inq(static_cast<unsigned>(q.y), static_cast<unsigned>(q.x), 0) + p.inq_dist(q);
        if (d < best) {
            best = d;
            if (closest)
                *closest = q;
        }
    }
    // If no edge gave a usable pixel, this is still search_start and closest is unchanged.
    return best;
}

VArray VConstrainedWarpRegionMetricCalculator::inq_point_distances(const VPoint2DVec& points)
{
    const int n = points.size();
    VArray out(1, n);
    for (int i = 0; i < n; ++i)
        out(i) = no_influence;
    const std::vector<VLineSegment2D>& segments = region->inq_line_segments();
    if (!has_raster_mask()) {
        for (const VLineSegment2D& s : segments) {
            const VArray d = s.inq_dists_to_points(points, false, false);
            for (int i = 0; i < n; ++i)
                out(i) = std::min(out(i), d(i));
        }
        return out;
    }
    if (!distance_map)
        update_mask();
    // Without a usable map the points keep no_influence.
    if (!distance_map || distance_map->inq_cropped_data().is_empty())
        return out;
    const double w_max = inq_width() - 1, h_max = inq_height() - 1;
    const VCompressedArray& map = *distance_map;
    double* d_out = out.inq_data_ptr();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        const VPoint2D& p = points[i];
        // A point that is not finite is nowhere near the region (std::min
        // and std::max would pass its NaN on to the map's index).
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        // A point off the image is first brought to the nearest pixel and the way there is added:
        // at width 100, (103, 50) gives 4 plus the map value at (99, 50). The inner std::max keeps
        // the clamp bounds in order when the region has no size.
        const VPoint2D clamped(std::clamp(std::round(p.x), 0.0, std::max(w_max, 0.0)),
                               std::clamp(std::round(p.y), 0.0, std::max(h_max, 0.0)));
        d_out[i] = p.inq_dist(clamped) + inq_distance_by_map(map, clamped);
    }
    return out;
}

double VConstrainedWarpRegionMetricCalculator::inq_region_distance(VConstrainedWarpRegionBase& other, double exponent,
                                                                   double max_weight)
{
    VConstrainedWarpRegionMetricCalculator& theirs = *other.inq_metric_calculator();
    const bool own_raster = has_raster_mask(), other_raster = theirs.has_raster_mask();
    const std::vector<VLineSegment2D>& own_lines = region->inq_line_segments();
    const std::vector<VLineSegment2D>& other_lines = other.inq_line_segments();
    // Two regions made of lines alone are compared segment by segment, and exponent and max_weight
    // play no part.
    if (!own_raster && !other_raster && !own_lines.empty() && !other_lines.empty()) {
        double best = search_start;
        for (const VLineSegment2D& a : own_lines)
            for (const VLineSegment2D& b : other_lines)
                best = std::min(best, a.inq_dist_to_segment(b));
        return best;
    }
    const bool own_lines_only = !own_raster && !own_lines.empty();
    const bool other_lines_only = !other_raster && !other_lines.empty();
    if (own_lines_only || other_lines_only) {
        // The line-only region's samples against the masked region's map; a
        // region with neither mask nor lines has no map and no influence.
        VConstrainedWarpRegionMetricCalculator& masked = own_lines_only ? theirs : *this;
        const std::vector<VLineSegment2D>& lines = own_lines_only ? own_lines : other_lines;
        if (!masked.has_raster_mask())
            return search_start;
        VPoint2DVec samples;
        double budget = max_total_samples;
        for (const VLineSegment2D& s : lines) {
            const VPoint2D u = s.inq_unit_direction();
            VPoint2D p = s.inq_point_1();
            const int count = inq_sample_count(s, budget);
            for (int i = 0; i < count; ++i) {
                const VPoint2D q = p.inq_rounded();
                // Samples outside the image are left out; those on its far edge are allowed
                // because inq_point_distances clamps them.
                if (q.x >= 0.0 && q.y >= 0.0 && q.x <= inq_width() && q.y <= inq_height())
                    samples.append_point(q);
                p += u;
            }
        }
        const VArray d = masked.inq_point_distances(samples);
        double best = search_start;
        for (int i = 0; i < d.inq_length(); ++i)
            best = std::min(best, d(i));
        return best;
    }
    // The remaining case sums weights over this region's own outline, measured in the other
    // region's distances, so swapping the two can change the result. Two segments of length 8 at
    // strength 4, both 10 away, give 2 * 2 / 100 = 0.04 and thus a distance of 5.
    inq_outlines();
    double s = 0.0;
    const double own_strength = region->inq_strength();
    for (const Outline& outline : outlines)
        for (const VLineSegment2D& segment : outline) {
            VPoint2DVec mid;
            mid.append_point(segment.inq_mid_point());
            const double dk = theirs.inq_point_distances(mid)(0);
            // The midpoint lies on the other region: they touch, and dk could not be divided by.
            if (dk == 0.0)
                return 0.0;
            const double ak = segment.inq_length() / own_strength;
            s += exponent == 1.0 ? ak / (dk * dk) : ak / std::pow(dk, 2.0 * exponent);
        }
    // The same conversion and limits as in to_distance. An empty outline leaves the sum at zero
    // and so means no influence.
    if (s >= max_weight)
        return 0.0;
    if (s == 0.0)
        return no_influence;
    return exponent == 1.0 ? std::sqrt(1.0 / s) : std::pow(1.0 / s, 1.0 / (2.0 * exponent));
}

std::vector<VLine2D> VConstrainedWarpRegionMetricCalculator::inq_roi_edge_lines() const
{
    // Without a map the whole image is used, up to the last pixel. The lines come in the order
    // left, bottom, right, top.
    const VRect box = distance_map ? distance_map->inq_roi_box()
                                   : VRect(VPoint2D(0, 0), VPoint2D(inq_width() - 1.0, inq_height() - 1.0));
    const VPoint2D tl(box.inq_leftmost(), box.inq_topmost()), br(box.inq_rightmost(), box.inq_bottommost());
    const VPoint2D bl(tl.x, br.y), tr(br.x, tl.y);
    return {VLineSegment2D(tl, bl).inq_line(), VLineSegment2D(bl, br).inq_line(), VLineSegment2D(br, tr).inq_line(),
            VLineSegment2D(tr, tl).inq_line()};
}

namespace {

// The axis-aligned box around both boxes. Unlike VRect::inq_union it keeps
// flat boxes (an axis-parallel segment's), which count as empty there.
VRect box_around(const VRect& a, const VRect& b)
{
    const double l = std::min(a.inq_leftmost(), b.inq_leftmost());
    const double r = std::max(a.inq_rightmost(), b.inq_rightmost());
    const double t = std::min(a.inq_topmost(), b.inq_topmost());
    const double d = std::max(a.inq_bottommost(), b.inq_bottommost());
    return VRect(VPoint2D((l + r) / 2, (t + d) / 2), r - l, d - t, 0.0);
}

} // namespace

void VConstrainedWarpRegionMetricCalculator::inq_outline_bounds(std::vector<VRect>& outline_boxes,
                                                                std::vector<std::vector<VRect>>& segment_boxes)
{
    const std::vector<Outline>& all = inq_outlines();
    // Both lists follow the order of inq_outlines(), index by index, which is_crossing_outline
    // depends on; old contents are replaced.
    outline_boxes.assign(all.size(), VRect());
    segment_boxes.assign(all.size(), std::vector<VRect>());
    for (size_t o = 0; o < all.size(); ++o) {
        for (size_t k = 0; k < all[o].size(); ++k) {
            const VRect box = all[o][k].inq_bounding_rect();
            segment_boxes[o].push_back(box);
            // The first box is taken as it is, since joining it with the default box could stretch
            // the result.
            outline_boxes[o] = k == 0 ? box : box_around(outline_boxes[o], box);
        }
    }
}

bool VConstrainedWarpRegionMetricCalculator::is_crossing_outline(const std::vector<Outline>& outlines,
                                                                 const std::vector<VRect>& outline_boxes,
                                                                 const std::vector<std::vector<VRect>>& segment_boxes,
                                                                 int skip_outline, int skip_segment,
                                                                 const VLineSegment2D& segment)
{
    if (outline_boxes.size() != outlines.size() || segment_boxes.size() != outlines.size()) {
        report_diagnostic("VConstrainedWarpRegionMetricCalculator::is_crossing_outline -- the boxes do not match the outlines");
        return false;
    }
    const VRect box = segment.inq_bounding_rect();
    for (size_t o = 0; o < outlines.size(); ++o) {
        // The outline's box rules out all its segments at once, before the boxes of single
        // segments and then the exact intersection are tried.
        if (segment_boxes[o].size() != outlines[o].size() || !box.inq_touches(outline_boxes[o]))
            continue;
        for (size_t k = 0; k < outlines[o].size(); ++k) {
            // Lets a caller test a segment of an outline without meeting that same segment; a
            // negative index skips nothing.
            if (static_cast<int>(o) == skip_outline && static_cast<int>(k) == skip_segment)
                continue;
            if (box.inq_touches(segment_boxes[o][k]) && segment.inq_intersects(outlines[o][k]))
                return true;
        }
    }
    return false;
}

bool VConstrainedWarpRegionMetricCalculator::is_segment_blocked(const VPoint2D& p1, const VPoint2D& p2,
                                                                const std::vector<VLine2D>& edge_lines,
                                                                const VRect& rect)
{
    // The mask is not built here, so without a cached one nothing blocks.
    if (!mask)
        return false;
    // With both ends outside rect the segment counts as free, even if it passes through.
    const bool in1 = rect.inq_contains_point(p1), in2 = rect.inq_contains_point(p2);
    if (!in1 && !in2)
        return false;
    VPoint2D a = p1, b = p2;
    if (!in1 || !in2) {
        const VLineSegment2D segment(p1, p2);
        const VLine2D line = segment.inq_line();
        bool found = false;
        for (const VLine2D& edge : edge_lines) {
            const VPoint2D crossing = VPoint2D(line, edge);
            // Only a crossing on the segment itself clips it: an edge line
            // met beyond the inside end would turn the segment round.
            const double t = crossing.valid ? segment.inq_projection_param(crossing) : -1.0;
            if (!(t >= 0.0 && t <= 1.0))
                continue;
            // The outer end is replaced by the rounded crossing, which must still lie in rect; the
            // first one that does is used.
            const VPoint2D q = crossing.inq_rounded();
            if (rect.inq_contains_point(q)) {
                (in1 ? b : a) = q;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    // The samples index the cropped data, so the ends are moved to its origin first.
    const VPoint2D origin = mask->inq_roi_top_left();
    const VLineSegment2D clipped(a - origin, b - origin);
    const VPoint2D u = clipped.inq_unit_direction();
    const double length = clipped.inq_length();
    // A length that is not a number samples nothing.
    const int n = length > 0.0 ? round_down(length < max_total_samples ? length : max_total_samples) : 0;
    const VImage& data = mask->inq_cropped_data();
    // Leaves out the samples next to both ends, so that ends resting on the mask do not block by
    // themselves. A length of 10.7 gives n = 10 and samples 2 to 8; below a length of 4 none are
    // taken.
    for (int i = 2; i <= n - 2; ++i) {
        const VPoint2D p = clipped.inq_point_1() + u * i;
        const int row = static_cast<int>(p.y), col = static_cast<int>(p.x);
        if (p.x > -1.0 && p.y > -1.0 && row < data.inq_no_rows() && col < data.inq_no_cols() &&
            data.inq_no_layers() > 0 && data.inq(row, col) == 255)
            return true;
    }
    return false;
}

double VConstrainedWarpRegionMetricCalculator::inq_mask_distance(VConstrainedWarpRegionBase& other)
{
    VConstrainedWarpRegionMetricCalculator& theirs = *other.inq_metric_calculator();
    update_mask();
    theirs.update_mask();
    // Both maps are needed; a region of lines alone, or with too small a mask, has none.
    if (!distance_map || !theirs.distance_map)
        return search_start;
    const VRect own_box = distance_map->inq_roi_box(), their_box = theirs.distance_map->inq_roi_box();
    const double left = std::max(own_box.inq_leftmost(), their_box.inq_leftmost());
    const double right = std::min(own_box.inq_rightmost(), their_box.inq_rightmost());
    const double top = std::max(own_box.inq_topmost(), their_box.inq_topmost());
    const double bottom = std::min(own_box.inq_bottommost(), their_box.inq_bottommost());
    double best = search_start;
    if (left <= right && top <= bottom) {
        for (double y = top; y <= bottom; ++y)
            for (double x = left; x <= right; ++x) {
                const unsigned r = static_cast<unsigned>(y), c = static_cast<unsigned>(x);
                // Going from one mask to the other by way of this pixel costs the sum of both
                // distances, such as 3 + 4 = 7. The smallest sum over the shared box is the
                // result.
                best = std::min(best, distance_map->inq(r, c, 0) + theirs.distance_map->inq(r, c, 0));
            }
        return best;
    }
    // With separate boxes only the four corners of this region's box are tried as crossing points,
    // so the result is an estimate and can depend on which region asks.
    const VPoint2DVec corners = own_box.inq_corners();
    for (const VPoint2D& corner : corners.inq_points()) {
        const double own = distance_map->inq(static_cast<unsigned>(corner.y), static_cast<unsigned>(corner.x), 0);
        best = std::min(best, own + inq_distance_by_map(*theirs.distance_map, corner));
    }
    return best;
}

} // namespace OrvixVisionLib
