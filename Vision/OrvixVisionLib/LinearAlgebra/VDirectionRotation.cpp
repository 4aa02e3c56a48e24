/*
 * Builds the 3x3 matrix that turns one direction onto another. Both vectors are normalised first,
 * so their dot product c is the cosine of the angle between them. That cosine picks between a
 * closed form using the cross product and, close to 0 or 180 degrees, a product of two
 * reflections.
 */
#include "Vision/OrvixVisionLib/LinearAlgebra/VDirectionRotation.h"

#include "Utility/Geometry/ZDoublePoint3.h"
#include "Utility/Geometry/ZMatrix33.h"

#include <cmath>

namespace OrvixVisionLib {

ZMatrix33 rotation_between(ZDoublePoint3& from, ZDoublePoint3& to)
{
    from.normalize();
    to.normalize();
    const ZDoublePoint3& f = from;
    const ZDoublePoint3& t = to;
    const double c = f.x * t.x + f.y * t.y + f.z * t.z;
    ZMatrix33 r(1);
    // The closed form divides by the squared cross product, 1 - c², which vanishes as c nears 1 or
    // -1. For f = (1,0,0) and t = (0,1,0), c = 0, v = (0,0,1) and h = 1 give the rows (0,-1,0),
    // (1,0,0), (0,0,1).
    if (std::fabs(c) <= 0.999999) {
        const double vx = f.y * t.z - f.z * t.y;
        const double vy = f.z * t.x - f.x * t.z;
        const double vz = f.x * t.y - f.y * t.x;
        const double h = (1.0 - c) / (vx * vx + vy * vy + vz * vz);
        return ZMatrix33(c + h * vx * vx, h * vx * vy - vz, h * vx * vz + vy, h * vx * vy + vz, c + h * vy * vy,
                         h * vy * vz - vx, h * vx * vz - vy, h * vy * vz + vx, c + h * vz * vz);
    }
    // Nearly equal or opposite directions: two reflections through the
    // coordinate axis at which the first direction is smallest.
    ZDoublePoint3 axis;
    const double ax = std::fabs(f.x);
    const double ay = std::fabs(f.y);
    const double az = std::fabs(f.z);
    if (ax >= ay) {
        if (ay >= az)
            axis.z = 1.0;
        else
            axis.y = 1.0;
    } else {
        if (ax >= az)
            axis.z = 1.0;
        else
            axis.x = 1.0;
    }
    const ZDoublePoint3 u = axis - f;
    const ZDoublePoint3 w = axis - t;
    const double c1 = 2.0 / (u.x * u.x + u.y * u.y + u.z * u.z);
    const double c2 = 2.0 / (w.x * w.x + w.y * w.y + w.z * w.z);
    // The first reflection takes f to the axis, the second takes the axis to t; c3 scales the
    // cross term of their product.
    const double c3 = c1 * c2 * (u.x * w.x + u.y * w.y + u.z * w.z);
    const double uv[3] = {u.x, u.y, u.z};
    const double wv[3] = {w.x, w.y, w.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = (i == j ? 1.0 : 0.0) - c1 * uv[i] * uv[j] - c2 * wv[i] * wv[j] + c3 * wv[i] * uv[j];
    return r;
}

} // namespace OrvixVisionLib
