// The rectangle's further constructors, setters, queries against points,
// segments and lines, relations with another rectangle (exact overlap areas
// among them), size and position modifiers, conversions and random forms.

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <QPolygonF>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace OrvixVisionLib {

namespace {

constexpr double pi = 3.141592653589793;

VRect bounds_of(const VPoint2DVec& points)
{
    return VRect(points, true);
}

// The rectangle with this one's sizes and centre, the angle given.
VRect turned(const VRect& r, double angle)
{
    return VRect(r.centre, r.width, r.height, angle);
}

} // namespace

// Only the centre is mirrored in y; the sizes and the angle stay as the delegated constructor set
// them. With image_height 100, a centre at y = 30 moves to y = 70.
VRect::VRect(const ZIntRect& box, int image_height) : VRect(box)
{
    centre = VPoint2D(centre.x, image_height - centre.y);
}

// An image_height of zero or less means no flip, so the box is taken in its own coordinates.
VRect::VRect(const ZDoubleRect& box, double angle_in, int image_height)
    : width(box.right - box.left),
      height(box.bottom - box.top),
      angle(angle_in),
      centre((box.left + box.right) / 2, (box.top + box.bottom) / 2)
{
    if (image_height > 0) {
        centre.y = image_height - centre.y;
        // Mirroring y reverses the sense of rotation, so the angle changes sign together with the
        // centre.
        angle = -angle;
    }
}

// A null pointer skips the copy and leaves the members as default initialisation made them.
VRect::VRect(const VRect* other)
{
    if (other != nullptr)
        *this = *other;
}

VRect::VRect(const ZGeneralPixelMap& map)
{
    set(map.width, map.height);
}

VRect::VRect(const ZPixelMapPyramid& pyramid)
{
    set(pyramid.inq_width(), pyramid.inq_height());
}

VRect::VRect(const QRect& rect)
    : width(rect.width()), height(rect.height()), angle(0.0), centre(rect.center().x(), rect.center().y())
{
}

VRect::VRect(const QRectF& rect)
    : width(rect.width()), height(rect.height()), angle(0.0), centre(rect.center().x(), rect.center().y())
{
}

// The square that just encloses the circle, hence the diameter for both sides.
VRect::VRect(const VCircle& circle)
    : width(2 * circle.radius), height(2 * circle.radius), angle(0.0), centre(circle.centre)
{
}

VRect::VRect(const VContour& contour) : VRect(bounds_of(contour.inq_points())) {}

VRect::VRect(const VContourVec& contours) : VRect(bounds_of(VPoint2DVec(contours))) {}

VRect::VRect(const std::vector<VContour>& contours) : VRect(bounds_of(VPoint2DVec(contours))) {}

VRect VRect::unit_square()
{
    return VRect(VPoint2D(0.5, 0.5), 1.0, 1.0, 0.0);
}

// The pixel map and pyramid constructors go through here, so their rectangles start at the origin
// with angle 0.
void VRect::set(double width_in, double height_in)
{
    set_from_top_left(VPoint2D(0.0, 0.0), width_in, height_in, 0.0);
}

// Takes p as top left, q as top right and r as bottom left. With p (0, 0), q (4, 0) and r (0, 2),
// m is (2, 0) and o is (2, 2), which gives centre (2, 1), width 4 and height 2.
void VRect::set_from_corners(const VPoint2D& p, const VPoint2D& q, const VPoint2D& r)
{
    const VPoint2D m = (p + q) * 0.5;
    const VPoint2D o = m + (r - p);
    centre = (m + o) * 0.5;
    width = q.inq_dist(p);
    height = o.inq_dist(m);
    // The direction from the bottom midpoint to the top one lies a quarter turn behind the angle:
    // in the example above atan2(-2, 0) is -pi / 2, so the angle is 0. It depends on the side from
    // p to r, so those two points must differ for it to carry a direction.
    angle = normalise_angle(std::atan2(m.y - o.y, m.x - o.x) + pi / 2);
}

void VRect::set_height_keep_top(double h)
{
    // A rectangle without height has no direction to grow along.
    if (height == 0.0)
        return;
    const VPoint2D tl = inq_top_left();
    // Stretches the left side from the fixed top left corner. Going from height 2 to h = 3 moves
    // the bottom left to 1.5 times its old offset, and the top edge does not move.
    const VPoint2D bl = tl + (inq_bottom_left() - tl) * (h / height);
    set_from_corners(tl, inq_top_right(), bl);
}

void VRect::set_width_keep_left(double w)
{
    // A zero width would divide by zero below and gives no direction to grow along, so the
    // rectangle stays as it is.
    if (width == 0.0)
        return;
    const VPoint2D tl = inq_top_left();
    const VPoint2D tr = tl + (inq_top_right() - tl) * (w / width);
    // The left side is passed on unchanged, and set_from_corners takes the angle from that side,
    // so even w = 0 keeps the orientation.
    set_from_corners(tl, tr, inq_bottom_left());
}

double VRect::inq_diagonal() const
{
    return std::sqrt(width * width + height * height);
}

VContour VRect::to_contour() const
{
    return VContour(inq_corners(), true);
}

VArray VRect::inq_inside_mask(const VPoint2DVec& points) const
{
    // One row with an entry for each point, in the order of the points.
    VArray mask(1, points.size());
    for (int i = 0; i < points.size(); ++i)
        mask(i) = inq_contains_point(points[i]) ? 1.0 : 0.0;
    return mask;
}

// One contained segment is enough; the rest of the contour may lie outside. A contour without
// segments gives false.
bool VRect::inq_contains_contour_edge(const VContour& contour) const
{
    const VLineSegment2DVec segments = contour.inq_line_segments();
    for (const VLineSegment2D& s : segments.inq_segments())
        if (inq_contains_segment(s))
            return true;
    return false;
}

// Tests the outline only, so a segment that lies wholly in the interior, touching no edge, gives
// false.
bool VRect::inq_crosses_segment(const VLineSegment2D& segment) const
{
    for (const VLineSegment2D& e : inq_edges())
        if (e.inq_intersects(segment))
            return true;
    return false;
}

// Crossings come in the order of the rectangle's edges, not along the segment. Duplicates are not
// removed, so a point shared by two edges may appear twice.
VPoint2DVec VRect::inq_segment_crossings(const VLineSegment2D& segment) const
{
    VPoint2DVec crossings;
    for (const VLineSegment2D& e : inq_edges())
        if (e.inq_intersects(segment))
            crossings.append_point(e.inq_intersection(segment));
    return crossings;
}

VLineSegment2D VRect::clip_line(const VLine2D& line) const
{
    VPoint2DVec found;
    for (const VLineSegment2D& e : inq_edges()) {
        const VPoint2D p = e.inq_intersection_with_line(line);
        // An edge the line does not meet is reported through the valid flag, so the flag has to be
        // read before the point is used.
        if (p.valid)
            found.append_point(p);
    }
    // A clipped line needs two end points. With any other count, as when the line misses the
    // rectangle, the result is a default segment.
    if (found.size() != 2)
        return VLineSegment2D();
    return VLineSegment2D(found[0], found[1]);
}

bool VRect::inq_is_inside_array(const VArrayBase& array) const
{
    return inq_is_inside_rect(VRect(array));
}

double VRect::inq_dist_to_point(const VPoint2D& p) const
{
    // Points that inq_contains_point accepts are at distance 0; the others are measured to the
    // outline.
    if (inq_contains_point(p))
        return 0.0;
    return to_contour().inq_dist_to_point(p, false);
}

// Finds the nearest edge first and then the closest point on that edge, so an interior point is
// also moved out to the boundary. The strict comparison lets the earlier edge win a tie.
VPoint2D VRect::inq_closest_boundary_point(const VPoint2D& p) const
{
    const std::vector<VLineSegment2D> edges = inq_edges();
    std::size_t best = 0;
    double best_dist = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const double d = edges[i].inq_dist_to_point(p, false, false);
        if (d < best_dist) {
            best_dist = d;
            best = i;
        }
    }
    return edges[best].inq_closest_point(p);
}

