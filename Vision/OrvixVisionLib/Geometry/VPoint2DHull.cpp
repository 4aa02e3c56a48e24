// The convex hull of a point vector: Andrew's monotone chain. Boost.Geometry's hull was
// used before, but on outlines sampled every pixel along straight edges (many points a
// rounding error off one line) it returned rings that were not convex, and everything
// that reads orientation from the hull went wrong with them. The monotone chain's turns
// are decided by one cross product each, so its output is convex by construction.

#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <algorithm>
#include <vector>

namespace OrvixVisionLib {

namespace {

struct HullPoint
{
    double x, y;
    bool operator<(const HullPoint& o) const { return x < o.x || (x == o.x && y < o.y); }
    bool operator==(const HullPoint& o) const { return x == o.x && y == o.y; }
};

// Twice the signed area of o, a, b: positive for a left turn (y up).
double turn(const HullPoint& o, const HullPoint& a, const HullPoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

} // namespace

// The ring is clockwise with y up and starts at the lexicographically smallest point
// (smallest x, then smallest y); collinear and repeated points are left out.
VContour VPoint2D::convex_hull(const VPoint2DVec& points)
{
    if (points.size() < 3)
        return VContour();
    std::vector<HullPoint> p;
    p.reserve(static_cast<std::size_t>(points.size()));
    for (int i = 0; i < points.size(); ++i)
        if (points[i].valid)
            p.push_back({points[i].x, points[i].y});
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    VContour hull(true);
    if (p.empty())
        return hull;
    if (p.size() < 3) {
        for (const HullPoint& q : p)
            hull.append_point(VPoint2D(q.x, q.y));
        return hull;
    }
    // Counter-clockwise chain: the lower hull left to right, then the upper hull back.
    std::vector<HullPoint> chain(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(chain[k - 2], chain[k - 1], p[i]) <= 0)
            --k;
        chain[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(chain[k - 2], chain[k - 1], p[i]) <= 0)
            --k;
        chain[k++] = p[i];
    }
    chain.resize(k - 1); // the last point repeats the first
    // Clockwise from the same first point.
    hull.append_point(VPoint2D(chain[0].x, chain[0].y));
    for (std::size_t i = chain.size(); i-- > 1;)
        hull.append_point(VPoint2D(chain[i].x, chain[i].y));
    return hull;
}

} // namespace OrvixVisionLib
