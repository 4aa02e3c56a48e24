#pragma once

// Element-type plumbing shared by the array sources: the element type behind
// each type letter, typed visits of an array's buffer, and the value
// conversions between element types. Included by .cpp files only.

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include "Utility/Maths/ZRounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace OrvixVisionLib::detail {

using uchar = unsigned char;

template <class T>
constexpr bool is_element_type_v = std::is_same_v<T, uchar> || std::is_same_v<T, std::int32_t> ||
                                   std::is_same_v<T, float> || std::is_same_v<T, double>;

// The type letter of an element type: 'c', 'i', 'f' or 'd'.
template <class T>
constexpr char type_letter()
{
    static_assert(is_element_type_v<T>);
    if constexpr (std::is_same_v<T, uchar>)
        return 'c';
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return 'i';
    else if constexpr (std::is_same_v<T, float>)
        return 'f';
    else
        return 'd';
}

template <class T>
const T* elements(const VArrayBase& a)
{
    return static_cast<const T*>(a.inq_data());
}

template <class T>
T* elements(VArrayBase& a)
{
    return static_cast<T*>(a.inq_data());
}

// A new, empty array of the class of the type letter (VImage, VArrayInt,
// VArrayF or VArray); empty for another letter.
std::unique_ptr<VArrayBase> new_array_of_type(char letter);

// Calls f with the array's element pointer, typed by its letter. False (and f
// not called) for a letter other than the four.
template <class F>
bool visit(const VArrayBase& a, F&& f)
{
    switch (a.inq_type()) {
    case 'c': f(elements<uchar>(a)); return true;
    case 'i': f(elements<std::int32_t>(a)); return true;
    case 'f': f(elements<float>(a)); return true;
    case 'd': f(elements<double>(a)); return true;
    default: return false;
    }
}

template <class F>
bool visit(VArrayBase& a, F&& f)
{
    switch (a.inq_type()) {
    case 'c': f(elements<uchar>(a)); return true;
    case 'i': f(elements<std::int32_t>(a)); return true;
    case 'f': f(elements<float>(a)); return true;
    case 'd': f(elements<double>(a)); return true;
    default: return false;
    }
}

// ---- integer conversions that cannot overflow ------------------------------
// Values beyond the target range saturate and NaN gives 0: a cast of such a
// value would be undefined.

