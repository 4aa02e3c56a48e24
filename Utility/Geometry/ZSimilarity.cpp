/*
 * Moves points and quads by a turn, a uniform stretch and a shift, in that order. The four numbers
 * are kept instead of a matrix, so composing adds angles and multiplies scales without recovering
 * them from matrix elements.
 */
#include "Utility/Geometry/ZSimilarity.h"

#include <cmath>

#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZQuad.h"

namespace {

// R(a) p
ZDoublePoint rotated(const ZDoublePoint& p, double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

} // namespace

ZSimilarity ZSimilarity::translation(const ZDoublePoint& t)
{
    return ZSimilarity(t, 0.0, 1.0);
}

ZSimilarity ZSimilarity::rotation(double angle)
{
    return ZSimilarity(ZDoublePoint(), angle, 1.0);
}

ZSimilarity ZSimilarity::scaling(double factor)
{
    return ZSimilarity(ZDoublePoint(), 0.0, factor);
}

ZSimilarity ZSimilarity::from_rects(const ZDoubleRect& a, const ZDoubleRect& b)
{
    // The height of a must not be 0. With heights 10 and 20 and centres (5, 5) and (50, 50), k is
    // 2 and the shift is 50 - 10 = 40.
    const double k = b.inq_height() / a.inq_height();
    return ZSimilarity(b.inq_centre() - a.inq_centre() * k, 0.0, k);
}

ZDoublePoint ZSimilarity::map(const ZDoublePoint& p) const
{
    const ZDoublePoint r = rotated(p, angle);
    return {scale * r.x + x, scale * r.y + y};
}

std::vector<ZDoublePoint> ZSimilarity::map_points(int n, const ZDoublePoint* points) const
{
    std::vector<ZDoublePoint> out;
    // A negative n would turn into a huge unsigned size, so it reserves nothing.
    out.reserve(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i)
        out.push_back(map(points[i]));
    return out;
}

void ZSimilarity::map_points_in_place(int n, ZDoublePoint* points) const
{
    for (int i = 0; i < n; ++i)
        points[i] = map(points[i]);
}

ZQuad ZSimilarity::map_quad(const ZQuad& q) const
{
    return ZQuad(map(q.corners[0]), map(q.corners[1]), map(q.corners[2]), map(q.corners[3]));
}

void ZSimilarity::map_quad_in_place(ZQuad& q) const
{
    q = map_quad(q);
}

ZQuad ZSimilarity::map_rect(const ZDoubleRect& r) const
{
    return ZQuad(map(r.inq_top_left()), map(r.inq_top_right()), map(r.inq_bottom_right()),
                 map(r.inq_bottom_left()));
}

ZSimilarity ZSimilarity::operator*(const ZSimilarity& b) const
{
    // The shift of b passes through this turn and scale before this shift is added.
    const ZDoublePoint t = rotated(ZDoublePoint(b.x, b.y), angle) * scale + ZDoublePoint(x, y);
    return ZSimilarity(t, angle + b.angle, scale * b.scale);
}

ZSimilarity& ZSimilarity::operator*=(const ZSimilarity& b)
{
    *this = *this * b;
    return *this;
}

void ZSimilarity::invert()
{
    *this = inverted();
}

ZSimilarity ZSimilarity::inverted() const
{
    // Undoes map() backwards, so scale must not be 0. Scale 2 with x = 6 and angle 0 inverts to
    // 0.5 and -3: 1 goes to 8, and 8 * 0.5 - 3 = 1.
    const double k = 1.0 / scale;
    return ZSimilarity(-(rotated(ZDoublePoint(x, y), -angle) * k), -angle, k);
}
