/*
 * Keeps a 2D polyline as a point list plus a flag for whether the last point joins back to the
 * first, and answers geometric questions about it. Distance, nearest-point and crossing queries
 * get their segments from inq_line_segments, while area and inside tests go through inq_polygon,
 * which first asks inq_is_clockwise for the direction. Segments and polygons are rebuilt on each
 * call, so edits show at once but repeated queries pay for the rebuild. Positions along the
 * contour are written as a segment index plus a fraction of that segment, and the stream, file and
 * XML forms store the flag and the points.
 */
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContourPolygon.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QPolygon>
#include <QPolygonF>
#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace OrvixVisionLib {

namespace {

// inq_point returns a reference, so its out-of-range case needs an object that outlives the call;
// this single static point serves every such caller.
const VPoint2D& shared_invalid_point()
{
    static const VPoint2D point;
    return point;
}

} // namespace

VContour::VContour(bool closed_in) : closed(closed_in) {}

// Goes through set_points, so invalid points are dropped here; the constructors taking separate
// points hand them straight to the list without that check.
VContour::VContour(const VPoint2DVec& points_in, bool closed_in)
{
    set_points(points_in, closed_in);
}

VContour::VContour(const VArray& array, bool closed_in)
{
    set_points(VPoint2D::array_to_point_vector(array), closed_in);
}

// The corners run top-left, top-right, bottom-right, bottom-left, and the closed flag supplies the
// fourth side, so the first corner is not repeated.
VContour::VContour(const VRect& rect)
    : points(rect.inq_top_left(), rect.inq_top_right(), rect.inq_bottom_right(), rect.inq_bottom_left()), closed(true)
{
}

VContour::VContour(const VPoint2D& p1, const VPoint2D& p2, bool closed_in) : points(p1, p2), closed(closed_in) {}

VContour::VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, bool closed_in)
    : points(p1, p2, p3), closed(closed_in)
{
}

VContour::VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4, bool closed_in)
    : points(p1, p2, p3, p4), closed(closed_in)
{
}

VContour::VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4,
                   const VPoint2D& p5, bool closed_in)
    : points(p1, p2, p3, p4, p5), closed(closed_in)
{
}

VContour::VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4,
                   const VPoint2D& p5, const VPoint2D& p6, bool closed_in)
    : points(p1, p2, p3, p4, p5), closed(closed_in)
{
    points.append_point(p6);
}

VContour::VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4,
                   const VPoint2D& p5, const VPoint2D& p6, const VPoint2D& p7, bool closed_in)
    : points(p1, p2, p3, p4, p5), closed(closed_in)
{
    points.append_point(p6);
    points.append_point(p7);
}

VContour::VContour(const VContour& contour, const std::vector<int>& indices, bool closed_in)
    : points(contour.points.inq_indexed(indices)), closed(closed_in)
{
}

// Takes only the knots: the result has straight sides between them and does not follow the curve
// in between.
VContour::VContour(const VCubicSplineCurve2D& curve)
    : points(curve.inq_knot_points()), closed(curve.inq_is_closed_loop())
{
}

// The index is unsigned, so a negative int passed by a caller turns into a huge value and is
// caught by the same range test.
const VPoint2D& VContour::inq_point(unsigned index) const
{
    if (index >= static_cast<unsigned>(points.size())) {
        report_diagnostic("VContour::inq_point -- the index is out of range\n");
        return shared_invalid_point();
    }
    return points[static_cast<int>(index)];
}

bool VContour::set_point(unsigned index, const VPoint2D& p)
{
    if (index >= static_cast<unsigned>(points.size())) {
        report_diagnostic("VContour::set_point -- index out of range\n");
        return false;
    }
    points[static_cast<int>(index)] = p;
    return true;
}

bool VContour::delete_point(unsigned index)
{
    if (index >= static_cast<unsigned>(points.size())) {
        report_diagnostic("VContour::delete_point -- index out of range\n");
        return false;
    }
    points.remove_point(static_cast<int>(index));
    return true;
}

