/*
 * Provides the 3-D counterpart of the 2-D point arithmetic: lengths, distances, unit vectors and
 * the nearest point on a segment. The point the method is called on is the one measured, and a and
 * b are the ends of the segment. Each segment method calls the one before it, from parameter to
 * nearest point to squared distance to distance, so a change to the clamping reaches them all.
 */
#include "Utility/Geometry/ZDoublePoint3.h"

#include <cmath>

#include "Utility/Core/ZException.h"
#include "Utility/KeyValue/ZKVFloat.h"

std::unique_ptr<ZKVFloat> ZDoublePoint3::to_kv(const ZString& name) const
{
    return std::make_unique<ZKVFloat>(name, x, y, z, ZKVFloat::MODE_AUTOMATIC, 6);
}

double ZDoublePoint3::distance_squared(const ZDoublePoint3& o) const
{
    const double dx = x - o.x, dy = y - o.y, dz = z - o.z;
    return dx * dx + dy * dy + dz * dz;
}

double ZDoublePoint3::distance(const ZDoublePoint3& o) const
{
    return std::sqrt(distance_squared(o));
}

double ZDoublePoint3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

// A point exactly at the limit is outside here, whereas the 2-D is_within() counts it as inside.
bool ZDoublePoint3::is_within(const ZDoublePoint3& o, double squared_distance) const
{
    return distance_squared(o) < squared_distance;
}

double ZDoublePoint3::segment_parameter(const ZDoublePoint3& a, const ZDoublePoint3& b) const
{
    const ZDoublePoint3 d = b - a;
    const double l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // When a and b coincide there is no direction to project on; 0 makes the nearest point a
    // itself and avoids dividing by 0.
    if (l2 == 0.0)
        return 0.0;
    return ((x - a.x) * d.x + (y - a.y) * d.y + (z - a.z) * d.z) / l2;
}

ZDoublePoint3 ZDoublePoint3::closest_point_on_segment(const ZDoublePoint3& a, const ZDoublePoint3& b) const
{
    double t = segment_parameter(a, b);
    // Clamping keeps the result between the ends. For (1, 3, 4) and the segment from the origin to
    // (4, 0, 0), t is 4 / 16 = 0.25, the nearest point (1, 0, 0) and the squared distance 25.
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

double ZDoublePoint3::segment_distance_squared(const ZDoublePoint3& a, const ZDoublePoint3& b) const
{
    return distance_squared(closest_point_on_segment(a, b));
}

double ZDoublePoint3::segment_distance(const ZDoublePoint3& a, const ZDoublePoint3& b) const
{
    return std::sqrt(segment_distance_squared(a, b));
}

ZDoublePoint3 ZDoublePoint3::normalized() const
{
    const double l = length();
    if (l == 0.0)
        throw ZException("ZMATH", 1);
    return {x / l, y / l, z / l};
}

void ZDoublePoint3::normalize()
{
    *this = normalized();
}