// Compares the 16 corner pairs, so this is not the gap between the rectangles. Two aligned
// concentric squares of sides 2 and 4 overlap and still give about 1.414.
double VRect::inq_min_corner_dist(const VRect& other) const
{
    const VPoint2DVec a = inq_corners();
    const VPoint2DVec b = other.inq_corners();
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            best = std::min(best, a[i].inq_dist(b[j]));
    return best;
}

// Maps the top left to (0, 0), the top right to (1, 0) and the bottom left to (0, 1) by inverting
// the matrix whose columns are the two sides a and b. A 4 by 2 rectangle with its top left at (10,
// 20) has det 8, scales 0.25 and 0.5, and offsets -2.5 and -10.
VTransform2DAff VRect::inq_unit_transform() const
{
    const VPoint2D tl = inq_top_left();
    const VPoint2D a = inq_top_right() - tl;
    const VPoint2D b = inq_bottom_left() - tl;
    // The size of det is width times height, so both must be non-zero for the divisions below to
    // give finite numbers.
    const double det = a.x * b.y - b.x * a.y;
    const double i11 = b.y / det, i12 = -b.x / det, i21 = -a.y / det, i22 = a.x / det;
    return VTransform2DAff(i11, i12, i21, i22, -(i11 * tl.x + i12 * tl.y), -(i21 * tl.x + i22 * tl.y));
}

