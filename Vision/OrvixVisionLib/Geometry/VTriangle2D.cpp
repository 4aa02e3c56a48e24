/*
 * Keeps three ordered corners and answers questions about their area, orientation and containment.
 * Containment runs through barycentric coordinates: inq_contains gets the weights from
 * inq_barycentric and is_inside judges their ranges, which find_containing_triangle repeats along
 * a list. Nothing is cached, so set_points and apply take effect in the next query.
 */
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"

#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

bool VBarycentric::is_inside() const
{
    return 0 <= l1 && l1 <= 1 && 0 <= l2 && l2 <= 1 && 0 <= l3 && l3 < 1;
}

VTriangle2D::VTriangle2D() : point_1(0, 0), point_2(1, 0), point_3(0, 1) {}

VTriangle2D::VTriangle2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3)
    : point_1(p1), point_2(p2), point_3(p3)
{
}

void VTriangle2D::set_points(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3)
{
    point_1 = p1;
    point_2 = p2;
    point_3 = p3;
}

VPoint2DVec VTriangle2D::inq_points() const
{
    return VPoint2DVec(point_1, point_2, point_3);
}

bool VTriangle2D::operator==(const VTriangle2D& other) const
{
    // Corners are compared position by position, so the same triangle listed from another starting
    // corner is unequal.
    return point_1 == other.point_1 && point_2 == other.point_2 && point_3 == other.point_3;
}

double VTriangle2D::inq_cross() const
{
    return (point_2.x - point_1.x) * (point_3.y - point_1.y) - (point_3.x - point_1.x) * (point_2.y - point_1.y);
}

double VTriangle2D::inq_area() const
{
    // Half the absolute value of inq_cross, so corner order does not matter; the default triangle
    // gives 0.5.
    return std::fabs((point_1.x - point_3.x) * (point_2.y - point_1.y) - (point_1.x - point_2.x) * (point_3.y - point_1.y)) *
           0.5;
}

bool VTriangle2D::inq_is_clockwise() const
{
    const VPoint2D e1 = point_2 - point_1;
    const VPoint2D e2 = point_3 - point_2;
    const VPoint2D e3 = point_1 - point_3;
    // This sum over the edge vectors equals -3 times inq_cross. For the default triangle it is -2
    // + 0 - 1 = -3, hence not clockwise.
    return (e2.x - e1.x) * (e1.y + e2.y) + (e3.x - e2.x) * (e2.y + e3.y) + (e1.x - e3.x) * (e3.y + e1.y) > 0;
}

VBarycentric VTriangle2D::inq_barycentric(const VPoint2D& p) const
{
    const double x1 = point_1.x, y1 = point_1.y;
    const double x2 = point_2.x, y2 = point_2.y;
    const double x3 = point_3.x, y3 = point_3.y;
    // Equal to inq_cross, so it is 0 for a degenerate triangle. The weights are then infinite or
    // not a number and fail the range tests, which makes inq_contains false.
    const double det = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
    VBarycentric b;
    b.l1 = ((y2 - y3) * (p.x - x3) + (x3 - x2) * (p.y - y3)) / det;
    b.l2 = ((y3 - y1) * (p.x - x3) + (x1 - x3) * (p.y - y3)) / det;
    b.l3 = 1 - b.l1 - b.l2;
    b.valid = true;
    return b;
}

bool VTriangle2D::inq_contains(const VPoint2D& p) const
{
    return inq_barycentric(p).is_inside();
}

VPoint2D VTriangle2D::inq_point_from_barycentric(const VBarycentric& b) const
{
    // Inverse of inq_barycentric: weights of one third each give the centroid.
    return point_1 * b.l1 + point_2 * b.l2 + point_3 * b.l3;
}

bool VTriangle2D::inq_is_inside_array(const VArrayBase& array) const
{
    return point_1.inq_is_inside_array(array) != 0.0 && point_2.inq_is_inside_array(array) != 0.0 &&
           point_3.inq_is_inside_array(array) != 0.0;
}

bool VTriangle2D::inq_is_inside_rect(const VRect& rect) const
{
    // Three corners are enough because a rectangle is convex.
    return point_1.inq_is_inside(rect) && point_2.inq_is_inside(rect) && point_3.inq_is_inside(rect);
}

void VTriangle2D::apply(const VTransform2DBase& t)
{
    point_1 = t.apply(point_1);
    point_2 = t.apply(point_2);
    point_3 = t.apply(point_3);
}

void VTriangle2D::print() const
{
    std::printf("Point 1: %3.3f, %3.3f\n", point_1.x, point_1.y);
    std::printf("Point 2: %3.3f, %3.3f\n", point_2.x, point_2.y);
    std::printf("Point 3: %3.3f, %3.3f\n", point_3.x, point_3.y);
    std::printf(inq_is_clockwise() ? "Clockwise\n" : "Anti-Clockwise\n");
    std::printf("Area = %3.3f\n", inq_area());
}

int VTriangle2D::find_containing_triangle(const std::vector<VTriangle2D>& triangles, const VPoint2D& p)
{
    for (std::size_t i = 0; i < triangles.size(); ++i)
        if (triangles[i].inq_contains(p))
            return static_cast<int>(i);
    return -1;
}

} // namespace OrvixVisionLib
