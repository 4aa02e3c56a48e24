#pragma once

#include <cmath>
#include <cstdint>

// Conversions of doubles to integers, shared by the utility and vision libraries.
// Converting a double outside the target range is undefined in C++, so every helper
// here saturates, with one rule throughout: values beyond the range give the type's
// minimum or maximum, and NaN gives 0.

// Truncation toward zero.
inline int32_t truncate_to_int32(double v)
{
    if (!(v > -2147483649.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

inline int64_t truncate_to_int64(double v)
{
    if (!(v >= -9223372036854775808.0))
        return v != v ? 0 : INT64_MIN;
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<int64_t>(v);
}

// The nearest integer with halves rounding down: ceil(v - 0.5) (2.5 -> 2, -2.5 -> -3).
inline int32_t round_half_down(double v)
{
    return truncate_to_int32(std::ceil(v - 0.5));
}

// The nearest integer with halves away from zero: the integer part of v + 0.5 for
// v > 0, of v - 0.5 otherwise (2.5 -> 3, -2.5 -> -3, 0.49 -> 0).
inline int32_t round_half_away_to_int32(double v)
{
    return truncate_to_int32(v > 0 ? v + 0.5 : v - 0.5);
}

// The floor (1.7 -> 1, -1.2 -> -2).
inline int32_t floor_to_int32(double v)
{
    return truncate_to_int32(std::floor(v));
}

// The ceiling (1.2 -> 2, -1.5 -> -1).
inline int32_t ceil_to_int32(double v)
{
    return truncate_to_int32(std::ceil(v));
}

// Truncation, plus one when a fraction remains: the ceiling for v >= 0, one more than
// the ceiling for a negative v with a fraction (1.2 -> 2, 3 -> 3, -1.5 -> 0).
inline int32_t truncate_up_to_int32(double v)
{
    const double t = std::trunc(v);
    return truncate_to_int32(v != t ? t + 1 : t);
}
