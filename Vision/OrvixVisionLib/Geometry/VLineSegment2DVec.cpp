/*
 * Holds an ordered list of segments and applies the single-segment geometry across it: crossings,
 * nearest distance, gaps along normals, subdivision, drawing and streaming. Order matters where
 * neighbours share a vertex, since the crossing search and the vertex list use it to avoid
 * repeating that vertex. Distance searches start from a large sentinel, which is also their answer
 * when nothing is found.
 */
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QLineF>

#include <algorithm>

namespace OrvixVisionLib {

VLineSegment2DVec::VLineSegment2DVec(const VLineSegment2D& segment) : segments{segment} {}

VLineSegment2DVec::VLineSegment2DVec(std::vector<VLineSegment2D> segments_in) : segments(std::move(segments_in)) {}

// A negative size empties the list; added slots hold default segments.
void VLineSegment2DVec::resize(int n)
{
    segments.resize(static_cast<std::size_t>(std::max(n, 0)));
}

VLineSegment2DVec VLineSegment2DVec::append(const VLineSegment2DVec& other)
{
    // The copy allows a list to be appended to itself, as inserting a vector's own range into it
    // is not permitted. The method returns a copy of the extended list, so a chained append
    // changes that copy and not this object.
    const std::vector<VLineSegment2D> copy = other.segments;
    segments.insert(segments.end(), copy.begin(), copy.end());
    return *this;
}

VPoint2DVec VLineSegment2DVec::inq_intersections(const VLineSegment2D& s) const
{
    std::vector<int> all(segments.size());
    for (std::size_t j = 0; j < segments.size(); ++j)
        all[j] = static_cast<int>(j);
    return inq_intersections(s, all);
}

// Indices are visited in the given order and must be valid, since they are not checked. For
// segments (0, 0)-(4, 0) and (4, 0)-(4, 4), a diagonal s through (4, 0) meets both; index 0
// records the vertex and sets skip to 1, so one point results.
VPoint2DVec VLineSegment2DVec::inq_intersections(const VLineSegment2D& s, const std::vector<int>& indices) const
{
    VPoint2DVec result;
    const VLine2D line = s.inq_line();
    int skip = -1;
    for (const int j : indices) {
        if (j == skip)
            continue;
        const VLineSegment2D& segment = segments[static_cast<std::size_t>(j)];
        if (!segment.inq_intersects(s))
            continue;
        VPoint2D p = inq_line_intersection(segment.inq_line(), line);
        // A segment along s has no single crossing.
        if (!p.valid)
            continue;
        if (j == 0 && p.inq_dist(segment.inq_point_1()) < 1e-10)
            p = segment.inq_point_1();
        // A crossing at the vertex shared with the next segment counts once.
        if (p.inq_dist(segment.inq_point_2()) < 1e-10) {
            p = segment.inq_point_2();
            skip = j + 1;
        }
        result.append_point(p);
    }
    return result;
}

VPoint2DVec VLineSegment2DVec::inq_line_intersections(const QLineF& line) const
{
    VPoint2DVec result;
    for (const VLineSegment2D& segment : segments) {
        QPointF q;
        const QLineF::IntersectType type = segment.to_q_line_f().intersects(line, &q);
        // Unbounded crossings are accepted too, so the given line acts as infinite. The parameter
        // test below then restricts the point to the segment, ends included, and a line through a
        // shared vertex can yield it twice.
        if (type == QLineF::NoIntersection)
            continue;
        const VPoint2D p(q.x(), q.y());
        const double t = segment.inq_projection_param(p);
        if (t >= 0 && t <= 1)
            result.append_point(p);
    }
    return result;
}

// An empty list gives 1e20. The search stops at 0 because no distance can be smaller.
double VLineSegment2DVec::inq_dist_to_point(const VPoint2D& p) const
{
    double best = 1e20;
    for (const VLineSegment2D& segment : segments) {
        const double d = segment.inq_dist_to_point(p, false, false);
        if (d < best)
            best = d;
        if (best == 0.0)
            break;
    }
    return best;
}

double VLineSegment2DVec::inq_normal_gap(const VLineSegment2DVec& other) const
{
    double best = 1e10;
    for (const VLineSegment2D& segment : segments) {
        const VPoint2D m = segment.inq_mid_point();
        // The probe is one unit long and crossings must lie on it, so gaps beyond about 1 leave
        // the result at 1e10. From (0, 0)-(4, 0) it runs from (2, 0) to (2, -1): a parallel
        // segment at y = -0.5 gives 0.5, one at y = -3 is not found.
        const VLineSegment2D probe(m, m + segment.inq_normal(true));
        const VPoint2DVec crossings = other.inq_intersections(probe);
        for (int i = 0; i < crossings.size(); ++i)
            best = std::min(best, crossings[i].inq_dist(m));
    }
    return best;
}

double VLineSegment2DVec::inq_normal_gap(const VRect& rect) const
{
    return inq_normal_gap(VLineSegment2DVec(rect.inq_edges()));
}

VPoint2DVec VLineSegment2DVec::inq_points() const
{
    VPoint2DVec result;
    if (segments.empty())
        return result;
    const std::size_t n = segments.size();
    result.append_point(segments[0].inq_point_1());
    for (std::size_t i = 0; i < n; ++i) {
        // A start point is added only where the chain breaks, judged by exact comparison with the
        // previous end.
        if (i > 0 && segments[i].inq_point_1() != segments[i - 1].inq_point_2())
            result.append_point(segments[i].inq_point_1());
        // A closed chain does not repeat its first vertex, so a triangle gives three points. A
        // lone segment keeps both ends, even equal ones.
        if (n >= 2 && i == n - 1 && segments[i].inq_point_2() == segments[0].inq_point_1())
            continue;
        result.append_point(segments[i].inq_point_2());
    }
    return result;
}

void VLineSegment2DVec::subdivide(int k)
{
    // Without this return, inq_split would give no parts and the list would be emptied.
    if (k < 1)
        return;
    std::vector<VLineSegment2D> parts;
    for (const VLineSegment2D& segment : segments) {
        const std::vector<VLineSegment2D> split = segment.inq_split(k);
        parts.insert(parts.end(), split.begin(), split.end());
    }
    segments = std::move(parts);
}

void VLineSegment2DVec::draw(VArray& array, double value) const
{
    for (const VLineSegment2D& segment : segments)
        segment.draw(array, value);
}

void VLineSegment2DVec::write(ZWStream& stream) const
{
    VLineSegment2D::write_segments(stream, segments);
}

// A false result can leave a partly filled list, and the previous segments are gone.
bool VLineSegment2DVec::read(ZRStream& stream)
{
    return VLineSegment2D::read_segments(stream, segments);
}

} // namespace OrvixVisionLib
