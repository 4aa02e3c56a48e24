/*
 * Keeps a directed segment as two end points plus a cached direction and length, and answers
 * geometric queries from them. The setters, scaling and the readers finish with update(), and the
 * queries trust that cache. Two primitives carry much of the work: the projection parameter t,
 * behind distances, closest points and the crossing with a line, and the sign of cross(), behind
 * side tests and intersection. Clipping combines the rectangle's containment test with a
 * parametric clip in the rectangle's own frame. The free helpers at the end use no segment state.
 */
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OrvixVisionLib {

namespace {

// The size of the result grows with the length of d as well as with the distance of v from the
// line, so only its sign is independent of scale. With d = (1, 0) and v = (0, 2) it is 1 * 2 - 0 *
// 0 = 2, the side the class calls left.
double cross(const VPoint2D& d, const VPoint2D& v)
{
    return d.x * v.y - d.y * v.x;
}

} // namespace

VLineSegment2D::VLineSegment2D(const VPoint2D& p1, const VPoint2D& p2)
{
    set(p1, p2);
}

void VLineSegment2D::set(const VPoint2D& p1, const VPoint2D& p2)
{
    point_1 = p1;
    point_2 = p2;
    update();
}

void VLineSegment2D::set_point_1(const VPoint2D& p)
{
    point_1 = p;
    update();
}

void VLineSegment2D::set_point_2(const VPoint2D& p)
{
    point_2 = p;
    update();
}

// The length is taken from the new direction, so the two lines must stay in this order. Code that
// writes the end points directly has to call this before a query reads either cached value, unless
// both points moved by the same offset.
void VLineSegment2D::update()
{
    direction = point_2 - point_1;
    length = direction.inq_norm();
}

bool VLineSegment2D::operator==(const VLineSegment2D& other) const
{
    return point_1 == other.point_1 && point_2 == other.point_2;
}

VLineSegment2D VLineSegment2D::operator+(const VPoint2D& p) const
{
    VLineSegment2D copy(*this);
    copy.point_1 += p;
    copy.point_2 += p;
    copy.update();
    return copy;
}

VLineSegment2D& VLineSegment2D::operator+=(const VPoint2D& p)
{
    point_1 += p;
    point_2 += p;
    return *this;
}

VLineSegment2D& VLineSegment2D::operator-=(const VPoint2D& p)
{
    point_1 -= p;
    point_2 -= p;
    return *this;
}

// Scales about the origin, not about the segment's middle, so a segment away from the origin also
// moves. A negative factor reverses the direction, and the cache has to follow.
VLineSegment2D& VLineSegment2D::operator*=(double s)
{
    point_1 *= s;
    point_2 *= s;
    update();
    return *this;
}

VLineSegment2D VLineSegment2D::operator*(double s) const
{
    VLineSegment2D copy(*this);
    copy *= s;
    return copy;
}

VPoint2D VLineSegment2D::inq_mid_point() const
{
    return (point_1 + point_2) / 2.0;
}

// In radians from -pi to pi, unlike inq_angle_between, which gives degrees. Equal finite end
// points give 0.
double VLineSegment2D::inq_angle() const
{
    return std::atan2(direction.y, direction.x);
}

VPoint2D VLineSegment2D::inq_unit_direction() const
{
    return direction.inq_normalised();
}

VPoint2D VLineSegment2D::inq_normal(bool flip) const
{
    const VPoint2D n = direction.inq_opposite_normal();
    return flip ? -n : n;
}

VPoint2D VLineSegment2D::inq_point_at(double t) const
{
    return point_1 + direction * t;
}

// The result is 0 at point_1, 1 at point_2 and outside that range beyond the ends. From (0, 0) to
// (4, 0), the point (1, 5) gives 4 / 16 = 0.25. A zero-length segment divides 0 by 0 and gives
// NaN, so callers must test the length first or choose comparisons that put NaN in the right
// branch.
double VLineSegment2D::inq_projection_param(const VPoint2D& p) const
{
    return direction.inq_dot_product(p - point_1) / (length * length);
}

VPoint2D VLineSegment2D::inq_projection(const VPoint2D& p) const
{
    return point_1 + direction * inq_projection_param(p);
}

VPoint2D VLineSegment2D::inq_closest_point(const VPoint2D& p) const
{
    const double t = inq_projection_param(p);
    // Asking for t > 0 instead of t <= 0 lets the NaN of a zero-length segment fall through to
    // point_1.
    if (t > 0)
        return t >= 1 ? point_2 : point_1 + direction * t;
    return point_1;
}

double VLineSegment2D::inq_dist_to_point(const VPoint2D& p, bool extend_before, bool extend_after, double* t_out) const
{
    // Such a segment has no usable direction, so it is treated as the point point_1 before the
    // division by length squared.
    if (std::fabs(length) <= 1e-20)
        return p.inq_dist(point_1);
    const double t = inq_projection_param(p);
    if (t_out)
        *t_out = t;
    // Written as a negation so that NaN would also count as lying before the start. If extension
    // is allowed on the side where p projects, control reaches the last line, which measures to
    // the infinite line.
    if (!(t >= 0) && !extend_before)
        return p.inq_dist(point_1);
    if (t > 1 && !extend_after)
        return p.inq_dist(point_2);
    return p.inq_dist(point_1 + direction * t);
}

VArray VLineSegment2D::inq_dists_to_points(const VPoint2DVec& points, bool extend_before, bool extend_after) const
{
    const int n = points.size();
    VArray result(1, n);
    double* values = result.inq_data_ptr();
#pragma omp parallel for schedule(static)
    // Iterations write separate elements and only read the segment, so they need no locking.
    for (int k = 0; k < n; ++k)
        values[k] = inq_dist_to_point(points[k], extend_before, extend_after);
    return result;
}

double VLineSegment2D::inq_dist_to_segment(const VLineSegment2D& other) const
{
    if (inq_intersects(other))
        return 0.0;
    // Two segments that do not meet are closest at an end point of one of them, so four
    // point-to-segment distances are enough.
    return min_of_four(inq_dist_to_point(other.point_1, false, false), inq_dist_to_point(other.point_2, false, false),
                       other.inq_dist_to_point(point_1, false, false), other.inq_dist_to_point(point_2, false, false));
}

double VLineSegment2D::inq_angle_between(const VLineSegment2D& other) const
{
    return inq_angle_to_direction(other.direction);
}

double VLineSegment2D::inq_angle_to_direction(const VPoint2D& v) const
{
    // The absolute value ignores which way the directions run, which keeps the angle within 0 to
    // 90. Rounding can push the cosine of parallel directions just above 1, where acos gives NaN,
    // hence the clamp. A zero-length segment has unit direction (0, 0), so its cosine is 0 and the
    // angle comes out as 90.
    const double c = std::fabs(inq_unit_direction().inq_dot_product(v.inq_normalised()));
    return std::acos(std::min(c, 1.0)) * 57.29577951308232;
}

// An exact test of the cross product of the two directions, with no tolerance. A zero-length
// segment makes every product 0 and so counts as parallel to the other one.
bool VLineSegment2D::is_parallel(const VLineSegment2D& other) const
{
    return (other.point_1.y - other.point_2.y) * (point_1.x - point_2.x) -
               (point_1.y - point_2.y) * (other.point_1.x - other.point_2.x) ==
           0.0;
}

bool VLineSegment2D::inq_is_left_of(const VPoint2D& p) const
{
    return cross(direction, p - point_1) > 0;
}

// The margin is compared with the raw cross product, so it is a distance multiplied by the
// segment's length. For direction (10, 0) and margin 5, a point 0.6 below the line gives -6 and
// passes, while one 0.4 below gives -4 and does not.
bool VLineSegment2D::inq_is_right_of(const VPoint2D& p, double margin) const
{
    return cross(direction, p - point_1) < -margin;
}

namespace {

// Keeps the input order. The predicate sees the raw cross product, so the strict and the "or on"
// variants differ just in whether an exact 0 is accepted.
template <class Keep>
VPoint2DVec points_by_side(const VPoint2DVec& points, const VPoint2D& start, const VPoint2D& direction, Keep keep)
{
    VPoint2DVec result;
    for (int k = 0; k < points.size(); ++k)
        if (keep(cross(direction, points[k] - start)))
            result.append_point(points[k]);
    return result;
}

} // namespace

VPoint2DVec VLineSegment2D::inq_points_left(const VPoint2DVec& points) const
{
    return points_by_side(points, point_1, direction, [](double c) { return c > 0; });
}

VPoint2DVec VLineSegment2D::inq_points_left_or_on(const VPoint2DVec& points) const
{
    return points_by_side(points, point_1, direction, [](double c) { return c >= 0; });
}

VPoint2DVec VLineSegment2D::inq_points_right(const VPoint2DVec& points) const
{
    return points_by_side(points, point_1, direction, [](double c) { return c < 0; });
}

VPoint2DVec VLineSegment2D::inq_points_right_or_on(const VPoint2DVec& points) const
{
    return points_by_side(points, point_1, direction, [](double c) { return c <= 0; });
}

bool VLineSegment2D::inq_contains_point(const VPoint2D& p) const
{
    // Handled first because the zero vector to point_1 has no direction to compare below.
    if (p == point_1)
        return true;
    const VPoint2D v = p - point_1;
    const double norm = v.inq_norm();
    // This also rejects other points for a zero-length segment, before the divisions by length.
    if (norm > length)
        return false;
    // This is the cosine of the angle between the segment and v; a point behind point_1 gives
    // about -1 and fails. The tolerance is angular, about 1.4e-5 radians, so the sideways slack
    // grows with distance: roughly 0.014 at 1000 units from point_1.
    const double agreement = (direction.x / length) * (v.x / norm) + (direction.y / length) * (v.y / norm);
    return std::fabs(agreement - 1.0) < 1e-10;
}

bool VLineSegment2D::inq_boxes_overlap(const VLineSegment2D& other) const
{
    // boxes_overlap is strict, and the box of a horizontal or vertical segment has no thickness.
    // Without the margin, two collinear horizontal segments would be rejected before the exact
    // tests.
    const double e = 1e-8;
    return boxes_overlap(std::min(point_1.x, point_2.x) - e, std::max(point_1.x, point_2.x) + e,
                         std::min(point_1.y, point_2.y) - e, std::max(point_1.y, point_2.y) + e,
                         std::min(other.point_1.x, other.point_2.x) - e, std::max(other.point_1.x, other.point_2.x) + e,
                         std::min(other.point_1.y, other.point_2.y) - e, std::max(other.point_1.y, other.point_2.y) + e);
}

// Runs from cheap to exact: boxes first, then end points lying on the other segment, then the side
// tests. The middle step settles touching and overlapping collinear segments, which the signs
// alone cannot separate reliably.
bool VLineSegment2D::inq_intersects(const VLineSegment2D& other) const
{
    if (!inq_boxes_overlap(other))
        return false;
    if (inq_contains_point(other.point_1) || inq_contains_point(other.point_2) || other.inq_contains_point(point_1) ||
        other.inq_contains_point(point_2))
        return true;
    // The segments cross when each one has its end points on opposite sides of the other. A zero
    // counts as the positive side, so the two flags stay comparable.
    const bool s1 = cross(direction, other.point_1 - point_1) >= 0;
    const bool s2 = cross(direction, other.point_2 - point_1) >= 0;
    if (s1 == s2)
        return false;
    const bool t1 = cross(other.direction, point_1 - other.point_1) >= 0;
    const bool t2 = cross(other.direction, point_2 - other.point_1) >= 0;
    return t1 != t2;
}

// Collinear segments that overlap do meet, but their lines have no single crossing, so the result
// is invalid for them as well.
VPoint2D VLineSegment2D::inq_intersection(const VLineSegment2D& other) const
{
    if (!inq_intersects(other))
        return VPoint2D();
    return inq_line_intersection(inq_line(), other.inq_line());
}

VPoint2D VLineSegment2D::inq_intersection_with_line(const VLine2D& line) const
{
    const VPoint2D p = inq_line_intersection(inq_line(), line);
    if (!p.valid)
        return VPoint2D();
    const double t = inq_projection_param(p);
    return (t > 0 && t < 1) ? p : VPoint2D();
}

// Qt reports parallel lines as having no intersection, so overlapping collinear segments give
// false here although inq_intersects gives true.
bool VLineSegment2D::inq_bounded_intersects(const VLineSegment2D& other) const
{
    return to_q_line_f().intersects(other.to_q_line_f(), nullptr) == QLineF::BoundedIntersection;
}

VPoint2D VLineSegment2D::inq_bounded_intersection(const VLineSegment2D& other) const
{
    QPointF p;
    if (to_q_line_f().intersects(other.to_q_line_f(), &p) != QLineF::BoundedIntersection)
        return VPoint2D();
    return VPoint2D(p.x(), p.y());
}

// For a point p, a x + b y + c equals cross(direction, p - point_1), so the line's sign follows
// the side convention. From (0, 0) to (2, 0) the line is (0, 2, 0), and (1, 3) gives 6.
VLine2D VLineSegment2D::inq_line() const
{
    return VLine2D(point_1.y - point_2.y, point_2.x - point_1.x, point_1.x * point_2.y - point_2.x * point_1.y);
}

VPoint2DVec VLineSegment2D::inq_equidistant_points(unsigned n) const
{
    VPoint2DVec result;
    if (n == 0) {
        report_diagnostic("VLineSegment2D::inq_equidistant_points -- no_seg should be greater than zero");
        return result;
    }
    for (unsigned i = 0; i <= n; ++i) {
        const double f = static_cast<double>(i) / n;
        // Blending the two ends, rather than stepping along the direction, makes i = 0 and i = n
        // land exactly on finite end points. With n = 4 the weights are 0, 0.25, 0.5, 0.75 and 1.
        result.append_point(point_1 * (1.0 - f) + point_2 * f);
    }
    return result;
}

std::vector<VLineSegment2D> VLineSegment2D::inq_split(int n) const
{
    std::vector<VLineSegment2D> result;
    // The end of one part and the start of the next come from the same expression, so neighbouring
    // parts share an identical point.
    for (int i = 0; i < n; ++i)
        result.emplace_back(point_1 + direction * (static_cast<double>(i) / n),
                            point_1 + direction * (static_cast<double>(i + 1) / n));
    return result;
}

void VLineSegment2D::draw(VArray& array, double value) const
{
    const int cols = array.inq_no_cols();
    const int rows = array.inq_no_rows();
    const VPoint2D unit = inq_unit_direction();
    // Samples sit at distances 0, 1, ... below the rounded-up length: a length of 2.5 gives 0, 1
    // and 2, and a length of 3 gives the same three, leaving out the end point itself. A
    // zero-length segment draws nothing.
    const double n = std::ceil(length);
    for (double c = 0; c < n; c += 1.0) {
        const VPoint2D p = point_1 + unit * c;
        // The bounds are tested before truncation, because a coordinate such as -0.5 would
        // truncate to 0 and mark a border pixel.
        if (p.x >= 0 && p.x < cols && p.y >= 0 && p.y < rows)
            array(static_cast<int>(p.y), static_cast<int>(p.x)) = value;
    }
}

VArray VLineSegment2D::inq_mask(int rows, int cols) const
{
    VArray mask = VArray::zeros_array(rows, cols, 1);
    draw(mask, 1.0);
    return mask;
}

// Coordinates are narrowed to float and widened again, so results obtained through Qt carry float
// precision even though QLineF holds doubles here.
QLineF VLineSegment2D::to_q_line_f() const
{
    const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    return QLineF(f(point_1.x), f(point_1.y), f(point_2.x), f(point_2.y));
}

// The length is tested too, since finite ends can have an infinite difference, as with 1e308 and
// -1e308.
bool VLineSegment2D::is_finite() const
{
    return std::isfinite(point_1.x) && std::isfinite(point_1.y) && std::isfinite(point_2.x) &&
           std::isfinite(point_2.y) && std::isfinite(length);
}

bool VLineSegment2D::fits_float() const
{
    // The qualification is needed because the member of the same name hides the free function.
    return is_finite() && OrvixVisionLib::fits_float(point_1.x) && OrvixVisionLib::fits_float(point_1.y) &&
           OrvixVisionLib::fits_float(point_2.x) && OrvixVisionLib::fits_float(point_2.y);
}

void VLineSegment2D::write(ZWStream& stream) const
{
    point_1.write(stream);
    point_2.write(stream);
}

// Direction and length are not in the stream, so they are rebuilt here. Stream errors are not
// reported from this method; read_segments checks the state after each call.
void VLineSegment2D::read(ZRStream& stream)
{
    point_1.read(stream);
    point_2.read(stream);
    update();
}

void VLineSegment2D::write_segments(ZWStream& stream, const std::vector<VLineSegment2D>& segments)
{
    stream.write_uint32(static_cast<unsigned>(segments.size()));
    for (const VLineSegment2D& s : segments)
        s.write(stream);
}

// The output is cleared first. On failure it keeps the segments accepted before the bad one, so a
// caller must look at the result before using the list.
bool VLineSegment2D::read_segments(ZRStream& stream, std::vector<VLineSegment2D>& segments)
{
    segments.clear();
    std::uint32_t count = 0;
    if (!stream.read_uint32(count))
        return false;
    // Segments are appended as they arrive, so a false count cannot claim
    // memory the stream does not back.
    for (std::uint32_t k = 0; k < count; ++k) {
        VLineSegment2D s;
        s.read(stream);
        if (stream.inq_state() != ZRStream::STATE_OK || !s.is_finite())
            return false;
        segments.push_back(s);
    }
    return true;
}

void VLineSegment2D::write_xml(VXmlNode& parent, VXmlDoc& doc) const
{
    VXmlNode node(doc, "LineSegment2D");
    node.add_property("point_1", VArray(std::vector<double>{point_1.x, point_1.y}), doc);
    node.add_property("point_2", VArray(std::vector<double>{point_2.x, point_2.y}), doc);
    parent.add_child(node);
}

bool VLineSegment2D::read_xml(const VXmlNode& node)
{
    bool ok = node.inq_prop_val("point_1", point_1);
    if (ok)
        ok = node.inq_prop_val("point_2", point_2);
    // Runs even after a failed read, because point_1 may already have been replaced and the cache
    // must match the points.
    update();
    return ok && is_finite();
}

VXmlNode VLineSegment2D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "LineSegment2D");
    node.add_property("point_1", point_1);
    node.add_property("point_2", point_2);
    return node;
}