double VRect::inq_clock_position(const VPoint2D& p) const
{
    const VPoint2D u = inq_unit_coords(p);
    // Subtracting 0.5 moves the origin from the unit square's corner to its centre. The direction
    // is therefore measured in the rectangle's own scaled frame, not in pixels.
    return VPoint2D(u.x - 0.5, u.y - 0.5).inq_clock_position();
}

// Works on the upright bounding rectangles and lets the angles count only through the cosine.
// Equal bounds with angles pi apart therefore give -1, so the result is not limited to 0 to 1. The
// exact areas come from inq_intersection_area and inq_union_area.
double VRect::inq_overlap_ratio(const VRect& other) const
{
    const VRect b1 = inq_bounding_rect();
    const VRect b2 = other.inq_bounding_rect();
    const VRect i = b1.inq_intersection(b2);
    const VRect u = b1.inq_union(b2);
    return i.width * i.height / (u.width * u.height) *
           std::cos(normalise_angle(normalise_angle(angle) - normalise_angle(other.angle)));
}

namespace {

// Sums the areas of the triangles of a constrained triangulation of both
// rectangles' edges: every triangle lies wholly inside or outside each one.
double overlap_area(const VRect& a, const VRect& b, bool union_area)
{
    // The extra tenth leaves a margin, so that both outlines fall inside the mesh frame and not on
    // its border.
    const VRect frame = a.inq_union(b).inq_scaled_size(1.1);
    VMesh mesh(frame);
    const std::vector<VLineSegment2D> ea = a.inq_edges();
    const std::vector<VLineSegment2D> eb = b.inq_edges();
    for (std::size_t i = 0; i < 4; ++i) {
        mesh.add_segment(ea[i]);
        mesh.add_segment(eb[i]);
    }
    // Slightly enlarged, so that vertices on an edge count as inside.
    const VRect ga = a.inq_scaled_size(1.0000001);
    const VRect gb = b.inq_scaled_size(1.0000001);
    // A rectangle is convex, so a triangle whose three corners are inside lies inside as a whole.
    const auto inside = [](const VRect& r, const VTriangle2D& t) {
        return r.inq_contains_point(t.inq_point_1()) && r.inq_contains_point(t.inq_point_2()) &&
               r.inq_contains_point(t.inq_point_3());
    };
    double area = 0.0;
    for (const VTriangle2D& t : mesh.inq_triangles()) {
        const bool in_a = inside(ga, t);
        const bool in_b = inside(gb, t);
        if (union_area ? (in_a || in_b) : (in_a && in_b))
            area += t.inq_area();
    }
    return area;
}

} // namespace

double VRect::inq_intersection_area(const VRect& other) const
{
    return overlap_area(*this, other, false);
}

double VRect::inq_union_area(const VRect& other) const
{
    return overlap_area(*this, other, true);
}

// Turns the scene about the centre of other until this rectangle is upright, intersects there with
// an upright rectangle taken from other, and turns the result back. With this at 30 degrees and
// other at 50, other becomes 20 and this becomes 0.
VRect VRect::inq_clipped_to(const VRect& other) const
{
    const VRect turned_other = turned(other, other.angle - angle);
    const VTransform2DSim s(other, turned_other);
    const VRect aligned = s * *this;
    const VRect inner = turned_other.inq_aligned_rect(2);
    return s.inq_inverse() * aligned.inq_intersection(inner);
}

