#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

namespace OrvixVisionLib {

class VArrayBase;
class VPoint2DVec;
class VRect;
class VTransform2DBase;

// Barycentric coordinates with respect to point_1, point_2, point_3.
struct VBarycentric {
    double l1 = 0.0;
    double l2 = 0.0;
    double l3 = 0.0;
    bool valid = false;

    // 0 <= l1 <= 1, 0 <= l2 <= 1 and 0 <= l3 < 1: point_3 itself is not
    // inside, so a point on an edge shared by two triangles belongs to the
    // first in list order that accepts it.
    bool is_inside() const;
};

// A triangle of three points in order. "Clockwise" means a negative
// inq_cross: clockwise with y up, counter-clockwise on an image.
class VTriangle2D
{
public:
    // (0, 0), (1, 0), (0, 1).
    VTriangle2D();
    VTriangle2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3);

    void set_points(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3);
    void set_point_1(const VPoint2D& p) { point_1 = p; }
    void set_point_2(const VPoint2D& p) { point_2 = p; }
    void set_point_3(const VPoint2D& p) { point_3 = p; }
    const VPoint2D& inq_point_1() const { return point_1; }
    const VPoint2D& inq_point_2() const { return point_2; }
    const VPoint2D& inq_point_3() const { return point_3; }
    VPoint2DVec inq_points() const;
    // Corners equal by number (coordinates only).
    bool operator==(const VTriangle2D& other) const;
    // Twice the signed area: (x2 - x1)(y3 - y1) - (x3 - x1)(y2 - y1).
    double inq_cross() const;
    double inq_area() const;
    // A degenerate triangle is not clockwise.
    bool inq_is_clockwise() const;
    // Infinite or not-a-number coordinates for a degenerate triangle.
    VBarycentric inq_barycentric(const VPoint2D& p) const;
    bool inq_contains(const VPoint2D& p) const;
    VPoint2D inq_point_from_barycentric(const VBarycentric& b) const;
    bool inq_is_inside_array(const VArrayBase& array) const;
    bool inq_is_inside_rect(const VRect& rect) const;
    // Each corner mapped by the transform, in place.
    void apply(const VTransform2DBase& t);
    // Corners, orientation and area to standard output.
    void print() const;

    // The first triangle that contains p, -1 when none.
    static int find_containing_triangle(const std::vector<VTriangle2D>& triangles, const VPoint2D& p);

private:
    VPoint2D point_1;
    VPoint2D point_2;
    VPoint2D point_3;
};

} // namespace OrvixVisionLib
