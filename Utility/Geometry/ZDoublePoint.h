#pragma once

#include <memory>

#include "Utility/Geometry/ZIntPoint.h"

class ZKV;
class ZKVFloat;
class ZString;

// A point or direction of double coordinates.
class ZDoublePoint
{
public:
    constexpr ZDoublePoint() = default;
    constexpr ZDoublePoint(double x, double y) : x(x), y(y) {}
    constexpr explicit ZDoublePoint(const ZIntPoint& p) : x(p.x), y(p.y) {}
    // From a float entry of exactly 2 values; throws the key-value check error otherwise.
    explicit ZDoublePoint(const ZKV& kv);

    // A new float entry (automatic display, precision 6) holding x and y; the caller owns it.
    std::unique_ptr<ZKVFloat> to_kv(const ZString& name) const;

    // Integer points by the three rounding rules: down, up, and to the nearest integer
    // with halves going down (ceil(c - 0.5): 2.5 -> 2, -2.5 -> -3). Coordinates beyond
    // the 32-bit range saturate.
    ZIntPoint inq_floor() const;
    ZIntPoint inq_ceil() const;
    ZIntPoint inq_round() const;

    // (x, h - y): the point in a frame of height h whose rows run the other way.
    ZDoublePoint flip_y(int h) const { return {x, h - y}; }
    double distance_squared(const ZDoublePoint& o) const
    {
        const double dx = x - o.x, dy = y - o.y;
        return dx * dx + dy * dy;
    }
    double length() const;
    // True when the squared distance to `o` is at most `squared_distance`.
    bool is_within(const ZDoublePoint& o, double squared_distance) const
    {
        return distance_squared(o) <= squared_distance;
    }

    // Unit-length copy; throws ZException ("ZMATH", 1) for the zero point.
    ZDoublePoint normalized() const;
    void normalize();

    // Quarter turn of a direction: 1 gives (y, -x), 2 (-x, -y), 3 (-y, x); other codes do nothing.
    void rotate_quarter(int code);
    // Quarter turn of a position in a w x h frame: 1 gives (y, w - x), 2 (w - x, h - y),
    // 3 (h - y, x); other codes do nothing.
    void rotate_in_frame(int code, int w, int h);

    constexpr ZDoublePoint operator+(const ZDoublePoint& o) const { return {x + o.x, y + o.y}; }
    constexpr ZDoublePoint operator-(const ZDoublePoint& o) const { return {x - o.x, y - o.y}; }
    constexpr ZDoublePoint operator-() const { return {-x, -y}; }
    constexpr ZDoublePoint operator*(double f) const { return {x * f, y * f}; }
    ZDoublePoint& operator+=(const ZDoublePoint& o) { x += o.x; y += o.y; return *this; }
    ZDoublePoint& operator-=(const ZDoublePoint& o) { x -= o.x; y -= o.y; return *this; }
    constexpr bool operator==(const ZDoublePoint&) const = default;

    double x = 0.0;
    double y = 0.0;
};

double point_distance(const ZDoublePoint& a, const ZDoublePoint& b);

// Segment helpers for a point p and a segment from a to b.
// t = ((p - a) . (b - a)) / |b - a|^2, not clamped; 0 when a and b coincide.
double segment_parameter(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b);
// a + t (b - a) with t clamped to [0, 1]; a when a and b coincide.
ZDoublePoint closest_point_on_segment(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b);
double segment_distance_squared(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b);
double segment_distance(const ZDoublePoint& p, const ZDoublePoint& a, const ZDoublePoint& b);

// Intersection of the infinite lines through (p1, p2) and (p3, p4). False, with `out`
// untouched, when the lines are parallel (determinant exactly 0).
bool line_intersection(const ZDoublePoint& p1, const ZDoublePoint& p2,
                       const ZDoublePoint& p3, const ZDoublePoint& p4, ZDoublePoint& out);