inline std::int32_t saturate_int32(std::int64_t v)
{
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

inline uchar saturate_byte(std::int64_t v)
{
    return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline std::uint16_t saturate_ushort(std::int64_t v)
{
    return static_cast<std::uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// ---- the converting copy: rounded, bytes saturated --------------------------
// Floating values become integers by rounding halves away from zero; bytes
// saturate to 0..255; floats take the nearest float.
template <class D, class S>
D convert_rounded(S v)
{
    if constexpr (std::is_same_v<D, S>) {
        return v;
    } else if constexpr (std::is_same_v<D, uchar>) {
        const double x = static_cast<double>(v);
        if (!(x > 0))
            return 0;
        if (x >= 254.5)
            return 255;
        return static_cast<uchar>(static_cast<int>(x + 0.5));
    } else if constexpr (std::is_same_v<D, std::int32_t>) {
        if constexpr (std::is_integral_v<S>)
            return static_cast<std::int32_t>(v);
        else
            return round_half_away_to_int32(static_cast<double>(v));
    } else {
        return static_cast<D>(v);
    }
}

// ---- the element-wise writers: truncated toward zero ------------------------
// Integers are truncated toward zero; bytes saturate to 0..255 (a value of
// 300 is stored as 255, not as its low byte); floats take the nearest float.
template <class D, class S>
D convert_truncated(S v)
{
    if constexpr (std::is_same_v<D, S>) {
        return v;
    } else if constexpr (std::is_same_v<D, uchar>) {
        if constexpr (std::is_integral_v<S>)
            return saturate_byte(static_cast<std::int64_t>(v));
        else
            return saturate_byte(truncate_to_int64(static_cast<double>(v)));
    } else if constexpr (std::is_same_v<D, std::int32_t>) {
        if constexpr (std::is_integral_v<S>)
            return static_cast<std::int32_t>(v);
        else
            return truncate_to_int32(static_cast<double>(v));
    } else {
        return static_cast<D>(v);
    }
}

// ---- reductions along one dimension -----------------------------------------
// The shape an array of rows x cols x layers takes when reduced along dim (0
// over the rows, 1 over the columns, 2 over the layers); false for another dim.
inline bool reduced_shape(int rows, int cols, int layers, int dim, int& out_rows, int& out_cols, int& out_layers)
{
    out_rows = dim == 0 ? 1 : rows;
    out_cols = dim == 1 ? 1 : cols;
    out_layers = dim == 2 ? 1 : layers;
    return dim >= 0 && dim <= 2;
}

// Calls visit(output index, first input index, input step, n) for every
// position of the reduced array, in the reduced array's storage order.
template <class Visit>
void for_each_run(int rows, int cols, int layers, int dim, Visit&& visit)
{
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    if (dim == 0) {
        for (int l = 0; l < layers; ++l)
            for (int c = 0; c < cols; ++c)
                visit(c + static_cast<std::size_t>(cols) * l, plane * l + c, static_cast<std::size_t>(cols), rows);
    } else if (dim == 1) {
        for (int l = 0; l < layers; ++l)
            for (int r = 0; r < rows; ++r)
                visit(r + static_cast<std::size_t>(rows) * l, plane * l + static_cast<std::size_t>(r) * cols,
                      std::size_t {1}, cols);
    } else if (dim == 2) {
        for (std::size_t i = 0; i < plane; ++i)
            visit(i, i, plane, layers);
    }
}

// Reflects a position p into 0 .. n - 1 with the edge element repeated, alike
// at both ends: for n = 5 the positions -2, -1, 0, 4, 5, 6 map to 1, 0, 0, 4,
// 4, 3. n must be positive.
inline int mirrored_index(long long p, long long n)
{
    long long q = p % (2 * n);
    if (q < 0)
        q += 2 * n;
    return static_cast<int>(q < n ? q : 2 * n - 1 - q);
}

// ---- the raw element buffers of the integer and byte arrays -------------------
// Shared by the classes that keep their elements in one contiguous buffer of
// len elements; each passes its own messages.

// Copies all len elements to destination. Reports and refuses a null
// destination or an array with no data.
template <class T>
bool copy_elements_out(const T* data, int len, T* destination, const char* null_message,
                       const char* empty_message)
{
    if (!destination) {
        report_diagnostic("%s", null_message);
        return false;
    }
    if (!data) {
        report_diagnostic("%s", empty_message);
        return false;
    }
    std::memcpy(destination, data, sizeof(T) * static_cast<std::size_t>(len));
    return true;
}

// Copies the first n elements of source over the buffer's first n. Reports
// and refuses a null source or an n outside 0 .. len.
template <class T>
bool copy_elements_in(T* data, int len, const T* source, int n, const char* null_message, const char* size_message)
{
    if (!source) {
        report_diagnostic("%s", null_message);
        return false;
    }
    if (n < 0 || n > len) {
        report_diagnostic("%s", size_message);
        return false;
    }
    if (n > 0)
        std::memcpy(data, source, sizeof(T) * static_cast<std::size_t>(n));
    return true;
}

// The storage index of up to three subscripts (column, row, layer steps);
// more than three are reported with the message and give 0.
inline int subscripts_to_index(const std::vector<int>& subscripts, int rows, int cols, const char* too_many_message)
{
    if (subscripts.size() > 3) {
        report_diagnostic("%s", too_many_message);
        return 0;
    }
    const int steps[3] = {1, cols, cols * rows};
    int index = 0;
    for (std::size_t k = 0; k < subscripts.size(); ++k)
        index += subscripts[k] * steps[k];
    return index;
}

// The dims subscripts of a storage index, the inverse of the above.
inline std::vector<int> index_to_subscripts(int index, int dims, int rows, int cols)
{
    std::vector<int> sub(static_cast<std::size_t>(dims), 0);
    if (dims == 0)
        return sub;
    const unsigned products[2] = {static_cast<unsigned>(cols), static_cast<unsigned>(cols) * static_cast<unsigned>(rows)};
    unsigned rest = static_cast<unsigned>(index);
    for (int k = dims - 1; k >= 1; --k) {
        sub[static_cast<std::size_t>(k)] = static_cast<int>(rest / products[k - 1]);
        rest %= products[k - 1];
    }
    sub[0] = static_cast<int>(rest);
    return sub;
}

// The (column, row) point of a storage index; the origin for no columns.
inline VPoint2D index_to_point(int index, int cols)
{
    const unsigned c = static_cast<unsigned>(cols);
    if (c == 0)
        return VPoint2D();
    const unsigned u = static_cast<unsigned>(index);
    return VPoint2D(u % c, u / c);
}

// The point of the first greatest (greatest true) or least element; with no
// data the message is reported and the origin returned.
template <class T>
VPoint2D extreme_position(const T* data, int len, int cols, bool greatest, const char* empty_message)
{
    if (!data) {
        report_diagnostic("%s", empty_message);
        return VPoint2D();
    }
    const T* e = greatest ? std::max_element(data, data + len) : std::min_element(data, data + len);
    return index_to_point(static_cast<int>(e - data), cols);
}

// Prints "<kind> Size: cols rows layers", then each layer's heading and its
// rows of whole numbers, to standard output.
template <class A>
void print_whole_numbers(const A& a, const char* kind)
{
    report_message("%s Size: %d %d %d\n", kind, a.inq_no_cols(), a.inq_no_rows(), a.inq_no_layers());
    for (int l = 0; l < a.inq_no_layers(); ++l) {
        report_message("Layer %d \n", l);
        for (int r = 0; r < a.inq_no_rows(); ++r) {
            for (int c = 0; c < a.inq_no_cols(); ++c)
                std::printf("%d ", static_cast<int>(a.inq(r, c, l)));
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

} // namespace OrvixVisionLib::detail
