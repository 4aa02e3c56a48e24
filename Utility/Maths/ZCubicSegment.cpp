/*
 * Converts end points and slopes into cubic coefficients once, so that value needs only a few
 * multiplications.
 */
#include "Utility/Maths/ZCubicSegment.h"

ZCubicSegment::ZCubicSegment(const float& start, const float& end, const float& y0, const float& y1,
                             const float& m0, const float& m1)
    : x0(start), x1(end)
{
    // Slopes are per unit of x; multiplying by d makes them per unit of t. For y0 = 0, y1 = 1 and
    // zero slopes the coefficients are 0, 0, 3, -2, giving 0.5 at t = 0.5. start and end must
    // differ, as value divides by their distance.
    const float d = end - start;
    c0 = y0;
    c1 = d * m0;
    c2 = 3 * y1 - (2 * d * m0 + 3 * y0) - d * m1;
    c3 = 2 * y0 + d * m0 - 2 * y1 + d * m1;
}

float ZCubicSegment::value(const float& x) const
{
    const float t = (x - x0) / (x1 - x0);
    return ((c3 * t + c2) * t + c1) * t + c0;
}
