#pragma once

// The polygon form of a contour for Boost.Geometry. Heavy: include only in
// .cpp files that compute with the polygon library.

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

namespace OrvixVisionLib {

using VPolygonPoint = boost::geometry::model::d2::point_xy<double>;
// Clockwise (y up) and closed rings of double points.
using VPolygon = boost::geometry::model::polygon<VPolygonPoint, true, true>;

struct VContourPolygon {
    VPolygon polygon;
};

} // namespace OrvixVisionLib