bool VLineSegment2D::read_from_xml(const VXmlNode& node)
{
    return read_xml(node);
}

VRect VLineSegment2D::inq_bounding_rect() const
{
    return VRect(VPoint2D(std::min(point_1.x, point_2.x), std::min(point_1.y, point_2.y)),
                 VPoint2D(std::max(point_1.x, point_2.x), std::max(point_1.y, point_2.y)));
}

bool VLineSegment2D::inq_meets_rect(const VRect& rect) const
{
    return rect.inq_contains_segment(*this) || rect.inq_crosses_segment(*this);
}

namespace {

// The parameters [t0, t1] of point_1 + t (point_2 - point_1), 0 <= t0 <= t1 <= 1,
// that lie in the rectangle grown by tol on every side, taken in the
// rectangle's own frame (Liang-Barsky). False when no parameter does.
bool clip_params_in_rect(const VPoint2D& point_1, const VPoint2D& point_2, const VRect& rect, double tol, double& t0,
                         double& t1)
{
    // Moves the origin to the rectangle's centre and rotates by minus its angle, so the edges
    // become x = +-half_w and y = +-half_h. Both steps preserve proportions along the segment, so
    // t means the same in either frame.
    const auto local = [&rect](const VPoint2D& p) {
        const double dx = p.x - rect.centre.x;
        const double dy = p.y - rect.centre.y;
        if (rect.angle == 0.0)
            return VPoint2D(dx, dy);
        const double c = std::cos(rect.angle);
        const double s = std::sin(rect.angle);
        return VPoint2D(c * dx + s * dy, -s * dx + c * dy);
    };
    const VPoint2D a = local(point_1);
    const VPoint2D b = local(point_2);
    const double half_w = rect.width / 2 + tol;
    const double half_h = rect.height / 2 + tol;
    // Edge k allows the parameters with p[k] * t <= q[k], in the order left, right, low y, high y.
    // For a = (-4, 0), b = (4, 0) and half sizes 2 and 1, p is {-8, 8, 0, 0} and q is {-2, 6, 1,
    // 1}, giving t0 = 0.25 and t1 = 0.75.
    const double p[4] = {-(b.x - a.x), b.x - a.x, -(b.y - a.y), b.y - a.y};
    const double q[4] = {a.x + half_w, half_w - a.x, a.y + half_h, half_h - a.y};
    t0 = 0.0;
    t1 = 1.0;
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge: it is either wholly outside it or not limited by
        // it, and dividing by p[k] must be avoided.
        if (p[k] == 0.0) {
            if (q[k] < 0.0)
                return false;
            continue;
        }
        const double r = q[k] / p[k];
        // A negative p[k] means the segment enters across this edge and raises the lower limit; a
        // positive one means it leaves and lowers the upper limit.
        if (p[k] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    return t0 <= t1;
}

} // namespace

VLineSegment2D VLineSegment2D::inq_clipped_to_rect(const VRect& rect) const
{
    const bool inside_1 = rect.inq_contains_point(point_1);
    const bool inside_2 = rect.inq_contains_point(point_2);
    if (inside_1 && inside_2)
        return *this;
    if (!inside_1 && !inside_2 && rect.is_empty())
        return VLineSegment2D();
    // The border crossings are searched in a rectangle grown by a hair, so an
    // end point that the containment test counts as inside is inside here too.
    const double tol = 1e-9 * std::max(1.0, rect.inq_diagonal());
    double t0 = 0.0;
    double t1 = 0.0;
    if (inside_1 || inside_2) {
        const bool meets = clip_params_in_rect(point_1, point_2, rect, tol, t0, t1);
        // Should the clip find nothing, the crossing falls back to the inside end. With an 8 x 8
        // unrotated rectangle centred on the origin, (0, 0) to (10, 3) leaves at t = 0.4, so the
        // result runs from (0, 0) to (4, 1).
        if (inside_1)
            return VLineSegment2D(point_1, inq_point_at(meets ? t1 : 0.0).inq_rounded());
        return VLineSegment2D(inq_point_at(meets ? t0 : 1.0).inq_rounded(), point_2);
    }
    // Both ends outside: the exact rectangle, and a part shorter than the
    // tolerance (a touch at a corner) counts as none.
    if (!clip_params_in_rect(point_1, point_2, rect, 0.0, t0, t1) || (t1 - t0) * length <= tol)
        return VLineSegment2D();
    return VLineSegment2D(inq_point_at(t0).inq_rounded(), inq_point_at(t1).inq_rounded());
}

bool boxes_overlap(double x1min, double x1max, double y1min, double y1max, double x2min, double x2max, double y2min,
                   double y2max)
{
    // Whichever interval starts later must start before the other ends. [0, 2] and [2, 5] compare
    // 2 > 2 and do not overlap.
    const bool x_overlap = x1min > x2min ? x1min < x2max : x1max > x2min;
    const bool y_overlap = y1min > y2min ? y1min < y2max : y1max > y2min;
    return x_overlap && y_overlap;
}

// Clamps before converting, because casting a float outside the target's range is undefined.
// Fractions are dropped, so 254.9 gives 254, and NaN fails both comparisons and gives 0.
unsigned char saturate_uchar(float v)
{
    if (v > 255.0f)
        return 255;
    if (v >= 0.0f)
        return static_cast<unsigned char>(v);
    return 0;
}

unsigned max_of_three_uint(unsigned a, unsigned b, unsigned c)
{
    return std::max({a, b, c});
}

// If either argument is NaN the comparison is false and b is returned, so the order of the
// arguments matters.
float max_float(float a, float b)
{
    return a > b ? a : b;
}

} // namespace OrvixVisionLib