// Adds sizes and centres member by member and keeps the left operand's angle. Followed by a
// division by 2 it averages two rectangles: widths 4 and 6 give 5, centres at x 10 and 20 give 15.
VRect VRect::operator+(const VRect& other) const
{
    VRect sum(*this);
    sum.width += other.width;
    sum.height += other.height;
    sum.centre = centre + other.centre;
    return sum;
}

VRect VRect::operator*(double s) const
{
    VRect copy(*this);
    copy *= s;
    return copy;
}

VRect& VRect::operator*=(double s)
{
    // A negative factor counts as 0. The centre is scaled too, so the rectangle grows or shrinks
    // about the coordinate origin and not about itself.
    const double f = std::max(s, 0.0);
    width *= f;
    height *= f;
    centre = VPoint2D(centre.x * f, centre.y * f);
    return *this;
}

VRect VRect::operator/(double s) const
{
    // The divisor must be positive: anything else is clamped to 0 and leaves infinite or
    // not-a-number members.
    const double f = std::max(s, 0.0);
    VRect copy(*this);
    copy.width *= 1 / f;
    copy.height *= 1 / f;
    copy.centre = VPoint2D(centre.x / f, centre.y / f);
    return copy;
}

// Moves each side outwards by the given amount, so width 10 with dx = 3 becomes 16. The centre
// stays, and negative amounts shrink without a stop at zero.
void VRect::expand(double dx, double dy)
{
    width += 2 * dx;
    height += 2 * dy;
}

VRect VRect::inq_mean_square() const
{
    VRect copy(*this);
    copy.make_mean_square();
    return copy;
}

void VRect::make_mean_square()
{
    // The mean is computed before either member is written, so 10 by 4 becomes 7 by 7.
    width = height = (width + height) / 2;
}

VRect VRect::inq_min_square() const
{
    VRect copy(*this);
    copy.make_min_square();
    return copy;
}

void VRect::make_min_square()
{
    width = height = std::min(width, height);
}

VRect VRect::inq_transposed() const
{
    VRect copy(*this);
    copy.transpose();
    return copy;
}

void VRect::transpose()
{
    // The old height is kept in w because height is overwritten first. Negative sizes become 0 on
    // the way.
    const double w = std::max(height, 0.0);
    height = std::max(width, 0.0);
    width = w;
    centre = VPoint2D(centre.y, centre.x);
}

VRect VRect::inq_flipped_x(double image_width) const
{
    VRect copy(*this);
    copy.flip_x(image_width);
    return copy;
}

void VRect::flip_x(double image_width)
{
    centre = VPoint2D(image_width - centre.x, centre.y);
    // Mirroring reverses the rotation. An angle of exactly 0 is left alone, which also avoids a
    // negative zero.
    if (angle != 0.0)
        angle = -normalise_angle(angle);
}

VRect VRect::inq_flipped_y(double image_height) const
{
    VRect copy(*this);
    copy.flip_y(image_height);
    return copy;
}

void VRect::flip_y(double image_height)
{
    centre = VPoint2D(centre.x, image_height - centre.y);
    if (angle != 0.0) {
        const double d = normalise_angle(angle);
        // Gives the mirrored angle -d moved by half a turn, which covers the same area. An angle
        // of 0.5 becomes about 2.64 and -0.5 becomes about -2.64, so the result stays between -pi
        // and pi.
        angle = d > 0 ? pi - d : -pi - d;
    }
}

ZIntRect VRect::to_box_unflipped() const
{
    // A turned rectangle is widened to its upright bounds first. The casts below cut towards zero,
    // so 3.9 becomes 3 and -0.5 becomes 0.
    const VRect b = inq_bounding_rect();
    const VPoint2D tl = b.inq_top_left();
    const VPoint2D br = b.inq_bottom_right();
    return ZIntRect(ZIntPoint(static_cast<int>(tl.x), static_cast<int>(tl.y)),
                    ZIntPoint(static_cast<int>(br.x), static_cast<int>(br.y)));
}

