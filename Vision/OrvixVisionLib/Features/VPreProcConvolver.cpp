/*
 * Convolves the layers of an array with a 2-D kernel, turning element types known only at run time
 * into template arguments. convolve picks the source type, by_destination the destination type and
 * by_kernel the kernel type, and the chain ends in convolve_typed. There each row is split into
 * border columns, summed one at a time by window_sum, and an interior run summed together; both
 * add products in the same order before store converts the sums. Source and destination must not
 * share storage, since later rows would read rows already overwritten.
 */
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace OrvixVisionLib {

namespace {

// Gives the letter to compare with inq_type. The last branch takes whatever is not listed above
// it, so a new element type without its own branch would pass as 'd'.
template <typename T>
constexpr char type_letter()
{
    if constexpr (std::is_same_v<T, unsigned char>)
        return 'c';
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return 'i';
    else if constexpr (std::is_same_v<T, float>)
        return 'f';
    else
        return 'd';
}

// Converts a finished sum to the destination type. Bounds are tested before the integer casts
// because casting a floating value that does not fit is undefined in C++.
template <typename D, typename K>
D store(K acc)
{
    if constexpr (std::is_same_v<D, unsigned char>) {
        if (acc > K(255))
            return 255;
        // Negated so that NaN, for which the comparison is false, gives 0 along with the negative
        // sums.
        if (!(acc >= K(0)))
            return 0;
        // The cast drops the fraction: 254.9 is stored as 254.
        return static_cast<unsigned char>(acc);
    } else if constexpr (std::is_same_v<D, std::int32_t>) {
        // Truncation toward zero; sums outside the int range (and NaN) give
        // the smallest int, as the processor's own conversion does.
        if (acc > K(-2147483649.0) && acc < K(2147483648.0))
            return static_cast<std::int32_t>(acc);
        // In float the lower bound above rounds to -2147483648, so a sum of exactly that value
        // fails the test but gets the same result here.
        return std::numeric_limits<std::int32_t>::min();
    } else {
        return static_cast<D>(acc);
    }
}

// The sum of one output element over the kernel rows a0 ... a1 - 1 and
// columns b0 ... b1 - 1: four products per step, added one after the other
// in the plain order, so the result equals the plain loop's bit for bit.
template <typename S, typename K>
K window_sum(const S* s_layer, const K* m, int w, int kc, int i_top, int k_left, int a0, int a1, int b0, int b1)
{
    K acc = K(0);
    for (int a = a0; a < a1; ++a) {
        // i_top and k_left are negative near the top and left edges; the caller's a0 and b0 keep
        // i_top + a and k_left + b at 0 or more.
        const S* s_row = s_layer + static_cast<std::size_t>(i_top + a) * w + k_left;
        const K* m_row = m + static_cast<std::size_t>(a) * kc;
        int b = b0;
        for (; b + 4 <= b1; b += 4) {
            const K p0 = static_cast<K>(s_row[b]) * m_row[b];
            const K p1 = static_cast<K>(s_row[b + 1]) * m_row[b + 1];
            const K p2 = static_cast<K>(s_row[b + 2]) * m_row[b + 2];
            const K p3 = static_cast<K>(s_row[b + 3]) * m_row[b + 3];
            // Floating addition is not associative, so adding the four products to each other
            // first could change the last bits.
            acc = acc + p0;
            acc = acc + p1;
            acc = acc + p2;
            acc = acc + p3;
        }
        // Takes the zero to three columns left over: for b0 = 0 and b1 = 7 the loop above covers 0
        // to 3 and this one 4 to 6.
        for (; b < b1; ++b)
            acc = acc + static_cast<K>(s_row[b]) * m_row[b];
    }
    return acc;
}

} // namespace

template <typename S, typename D, typename K>
void VPreProcConvolver::convolve_typed(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    // The type tests must precede the static_casts of inq_data below, and the shape test lets one
    // w and h index both arrays. They are repeated here because this method can be called without
    // the dispatch.
    if (source.inq_type() != type_letter<S>() || destination.inq_type() != type_letter<D>() ||
        kernel.inq_type() != type_letter<K>() || source.is_empty() || kernel.is_empty() ||
        destination.inq_no_cols() != source.inq_no_cols() || destination.inq_no_rows() != source.inq_no_rows())
        return;
    const int kr = kernel.inq_no_rows();
    const int kc = kernel.inq_no_cols();
    const K* k_data = static_cast<const K*>(kernel.inq_data());
    // The mirrored copy: element (a, b) is the kernel's (kr - 1 - a, kc - 1 - b).
    std::vector<K> mirrored(static_cast<std::size_t>(kr) * static_cast<std::size_t>(kc));
    for (int a = 0; a < kr; ++a)
        for (int b = 0; b < kc; ++b)
            mirrored[static_cast<std::size_t>(a) * kc + b] =
                k_data[static_cast<std::size_t>(kr - 1 - a) * kc + (kc - 1 - b)];
    const K* m = mirrored.data();
    // For an even size the anchor lies right of the middle: 4 columns give hc = 2, so the window
    // of column k spans k - 2 to k + 1.
    const int hr = kr / 2;
    const int hc = kc / 2;
    const int w = source.inq_no_cols();
    const int h = source.inq_no_rows();
    // Destination layers beyond this count keep their contents.
    const int layers = std::min(source.inq_no_layers(), destination.inq_no_layers());
    if (layers <= 0)
        return;
    const S* src = static_cast<const S*>(source.inq_data());
    D* dst = static_cast<D*>(destination.inq_data());
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Columns whose window lies wholly inside the row: k_begin ... k_end - 1.
    const int k_begin = std::min(hc, w);
    // For w = 10 and kc = 5, k_begin is 2 and k_end is 10 - 3 + 1 = 8, so columns 2 to 7 have a
    // full window. With a kernel wider than the row the range is empty and window_sum does all the
    // columns.
    const int k_end = std::max(k_begin, w - (kc - hc) + 1);
    // The interior of a row is summed for all its columns at once: each
    // element's sum still runs over the kernel in the plain order, but the
    // loop over columns innermost lets the compiler use vector registers.
    std::vector<K> row_sums(static_cast<std::size_t>(std::max(k_end - k_begin, 0)));
    for (int l = 0; l < layers; ++l) {
        const S* s_layer = src + plane * l;
        D* d_layer = dst + plane * l;
        for (int i = 0; i < h; ++i) {
            // Clips the kernel to rows inside the source. With kr = 5 and h = 10, row 0 uses
            // kernel rows 2 to 4, and row 9 uses 0 to 2 because a1 = 10 - 9 + 2 = 3.
            const int a0 = i < hr ? hr - i : 0;
            const int a1 = i + hr < h ? kr : h - i + hr;
            D* d_row = d_layer + static_cast<std::size_t>(i) * w;
            for (int k = 0; k < w; ++k) {
                if (k == k_begin && k_end > k_begin) {
                    const int n = k_end - k_begin;
                    K* sums = row_sums.data();
                    std::fill(sums, sums + n, K(0));
                    for (int a = a0; a < a1; ++a) {
                        // A non-empty interior implies k_begin == hc, so s_row starts at column 0.
                        const S* s_row = s_layer + static_cast<std::size_t>(i - hr + a) * w + (k_begin - hc);
                        for (int b = 0; b < kc; ++b) {
                            const K weight = m[static_cast<std::size_t>(a) * kc + b];
                            const S* __restrict s = s_row + b;
                            // The __restrict promise holds because out points into row_sums, which
                            // belongs to this call alone.
                            K* __restrict out = sums;
                            // Each element keeps its own sum: vector lanes
                            // change no rounding.
#pragma omp simd
                            for (int j = 0; j < n; ++j)
                                out[j] = out[j] + static_cast<K>(s[j]) * weight;
                        }
                    }
                    for (int j = 0; j < n; ++j)
                        d_row[k_begin + j] = store<D>(sums[j]);
                    // The loop's ++k then lands on k_end, the first column of the right border.
                    k = k_end - 1;
                    continue;
                }
                // Clips columns as a0 and a1 clip rows: with kc = 5 and w = 10, column 1 uses
                // kernel columns 1 to 4.
                const int b0 = k < hc ? hc - k : 0;
                const int b1 = k + hc < w ? kc : w - k + hc;
                d_row[k] = store<D>(window_sum<S, K>(s_layer, m, w, kc, i - hr, k - hc, a0, a1, b0, b1));
            }
        }
    }
}

namespace {

// Last step of the dispatch; a kernel that is neither float nor double leaves the destination as
// it was.
template <typename S, typename D>
void by_kernel(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    switch (kernel.inq_type()) {
    case 'f':
        VPreProcConvolver::convolve_typed<S, D, float>(source, destination, kernel);
        break;
    case 'd':
        VPreProcConvolver::convolve_typed<S, D, double>(source, destination, kernel);
        break;
    default:
        break;
    }
}

template <typename S>
void by_destination(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    // An empty source or kernel, or a destination without the source's
    // plane, leaves the destination alone.
    if (source.is_empty() || kernel.is_empty() || destination.inq_no_cols() != source.inq_no_cols() ||
        destination.inq_no_rows() != source.inq_no_rows())
        return;
    switch (destination.inq_type()) {
    case 'c':
        by_kernel<S, unsigned char>(source, destination, kernel);
        break;
    case 'i':
        by_kernel<S, std::int32_t>(source, destination, kernel);
        break;
    case 'f':
        by_kernel<S, float>(source, destination, kernel);
        break;
    case 'd':
        by_kernel<S, double>(source, destination, kernel);
        break;
    default:
        break;
    }
}

} // namespace

void VPreProcConvolver::convolve(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    switch (source.inq_type()) {
    case 'c':
        convolve_from_uchar(source, destination, kernel);
        break;
    case 'i':
        convolve_from_int(source, destination, kernel);
        break;
    case 'f':
        convolve_from_float(source, destination, kernel);
        break;
    case 'd':
        convolve_from_double(source, destination, kernel);
        break;
    default:
        break;
    }
}

void VPreProcConvolver::convolve_from_uchar(const VArrayBase& source, VArrayBase& destination,
                                            const VArrayBase& kernel)
{
    by_destination<unsigned char>(source, destination, kernel);
}

void VPreProcConvolver::convolve_from_int(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    by_destination<std::int32_t>(source, destination, kernel);
}

void VPreProcConvolver::convolve_from_float(const VArrayBase& source, VArrayBase& destination,
                                            const VArrayBase& kernel)
{
    by_destination<float>(source, destination, kernel);
}

void VPreProcConvolver::convolve_from_double(const VArrayBase& source, VArrayBase& destination,
                                             const VArrayBase& kernel)
{
    by_destination<double>(source, destination, kernel);
}

// The arguments come as columns then rows, while the VArray constructor takes rows first; data
// must hold rows * cols values.
VArray VPreProcConvolver::make_kernel(const double* data, int cols, int rows)
{
    return VArray(rows, cols, data);
}

void VPreProcConvolver::convolve_with_kernel_data(const VArrayBase& source, VArrayBase& destination,
                                                  const double* data, int cols, int rows)
{
    convolve(source, destination, make_kernel(data, cols, rows));
}

VArray VPreProcConvolver::create_array_same_size(const VArrayBase& source)
{
    return VArray::zeros_array(source.inq_no_rows(), source.inq_no_cols(), source.inq_no_layers());
}

// The result starts as zeros, so a source type that convolve does not handle yields zeros, not an
// error.
VArray VPreProcConvolver::convolve_same_size(const VArrayBase& source, const double* data, int cols, int rows)
{
    VArray result = create_array_same_size(source);
    convolve(source, result, make_kernel(data, cols, rows));
    return result;
}

// The 32 combinations of element types.
#define ORVIX_CONVOLVE_TYPED(S, D)                                                                                   \
    template void VPreProcConvolver::convolve_typed<S, D, float>(const VArrayBase&, VArrayBase&, const VArrayBase&);  \
    template void VPreProcConvolver::convolve_typed<S, D, double>(const VArrayBase&, VArrayBase&, const VArrayBase&);
// The template's body is visible only in this source file, so callers elsewhere link against these
// instantiations. A new element type must be added here, in type_letter and in the switches, and
// in store if it needs its own conversion.
#define ORVIX_CONVOLVE_TYPED_FROM(S)                                                                                 \
    ORVIX_CONVOLVE_TYPED(S, unsigned char)                                                                           \
    ORVIX_CONVOLVE_TYPED(S, std::int32_t)                                                                            \
    ORVIX_CONVOLVE_TYPED(S, float)                                                                                   \
    ORVIX_CONVOLVE_TYPED(S, double)
ORVIX_CONVOLVE_TYPED_FROM(unsigned char)
ORVIX_CONVOLVE_TYPED_FROM(std::int32_t)
ORVIX_CONVOLVE_TYPED_FROM(float)
ORVIX_CONVOLVE_TYPED_FROM(double)
#undef ORVIX_CONVOLVE_TYPED_FROM
#undef ORVIX_CONVOLVE_TYPED

} // namespace OrvixVisionLib
