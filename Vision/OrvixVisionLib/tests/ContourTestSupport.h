// Contours the contour tests build: axis-aligned squares, random simple
// polygons, and the same outline as a Boost.Geometry polygon for oracles.
#pragma once

#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace contour_test {

using BoostPoint = boost::geometry::model::d2::point_xy<double>;
using BoostPolygon = boost::geometry::model::polygon<BoostPoint>;

inline OrvixVisionLib::VContour square(double x0, double y0, double x1, double y1, bool closed = true)
{
    using OrvixVisionLib::VPoint2D;
    return OrvixVisionLib::VContour(VPoint2D(x0, y0), VPoint2D(x0, y1), VPoint2D(x1, y1), VPoint2D(x1, y0),
                                    closed);
}

// A simple polygon of 3 to max_points points around (cx, cy) at increasing
// angles, with radii drawn from [min_radius, max_radius].
inline OrvixVisionLib::VContour random_star(std::mt19937& generator, double cx, double cy, double min_radius,
                                            double max_radius, int max_points)
{
    std::uniform_real_distribution<double> radius(min_radius, max_radius);
    std::uniform_real_distribution<double> angle(0.0, 2 * std::acos(-1.0));
    std::uniform_int_distribution<int> count(3, max_points);
    std::vector<double> angles(static_cast<std::size_t>(count(generator)));
    for (double& a : angles)
        a = angle(generator);
    std::sort(angles.begin(), angles.end());
    OrvixVisionLib::VPoint2DVec points;
    for (const double a : angles) {
        const double r = radius(generator);
        points.append_point(OrvixVisionLib::VPoint2D(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return OrvixVisionLib::VContour(points, true);
}

// The contour's points as a Boost polygon, oriented the library's own way.
inline BoostPolygon boost_polygon(const OrvixVisionLib::VContour& contour)
{
    BoostPolygon polygon;
    for (int i = 0; i < contour.size(); ++i)
        boost::geometry::append(polygon.outer(), BoostPoint(contour.inq_point(i).x, contour.inq_point(i).y));
    boost::geometry::correct(polygon);
    return polygon;
}

} // namespace contour_test
