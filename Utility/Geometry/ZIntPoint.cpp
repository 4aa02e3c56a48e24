/*
 * Converts integer points to and from Qt sizes, double points and key-value entries, and scales
 * them by powers of two. The copying shifts work on a copy through the in-place ones, so both
 * treat the shift count alike.
 */
#include "Utility/Geometry/ZIntPoint.h"

#include <cmath>

#include <QSize>

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZRounding.h"

ZIntPoint::ZIntPoint(const QSize& size) : x(size.width()), y(size.height()) {}

ZIntPoint::ZIntPoint(const ZDoublePoint& p) : x(round_half_down(p.x)), y(round_half_down(p.y)) {}

ZIntPoint::ZIntPoint(const ZKV& kv)
{
    const int32_t* v = kv.as_integer(2).signed_values();
    x = v[0];
    y = v[1];
}

std::unique_ptr<ZKVInteger> ZIntPoint::to_kv(const ZString& name) const
{
    const int32_t v[2] = {x, y};
    return std::make_unique<ZKVInteger>(name, v, 2, ZKVInteger::MODE_DECIMAL);
}

QSize ZIntPoint::to_qsize() const
{
    return QSize(x, y);
}

double ZIntPoint::length() const
{
    // Squares in 64 bits: exact for every pair of 32-bit coordinates.
    const int64_t sx = int64_t(x) * x, sy = int64_t(y) * y;
    return std::sqrt(double(sx + sy));
}

void ZIntPoint::shift_up(int n)
{
    // Keeps the count within the width of the type; 33 shifts by 1.
    n &= 31;
    // Shifting as unsigned drops the high bits, also for negative coordinates.
    x = int32_t(uint32_t(x) << n);
    y = int32_t(uint32_t(y) << n);
}

void ZIntPoint::shift_down(int n)
{
    n &= 31;
    // Rounds toward minus infinity, so -5 shifted by 1 gives -3, not -2.
    x >>= n;
    y >>= n;
}

ZIntPoint ZIntPoint::shifted_up(int n) const
{
    ZIntPoint p(*this);
    p.shift_up(n);
    return p;
}

ZIntPoint ZIntPoint::shifted_down(int n) const
{
    ZIntPoint p(*this);
    p.shift_down(n);
    return p;
}