VPoint2D VContour::inq_last_point() const
{
    return points.empty() ? VPoint2D() : points[points.size() - 1];
}

// Points whose valid flag is off are skipped, so the contour can end up shorter than the input and
// later indices can shift against it. The kept points are gathered in a separate list first, so
// the input is read in full before the old points are replaced.
void VContour::set_points(const VPoint2DVec& points_in, bool closed_in)
{
    VPoint2DVec kept;
    for (int i = 0; i < points_in.size(); ++i)
        if (points_in[i].valid)
            kept.append_point(points_in[i]);
    points = std::move(kept);
    closed = closed_in;
}

// The index goes to the list without a check here, unlike set_point and delete_point.
// insert_point_at_param can pass an index equal to the point count, meaning an insertion after the
// last point.
void VContour::insert_point(unsigned index, const VPoint2D& p)
{
    points.insert_point(static_cast<int>(index), p);
}

// inq_point_at_param supplies both the position and the index that keeps the points in order along
// the contour. A whole t inserts a second copy of an existing point: t = 1 with four points
// repeats point 1 at index 2.
void VContour::insert_point_at_param(double t)
{
    int index = 0;
    const VPoint2D p = inq_point_at_param(t, &index);
    insert_point(static_cast<unsigned>(index), p);
}

void VContour::append_points_to(VPoint2DVec& target) const
{
    for (int i = 0; i < points.size(); ++i)
        target.append_point(inq_point(static_cast<unsigned>(i)));
}

// Takes the half-open range from first up to but not including end; end must not exceed the point
// count, as nothing checks it here. This contour's closed flag is not carried over to the result.
VContour VContour::inq_sub_contour(unsigned first, unsigned end) const
{
    VContour result;
    for (unsigned i = first; i < end; ++i)
        result.points.append_point(points[static_cast<int>(i)]);
    return result;
}

// Cuts out each run of points whose mask value is positive, as an open contour. The mask needs an
// entry per point. For five points and mask 0 1 1 0 1 the pieces are points 1 to 2 and point 4
// alone. Runs at the end and the start of a closed contour are not joined, so they come out as two
// pieces.
VContourVec VContour::inq_split(const VArray& mask) const
{
    VContourVec result;
    const int n = points.size();
    int run_start = -1;
    const auto add_run = [&](int first, int last) {
        VContour piece;
        piece.set_points(points.inq(static_cast<unsigned>(first), static_cast<unsigned>(last)), false);
        result.append_contour(piece);
    };
    for (int i = 0; i < n; ++i) {
        if (run_start < 0 && mask(i) > 0) {
            run_start = i;
        } else if (run_start >= 0 && mask(i) == 0) {
            add_run(run_start, i - 1);
            run_start = -1;
        }
        // A run that reaches the last point has no zero after it to end it, so it is added here;
        // this also covers a run that starts on the last point.
        if (run_start >= 0 && mask(i) > 0 && i == n - 1)
            add_run(run_start, i);
    }
    return result;
}

bool VContour::operator==(const VContour& other) const
{
    return closed == other.closed && points == other.points;
}

