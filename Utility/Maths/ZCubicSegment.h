#pragma once

// A cubic Hermite segment over [x0, x1]: through (x0, y0) and (x1, y1) with slopes m0 and
// m1, held as the coefficients of the cubic in the normalised parameter
// t = (x - x0) / (x1 - x0). Evaluated in single precision; outside [x0, x1] the cubic is
// extrapolated (callers clamp x where they need to). Tone curves are built from it.
class ZCubicSegment
{
public:
    ZCubicSegment(const float& x0, const float& x1, const float& y0, const float& y1, const float& m0,
                  const float& m1);

    // ((c3 t + c2) t + c1) t + c0.
    float value(const float& x) const;

    float c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    float x0 = 0, x1 = 0;
};
