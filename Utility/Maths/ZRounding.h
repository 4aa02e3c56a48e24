#pragma once

#include <cmath>
#include <cstdint>

// Conversions of doubles to 32-bit integers used by the fixed-point and pixel code.
// Converting a double outside the int32 range is undefined in C++, so both saturate:
// values beyond the range give INT32_MIN or INT32_MAX, and NaN gives 0.

// The nearest integer with halves rounding down: ceil(v - 0.5) (2.5 -> 2, -2.5 -> -3).
inline int32_t round_half_down(double v)
{
    const double r = std::ceil(v - 0.5);
    if (!(r >= -2147483648.0))
        return r != r ? 0 : INT32_MIN;
    if (r > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

// Truncation toward zero.
inline int32_t truncate_to_int32(double v)
{
    if (!(v > -2147483649.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}