// Judges the direction at one corner of the convex hull, where the contour's turn shows its
// overall direction whatever dents it has elsewhere. Clockwise is meant with y pointing up: the
// square (0,0), (1,0), (1,1), (0,1) gives false, although it looks clockwise when y points down.
// Open, empty and colinear contours also give false, so false alone does not prove the opposite
// direction.
bool VContour::inq_is_clockwise() const
{
    if (!closed || points.empty())
        return false;
    const VContour hull = VPoint2D::convex_hull(points);
    const int h = hull.size();
    int best = -1;
    double best_f = 0.0;
    // The h >= 3 condition keeps best at -1 for a hull with fewer than three corners, which is
    // then reported as colinear.
    for (int i = 0; i < h && h >= 3; ++i) {
        const VPoint2D& p = hull.points[i];
        // Scoring a corner by its nearer neighbour favours one well separated from both, so the
        // cross product below does not rest on nearly coincident points.
        const double f = std::min(p.inq_squared_dist(hull.points[(i + h - 1) % h]),
                                  p.inq_squared_dist(hull.points[(i + 1) % h]));
        if (f > best_f) {
            best_f = f;
            best = i;
        }
    }
    if (best < 0) {
        report_diagnostic("VContour::inq_is_clockwise -- points are colinear");
        return false;
    }
    const VPoint2D& p = hull.points[best];
    const VPoint2D& q = hull.points[(best + 1) % h];
    const VPoint2D& r = hull.points[(best + h - 1) % h];
    const int n = points.size();
    int g = 0;
    while (g < n && points[g] != p)
        ++g;
    // From p, walk backwards and then forwards along the contour to the first neighbouring hull
    // corner met each way. Points between hull corners are passed over, and since either neighbour
    // may come first, the hull's own direction does not matter.
    VPoint2D a(0.0, 0.0);
    VPoint2D b(0.0, 0.0);
    for (int k = 1; k < n; ++k) {
        const VPoint2D& c = points[((g - k) % n + n) % n];
        if (c == q || c == r) {
            a = c;
            break;
        }
    }
    for (int k = 1; k < n; ++k) {
        const VPoint2D& c = points[(g + k) % n];
        if (c == q || c == r) {
            b = c;
            break;
        }
    }
    // The sign tells to which side the path a, p, b turns. For a = (0,0), p = (1,0), b = (1,1) it
    // is 1 * 1 - 0 * 1 = 1, a left turn with y up, so the result is false.
    const double cross = (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
    if (cross == 0.0) {
        report_diagnostic("VContour::inq_is_clockwise -- points are colinear");
        return false;
    }
    return cross < 0;
}

// Writes the ring in the same direction whichever way the contour runs, by reading the points
// backwards unless they are clockwise. Two points or fewer give an empty polygon. The direction is
// found only for closed contours, and the callers in this class return early for open ones.
VContourPolygon VContour::inq_polygon() const
{
    VContourPolygon result;
    const int n = points.size();
    if (n <= 2)
        return result;
    auto& ring = result.polygon.outer();
    const bool forward = inq_is_clockwise();
    for (int i = 0; i < n; ++i) {
        const VPoint2D& p = points[forward ? i : n - 1 - i];
        ring.emplace_back(p.x, p.y);
    }
    // The ring must end on its starting point; a contour that already repeats its first point at
    // the end gets no second copy.
    if (!(points[0] == points[n - 1]))
        ring.push_back(ring.front());
    return result;
}

double VContour::inq_area() const
{
    if (!closed)
        return 0.0;
    return boost::geometry::area(inq_polygon().polygon);
}

// Shoelace sums: s is twice the signed area, and the direction's sign cancels in the division. For
// the square (0,0), (2,0), (2,2), (0,2) the terms e are 0, 4, 4, 0, so s = 8, sx = sy = 24 and the
// centroid is (24/24, 24/24) = (1, 1).
VPoint2D VContour::inq_centroid() const
{
    if (!closed)
        return VPoint2D();
    const int n = points.size();
    double s = 0, sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        const VPoint2D& a = points[i];
        const VPoint2D& b = points[(i + 1) % n];
        const double e = a.x * b.y - b.x * a.y;
        s += e;
        sx += (a.x + b.x) * e;
        sy += (a.y + b.y) * e;
    }
    return VPoint2D(sx / (3 * s), sy / (3 * s));
}

// Sums the distances between consecutive points only; the closing side of a closed contour is not
// counted. inq_average_spacing divides by size - 1 to match.
double VContour::inq_length() const
{
    double length = 0.0;
    for (int i = 0; i + 1 < points.size(); ++i)
        length += points[i].inq_dist(points[i + 1]);
    return length;
}

double VContour::inq_average_spacing() const
{
    return points.size() > 1 ? inq_length() / (points.size() - 1) : 0.0;
}

VRect VContour::inq_bounding_rect() const
{
    return VRect(points, true);
}

