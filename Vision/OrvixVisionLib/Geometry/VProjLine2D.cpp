/*
 * Builds lines from two points or from a slope, and measures angles, distances and slopes.
 * Intersection reuses the point cross product by placing a, b, c in a point's x, y, w. The
 * measures are ratios, so the scale of the coefficients cancels out.
 */
#include "Vision/OrvixVisionLib/Geometry/VProjLine2D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VProjPoint2D.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VProjLine2D::VProjLine2D(const VProjPoint2D& p1, const VProjPoint2D& p2)
{
    const VProjPoint2D l = p1.cross(p2);
    set(l.x, l.y, l.w);
}

// The point's w is not read, so x and y must be Euclidean: slope 2 through (1, 5) gives c = 3.
VProjLine2D::VProjLine2D(double slope, const VProjPoint2D& point)
    : a(slope), b(-1.0), c(point.y - slope * point.x)
{
}

VProjPoint2D VProjLine2D::inq_intersection(const VProjLine2D& other) const
{
    return VProjPoint2D(a, b, c).cross(VProjPoint2D(other.a, other.b, other.c));
}

double VProjLine2D::inq_angle_to(const VProjLine2D& other) const
{
    const double n1 = std::sqrt(a * a + b * b);
    const double n2 = std::sqrt(other.a * other.a + other.b * other.b);
    // The absolute value folds obtuse angles: a cosine of -0.5 gives 60 degrees, not 120.
    const double cosine = std::fabs((a / n1) * (other.a / n2) + (b / n1) * (other.b / n2));
    // Rounding can lift the cosine of (anti)parallel normals just above 1.
    return std::acos(std::min(cosine, 1.0));
}

double VProjLine2D::inq_dist_to_point(const VProjPoint2D& p) const
{
    return std::fabs(a * p.x + b * p.y + c * p.w) / std::sqrt(a * a + b * b);
}

double VProjLine2D::inq_slope() const
{
    return -a / b;
}

VArray VProjLine2D::to_array() const
{
    const double v[3] = {a, b, c};
    return VArray(v, 3);
}

} // namespace OrvixVisionLib
