#pragma once

#include "Utility/Geometry/ZDoublePoint.h"

// A 2-D affine transform of six doubles: (x, y) goes to (a x + b y + c, d x + e y + f).
class ZAffine2D
{
public:
    constexpr ZAffine2D() = default;
    constexpr ZAffine2D(double a, double b, double c, double d, double e, double f)
        : a(a), b(b), c(c), d(d), e(e), f(f) {}

    constexpr ZDoublePoint apply(const ZDoublePoint& p) const
    {
        return ZDoublePoint(a * p.x + b * p.y + c, d * p.x + e * p.y + f);
    }

    // The identity by default.
    double a = 1, b = 0, c = 0;
    double d = 0, e = 1, f = 0;
};
