/*
 * Maps points to and from coordinates laid along one skeleton bone, and works out where the curve
 * beside that bone is valid and visible. A quadrilateral between the bone and a line at the unit
 * distance gives a projective frame and its inverse, both built on demand and kept until the bone
 * ends move or their flags are cleared. Going to a point, the offset array first shifts the curve
 * parameter and the frame then places it; coordinates_through undoes this. Mapping needs a bone
 * and the offsets that init sets up. Validity reaches the visible contours through
 * reset_visibility.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace OrvixVisionLib;

namespace BodySculpting {

// ---- construction ---------------------------------------------------------------

BodyCurve::BodyCurve(BodyCurveSet* set_in) : set(set_in) {}

BodyCurve::BodyCurve(const VXmlNode& node, BodyCurveSet* set_in) : set(set_in), curve_valid(true)
{
    read_from_xml(node);
}

// The copy belongs to set_in, not to the set of the other curve, because assign leaves the set
// alone.
BodyCurve::BodyCurve(const BodyCurve& other, BodyCurveSet* set_in) : set(set_in)
{
    assign(other);
}

void BodyCurve::assign(const BodyCurve& other)
{
    if (&other == this)
        return;
    bone = other.bone;
    constrained_points = other.constrained_points;
    spline = other.spline;
    params = other.params;
    curve_valid = other.curve_valid;
    unit_distance_from_bone = other.unit_distance_from_bone;
    visibility = other.visibility;
    // The frames, their flags and the cached bone ends have to be copied together: a flag or bone
    // ends without the matching transform would make ensure_frame accept a frame built for
    // something else.
    offsets_1D = other.offsets_1D;
    inverse_frame = other.inverse_frame;
    inverse_frame_valid = other.inverse_frame_valid;
    frame = other.frame;
    frame_valid = other.frame_valid;
    cached_bone_ends = other.cached_bone_ends;
}

void BodyCurve::init(SkeletonEdge* bone_in, const BodyCurveParams& params_in)
{
    bone = bone_in;
    params = params_in;
    // Even offsets make the parameter map the identity. update_validity comes last because it
    // reads the bone and the side stored in params.
    offsets_1D = even_offsets(params.no_splines);
    update_validity();
}

void BodyCurve::attach_to_skeleton(const Skeleton& skeleton)
{
    bone = skeleton.find_edge(params.bone_name);
    // The new bone may have its ends exactly where the old one had them but different neighbours,
    // which the comparison of bone ends would miss, so both flags are cleared outright.
    frame_valid = false;
    inverse_frame_valid = false;
    cached_bone_ends.clear();
}

VArray BodyCurve::even_offsets(int n)
{
    // n pieces have n + 1 knots, so n = 4 gives 0, 1, 2, 3, 4. A negative n gives an empty array.
    VArray w(std::max(n + 1, 0), 1);
    for (int i = 0; i <= n; ++i)
        w(i) = i;
    return w;
}

// ---- the bone frame --------------------------------------------------------------

namespace {

// Bones shorter than this (joints marked on one point, or a pixel apart)
// have no direction of their own: their frame takes one from a neighbour and
// is laid out at this length, so that it stays a proper quadrilateral.
constexpr double min_frame_bone_length = 1.0;

bool has_direction(const VGraph2DEdge* edge)
{
    return edge != nullptr && edge->inq_length() >= min_frame_bone_length;
}

VPoint2D normal_of(const VPoint2D& d, bool left)
{
    // For d = (0, 1) the left normal is (1, 0) and the right one (-1, 0); the length of d is kept.
    return left ? VPoint2D(d.y, -d.x) : VPoint2D(-d.y, d.x);
}

} // namespace

bool BodyCurve::inq_bone_has_direction() const
{
    return has_direction(bone);
}

// The bone must not be null, which the callers check. The previous bone is asked before the next
// one, and no bone beyond these two is tried.
VPoint2D BodyCurve::inq_frame_direction() const
{
    if (has_direction(bone))
        return bone->inq_direction();
    // The direction of the nearest bone that has one, else straight down, the
    // way a limb hangs.
    for (const VGraphEdge* e : {bone->inq_previous_edge(), bone->inq_next_edge()}) {
        const auto* neighbour = static_cast<const VGraph2DEdge*>(e);
        if (has_direction(neighbour))
            return neighbour->inq_direction();
    }
    return VPoint2D(0.0, 1.0);
}

VPoint2D BodyCurve::inq_end_offset(int end) const
{
    if (bone == nullptr)
        return VPoint2D();
    const bool at_start = end <= 0;
    const VPoint2D d = inq_frame_direction();
    const VPoint2D nb = normal_of(d, params.left_of_bone);
    const double u = unit_distance_from_bone;
    const bool perpendicular = at_start ? params.is_start_perpendicular() : params.is_end_perpendicular();
    const VGraphEdge* neighbour_edge = nullptr;
    // A perpendicular end leaves the neighbour null, which leads to the plain normal below.
    if (!perpendicular)
        neighbour_edge = at_start ? bone->inq_previous_edge() : bone->inq_next_edge();
    const auto* neighbour = static_cast<const VGraph2DEdge*>(neighbour_edge);
    // A bone without a direction of its own, or a neighbour without one,
    // gives no mitre: the offset is the plain normal.
    if (!has_direction(bone) || !has_direction(neighbour))
        return nb * u;

    // The mitre with the neighbouring bone, sharp bends capped at the
    // 45-degree diagonal between the normal and the bone direction.
    const VPoint2D nn = neighbour->inq_normal(params.left_of_bone);
    const VPoint2D b = (nn + nb).inq_normalised();
    const double a = bone->inq_angle(*neighbour, params.left_of_bone) * 180.0 / std::numbers::pi;
    const bool at_vertex2 = bone->inq_touches_vertex2(*neighbour);
    VPoint2D direction;
    double length = 0.0;
    // Above 270 degrees the corner moves out past the joint, below 45 it is pulled back over the
    // bone. d runs from vertex 1 to vertex 2, so its sign depends on the touching end. With u = 10
    // both cases go 10 across the bone and 10 along it.
    if (a > 270.0) {
        direction = (at_vertex2 ? nb + d : nb - d).inq_normalised();
        length = u * std::numbers::sqrt2;
    } else if (a >= 45.0) {
        direction = b;
        // Dividing by the dot product keeps the corner u away from both bone lines. For bones in
        // line it is 1 and the length is u; with normals 90 degrees apart it is about 0.707 and
        // the length about 1.414 u.
        length = u / b.inq_dot_product(nn);
    } else {
        direction = (at_vertex2 ? nb - d : nb + d).inq_normalised();
        length = u * std::numbers::sqrt2;
    }
    return direction * length;
}

// Corners 0 and 2 lie on the bone, 1 and 3 on the offset line, and corner_array hands them to the
// transforms in this order. For a bone from (0, 0) to (0, 100) with parameters 0.25 and 0.75,
// corners 0 and 2 are (0, 25) and (0, 75). The bone must not be null.
void BodyCurve::frame_corners(VPoint2D corners[4]) const
{
    const VPoint2D b0 = bone->inq_vertex1_position();
    const VPoint2D b1 = has_direction(bone) ? bone->inq_vertex2_position()
                                            : b0 + inq_frame_direction() * min_frame_bone_length;
    const VPoint2D d = b1 - b0;
    const VPoint2D o0 = b0 + inq_end_offset(0);
    const VPoint2D o1 = b1 + inq_end_offset(1);
    const VPoint2D e = o1 - o0;
    const double s = params.start_parameter;
    const double f = params.end_parameter;
    corners[0] = b0 + d * s;
    corners[1] = o0 + e * s;
    corners[2] = b0 + d * f;
    corners[3] = o0 + e * f;
}

VQuad BodyCurve::inq_frame_quad() const
{
    if (bone == nullptr)
        return VQuad(VPoint2D(), VPoint2D(), VPoint2D(), VPoint2D());
    VPoint2D q[4];
    frame_corners(q);
    return VQuad(q[0], q[1], q[2], q[3]);
}

// Both frames share one pair of cached bone ends. When the ends have moved, they are recorded for
// the frame the caller is about to rebuild, so the other frame, still built from the old ends,
// must lose its flag. Changes to a neighbouring bone, the params or the unit distance do not show
// here and need the flags cleared.
bool BodyCurve::cache_holds_bone_ends(bool& other_flag) const
{
    const VPoint2D p1 = bone->inq_vertex1_position();
    const VPoint2D p2 = bone->inq_vertex2_position();
    if (cached_bone_ends.size() == 2 && cached_bone_ends[0] == p1 && cached_bone_ends[1] == p2)
        return true;
    other_flag = false;
    cached_bone_ends = VPoint2DVec(p1, p2);
    return false;
}

namespace {

// The 2 x 4 array of the corners, one per column.
VArray corner_array(const VPoint2D q[4])
{
    VArray a(2, 4);
    for (int i = 0; i < 4; ++i) {
        a(0, i) = q[i].x;
        a(1, i) = q[i].y;
    }
    return a;
}

} // namespace

bool BodyCurve::ensure_frame() const
{
    // Without a bone, or before init gave the curve its offsets, there is no
    // frame to map through.
    if (bone == nullptr || !has_offset_map())
        return false;
    // The cache call has to come first: with frame_valid in front, a false flag would skip it, and
    // the rebuilt frame would be stored beside outdated bone ends.
    if (cache_holds_bone_ends(inverse_frame_valid) && frame_valid)
        return true;
    VPoint2D q[4];
    frame_corners(q);
    frame.compute_from_unit_square(corner_array(q));
    frame_valid = true;
    return true;
}

bool BodyCurve::ensure_inverse_frame() const
{
    if (bone == nullptr || !has_offset_map())
        return false;
    if (cache_holds_bone_ends(frame_valid) && inverse_frame_valid)
        return true;
    VPoint2D q[4];
    frame_corners(q);
    inverse_frame.compute_to_unit_square(corner_array(q));
    inverse_frame_valid = true;
    return true;
}

// Without a bone or offsets nothing is rebuilt, and the transform comes back as it was last held.
VTransform2DProj BodyCurve::inq_frame_transform() const
{
    ensure_frame();
    return frame;
}

VTransform2DProj BodyCurve::inq_inverse_frame_transform() const
{
    ensure_inverse_frame();
    return inverse_frame;
}

void BodyCurve::refresh_frame()
{
    frame_valid = false;
    inverse_frame_valid = false;
    ensure_inverse_frame();
    ensure_frame();
}

void BodyCurve::set_unit_distance(double d)
{
    unit_distance_from_bone = d;
    frame_valid = false;
    inverse_frame_valid = false;
}

void BodyCurve::set_unit_distance_from_scale(double s)
{
    // mean_dist is scaled by s, so s = 200 with 0.15 gives 30. Unlike set_unit_distance this
    // rebuilds both frames at once, so inq_curve_coordinates_cached can follow directly.
    unit_distance_from_bone = s * params.mean_dist;
    refresh_frame();
}

// ---- coordinates -------------------------------------------------------------------

VPoint2D BodyCurve::inq_point_at(const VPoint2D& c) const
{
    if (!ensure_frame())
        return VPoint2D();
    const int n = params.no_splines;
    const double t = std::clamp(c.x, 0.0, static_cast<double>(n));
    // Capping k at n - 1 lets t = n use the last segment. With n = 4 and offsets 0, 1.5, 2, 3, 4,
    // t = 0.5 falls in segment 0 and gives u = 0.5 * 1.5 / 4 = 0.1875.
    const int k = std::clamp(static_cast<int>(std::floor(t)), 0, n - 1);
    const double u = (offsets_1D(k) + (t - k) * (offsets_1D(k + 1) - offsets_1D(k))) / n;
    const VPoint2D p0 = frame.apply(VPoint2D(u, 0.0));
    const VPoint2D p1 = frame.apply(VPoint2D(u, 1.0));
    // c.y counts unit distances from the bone line and is not limited. Moving linearly between the
    // two lines, not through the projective frame, is what lets coordinates_through recover it by
    // a projection.
    return p0 + (p1 - p0) * c.y;
}

VPoint2D BodyCurve::coordinates_through(const VTransform2DProj& forward, const VTransform2DProj& inverse,
                                        const VPoint2D& p) const
{
    const int n = params.no_splines;
    const VPoint2D unit = inverse.apply(VPoint2D(p.x, p.y));
    const VPoint2D q0 = forward.apply(VPoint2D(unit.x, 0.0));
    const VPoint2D q1 = forward.apply(VPoint2D(unit.x, 1.0));
    const double w = n * unit.x;
    const int k = find_offset_segment(w);
    const double t = k + (w - offsets_1D(k)) / (offsets_1D(k + 1) - offsets_1D(k));
    const VPoint2D across = q1 - q0;
    const double v = (p - q0).inq_dot_product(across) / across.inq_squared_norm();
    return VPoint2D(t, v);
}

VPoint2D BodyCurve::inq_curve_coordinates(const VPoint2D& p) const
{
    if (!ensure_inverse_frame() || !ensure_frame())
        return VPoint2D();
    return coordinates_through(frame, inverse_frame, p);
}

// Uses the frames as they stand without comparing bone ends, so refresh_frame has to run first
// whenever the bone or the unit distance has changed.
VPoint2D BodyCurve::inq_curve_coordinates_cached(const VPoint2D& p) const
{
    if (bone == nullptr || !has_offset_map())
        return VPoint2D();
    return coordinates_through(frame, inverse_frame, p);
}

VPoint2D BodyCurve::inq_spline_position(double t) const
{
    return spline.inq_position(t);
}

double BodyCurve::inq_distance_at(double t) const
{
    return inq_curve_coordinates(spline.inq_position(t)).y;
}

VArray BodyCurve::inq_knot_distances() const
{
    const int n = params.no_splines;
    VArray d(n + 1, 1);
    // With another number of pieces the knots would not match the entries, so nothing is measured.
    if (spline.inq_no_splines() != n)
        return d;
    for (int i = 0; i <= n; ++i)
        d(i) = inq_curve_coordinates(spline.inq_knot_point(static_cast<unsigned>(i))).y;
    return d;
}

double BodyCurve::inq_mean_distance() const
{
    const VArray d = inq_knot_distances();
    double sum = 0.0;
    for (int i = 0; i < d.inq_no_elements(); ++i)
        sum += d(i);
    return d.inq_no_elements() > 0 ? sum / d.inq_no_elements() : 0.0;
}

// Takes t / no_splines along the whole bone, ignoring the offsets and the start and end
// parameters, so it can differ from inq_point_at with distance 0.
VPoint2D BodyCurve::inq_bone_point_at(double t) const
{
    if (bone == nullptr)
        return VPoint2D();
    const double n = params.no_splines;
    return bone->inq_point_at(std::clamp(t, 0.0, n) / n);
}

VPoint2D BodyCurve::inq_unit_offset_at(double t) const
{
    return inq_point_at(VPoint2D(t, 1.0)) - inq_point_at(VPoint2D(t, 0.0));
}

double BodyCurve::inq_scaled_mean_dist() const
{
    return bone == nullptr ? 0.0 : bone->inq_length() * params.mean_dist;
}

double BodyCurve::inq_scaled_max_dist() const
{
    return bone == nullptr ? 0.0 : bone->inq_length() * params.max_dist;
}

// ---- spline and contours ---------------------------------------------------------

VContour BodyCurve::inq_contour() const
{
    if (!curve_valid || spline.inq_no_splines() == 0)
        return VContour(false);
    return VContour(spline);
}

// curve_valid is not consulted here; an invalid curve is hidden only once reset_visibility has
// cleared the intervals.
VContourVec BodyCurve::inq_visible_contours() const
{
    VContourVec result;
    for (const VCubicSplineCurve2D& piece : spline.inq_sub_curves(visibility))
        result.append_contour(VContour(piece));
    return result;
}

VPoint2DVec BodyCurve::inq_bezier_points() const
{
    return VBezierCurve2D(spline).inq_control_points();
}

void BodyCurve::set_bezier_points(const VPoint2DVec& points)
{
    VBezierCurve2D bezier(spline);
    // Neighbouring cubic pieces share an end point, so 4 pieces take 13 points.
    if (points.size() != 3 * bezier.inq_no_beziers() + 1) {
        report_diagnostic("BodyCurve::set_bezier_points -- expected %d points, got %d\n",
                          3 * bezier.inq_no_beziers() + 1, points.size());
        return;
    }
    bezier.set_bezier_points(points);
    spline = VCubicSplineCurve2D(bezier);
}

// ---- offsets -------------------------------------------------------------------------

void BodyCurve::update_offsets()
{
    refresh_frame();
    const int n = params.no_splines;
    if (bone == nullptr || spline.inq_no_splines() != n)
        return;
    // Each knot's place along the bone becomes its offset, so a knot at 0.3 of the frame with n =
    // 4 gets 1.2, and coordinates read at knot i then give t = i. The frame does not depend on the
    // offsets and stays valid.
    for (int i = 0; i <= n; ++i)
        offsets_1D(i) = n * inverse_frame.apply(spline.inq_knot_point(static_cast<unsigned>(i))).x;
}

void BodyCurve::set_offsets(const VArray& a)
{
    if (a.inq_no_elements() != params.no_splines + 1) {
        report_diagnostic("BodyCurve::set_offsets -- %d offsets for %d knots\n", a.inq_no_elements(),
                          params.no_splines + 1);
        return;
    }
    offsets_1D = a;
}

// Deviations are measured from even spacing: offsets 0, 1.5, 2 give 0, 0.5, 0.
VArray BodyCurve::inq_offset_deviations() const
{
    VArray d = offsets_1D;
    for (int i = 0; i < d.inq_no_elements(); ++i)
        d(i) -= i;
    return d;
}

void BodyCurve::set_offset_deviations(const VArray& d)
{
    VArray w = d;
    for (int i = 0; i < w.inq_no_elements(); ++i)
        w(i) += i;
    set_offsets(w);
}

void BodyCurve::set_offset_deviation(int i, double x)
{
    if (i < 0 || i >= offsets_1D.inq_no_elements()) {
        report_diagnostic("BodyCurve::set_offset_deviation -- index %d out of range\n", i);
        return;
    }
    offsets_1D(i) = i + x;
}

void BodyCurve::limit_offset_deviations()
{
    // Each offset is limited on its own: at index 5 an offset of 9.2 deviates by 4.2 and becomes
    // 8.
    for (int i = 0; i < offsets_1D.inq_no_elements(); ++i) {
        const double deviation = offsets_1D(i) - i;
        if (std::fabs(deviation) > 3.0)
            offsets_1D(i) = i + (deviation > 0.0 ? 3.0 : -3.0);
    }
}

namespace {

// The offset map and its inverse on an array w of n + 1 entries.
double map_through(const VArray& w, int n, double t)
{
    // A t outside 0 to n extends the first or last segment in a straight line. n must be at least
    // 1, which has_offset_map ensures for the members.
    const int k = std::clamp(static_cast<int>(std::floor(t)), 0, n - 1);
    return w(k) + (t - k) * (w(k + 1) - w(k));
}

// The offsets must ascend for the halving to work; it keeps x between w(lo) and w(hi). A value on
// an inner knot goes to the segment before it: in 0, 1.5, 2, 3, 4 the value 2 gives segment 1, and
// unmap_through still returns 2.
int segment_of(const VArray& w, int n, double x)
{
    if (x < w(0))
        return 0;
    if (x > w(n))
        return n - 1;
    int lo = 0;
    int hi = n;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x > w(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

double unmap_through(const VArray& w, int n, double x)
{
    const int k = segment_of(w, n, x);
    return k + (x - w(k)) / (w(k + 1) - w(k));
}

} // namespace

bool BodyCurve::has_offset_map() const
{
    return params.no_splines >= 1 && offsets_1D.inq_no_elements() == params.no_splines + 1;
}

// A curve not yet initialised has no offsets: its map is the identity.
double BodyCurve::map_parameter(double t) const
{
    if (!has_offset_map())
        return t;
    return map_through(offsets_1D, params.no_splines, t);
}

double BodyCurve::unmap_parameter(double w) const
{
    if (!has_offset_map())
        return w;
    return unmap_through(offsets_1D, params.no_splines, w);
}

int BodyCurve::find_offset_segment(double w) const
{
    if (!has_offset_map())
        return 0;
    return segment_of(offsets_1D, params.no_splines, w);
}

void BodyCurve::print_offset_map()
{
    const int n = 9;
    VArray w(n + 1, 1);
    // Adding less than a full step to each index keeps the array ascending, so the map can be
    // inverted. The range of t reaches past 0 and 9 to exercise both extended ends, and the first
    // and third printed columns can be compared.
    for (int i = 0; i <= n; ++i)
        w(i) = i + random_uniform(0.0, 1.0);
    for (int j = 0; j < 10; ++j) {
        const double t = random_uniform(-2.0, 12.0);
        const double mapped = map_through(w, n, t);
        std::printf("%3.3f, %3.3f, %3.3f\n", t, mapped, unmap_through(w, n, mapped));
    }
}

// ---- validity and visibility -------------------------------------------------------------

bool is_chain_bent_at_start(const SkeletonEdge* bone)
{
    return bone != nullptr && bone->is_folded_at_vertex1();
}

bool is_chain_bent_at_end(const SkeletonEdge* bone)
{
    // The far end of the spine never counts as bent, so update_validity does not look at the
    // angles there.
    return bone != nullptr && bone->inq_name() != "spine" && bone->is_folded_at_vertex2();
}

void BodyCurve::update_validity()
{
    if (bone == nullptr) {
        curve_valid = false;
        return;
    }
    curve_valid = bone->is_valid();
    // The curve on the inner side of a sharply folded joint has no room.
    const auto folds_on_own_side = [](const std::vector<double>& angles) {
        // All angles on this side have to be below 50 degrees: 30 and 45 count as folded, 30 and
        // 80 do not. No angles means no fold.
        return !angles.empty() && largest_angle_degrees(angles) < 50.0;
    };
    if (is_chain_bent_at_start(bone) && folds_on_own_side(bone->inq_angles_at_vertex1(params.left_of_bone)))
        curve_valid = false;
    if (is_chain_bent_at_end(bone) && folds_on_own_side(bone->inq_angles_at_vertex2(params.left_of_bone)))
        curve_valid = false;
}

// Replaces the whole visibility by one value and drops earlier intervals, so it belongs after
// update_validity and before any finer hiding.
void BodyCurve::reset_visibility()
{
    visibility.reset(curve_valid ? 1 : 0);
}

bool BodyCurve::is_visible_at(double t) const
{
    // The limit keeps the end parameter inside the last interval: with 4 pieces, t = 4 is looked
    // up at 3.99. is_visible_at_end is limited to that same value.
    return visibility.inq_value(std::min(t, params.no_splines - 0.01));
}

bool BodyCurve::is_visible_at_start() const
{
    return is_visible_at(0.001);
}

bool BodyCurve::is_visible_at_end() const
{
    return is_visible_at(params.no_splines - 0.001);
}

double BodyCurve::inq_visible_fraction(double a, double b) const
{
    // Needs a < b. A visible length of 1.5 between 1 and 4 gives 0.5.
    return visibility.inq_positive_length(a, b) / (b - a);
}

void BodyCurve::remove_short_intervals(double len)
{
    visibility.remove_positive_segments_smaller_than(len);
}

VArray BodyCurve::inq_knot_visibility() const
{
    const int n = params.no_splines;
    VArray flags(n + 1, 1);
    const bool bone_valid = bone != nullptr && bone->is_valid();
    for (int i = 0; i <= n; ++i)
        flags(i) = bone_valid && is_visible_at(i) ? 1.0 : 0.0;
    return flags;
}

// ---- bone and set ------------------------------------------------------------------------

bool BodyCurve::is_on_bone(const VString& name) const
{
    return bone != nullptr && bone->inq_name() == name;
}

// Looks for this very object by address, so an equal copy outside the set gives -1, as does a
// curve without a set.
int BodyCurve::inq_index_in_set() const
{
    if (set == nullptr)
        return -1;
    const std::vector<BodyCurve*> curves = set->inq_curves();
    const auto it = std::find(curves.begin(), curves.end(), this);
    return it == curves.end() ? -1 : static_cast<int>(it - curves.begin());
}

void BodyCurve::clear_constrained_points()
{
    constrained_points.clear();
}

} // namespace BodySculpting
