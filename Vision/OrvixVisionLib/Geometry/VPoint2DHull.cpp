// The convex hull of a point vector, through Boost.Geometry.

#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourPolygon.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <boost/geometry.hpp>

namespace OrvixVisionLib {

VContour VPoint2D::convex_hull(const VPoint2DVec& points)
{
    if (points.size() < 3)
        return VContour();
    boost::geometry::model::multi_point<VPolygonPoint> input;
    for (int i = 0; i < points.size(); ++i)
        if (points[i].valid)
            input.emplace_back(points[i].x, points[i].y);
    // Boost's default ring: clockwise with y up and closed, starting at the
    // lexicographically smallest point.
    boost::geometry::model::ring<VPolygonPoint, true, true> ring;
    if (!input.empty())
        boost::geometry::convex_hull(input, ring);
    VContour hull(true);
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        hull.append_point(VPoint2D(ring[i].x(), ring[i].y()));
    if (n > 0 && (ring[n - 1].x() != ring[0].x() || ring[n - 1].y() != ring[0].y()))
        hull.append_point(VPoint2D(ring[n - 1].x(), ring[n - 1].y()));
    return hull;
}

} // namespace OrvixVisionLib
