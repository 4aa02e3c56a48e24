/*
 * Answers bounding, nearest-point, distance and crossing queries for planar Bezier segments and
 * chains. The numerical work is done on single segments, by halving intervals, cutting them by
 * thirds, solving a cubic or subdividing, while a chain decides which segments to search and
 * combines their answers. A chain parameter is the segment index plus the u inside that segment. A
 * segment's nearest-point search may answer -1, which the chain has to replace before adding the
 * index. inq_first_intersection remembers its last hit in search_hint, so its answer, and that of
 * inq_closest_point_to_segment, can depend on earlier calls.
 */
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"

#include "Vision/OrvixVisionLib/Core/VPolynomialRoots.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSpline1D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

// The proximity and intersection queries of Bezier segments and curves.

namespace OrvixVisionLib {

namespace {

// How far beyond [0, 1] a root of a segment's crossing equation still
// counts as its end.
constexpr double end_slack = 1e-7;

double larger_side(const VRect& r)
{
    return std::max(r.width, r.height);
}

// The first of the eleven samples u = 0, 0.1, ... with the smallest distance.
template <typename Distance>
double best_sample(Distance dist, bool* below = nullptr, double limit = 0.0)
{
    double best_u = 0.0, best = std::numeric_limits<double>::infinity();
    bool first = true;
    // Ten additions of 0.1 give 0.9999999999999999 in double arithmetic, which still passes the
    // test; the eleventh sample therefore exists but lies a hair before the end.
    for (double u = 0.0; u <= 1.0; u += 0.1) {
        const double d = dist(u);
        // The flag is raised for any sample under the limit, not just the best one, and is never
        // cleared here, so the caller must start it at false.
        if (below && d < limit)
            *below = true;
        if (first || d < best) {
            best = d;
            best_u = u;
            first = false;
        }
    }
    return best_u;
}

} // namespace

// ---- VBezier2D -------------------------------------------------------------------

VRect VBezier2D::inq_bounding_rect() const
{
    const VBezier1D bx = inq_x(), by = inq_y();
    const double x0 = bx.inq_min(), y0 = by.inq_min();
    VRect rect;
    rect.set_from_top_left(VPoint2D(x0, y0), bx.inq_max() - x0, by.inq_max() - y0, 0.0);
    return rect;
}

double VBezier2D::inq_closest_param(const VPoint2D& p) const
{
    const auto dist = [&](double u) { return p.inq_dist(inq_position(u)); };
    // Starting from the two ends gives a distance the segment really reaches, so far intervals can
    // be dropped from the first round on.
    double best = std::min(dist(0.0), dist(1.0));
    std::vector<std::pair<double, double>> queue;
    for (int i = 0; i < 10; ++i)
        queue.emplace_back(i * 0.1, (i + 1) * 0.1);
    for (std::size_t next = 0; next < queue.size(); ++next) {
        // The bounds are copied out because the emplace_back calls below may move the queue's
        // storage. Appending while the index advances makes the search go level by level, all wide
        // intervals before their halves.
        const double lo = queue[next].first, hi = queue[next].second;
        const double f = dist(lo), g = dist(hi), w = hi - lo;
        // An interval is judged by its two ends alone, which makes this a quick approximate search
        // rather than an exact one.
        if (f > best && g > best)
            continue;
        if (f > best) {
            // Widths run 0.1, 0.05, 0.025, 0.0125, 0.00625, so an interval is settled after four
            // halvings.
            if (w < 0.01)
                return hi;
            // g is not above best in this branch, so best can only fall.
            best = g;
        } else if (g > best) {
            if (w < 0.01)
                return lo;
            best = f;
        } else {
            if (w < 0.01)
                return (hi + lo) * 0.5;
            best = std::min(f, g);
            // Both ends are at least as near as the best so far, and under one unit of distance
            // that is accepted without refining u further. Equal distances answer hi.
            if (best < 1)
                return f < g ? lo : hi;
        }
        const double m = lo * 0.5 + hi * 0.5;
        queue.emplace_back(lo, m);
        queue.emplace_back(m, hi);
    }
    return -1.0;
}

VPoint2D VBezier2D::inq_closest_point(const VPoint2D& p) const
{
    // A failed search hands on -1, which inq_position reports and clamps to 0, so the answer is
    // then the start point.
    return inq_position(inq_closest_param(p));
}

VPoint2DVec VBezier2D::inq_intersections(const VLineSegment2D& segment) const
{
    VPoint2DVec result;
    const VPoint2D& a = segment.inq_point_1();
    const VPoint2D& b = segment.inq_point_2();
    // A segment without length fixes no frame to measure crossings in.
    if (a == b)
        return result;
    // The frame takes a to (0, 0) and b to (1, 0). A mapped point then lies on the line when its y
    // is 0, and its x is the fraction of the way from a to b: with a = (2, 0) and b = (6, 0), the
    // point (3, 0) gets x = 0.25.
    const VTransform2DSim frame(a, b, VPoint2D(0, 0), VPoint2D(1, 0));
    VPoint2D mapped[4];
    for (int j = 0; j < 4; ++j)
        mapped[j] = frame.apply(points[j]);
    // A similarity maps the curve along with its control points, so the mapped y values form a
    // cubic in u whose roots are the crossings with the infinite line.
    const VCubicSpline1D profile(VBezier1D(mapped[0].y, mapped[1].y, mapped[2].y, mapped[3].y));
    for (const double root : solve_cubic(profile.inq_a(), profile.inq_b(), profile.inq_c(), profile.inq_d())) {
        // A crossing at a segment's end (a knot of the curve) comes out of
        // the solver a rounding error beyond [0, 1] as often as inside it;
        // taken strictly, a line through a knot would miss both segments.
        if (!(root >= -end_slack && root <= 1 + end_slack))
            continue;
        // A root such as -3e-8 passes the slack and is moved to 0 here, because inq_position
        // reports values outside [0, 1]. The point comes from the unmapped segment, so it need not
        // be mapped back.
        const VPoint2D p = inq_position(std::clamp(root, 0.0, 1.0));
        const double along = frame.apply(p).x;
        // No slack is given along the line segment; both of its ends count.
        if (along >= 0 && along <= 1)
            result.append_point(p);
    }
    return result;
}

VPoint2DVec VBezier2D::inq_intersections(const VBezier2D& other) const
{
    VPoint2DVec result;
    const VRect r = inq_bounding_rect(), s = other.inq_bounding_rect();
    if (!r.inq_touches(s))
        return result;
    const double size_r = larger_side(r), size_s = larger_side(s);
    // Subdivision stops as soon as either box is small. Boxes that still touch then count as a
    // crossing without a further test, which makes the result approximate.
    if (size_r >= 0.1 && size_s >= 0.1) {
        VBezier2D left, right, other_left, other_right;
        split(0.5, left, right);
        other.split(0.5, other_left, other_right);
        // The order of the four calls sorts the points by the halves of this segment first and of
        // the other second.
        result.append(left.inq_intersections(other_left));
        result.append(left.inq_intersections(other_right));
        result.append(right.inq_intersections(other_left));
        result.append(right.inq_intersections(other_right));
        return result;
    }
    // The midpoint is taken from the segment with the smaller box, which keeps the error within
    // that box; equal sizes use the other segment.
    result.append_point(size_r < size_s ? inq_position(0.5) : other.inq_position(0.5));
    return result;
}

double VBezier2D::inq_polygon_dist_to_segment(const VLineSegment2D& segment) const
{
    double best = std::numeric_limits<double>::max();
    // The remainder makes the fourth side run from point 3 back to point 0. Distances are to the
    // sides, not to the area they enclose.
    for (int j = 0; j < 4; ++j)
        best = std::min(best, VLineSegment2D(points[j], points[(j + 1) % 4]).inq_dist_to_segment(segment));
    return best;
}

VPoint2D VBezier2D::inq_closest_point_to_segment(const VLineSegment2D& segment, double tolerance) const
{
    const auto dist = [&](double u) { return segment.inq_dist_to_point(inq_position(u), false, false); };
    const double c = best_sample(dist);
    // The bracket reaches one sample step to each side of the best one: 0.5 gives [0.4, 0.6],
    // while 0 gives [0, 0.1].
    double lo = std::max(c - 0.1, 0.0), hi = std::min(1.0, c + 0.1);
    double f = dist(lo), g = dist(hi);
    while (hi - lo > tolerance) {
        const double width = hi - lo;
        const double h = width * (1.0 / 3);
        const double l = dist(lo + h), m = dist(lo + 2 * h);
        // Each round drops the outer third next to the larger inner distance, which relies on a
        // single minimum in the bracket. From [0.4, 0.6] with l >= m it goes on with about [0.467,
        // 0.6]; f and g stay the distances at lo and hi.
        if (l >= m) {
            lo = lo + h;
            f = l;
        } else {
            hi = lo + 2 * h;
            g = m;
        }
        // A tolerance below the resolution of u ends here, not in a loop.
        if (!(hi - lo < width))
            break;
    }
    return inq_position(f >= g ? hi : lo);
}

bool VBezier2D::inq_meets_circle(const VCircle& circle, double tolerance) const
{
    // An end point on the circle counts, whereas the samples and the search below need a distance
    // strictly under the radius.
    if (circle.inq_contains_point(points[0]) || circle.inq_contains_point(points[3]))
        return true;
    const double r = circle.radius;
    // Boxes that do not touch rule out a meeting before any distance is sampled.
    if (!inq_bounding_rect().inq_touches(VRect(circle.centre, 2 * r, 2 * r, 0.0)))
        return false;
    const auto dist = [&](double u) { return circle.centre.inq_dist(inq_position(u)); };
    bool below = false;
    const double c = best_sample(dist, &below, r);
    if (below)
        return true;
    double lo = std::max(c - 0.1, 0.0), hi = std::min(1.0, c + 0.1);
    double w = hi - lo;
    while (w > tolerance) {
        const double h = w * (1.0 / 3);
        const double l = dist(lo + h), m = dist(lo + 2 * h);
        // kept is the smaller of the two inner distances. The question is only yes or no, so the
        // first value under the radius ends the search without reaching the minimum.
        double kept;
        if (l >= m) {
            lo = lo + h;
            kept = m;
        } else {
            hi = lo + 2 * h;
            kept = l;
        }
        if (kept < r)
            return true;
        // A tolerance below the resolution of u ends here, not in a loop.
        if (!(hi - lo < w))
            break;
        w = hi - lo;
    }
    return false;
}

// ---- VBezierCurve2D --------------------------------------------------------------

VRect VBezierCurve2D::inq_segment_bounding_rect(unsigned index) const
{
    return inq_bezier(index).inq_bounding_rect();
}

double VBezierCurve2D::inq_closest_param(const VPoint2D& p) const
{
    const int n = inq_no_beziers();
    if (n == 0)
        return 0.0;
    const std::vector<VBezier2D> segments = inq_beziers();
    // A param of -1 marks a segment not searched yet. Its bound is the distance to its box, which
    // is no more than the distance to the curve inside.
    std::vector<double> bound(static_cast<std::size_t>(n)), param(static_cast<std::size_t>(n), -1.0);
    for (std::size_t k = 0; k < segments.size(); ++k)
        bound[k] = p.inq_dist_to_rect(segments[k].inq_bounding_rect());
    const auto arg_min = [&bound]() {
        return static_cast<std::size_t>(std::min_element(bound.begin(), bound.end()) - bound.begin());
    };
    std::size_t k = arg_min();
    // The loop ends when the smallest bound belongs to a searched segment. With bounds 2, 5, 3,
    // searching the first may give 4 and then the third 3.5; the bounds 4, 5, 3.5 end the loop
    // with the second never searched. Each round settles one segment, so there are at most n
    // rounds.
    while (param[k] == -1.0) {
        const VBezier2D& segment = segments[k];
        double u = segment.inq_closest_param(p);
        // A search that found nothing (distances that are not finite) settles
        // on the nearer end, so the segment is never refined again.
        if (u == -1.0)
            u = p.inq_dist(segment.inq_point(0)) <= p.inq_dist(segment.inq_point(3)) ? 0.0 : 1.0;
        param[k] = u;
        // The box bound gives way to the distance actually found, which may push this segment
        // behind others.
        bound[k] = p.inq_dist(inq_position(static_cast<double>(k) + u));
        k = arg_min();
    }
    return static_cast<double>(k) + param[k];
}

VPoint2D VBezierCurve2D::inq_closest_point(const VPoint2D& p) const
{
    if (inq_no_beziers() == 0)
        return VPoint2D();
    return inq_position(inq_closest_param(p));
}

double VBezierCurve2D::inq_dist_to_point(const VPoint2D& p) const
{
    if (inq_no_beziers() == 0)
        return std::numeric_limits<double>::max();
    return p.inq_dist(inq_position(inq_closest_param(p)));
}

VPoint2DVec VBezierCurve2D::inq_intersections(const VLineSegment2D& segment) const
{
    VPoint2DVec result;
    for (const VBezier2D& b : inq_beziers())
        result.append(b.inq_intersections(segment));
    return result;
}

VPoint2DVec VBezierCurve2D::inq_intersections(const VBezierCurve2D& other) const
{
    VPoint2DVec result;
    const std::vector<VBezier2D> others = other.inq_beziers();
    for (const VBezier2D& b : inq_beziers())
        for (const VBezier2D& o : others) {
            VPoint2DVec pair = b.inq_intersections(o);
            // Repeats are removed within one pair only, so a crossing at a knot may still be
            // returned by both segments that meet there.
            pair.remove_earlier_duplicates();
            result.append(pair);
        }
    return result;
}

VPoint2D VBezierCurve2D::inq_first_intersection(const VLineSegment2D& segment)
{
    const int n = inq_no_beziers();
    // Returns whether segment k crosses, and on a hit stores the point and moves the hint to k.
    const auto hits = [&](int k, VPoint2D& found) {
        const VPoint2DVec points = inq_bezier(static_cast<unsigned>(k)).inq_intersections(segment);
        if (points.empty())
            return false;
        found = points[0];
        search_hint = k;
        return true;
    };
    VPoint2D found;
    const int h = search_hint;
    // A hint of 0 takes the plain scan, which starts at segment 0 anyway; a hint beyond the
    // current segment count does so too.
    if (h > 0 && h < n) {
        // The search starts one past the hint when there is such a segment: a hint of 2 among 5
        // segments tries 3, 2, 4, 1, 0, and a hint of 4 tries 4, 3, 2, 1, 0.
        int up = h + 1 < n ? h + 1 : h;
        int down = h + 1 < n ? h : h - 1;
        while (up < n || down >= 0) {
            if (up < n && hits(up++, found))
                return found;
            if (down >= 0 && hits(down--, found))
                return found;
        }
    } else {
        for (int k = 0; k < n; ++k)
            if (hits(k, found))
                return found;
    }
    search_hint = -1;
    return VPoint2D();
}

VPoint2D VBezierCurve2D::inq_closest_point_to_segment(const VLineSegment2D& segment, double tolerance)
{
    // A crossing has distance zero, so nothing can be nearer. This call also updates the search
    // hint.
    const VPoint2D crossing = inq_first_intersection(segment);
    if (crossing.valid)
        return crossing;
    double best = std::numeric_limits<double>::max();
    VPoint2D result;
    for (const VBezier2D& b : inq_beziers()) {
        // The polygon distance is the cheaper test and spares the sampling of segments that look
        // too far away. On equal distances the earlier segment's point stays.
        if (!(b.inq_polygon_dist_to_segment(segment) < best))
            continue;
        const VPoint2D p = b.inq_closest_point_to_segment(segment, tolerance);
        const double d = segment.inq_dist_to_point(p, false, false);
        if (d < best) {
            best = d;
            result = p;
        }
    }
    return result;
}

} // namespace OrvixVisionLib
