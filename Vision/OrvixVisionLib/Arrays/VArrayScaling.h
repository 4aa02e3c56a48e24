#pragma once

// Scaling of array values into 8-bit and 16-bit picture samples, shared by
// the picture conversions. Included by .cpp files only.
//
// Normalisation stretches v to (v - min) * full scale / divisor, min and the
// maximum taken over the whole array. Every result is saturated to the
// target range (a value beyond full scale gives full scale, not its low
// bits), and a divisor of 0 or less (a maximum of 0 or less where it is not
// floored at 1) gives zeros instead of a division by zero.

#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"

#include <algorithm>
#include <type_traits>

namespace OrvixVisionLib::detail {

// Smallest and largest of n elements; both 0 when n is 0.
template <class T>
void min_max(const T* p, int n, T& smallest, T& largest)
{
    smallest = 0;
    largest = 0;
    if (n <= 0)
        return;
    smallest = p[0];
    largest = p[0];
    for (int i = 1; i < n; ++i) {
        if (p[i] < smallest)
            smallest = p[i];
        if (p[i] > largest)
            largest = p[i];
    }
}

// Saturating truncation into 0..full: integers exactly, floating values
// truncated toward zero (NaN gives 0).
template <class V>
std::int64_t clamp_sample(V v, std::int64_t full)
{
    std::int64_t t;
    if constexpr (std::is_integral_v<V>)
        t = static_cast<std::int64_t>(v);
    else
        t = truncate_to_int64(static_cast<double>(v));
    return t < 0 ? 0 : (t > full ? full : t);
}

// (v - min) * full / divisor in T's arithmetic: exact integer arithmetic for
// bytes and ints, single precision for floats, double for doubles; truncated
// toward zero and saturated. A divisor of 0 or less gives 0.
template <class T>
std::int64_t stretch_sample(T v, T smallest, T divisor, std::int64_t full)
{
    if (!(divisor > 0))
        return 0;
    if constexpr (std::is_integral_v<T>) {
        const std::int64_t s = (static_cast<std::int64_t>(v) - smallest) * full / static_cast<std::int64_t>(divisor);
        return s < 0 ? 0 : (s > full ? full : s);
    } else {
        const T s = (v - smallest) * static_cast<T>(full) / divisor;
        return clamp_sample(s, full);
    }
}

// The 8-bit sample of convert_to_uchar_data: without normalisation clamped
// to 0..255; with it stretched with the maximum floored at 1.
template <class T>
struct ByteSampler {
    ByteSampler(const T* p, int n, bool normalise_in) : normalise(normalise_in)
    {
        if (normalise) {
            T largest;
            min_max(p, n, smallest, largest);
            divisor = largest > 1 ? largest : static_cast<T>(1);
        }
    }
    unsigned char operator()(T v) const
    {
        return static_cast<unsigned char>(normalise ? stretch_sample(v, smallest, divisor, 255) : clamp_sample(v, 255));
    }
    bool normalise;
    T smallest = 0;
    T divisor = 1;
};

// The 16-bit sample of convert_to_ushort_data: without normalisation the
// value clamped to 0..65535; with it stretched by the maximum itself.
template <class T>
struct UShortSampler {
    UShortSampler(const T* p, int n, bool normalise_in) : normalise(normalise_in)
    {
        if (normalise)
            min_max(p, n, smallest, divisor);
    }
    std::uint16_t operator()(T v) const
    {
        return static_cast<std::uint16_t>(normalise ? stretch_sample(v, smallest, divisor, 65535)
                                                    : clamp_sample(v, 65535));
    }
    bool normalise;
    T smallest = 0;
    T divisor = 0;
};

} // namespace OrvixVisionLib::detail