VArray VContour::inq_segment_lengths() const
{
    const int n = std::max(points.size() - 1, 0);
    VArray result(n, 1);
    for (int i = 0; i < n; ++i)
        result(i) = points[i].inq_dist(points[i + 1]);
    return result;
}

// A closed contour has an entry for its closing side here, unlike in inq_segment_lengths: four
// closed points give four angles but three lengths.
VArray VContour::inq_segment_angles() const
{
    const int n = points.size();
    const int m = closed ? n : std::max(n - 1, 0);
    VArray result(m, 1);
    for (int i = 0; i < m; ++i)
        result(i) = points[i].inq_angle_to(points[(i + 1) % n]);
    return result;
}

// Index n - 1 is the closing side and is accepted only for a closed contour. The modulo then takes
// its end point from point 0.
VLineSegment2D VContour::inq_line_segment(unsigned index) const
{
    const unsigned n = static_cast<unsigned>(points.size());
    if (index >= n || (!closed && index == n - 1)) {
        report_diagnostic("VContour::inq_line_segment -- index out of range\n");
        return VLineSegment2D();
    }
    return VLineSegment2D(points[static_cast<int>(index)], points[static_cast<int>((index + 1) % n)]);
}

VLineSegment2DVec VContour::inq_line_segments() const
{
    VLineSegment2DVec result;
    const int n = points.size();
    for (int i = 0; i + 1 < n; ++i)
        result.append_segment(VLineSegment2D(points[i], points[i + 1]));
    // With two points the closing side would only retrace the first segment, so it is left out and
    // a closed pair yields one segment.
    if (closed && n > 2)
        result.append_segment(VLineSegment2D(points[n - 1], points[0]));
    return result;
}

// For a closed contour the normal points outwards: if a step along it from the segment's middle
// lands inside, it is turned round. An open contour has no inside, so it keeps the side the
// segment itself gives.
VPoint2D VContour::inq_segment_normal(unsigned index) const
{
    const VLineSegment2D s = inq_line_segment(index);
    const VPoint2D n = s.inq_normal(true);
    if (closed && inq_is_inside(s.inq_mid_point() + n))
        return -n;
    return n;
}

VPoint2D VContour::inq_inward_segment_normal(unsigned index) const
{
    return inq_segment_normal(index) * -1.0;
}

VPoint2D VContour::inq_point_normal(unsigned index) const
{
    const unsigned n = static_cast<unsigned>(points.size());
    VPoint2D sum(0.0, 0.0);
    // The segment ending at the point (for point 0 the closing one) and the
    // segment starting at it, where the contour has them.
    if (index > 0 || closed)
        sum += inq_segment_normal(index == 0 ? n - 1 : index - 1);
    // Written as index + 1 < n because n - 1 would wrap round to a huge value for an empty
    // contour.
    if (closed || index + 1 < n)
        sum += inq_segment_normal(index);
    return sum.inq_normalised();
}

VPoint2D VContour::inq_inward_point_normal(unsigned index) const
{
    return inq_point_normal(index) * -1.0;
}

// Points on the outline count as inside, since covered_by includes the boundary.
bool VContour::inq_is_inside(const VPoint2D& p) const
{
    if (!closed)
        return false;
    return boost::geometry::covered_by(VPolygonPoint(p.x, p.y), inq_polygon().polygon);
}

// Builds the polygon once for all points, where calling inq_is_inside for each would rebuild it
// every time.
int VContour::inq_no_points_inside(const VPoint2DVec& points_in) const
{
    if (!closed)
        return 0;
    const VContourPolygon polygon = inq_polygon();
    int count = 0;
    for (int i = 0; i < points_in.size(); ++i)
        if (boost::geometry::covered_by(VPolygonPoint(points_in[i].x, points_in[i].y), polygon.polygon))
            ++count;
    return count;
}

