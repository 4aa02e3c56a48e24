// Union, difference and intersection of closed contours and their areas,
// computed by Boost.Geometry on the contours' polygon forms.

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourPolygon.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <boost/geometry.hpp>

#include <exception>
#include <vector>

namespace OrvixVisionLib {

namespace {

using VPolygonList = std::vector<VPolygon>;

// A ring that crosses itself: the polygon form of a simple contour is always
// clockwise, so a wrong orientation also means the ring winds both ways.
bool crosses_itself(const VPolygon& polygon)
{
    if (polygon.outer().empty())
        return false;
    boost::geometry::validity_failure_type failure = boost::geometry::no_failure;
    boost::geometry::is_valid(polygon, failure);
    return failure == boost::geometry::failure_self_intersections ||
           failure == boost::geometry::failure_wrong_orientation;
}

// Runs the overlay of code 0 (union), 1 (difference) or 2 (intersection)
// into out. The polygon library cannot process rings that cross themselves:
// it answers some with an exception and others with wrong polygons, so they
// are refused before the overlay. Refusals and exceptions are reported under
// the caller's name and answered with false and no polygons.
bool overlay(const VPolygon& a, const VPolygon& b, int code, VPolygonList& out, const char* caller)
{
    out.clear();
    if (crosses_itself(a) || crosses_itself(b)) {
        report_diagnostic("%s -- the contours must not intersect themselves\n", caller);
        return false;
    }
    try {
        switch (code) {
        case 0:
            boost::geometry::union_(a, b, out);
            break;
        case 1:
            boost::geometry::difference(a, b, out);
            break;
        case 2:
            boost::geometry::intersection(a, b, out);
            break;
        default:
            return false;
        }
    } catch (const std::exception& e) {
        report_diagnostic("%s -- the polygon library could not process the contours: %s\n", caller, e.what());
        out.clear();
        return false;
    }
    return true;
}

// The outer ring of a result polygon as a closed contour of valid points,
// without the ring's closing point.
VContour ring_to_contour(const VPolygon& polygon)
{
    const auto& ring = polygon.outer();
    VContour contour(true);
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const VPolygonPoint& p = ring[i];
        if (i + 1 == n && n > 1 && p.x() == ring.front().x() && p.y() == ring.front().y())
            break;
        contour.append_point(VPoint2D(p.x(), p.y()));
    }
    return contour;
}

double sum_of_areas(const VPolygonList& polygons)
{
    double sum = 0.0;
    for (const VPolygon& p : polygons)
        sum += boost::geometry::area(p);
    return sum;
}

} // namespace

VContourVec VContour::inq_boolean(const VContour& other, int code) const
{
    VContourVec result;
    if (!closed || !other.closed || code < 0 || code > 2)
        return result;
    VPolygonList polygons;
    overlay(inq_polygon().polygon, other.inq_polygon().polygon, code, polygons, "VContour::inq_boolean");
    result.resize(static_cast<int>(polygons.size()));
    for (std::size_t i = 0; i < polygons.size(); ++i)
        result[static_cast<int>(i)] = ring_to_contour(polygons[i]);
    return result;
}

VContourVec VContour::inq_union(const VContour& other) const
{
    return inq_boolean(other, 0);
}

VContourVec VContour::inq_difference(const VContour& other) const
{
    return inq_boolean(other, 1);
}

VContourVec VContour::inq_intersection(const VContour& other) const
{
    return inq_boolean(other, 2);
}

double VContour::inq_intersection_area(const VContour& other) const
{
    if (!closed || !other.closed)
        return 0.0;
    VPolygonList polygons;
    if (!overlay(inq_polygon().polygon, other.inq_polygon().polygon, 2, polygons, "VContour::inq_intersection_area"))
        return 0.0;
    return sum_of_areas(polygons);
}

double VContour::inq_union_area(const VContour& other) const
{
    if (closed && !other.closed)
        return inq_area();
    if (!closed && other.closed)
        return other.inq_area();
    if (!closed)
        return 0.0;
    VPolygonList polygons;
    if (!overlay(inq_polygon().polygon, other.inq_polygon().polygon, 0, polygons, "VContour::inq_union_area"))
        return 0.0;
    return sum_of_areas(polygons);
}

} // namespace OrvixVisionLib
