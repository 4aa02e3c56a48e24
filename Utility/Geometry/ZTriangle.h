#pragma once

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZDoubleRect.h"

class ZMatrix33;

// ((y1 - y2) x0 + (y2 - y0) x1 + (y0 - y1) x2) / 2 of three loose points.
double triangle_signed_area(const ZDoublePoint& c0, const ZDoublePoint& c1, const ZDoublePoint& c2);

// A triangle of three corners with an explicit empty state.
class ZTriangle
{
public:
    ZTriangle() = default;
    ZTriangle(const ZDoublePoint& c0, const ZDoublePoint& c1, const ZDoublePoint& c2);

    // Each corner through a transform; an empty triangle gives an empty triangle.
    ZTriangle transformed(const ZMatrix33& m) const;
    double inq_signed_area() const;               // 0 when empty
    ZDoublePoint inq_centroid() const;
    ZDoubleRect inq_bounding_rect() const;

    // Strictly inside: points on an edge or a corner are outside, for either orientation;
    // a degenerate triangle contains nothing.
    bool contains(const ZDoublePoint& p) const;
    // Carries p by its barycentric coordinates in this triangle to the same combination of
    // the target's corners, written to `out` in every case. True only when all three
    // coordinates are above 0. The triangle must not be degenerate.
    bool map_point(const ZDoublePoint& p, ZDoublePoint& out, const ZTriangle& target) const;

    // Every corner c becomes g + (c - g) f, g the centroid.
    void scale_about_centroid(double f);
    void translate(const ZDoublePoint& d);
    // Sets corner i (0..2); any other index is a program error and changes nothing.
    void set_corner(int i, const ZDoublePoint& p);
    void set_empty();

    bool operator==(const ZTriangle&) const = default;

    bool empty = true;
    ZDoublePoint corners[3];
};