// The result is negative for a point inside a closed contour. With extend set, the first and last
// segments of an open contour are prolonged beyond its ends; a lone segment is prolonged both
// ways. A contour without segments, even one holding a single point, gives 1e30.
double VContour::inq_dist_to_point(const VPoint2D& p, bool extend) const
{
    const VLineSegment2DVec segments = inq_line_segments();
    const int m = segments.size();
    if (m == 0)
        return 1e30;
    double best = 1e30;
    for (int i = 0; i < m; ++i) {
        const bool before = !closed && extend && i == 0;
        const bool after = !closed && extend && i == m - 1;
        best = std::min(best, segments[i].inq_dist_to_point(p, before, after));
    }
    if (closed && inq_is_inside(p))
        best = -best;
    return best;
}

VArray VContour::inq_dists_to_points(const VPoint2DVec& points_in, bool extend) const
{
    VArray result(points_in.size(), 1);
    for (int i = 0; i < points_in.size(); ++i)
        result(i) = inq_dist_to_point(points_in[i], extend);
    return result;
}

namespace {

// The index of the segment nearest to p (first of equal ones), -1 for none.
int nearest_segment(const VLineSegment2DVec& segments, const VPoint2D& p, double* dist_out)
{
    int best = -1;
    double best_dist = std::numeric_limits<double>::max();
    for (int i = 0; i < segments.size(); ++i) {
        const double d = segments[i].inq_dist_to_point(p, false, false);
        if (d < best_dist) {
            best_dist = d;
            best = i;
        }
    }
    // Left untouched when there are no segments, so a caller of inq_closest_param that reads the
    // distance must set it beforehand or check for the -1 result.
    if (dist_out && best >= 0)
        *dist_out = best_dist;
    return best;
}

} // namespace

VPoint2D VContour::inq_closest_point(const VPoint2D& p) const
{
    const VLineSegment2DVec segments = inq_line_segments();
    const int i = nearest_segment(segments, p, nullptr);
    if (i < 0)
        return points.empty() ? VPoint2D() : points[0];
    return segments[i].inq_closest_point(p);
}

VLineSegment2D VContour::inq_closest_segment(const VPoint2D& p) const
{
    const VLineSegment2DVec segments = inq_line_segments();
    const int i = nearest_segment(segments, p, nullptr);
    return i < 0 ? VLineSegment2D() : segments[i];
}

// Segment index plus the position along that segment, the scale inq_point_at_param reads: 2.5 is
// halfway along the third segment.
double VContour::inq_closest_param(const VPoint2D& p, double* dist_out) const
{
    const VLineSegment2DVec segments = inq_line_segments();
    const int i = nearest_segment(segments, p, dist_out);
    if (i < 0)
        return -1.0;
    return i + segments[i].inq_projection_param(p);
}

// Outside the contour's range t extrapolates along the nearest end segment and does not wrap
// round. With four points, t = 3.25 lies a quarter along the closing side if closed, but a quarter
// segment length beyond the last point if open. index_out receives the place where the point would
// be inserted to keep the order.
VPoint2D VContour::inq_point_at_param(double t, int* index_out) const
{
    const int n = points.size();
    if (n < 2) {
        if (index_out)
            *index_out = n;
        return n == 1 ? points[0] : VPoint2D();
    }
    VPoint2D start;
    VPoint2D end;
    double local = 0.0;
    int index = 0;
    if (t >= n - 1) {
        if (closed) {
            start = points[n - 1];
            end = points[0];
            local = t - (n - 1);
        } else {
            start = points[n - 2];
            end = points[n - 1];
            local = t - (n - 2);
        }
        index = n;
    } else if (t >= 0) {
        // Here t is below n - 1, so k + 1 is at most n - 1 and stays in the list.
        const int k = static_cast<int>(std::floor(t));
        start = points[k];
        end = points[k + 1];
        local = t - k;
        index = k + 1;
    } else {
        start = points[0];
        end = points[1];
        local = t;
        index = 0;
    }
    if (index_out)
        *index_out = index;
    return start + (end - start) * local;
}