// The angle is ignored here and in to_q_rect_f; to_q_polygon_f is the conversion that keeps it.
// Position and size are truncated separately.
QRect VRect::to_q_rect() const
{
    return QRect(static_cast<int>(centre.x - width / 2), static_cast<int>(centre.y - height / 2),
                 static_cast<int>(width), static_cast<int>(height));
}

QRectF VRect::to_q_rect_f() const
{
    return QRectF(centre.x - width / 2, centre.y - height / 2, width, height);
}

QPolygonF VRect::to_q_polygon_f() const
{
    QPolygonF polygon;
    // The first corner is repeated at the end to close the polygon, which makes five points.
    for (const VPoint2D& p : {inq_top_left(), inq_top_right(), inq_bottom_right(), inq_bottom_left(), inq_top_left()})
        polygon << QPointF(p.x, p.y);
    return polygon;
}

VRect VRect::inq_weighted_mean(const std::vector<VRect>& rects, const VArray* weights)
{
    double total = 0, cx = 0, cy = 0, w = 0, h = 0, s = 0, c = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const VRect& r = rects[i];
        // Empty rectangles and those with an invalid centre add nothing to the sums or to the
        // total weight.
        if (r.width == 0 || r.height == 0 || !r.centre.valid)
            continue;
        // Weights are looked up by position in rects, so skipped rectangles still need an entry.
        const double k = weights != nullptr ? (*weights)(static_cast<int>(i)) : 1.0;
        total += k;
        cx += k * r.centre.x;
        cy += k * r.centre.y;
        w += k * r.width;
        h += k * r.height;
        // Angles are averaged as directions, which handles the wrap at pi: 3.1 and -3.1 average to
        // pi and not to 0. The sums need no division by total because atan2 depends only on their
        // ratio.
        s += k * std::sin(r.angle);
        c += k * std::cos(r.angle);
    }
    // When nothing counted, the sums stay 0 and the result is an empty rectangle at the origin.
    if (total > 0) {
        cx /= total;
        cy /= total;
        w /= total;
        h /= total;
    }
    return VRect(VPoint2D(cx, cy), w, h, std::atan2(s, c));
}

VRect VRect::inq_jittered(double position_sigma, double log_scale_sigma, double angle_sigma) const
{
    const double r1 = random_normal();
    const double r2 = random_normal();
    const double r3 = random_normal();
    const double r4 = random_normal();
    // The exponential keeps the scale positive: a draw of 1 with sigma 0.1 gives about 1.105, a
    // draw of -1 about 0.905.
    const double s = std::exp(r1 * log_scale_sigma);
    VRect copy(*this);
    // Both shifts are fractions of the original width, not of the scaled one.
    copy.centre = VPoint2D(centre.x + r2 * position_sigma * width, centre.y + r3 * position_sigma * width);
    copy.width = std::max(s * width, 0.0);
    copy.height = std::max(s * height, 0.0);
    copy.angle = angle + r4 * angle_sigma;
    return copy;
}

VPoint2D VRect::inq_random_point() const
{
    // Draws in the rectangle's own axes about its centre, then rotates and shifts, so the points
    // are spread evenly over a turned rectangle as well.
    const double x = random_uniform(-width / 2, width / 2);
    const double y = random_uniform(-height / 2, height / 2);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return VPoint2D(centre.x + c * x - s * y, centre.y + s * x + c * y);
}

void VRect::print() const
{
    std::printf("Center = (%3.3f, %3.3f), Width = %3.3f, Height = %3.3f, angle = %3.3f\n", centre.x, centre.y, width,
                height, angle);
    if (angle == 0.0)
        std::printf("Top left = (%3.3f, %3.3f)\n", inq_top_left().x, inq_top_left().y);
    std::printf("Leftmost %3.3f, Rightmost %3.3f, TopMost %3.3f, BottomMost %3.3f\n", inq_leftmost(), inq_rightmost(),
                inq_topmost(), inq_bottommost());
    std::printf("Area = %3.3f\n", width * height);
}

double max_of_three(double a, double b, double c)
{
    return std::max({a, b, c});
}

double max_of_four(double a, double b, double c, double d)
{
    return std::max({a, b, c, d});
}

} // namespace OrvixVisionLib
