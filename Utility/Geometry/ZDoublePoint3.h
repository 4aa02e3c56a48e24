#pragma once

#include <memory>

class ZKVFloat;
class ZString;

// A 3-D position or direction of double coordinates.
class ZDoublePoint3
{
public:
    constexpr ZDoublePoint3() = default;
    constexpr ZDoublePoint3(double x, double y, double z) : x(x), y(y), z(z) {}

    // A new float entry of 3 values (automatic display, precision 6); the caller owns it.
    std::unique_ptr<ZKVFloat> to_kv(const ZString& name) const;

    double distance_squared(const ZDoublePoint3& o) const;
    double distance(const ZDoublePoint3& o) const;
    double length() const;
    // Strict: true when the squared distance is below `squared_distance`.
    bool is_within(const ZDoublePoint3& o, double squared_distance) const;

    // Segment helpers for this point and the segment from a to b (see ZDoublePoint.h).
    double segment_parameter(const ZDoublePoint3& a, const ZDoublePoint3& b) const;
    ZDoublePoint3 closest_point_on_segment(const ZDoublePoint3& a, const ZDoublePoint3& b) const;
    double segment_distance_squared(const ZDoublePoint3& a, const ZDoublePoint3& b) const;
    double segment_distance(const ZDoublePoint3& a, const ZDoublePoint3& b) const;

    // Unit-length copy; throws ZException ("ZMATH", 1) for the zero point.
    ZDoublePoint3 normalized() const;
    void normalize();
    // (1/x, 1/y, 1/z)
    ZDoublePoint3 reciprocal() const { return {1.0 / x, 1.0 / y, 1.0 / z}; }

    constexpr ZDoublePoint3 operator+(const ZDoublePoint3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr ZDoublePoint3 operator-(const ZDoublePoint3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr ZDoublePoint3 operator*(double f) const { return {x * f, y * f, z * f}; }
    constexpr bool operator==(const ZDoublePoint3&) const = default;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