// Finds the segment where the running length reaches s. With segment lengths 3 and 4 and s = 5,
// the first ends at 3, so the result is 1 with fraction (5 - 3) / 4 = 0.5.
int VContour::inq_param_at_length(double s, double& fraction) const
{
    fraction = 0.0;
    if (s <= 0)
        return 0;
    const VLineSegment2DVec segments = inq_line_segments();
    const int m = closed ? points.size() : std::max(points.size() - 1, 0);
    double before = 0.0;
    // The second bound matters for a closed contour of two points, where m is 2 but there is only
    // one segment.
    for (int i = 0; i < m && i < segments.size(); ++i) {
        const double length = segments[i].inq_length();
        if (before + length >= s) {
            // No zero division: before is still below s on entering each pass, so a segment of
            // zero length cannot meet the test.
            fraction = (s - before) / length;
            return i;
        }
        before += length;
    }
    if (segments.size() > 0) {
        const double last_before = before - segments[segments.size() - 1].inq_length();
        fraction = (s - last_before) / segments[segments.size() - 1].inq_length();
    }
    return m;
}

// Opposite means half the point count away in the list from the vertex nearest to p, not farthest
// in distance. With six points and vertex 4 nearest, the result is point 1.
VPoint2D VContour::inq_opposite_point(const VPoint2D& p) const
{
    const int n = points.size();
    if (n == 0)
        return VPoint2D();
    int a = 0;
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < n; ++i) {
        const double d = points[i].inq_dist(p);
        if (d < best) {
            best = d;
            a = i;
        }
    }
    const int h = n / 2;
    return a < h ? points[a + h] : points[a - h];
}

bool VContour::inq_intersects(const VContour& other) const
{
    if (empty() || other.empty())
        return false;
    // Equal contours count as intersecting even when they have no segments to compare, as with two
    // equal single points.
    if (closed == other.closed && points == other.points)
        return true;
    const VLineSegment2DVec mine = inq_line_segments();
    const VLineSegment2DVec theirs = other.inq_line_segments();
    for (int i = 0; i < mine.size(); ++i)
        for (int j = 0; j < theirs.size(); ++j)
            if (mine[i].inq_intersects(theirs[j]))
                return true;
    return false;
}

bool VContour::inq_overlaps(const VContour& other) const
{
    if (inq_intersects(other))
        return true;
    if (size() < 2 || other.size() < 2)
        return false;
    // With no crossing outlines, the contours are either apart or one lies wholly within the
    // other, so testing one point of each is enough.
    return inq_is_inside(other.points[0]) || other.inq_is_inside(points[0]);
}

bool VContour::inq_is_self_intersecting() const
{
    const VLineSegment2DVec s = inq_line_segments();
    const int m = s.size();
    const bool closing = closed && points.size() > 2;
    for (int i = 0; i + 2 < m; ++i) {
        // Neighbouring segments share an end point and would count as crossing, hence j starts at
        // i + 2. The first segment also meets the closing one at point 0, so that pair is skipped:
        // a closed four-sided contour tests only 0 with 2 and 1 with 3.
        const int last = (i == 0 && closing) ? m - 2 : m - 1;
        for (int j = i + 2; j <= last; ++j)
            if (s[i].inq_intersects(s[j]))
                return true;
    }
    return false;
}

bool VContour::inq_intersects_segment(const VLineSegment2D& segment) const
{
    const VLineSegment2DVec segments = inq_line_segments();
    for (int i = 0; i < segments.size(); ++i)
        if (segments[i].inq_intersects(segment))
            return true;
    return false;
}

VPoint2DVec VContour::inq_intersections(const VLineSegment2D& segment) const
{
    return inq_line_segments().inq_intersections(segment);
}

bool VContour::inq_has_segment_in_rect(const VRect& rect) const
{
    const VLineSegment2DVec segments = inq_line_segments();
    for (int i = 0; i < segments.size(); ++i)
        if (rect.inq_contains_segment(segments[i]))
            return true;
    return false;
}

// Adds the values of inq_dist_to_point, which are negative for points inside a closed other
// contour.
double VContour::inq_sum_dist_to(const VContour& other) const
{
    double sum = 0.0;
    for (int i = 0; i < points.size(); ++i)
        sum += other.inq_dist_to_point(points[i], false);
    return sum;
}

