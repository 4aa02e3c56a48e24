/*
 * Computes lengths, quarter turns, segment distances, line intersections and integer roundings for
 * 2-D double points. The segment functions build on one another: the projection parameter is found
 * first, then clamped to give the nearest point, and the distance is measured to that point. Code
 * that only compares distances can stay with the squared form and save the square root.
 */
#include "Utility/Geometry/ZDoublePoint.h"

#include <cmath>

#include "Utility/Core/ZException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/Maths/ZRounding.h"

ZDoublePoint::ZDoublePoint(const ZKV& kv)
{
    const double* v = kv.as_float(2).values();
    x = v[0];
    y = v[1];
}

std::unique_ptr<ZKVFloat> ZDoublePoint::to_kv(const ZString& name) const
{
    return std::make_unique<ZKVFloat>(name, x, y, ZKVFloat::MODE_AUTOMATIC, 6);
}

double ZDoublePoint::length() const
{
    return std::sqrt(x * x + y * y);
}

ZDoublePoint ZDoublePoint::normalized() const
{
    const double l = length();
    // Without this test the zero point would divide 0 by 0 and give NaN.
    if (l == 0.0)
        throw ZException("ZMATH", 1);
    return {x / l, y / l};
}

void ZDoublePoint::normalize()
{
    *this = normalized();
}

void ZDoublePoint::rotate_quarter(int code)
{
    // The braces build a new point from the old x and y before the assignment, so neither is
    // overwritten too early.
    switch (code) {
    case 1: *this = {y, -x}; break;
    case 2: *this = {-x, -y}; break;
    case 3: *this = {-y, x}; break;
    default: break;
    }
}

// Codes 1 and 3 give a position in a frame h wide and w high, so turning back needs w and h
// swapped. In a 10 x 4 frame, code 1 takes (1, 2) to (2, 9).
void ZDoublePoint::rotate_in_frame(int code, int w, int h)
{
    switch (code) {
    case 1: *this = {y, w - x}; break;
    case 2: *this = {w - x, h - y}; break;
    case 3: *this = {h - y, x}; break;
    default: break;
    }
}

double point_distance(const ZDoublePoint& a, const ZDoublePoint& b)
{
    return std::sqrt(a.distance_squared(b));
}

double segment_parameter(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    if (l2 == 0.0)
        return 0.0;
    return ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
}

ZDoublePoint closest_point_on_segment(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b)
{
    // For p (3, 4) and the segment (0, 0) to (10, 0), t is 30 / 100 = 0.3 and the nearest point is
    // (3, 0).
    double t = segment_parameter(p, a, b);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

double segment_distance_squared(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b)
{
    return p.distance_squared(closest_point_on_segment(p, a, b));
}

double segment_distance(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b)
{
    return std::sqrt(segment_distance_squared(p, a, b));
}

bool line_intersection(const ZDoublePoint& p1, const ZDoublePoint& p2,
                       const ZDoublePoint& p3, const ZDoublePoint& p4, ZDoublePoint& out)
{
    const double d = (p2.x - p1.x) * (p3.y - p4.y) - (p2.y - p1.y) * (p3.x - p4.x);
    if (d == 0.0)
        return false;
    const double m = p1.y * p2.x - p1.x * p2.y;
    const double o = p4.y * p3.x - p4.x * p3.y;
    const double r = 1.0 / d;
    out.x = (m * (p3.x - p4.x) - o * (p2.x - p1.x)) * r;
    // Uses no x coordinate of out, so out may be one of the four input points.
    out.y = (m * (p3.y - p4.y) - o * (p2.y - p1.y)) * r;
    return true;
}

ZIntPoint ZDoublePoint::inq_floor() const
{
    // Floor comes first because truncation alone would take -0.5 to 0 instead of -1.
    return {truncate_to_int32(std::floor(x)), truncate_to_int32(std::floor(y))};
}

ZIntPoint ZDoublePoint::inq_ceil() const
{
    return {truncate_to_int32(std::ceil(x)), truncate_to_int32(std::ceil(y))};
}

ZIntPoint ZDoublePoint::inq_round() const
{
    return {round_half_down(x), round_half_down(y)};
}
