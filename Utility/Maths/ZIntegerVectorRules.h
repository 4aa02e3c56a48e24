#pragma once

// Rules shared by the 32-bit and the 16-bit integer vectors, written once over the
// vector type (its public `count` and `values`). Included only by ZIntVector.cpp and
// ZShortVector.cpp. Every result is cast back to the element type, so 16-bit
// arithmetic wraps exactly as the element assignments it replaces.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace ZIntegerVectorRules {

template <typename V>
using Element = std::remove_cvref_t<decltype(std::declval<V&>().values[0])>;

// Counts above this (taken as unsigned, so negative counts too) are refused by read.
constexpr uint32_t max_read_count = 9999999;

// Copies n elements unless the source is null or n is not positive.
template <typename T>
void copy_in(T* target, const T* source, int n)
{
    if (source != nullptr && n > 0)
        std::memcpy(target, source, sizeof(T) * size_t(n));
}

// The length of a run starting at `start` of a vector of `source_count` elements:
// n itself, or for negative n everything up to the end (none when start is past it).
inline int run_length(int source_count, int start, int n)
{
    return n < 0 ? std::max(0, source_count - start) : n;
}

// Each element converted to the target's type (the low bits where it is narrower).
template <typename V, typename Source>
void convert_each(V& target, const Source* source)
{
    for (int i = 0; i < target.count; ++i)
        target.values[i] = Element<V>(source[i]);
}

template <typename V>
bool equal(const V& a, const V& b)
{
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (a.values[i] != b.values[i])
            return false;
    return true;
}

// A new vector of a's count holding op(a[i], b[i]); b has at least a's count.
template <typename V, typename Op>
V combined(const V& a, const V& b, Op op)
{
    V r(a.count);
    for (int i = 0; i < a.count; ++i)
        r.values[i] = Element<V>(op(a.values[i], b.values[i]));
    return r;
}

// a[i] = op(a[i], b[i]) in place; b has at least a's count.
template <typename V, typename Op>
V& combine_into(V& a, const V& b, Op op)
{
    for (int i = 0; i < a.count; ++i)
        a.values[i] = Element<V>(op(a.values[i], b.values[i]));
    return a;
}

// a[i] = op(a[i]) in place.
template <typename V, typename Op>
V& map_each(V& a, Op op)
{
    for (int i = 0; i < a.count; ++i)
        a.values[i] = Element<V>(op(a.values[i]));
    return a;
}

template <typename V>
void fill(V& v, Element<V> x)
{
    std::fill_n(v.values.get(), std::max(0, int(v.count)), x);
}

template <typename V>
void copy_range_from(V& target, const V& source, int start, int n)
{
    n = run_length(source.count, start, n);
    if (n > 0)
        std::memmove(target.values.get(), source.values.get() + start, sizeof(Element<V>) * size_t(n));
}

// The largest magnitude, clamped to the 32-bit maximum (only -2^31 reaches it).
template <typename V>
int32_t max_abs(const V& v)
{
    int64_t m = 0;
    for (int i = 0; i < v.count; ++i)
        m = std::max(m, std::abs(int64_t(v.values[i])));
    return int32_t(std::min<int64_t>(m, INT32_MAX));
}

// Sum of squares in 32 bits, wrapping.
template <typename V>
int32_t sum_of_squares(const V& v)
{
    uint32_t s = 0;
    for (int i = 0; i < v.count; ++i)
        s += uint32_t(v.values[i]) * uint32_t(v.values[i]);
    return int32_t(s);
}

// n zeros inserted before element `at`, in new storage.
template <typename V>
void insert_zeros(V& v, int at, int n)
{
    using T = Element<V>;
    V r(v.count + n);
    copy_in(r.values.get(), v.values.get(), at);
    std::fill_n(r.values.get() + at, n, T(0));
    copy_in(r.values.get() + at + n, v.values.get() + at, v.count - at);
    v = std::move(r);
}

// Moves the elements after at + n - 1 down to `at`; the count is left to the caller.
template <typename V>
void close_gap(V& v, int at, int n)
{
    if (v.count - at - n > 0)
        std::memmove(v.values.get() + at, v.values.get() + at + n,
                     sizeof(Element<V>) * size_t(v.count - at - n));
}

inline bool write_element(ZWStream& s, int32_t x) { return s.write_int32(x); }
inline bool write_element(ZWStream& s, int16_t x) { return s.write_int16(x); }
inline bool read_element(ZRStream& s, int32_t& x) { return s.read_int32(x); }
inline bool read_element(ZRStream& s, int16_t& x) { return s.read_int16(x); }

// Stream form: the count as 32 bits, then each element at its own width, big-endian.
template <typename V>
void write(const V& v, ZWStream& s)
{
    s.write_int32(v.count);
    for (int i = 0; i < v.count; ++i)
        write_element(s, v.values[i]);
}

// False, with the vector unchanged, for a count above max_read_count; false with the
// elements read so far when the stream fails.
template <typename V>
bool read(V& v, ZRStream& s)
{
    int32_t n = 0;
    if (!s.read_int32(n) || uint32_t(n) > max_read_count)
        return false;
    v.resize(n);
    for (int i = 0; i < n; ++i)
        if (!read_element(s, v.values[i]))
            return false;
    return true;
}

} // namespace ZIntegerVectorRules