double VContour::inq_symmetric_dist(const VContour& other) const
{
    return 0.5 * (inq_sum_dist_to(other) + other.inq_sum_dist_to(*this));
}

// Compares vertices only; if either contour is empty the result is 0.
double VContour::inq_max_point_dist(const VContour& other) const
{
    double best = 0.0;
    for (int i = 0; i < points.size(); ++i)
        for (int j = 0; j < other.points.size(); ++j)
            best = std::max(best, points[i].inq_dist(other.points[j]));
    return best;
}

double VContour::inq_max_point_dist(const VContourVec& others) const
{
    double best = 0.0;
    for (int k = 0; k < others.size(); ++k)
        best = std::max(best, inq_max_point_dist(others[k]));
    return best;
}

// Compares vertices only, so two long sides passing close together can be nearer than this value.
// An empty contour gives the largest double.
double VContour::inq_min_point_dist(const VContour& other) const
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < points.size(); ++i)
        for (int j = 0; j < other.points.size(); ++j)
            best = std::min(best, points[i].inq_dist(other.points[j]));
    return best;
}

double VContour::inq_min_point_dist(const VContourVec& others) const
{
    double best = std::numeric_limits<double>::max();
    for (int k = 0; k < others.size(); ++k)
        best = std::min(best, inq_min_point_dist(others[k]));
    return best;
}

double VContour::inq_min_dist_to_segment(const VLineSegment2D& segment) const
{
    const VLineSegment2DVec segments = inq_line_segments();
    // Also the upper limit of the result: without segments, or with all of them farther away, 1e10
    // is returned.
    double best = 1e10;
    for (int i = 0; i < segments.size(); ++i)
        best = std::min(best, segments[i].inq_dist_to_segment(segment));
    return best;
}

// QPolygon holds integer points, so the coordinates are rounded; inq_qpolygonf keeps the
// fractions. Neither repeats the first point for a closed contour.
QPolygon VContour::inq_qpolygon() const
{
    QPolygon polygon;
    for (int i = 0; i < points.size(); ++i)
        polygon << QPoint(round_half_away_to_int32(points[i].x), round_half_away_to_int32(points[i].y));
    return polygon;
}

QPolygonF VContour::inq_qpolygonf() const
{
    QPolygonF polygon;
    for (int i = 0; i < points.size(); ++i)
        polygon << QPointF(points[i].x, points[i].y);
    return polygon;
}

// The flag comes before the points here and after them in write_file, so the two forms cannot be
// read by each other's reader.
void VContour::write(ZWStream& stream) const
{
    stream.write_bool(closed);
    points.write(stream);
}

bool VContour::read(ZRStream& stream)
{
    // Reading into a local keeps the current flag if the stream fails here. Once it has been read
    // the flag is replaced, even if reading the points then fails.
    bool flag = false;
    if (!stream.read_bool(flag))
        return false;
    closed = flag;
    return points.read(stream);
}

bool VContour::write_file(VFile& file) const
{
    return points.write(file) && file.write(closed);
}

bool VContour::read_file(VFile& file)
{
    return points.read(file) && file.read(closed);
}

VXmlNode VContour::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "Contour");
    node.add_property("closed_flag", closed);
    node.add_property("contour_points", points, doc);
    return node;
}

// Missing or unreadable entries leave the current values in place, and the result is true in every
// case, so it does not tell whether anything was read.
bool VContour::read_from_xml(const VXmlNode& node)
{
    bool flag = closed;
    if (node.has_property("closed_flag") && node.inq_prop_val("closed_flag", flag))
        closed = flag;
    if (node.has_child("contour_points")) {
        // A separate list keeps the current points intact when the stored ones cannot be read.
        VPoint2DVec read_points;
        if (node.inq_prop_val("contour_points", read_points))
            points = read_points;
    }
    return true;
}

} // namespace OrvixVisionLib
