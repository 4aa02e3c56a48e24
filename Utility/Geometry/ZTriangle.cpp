/*
 * Measures, moves and tests triangles, and carries points from one triangle to another. The point
 * methods express a point as weights of the corners, so matching corner order between two
 * triangles decides which corner goes where.
 */
#include "Utility/Geometry/ZTriangle.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZMatrix33.h"

double triangle_signed_area(const ZDoublePoint& c0, const ZDoublePoint& c1, const ZDoublePoint& c2)
{
    // Swapping two corners flips the sign. (0, 0), (1, 0), (0, 1) gives 1 / 2.
    return ((c1.y - c2.y) * c0.x + (c2.y - c0.y) * c1.x + (c0.y - c1.y) * c2.x) / 2;
}

ZTriangle::ZTriangle(const ZDoublePoint& c0, const ZDoublePoint& c1, const ZDoublePoint& c2)
    : empty(false), corners{c0, c1, c2}
{
}

ZTriangle ZTriangle::transformed(const ZMatrix33& m) const
{
    if (empty)
        return ZTriangle();
    return ZTriangle(m.transform(corners[0]), m.transform(corners[1]), m.transform(corners[2]));
}

double ZTriangle::inq_signed_area() const
{
    return empty ? 0.0 : triangle_signed_area(corners[0], corners[1], corners[2]);
}

ZDoublePoint ZTriangle::inq_centroid() const
{
    const double third = 0.3333333333333333;
    return {(corners[0].x + corners[1].x + corners[2].x) * third,
            (corners[0].y + corners[1].y + corners[2].y) * third};
}

ZDoubleRect ZTriangle::inq_bounding_rect() const
{
    return ZDoubleRect::bounding(3, corners);
}

bool ZTriangle::contains(const ZDoublePoint& p) const
{
    const double x0 = corners[0].x, y0 = corners[0].y;
    const double x1 = corners[1].x, y1 = corners[1].y;
    const double x2 = corners[2].x, y2 = corners[2].y;
    // Minus twice the signed area. Dividing by it with its sign makes u and v independent of the
    // orientation.
    const double g = (x2 - x0) * (y1 - y0) - (x1 - x0) * (y2 - y0);
    if (g == 0.0)
        return false;
    // p is c0 + u (c1 - c0) + v (c2 - c0). In (0, 0), (1, 0), (0, 1) the point (0.5, 0.25) has g =
    // -1, u = 0.5 and v = 0.25.
    const double u = ((x0 - p.x) * (y2 - y0) - (y0 - p.y) * (x2 - x0)) / g;
    const double v = ((y0 - p.y) * (x1 - x0) - (x0 - p.x) * (y1 - y0)) / g;
    return u > 0.0 && v > 0.0 && u + v < 1.0;
}

bool ZTriangle::map_point(const ZDoublePoint& p, ZDoublePoint& out, const ZTriangle& target) const
{
    const double x0 = corners[0].x, y0 = corners[0].y;
    const double x1 = corners[1].x, y1 = corners[1].y;
    const double x2 = corners[2].x, y2 = corners[2].y;
    const double det = (y1 - y2) * (x0 - x2) - (y0 - y2) * (x1 - x2);
    const double l0 = ((y2 - p.y) * (x1 - x2) - (y1 - y2) * (x2 - p.x)) / det;
    const double l1 = ((y2 - p.y) * (x0 - x2) - (y0 - y2) * (x2 - p.x)) / -det;
    // Taking the last weight as the remainder keeps the sum at 1, up to rounding, so a shifted
    // target shifts the result equally.
    const double l2 = 1.0 - l0 - l1;
    const ZDoublePoint* t = target.corners;
    // p has been read completely by now, so out may be the same object as p.
    out.x = l0 * t[0].x + l1 * t[1].x + l2 * t[2].x;
    out.y = l0 * t[0].y + l1 * t[1].y + l2 * t[2].y;
    return l0 > 0.0 && l1 > 0.0 && l2 > 0.0;
}

void ZTriangle::scale_about_centroid(double f)
{
    // Taken once, before any corner moves; the corners must all scale about the same point.
    const ZDoublePoint g = inq_centroid();
    for (ZDoublePoint& c : corners)
        c = g + (c - g) * f;
}

void ZTriangle::translate(const ZDoublePoint& d)
{
    for (ZDoublePoint& c : corners)
        c += d;
}

void ZTriangle::set_corner(int i, const ZDoublePoint& p)
{
    if (i < 0 || i > 2) {
        report_program_error("Program error.\n", "ZTriangle", 83);
        return;
    }
    corners[i] = p;
}

void ZTriangle::set_empty()
{
    *this = ZTriangle();
}
