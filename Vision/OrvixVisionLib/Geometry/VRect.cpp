/*
 * Implements a rectangle held as centre, width, height and angle: building it from points, arrays
 * or boxes, querying it, combining it with others, resizing it and streaming it. Corners are not
 * stored; each call derives them from the four public fields through one helper, so a changed
 * field takes effect at once and nothing needs refreshing. Extents, containment and bounding
 * rectangles build on those corners, with a shortcut in several places when the angle is exactly
 * 0. Most operations returning a changed rectangle copy this one and run the in-place version on
 * the copy.
 */
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OrvixVisionLib {

namespace {

// The axis-aligned bounding rectangle of the valid points, grown by 1e-10.
VRect aligned_bounds(const VPoint2DVec& points)
{
    bool any = false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int i = 0; i < points.size(); ++i) {
        const VPoint2D& p = points[i];
        if (!p.valid)
            continue;
        // The first valid point seeds all four limits. Starting from the zeros instead would pull
        // the origin into the box of points that lie far from it.
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    if (!any)
        return VRect();
    VRect r;
    // The extra 1e-10 goes onto the right and bottom only, since the top-left corner is fixed at
    // the smallest x and y.
    r.set_from_top_left(VPoint2D(x0, y0), x1 - x0 + 1e-10, y1 - y0 + 1e-10, 0.0);
    return r;
}

// Turns p about the origin. For another pivot, callers subtract it first and add it back
// afterwards.
VPoint2D rotate(const VPoint2D& p, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return VPoint2D(c * p.x - s * p.y, s * p.x + c * p.y);
}

} // namespace

VRect::VRect(const VPoint2D& centre_in, double width_in, double height_in, double angle_in)
{
    set(centre_in, width_in, height_in, angle_in);
}

VRect::VRect(double width_in, double height_in)
{
    set_from_top_left(VPoint2D(0.0, 0.0), width_in, height_in, 0.0);
}

// The corners may come in either order and from either diagonal, because the sizes use absolute
// differences and the centre is their midpoint.
VRect::VRect(const VPoint2D& corner_1, const VPoint2D& corner_2)
    : width(std::fabs(corner_1.x - corner_2.x)),
      height(std::fabs(corner_1.y - corner_2.y)),
      angle(0.0),
      centre(corner_1 * 0.5 + corner_2 * 0.5)
{
}

// Starts from the axis-aligned bounds and replaces them only when a rectangle along a hull edge is
// smaller. For the diamond (1,0), (0,1), (-1,0), (0,-1) the aligned area is about 4, while a
// rectangle along an edge has sides of about 1.414 and area of about 2, so the turned one wins.
VRect::VRect(const VPoint2DVec& points, bool axis_aligned)
{
    if (points.size() < 2)
        return;
    VRect best = aligned_bounds(points);
    // An invalid centre here means that no point was valid, so there is nothing to build a hull
    // from.
    if (axis_aligned || best.centre.valid == false) {
        *this = best;
        return;
    }
    const VContour hull = VPoint2D::convex_hull(points);
    const int n = hull.size();
    // Two distinct points, or repeats of one point, give no polygon to turn, so the aligned bounds
    // stand.
    if (n < 3) {
        *this = best;
        return;
    }
    // Area centroid of the hull; a hull without area keeps the aligned result.
    double sk = 0, sx = 0, sy = 0;
    // Shoelace sums: k is the cross product of neighbouring hull points and sk ends as twice the
    // signed area. The modulo closes the polygon from the last point to the first.
    for (int i = 0; i < n; ++i) {
        const VPoint2D& a = hull.inq_points()[i];
        const VPoint2D& b = hull.inq_points()[(i + 1) % n];
        const double k = a.x * b.y - b.x * a.y;
        sk += k;
        sx += (a.x + b.x) * k;
        sy += (a.y + b.y) * k;
    }
    if (sk == 0.0) {
        *this = best;
        return;
    }
    // The sign of sk cancels in the division, so the centroid is right for either winding of the
    // hull.
    const VPoint2D c(sx / (3 * sk), sy / (3 * sk));
    double best_area = best.width * best.height;
    // Each hull edge is tried in turn: the hull is rotated by -theta about c so that the edge
    // becomes horizontal, and is then measured with aligned_bounds.
    for (int i = 0; i < n; ++i) {
        const VPoint2D& a = hull.inq_points()[i];
        const VPoint2D& b = hull.inq_points()[(i + 1) % n];
        const double theta = std::atan2(b.y - a.y, b.x - a.x);
        VPoint2DVec turned;
        for (int j = 0; j < n; ++j)
            turned.append_point(c + rotate(hull.inq_points()[j] - c, -theta));
        VRect candidate = aligned_bounds(turned);
        // The box was measured in the turned frame, so its centre must be rotated back by theta
        // about the same pivot. The sizes do not change under rotation.
        candidate.centre = c + rotate(candidate.centre - c, theta);
        candidate.angle = theta;
        candidate.width += 1e-10;
        candidate.height += 1e-10;
        const double area = candidate.width * candidate.height;
        // The margin makes near ties keep the earlier result, so rounding noise alone does not
        // replace the aligned rectangle with a turned one.
        if (area + 1e-10 < best_area) {
            best = candidate;
            best_area = area;
        }
    }
    *this = best;
}

VRect::VRect(const VArrayBase& array)
{
    set_from_top_left(VPoint2D(0.0, 0.0), array.inq_no_cols(), array.inq_no_rows(), 0.0);
}

// Dividing by 2.0 keeps half units: left 3 and right 8 give a centre x of 5.5.
VRect::VRect(const ZIntRect& box)
    : width(box.right - box.left),
      height(box.bottom - box.top),
      angle(0.0),
      centre((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0)
{
}

// The height axis runs along the segment, with the top edge centred on p and the bottom edge on q.
// For p = (0,0) and q = (0,10), atan2 gives -pi/2, the added half_pi makes the angle 0, and the
// result is an upright rectangle of height 10.
void VRect::set_from_segment(const VPoint2D& p, const VPoint2D& q, double width_in)
{
    constexpr double half_pi = 1.5707963267948966;
    centre = (p + q) * 0.5;
    height = p.inq_dist(q);
    width = width_in;
    angle = normalise_angle(std::atan2(p.y - q.y, p.x - q.x) + half_pi);
}

void VRect::set(const VPoint2D& centre_in, double width_in, double height_in, double angle_in)
{
    centre = centre_in;
    width = width_in < 0 ? 0.0 : width_in;
    height = height_in < 0 ? 0.0 : height_in;
    angle = angle_in;
}

void VRect::set_from_top_left(const VPoint2D& point, double width_in, double height_in, double angle_in)
{
    width = std::max(width_in, 0.0);
    height = std::max(height_in, 0.0);
    // Uses the clamped sizes, so a negative width leaves the centre's x at the point itself. Point
    // (10,20) with size 4 x 6 gives centre (12,23).
    centre = VPoint2D(point.x + width / 2, point.y + height / 2);
    angle = angle_in;
}

// Normalising first lets angles a full turn apart match. Sizes are compared exactly, and a
// rectangle with its sides swapped and turned by a quarter is unequal although it covers the same
// area.
bool VRect::operator==(const VRect& other) const
{
    return normalise_angle(angle) == normalise_angle(other.angle) && centre == other.centre &&
           height == other.height && width == other.width;
}

VPoint2D VRect::corner(double dx, double dy) const
{
    if (angle == 0.0)
        return VPoint2D(centre.x + dx, centre.y + dy);
    // The centre is rebuilt from its coordinates so that its own valid flag does not carry over
    // into the corner.
    return VPoint2D(centre.x, centre.y) + rotate(VPoint2D(dx, dy), angle);
}

VPoint2D VRect::inq_top_left() const
{
    return corner(-width / 2, -height / 2);
}

VPoint2D VRect::inq_top_right() const
{
    return corner(width / 2, -height / 2);
}

VPoint2D VRect::inq_bottom_left() const
{
    return corner(-width / 2, height / 2);
}

VPoint2D VRect::inq_bottom_right() const
{
    return corner(width / 2, height / 2);
}

VPoint2DVec VRect::inq_corners() const
{
    return VPoint2DVec(inq_top_left(), inq_bottom_left(), inq_bottom_right(), inq_top_right());
}

// For a 10 x 4 rectangle and n = 2 the spacing is 2: each short side adds 1 point and each long
// side 4, which with the corners makes 14.
VPoint2DVec VRect::inq_boundary_points(int n) const
{
    VPoint2DVec points = inq_corners();
    const double spacing = n >= 1 ? std::min(width, height) / n : 0.0;
    // Written as a negated test so that a NaN spacing also returns just the corners. Past this
    // line both sides are positive, so the division by length below is defined.
    if (!(spacing > 0.0))
        return points;
    // A separate copy, because points grows in the loop while the corners are still being read.
    const VPoint2DVec corners = points;
    for (int side = 0; side < 4; ++side) {
        const VPoint2D a = corners[side];
        const VPoint2D b = corners[(side + 1) % 4];
        const double length = a.inq_dist(b);
        const VPoint2D step = (b - a) / length;
        // A point closer to the far corner than a thousandth of the spacing
        // would repeat that corner.
        for (int k = 1; k * spacing < length - 1e-3 * spacing; ++k)
            points.append_point(a + step * (k * spacing));
    }
    return points;
}

std::vector<VLineSegment2D> VRect::inq_edges() const
{
    const VPoint2D tl = inq_top_left();
    const VPoint2D bl = inq_bottom_left();
    const VPoint2D br = inq_bottom_right();
    const VPoint2D tr = inq_top_right();
    return {VLineSegment2D(tl, bl), VLineSegment2D(bl, br), VLineSegment2D(br, tr), VLineSegment2D(tr, tl)};
}

double VRect::inq_leftmost() const
{
    if (angle == 0.0)
        return centre.x - width / 2;
    // Which corner lies furthest left depends on the angle, so all four are compared. The other
    // three extents work the same way.
    return std::min({inq_top_left().x, inq_top_right().x, inq_bottom_left().x, inq_bottom_right().x});
}

double VRect::inq_rightmost() const
{
    if (angle == 0.0)
        return centre.x + width / 2;
    return std::max({inq_top_left().x, inq_top_right().x, inq_bottom_left().x, inq_bottom_right().x});
}

double VRect::inq_topmost() const
{
    if (angle == 0.0)
        return centre.y - height / 2;
    return std::min({inq_top_left().y, inq_top_right().y, inq_bottom_left().y, inq_bottom_right().y});
}

double VRect::inq_bottommost() const
{
    if (angle == 0.0)
        return centre.y + height / 2;
    return std::max({inq_top_left().y, inq_top_right().y, inq_bottom_left().y, inq_bottom_right().y});
}

bool VRect::inq_contains_point(const VPoint2D& p) const
{
    if (angle == 0.0)
        return centre.x - width / 2 <= p.x && p.x <= centre.x + width / 2 && centre.y - height / 2 <= p.y &&
               p.y <= centre.y + height / 2;
    const VPoint2D u = inq_unit_coords(p);
    return u.x >= 0 && u.x <= 1 && u.y >= 0 && u.y <= 1;
}

// Testing the two end points is enough because a rectangle is convex.
bool VRect::inq_contains_segment(const VLineSegment2D& segment) const
{
    return inq_contains_point(segment.inq_point_1()) && inq_contains_point(segment.inq_point_2());
}

// Solves p - tl = u * a + v * b by Cramer's rule, where a and b are the top and left sides. The
// determinant is width times height, so both must be non-zero. For a 4 x 2 rectangle with its
// top-left at the origin, p = (1,1) gives det 8, u = 2/8 = 0.25 and v = 4/8 = 0.5.
VPoint2D VRect::inq_unit_coords(const VPoint2D& p) const
{
    const VPoint2D tl = inq_top_left();
    const VPoint2D a = inq_top_right() - tl;
    const VPoint2D b = inq_bottom_left() - tl;
    const VPoint2D d = p - tl;
    const double det = a.x * b.y - b.x * a.y;
    return VPoint2D((b.y * d.x - b.x * d.y) / det, (a.x * d.y - a.y * d.x) / det);
}

// The inverse of inq_unit_coords. Values outside 0 to 1 are not clamped and give points beyond the
// sides.
VPoint2D VRect::inq_point_from_unit_coords(double u, double v) const
{
    const VPoint2D tl = inq_top_left();
    const VPoint2D bl = inq_bottom_left();
    const VPoint2D br = inq_bottom_right();
    return tl + (br - bl) * u + (bl - tl) * v;
}

VRect VRect::inq_bounding_rect() const
{
    const double l = inq_leftmost();
    const double r = inq_rightmost();
    const double t = inq_topmost();
    const double b = inq_bottommost();
    return VRect(VPoint2D((l + r) / 2, (t + b) / 2), r - l, b - t, 0.0);
}

VRect VRect::inq_intersection(const VRect& other) const
{
    const double l = std::max(centre.x - width / 2, other.centre.x - other.width / 2);
    const double r = std::min(centre.x + width / 2, other.centre.x + other.width / 2);
    const double t = std::max(centre.y - height / 2, other.centre.y - other.height / 2);
    const double b = std::min(centre.y + height / 2, other.centre.y + other.height / 2);
    // The strict comparison rejects a shared edge or corner, where the common part would have no
    // area.
    if (l < r && t < b)
        return VRect(VPoint2D((l + r) / 2, (t + b) / 2), r - l, b - t, 0.0);
    return VRect();
}

VRect VRect::inq_union(const VRect& other) const
{
    // An empty rectangle is dropped rather than merged, since its position would stretch the
    // result. A default rectangle can therefore start a running union.
    if (is_empty())
        return other.inq_bounding_rect();
    if (other.is_empty())
        return inq_bounding_rect();
    const double l = std::min(inq_leftmost(), other.inq_leftmost());
    const double r = std::max(inq_rightmost(), other.inq_rightmost());
    const double t = std::min(inq_topmost(), other.inq_topmost());
    const double b = std::max(inq_bottommost(), other.inq_bottommost());
    return VRect(VPoint2D((l + r) / 2, (t + b) / 2), r - l, b - t, 0.0);
}

bool VRect::inq_is_inside_rect(const VRect& other) const
{
    return other.inq_contains_point(inq_top_left()) && other.inq_contains_point(inq_top_right()) &&
           other.inq_contains_point(inq_bottom_left()) && other.inq_contains_point(inq_bottom_right());
}

VRect VRect::inq_aligned_rect(int type) const
{
    if (type == 1)
        return inq_bounding_rect();
    if (type != 2)
        return VRect();
    constexpr double pi = 3.141592653589793;
    double a = width;
    double b = height;
    double theta = normalise_angle_positive(angle);
    VRect result;
    result.centre = centre;
    result.angle = 0.0;
    // Quarter and half turns are handled by exact comparison, so the sides are passed on or
    // swapped without rounding from cos and sin.
    if (theta == pi / 2 || theta == 3 * pi / 2) {
        result.width = std::max(b, 0.0);
        result.height = std::max(a, 0.0);
        return result;
    }
    if (theta == 0.0 || theta == pi) {
        result.width = std::max(a, 0.0);
        result.height = std::max(b, 0.0);
        return result;
    }
    // Brings theta into the first quadrant. Each quarter turn taken off exchanges the roles of the
    // sides: theta 2.0 becomes about 0.43 with a and b swapped once.
    while (theta > pi / 2) {
        theta -= pi / 2;
        std::swap(a, b);
    }
    // Solves l * c + f * s = a and l * s + f * c = b: the upright l x f rectangle must span
    // exactly a and b along the turned axes. With a = 4, b = 3 and theta = 30 degrees, l is about
    // 3.93 and f about 1.20. The determinant h vanishes at 45 degrees, and a negative l or f means
    // no such rectangle exists.
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double h = c * c - s * s;
    if (h != 0.0) {
        const double l = (c * a - s * b) / h;
        const double f = (c * b - s * a) / h;
        if (l >= 0 && f >= 0) {
            result.width = std::max(l, 0.0);
            result.height = std::max(f, 0.0);
            return result;
        }
    }
    // A square of this side has a diagonal equal to the shorter side, so it fits inside about the
    // same centre at any angle.
    const double side = std::max(std::min(a, b) * 0.7071067811865475, 0.0);
    result.width = side;
    result.height = side;
    return result;
}

bool VRect::inq_touches(const VRect& other) const
{
    return inq_leftmost() <= other.inq_rightmost() && other.inq_leftmost() <= inq_rightmost() &&
           inq_topmost() <= other.inq_bottommost() && other.inq_topmost() <= inq_bottommost();
}

// Compares bounding extents only, so two turned rectangles can overlap here while their actual
// areas stay apart. Contact alone does not count: x ranges 0 to 2 and 2 to 4 give false, where
// inq_touches accepts them.
bool VRect::inq_overlaps(const VRect& other) const
{
    if (width == 0 || height == 0 || other.width == 0 || other.height == 0)
        return false;
    const double l1 = inq_leftmost(), r1 = inq_rightmost(), t1 = inq_topmost(), b1 = inq_bottommost();
    const double l2 = other.inq_leftmost(), r2 = other.inq_rightmost(), t2 = other.inq_topmost(),
                 b2 = other.inq_bottommost();
    const bool x = (l1 <= l2 && l2 < r1) || (l1 > l2 && l1 < r2);
    const bool y = (t1 <= t2 && t2 < b1) || (t1 > t2 && t1 < b2);
    return x && y;
}

VRect VRect::inq_scaled_size(double s) const
{
    VRect copy(*this);
    copy.scale_size(s);
    return copy;
}

// A negative factor acts as 0 and collapses both sides. The centre stays, so the rectangle changes
// evenly around it.
void VRect::scale_size(double s)
{
    width *= std::max(s, 0.0);
    height *= std::max(s, 0.0);
}

VRect VRect::inq_inflated(double m) const
{
    VRect copy(*this);
    copy.inflate(m);
    return copy;
}

// A negative margin is ignored, so this can only grow the rectangle; expand is the one that also
// shrinks.
void VRect::inflate(double m)
{
    width += 2 * std::max(m, 0.0);
    height += 2 * std::max(m, 0.0);
}

VRect VRect::operator+(const VPoint2D& p) const
{
    VRect copy(*this);
    copy += p;
    return copy;
}

VRect VRect::operator-(const VPoint2D& p) const
{
    VRect copy(*this);
    copy.centre = VPoint2D(centre.x - p.x, centre.y - p.y);
    return copy;
}

VRect& VRect::operator+=(const VPoint2D& p)
{
    // Builds a new point, so the moved centre does not inherit the flag of the old one.
    centre = VPoint2D(centre.x + p.x, centre.y + p.y);
    return *this;
}

VRect VRect::inq_square() const
{
    VRect copy(*this);
    copy.make_square();
    return copy;
}

// The centre is kept, so the shorter side grows equally in both directions.
void VRect::make_square()
{
    width = height = std::max(width, height);
}

// A box from x 2 to 8 and y 3 to 5 in an image of height 10 gives left 2, top 10 - 5 = 5, right 8
// and bottom 10 - 3 = 7.
ZIntRect VRect::to_box(int image_height) const
{
    const VRect b = inq_bounding_rect();
    const auto corner = [image_height](const VPoint2D& p) {
        const int x = truncate_to_int32(p.x);
        // Truncation comes before the flip, and the order matters: y = 2.7 with height 10 gives 10
        // - 2 = 8, whereas flipping first would give 7.
        const int y = truncate_to_int32(p.y);
        if (image_height == 0)
            return ZIntPoint(x, y);
        // Subtracting in 64 bits avoids int overflow for a large negative y; the clamp then makes
        // the narrowing cast well defined.
        const std::int64_t flipped = static_cast<std::int64_t>(image_height) - y;
        return ZIntPoint(x, static_cast<int>(std::clamp<std::int64_t>(flipped, INT32_MIN, INT32_MAX)));
    };
    return ZIntRect(corner(b.inq_bottom_left()), corner(b.inq_top_right()));
}

VRect VRect::inq_expanded(double m) const
{
    VRect copy(*this);
    copy.expand(m);
    return copy;
}

// Nothing is clamped here, so width 4 becomes 2 with m = -1 and -2 with m = -3.
void VRect::expand(double m)
{
    width += 2 * m;
    height += 2 * m;
}

VRect VRect::inq_rounded() const
{
    VRect copy(*this);
    copy.round();
    return copy;
}

// The angle is left alone, so the corners of a turned rectangle need not land on whole numbers.
void VRect::round()
{
    width = round_to_even(width);
    height = round_to_even(height);
    centre.round();
}

VCharCompressedArray VRect::inq_mask(const VRect& region, int value) const
{
    VCharCompressedArray mask(region);
    VContour(*this).fill_compressed(mask, value);
    return mask;
}

// The field order must match read. Narrowing to float drops precision, so a rectangle read back
// may differ slightly from the one written and fail operator==.
void VRect::write(ZWStream& stream) const
{
    stream.write_float(static_cast<float>(width));
    stream.write_float(static_cast<float>(height));
    stream.write_float(static_cast<float>(angle));
    centre.write(stream);
}

void VRect::read(ZRStream& stream)
{
    // The stream fills floats while the members are doubles, so the values pass through
    // temporaries.
    float w = 0.0f;
    float h = 0.0f;
    float a = 0.0f;
    stream.read_float(w);
    stream.read_float(h);
    stream.read_float(a);
    width = w;
    height = h;
    angle = a;
    centre.read(stream);
}

} // namespace OrvixVisionLib
