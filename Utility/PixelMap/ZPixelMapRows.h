#pragma once

// Row access, rectangle clipping, the banded parallel row loop and the halving of two rows
// shared by the pixel-map operation files. Included only by .cpp files of the pixel-map code.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Utility/Core/ZParallelFailure.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace pixel_rows {

const char* const source_name = "ZGeneralPixelMap";

// Row y of the map as samples of type Sample.
template <typename Sample>
inline Sample* row_of(ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<Sample*>(map.row(y));
}

template <typename Sample>
inline const Sample* row_of(const ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<const Sample*>(map.row(y));
}

// Intersects `r` with the map's rectangle (0, 0, width, height); false when nothing is
// left (r is then unspecified). The empty flag of `r` is not consulted.
inline bool clip_to(const ZGeneralPixelMap& map, ZIntRect& r)
{
    const int l = std::max(r.left, 0), t = std::max(r.top, 0);
    const int rr = std::min(r.right, map.width), b = std::min(r.bottom, map.height);
    if (rr <= l || b <= t || map.data == nullptr)
        return false;
    r = ZIntRect(l, t, rr, b);
    return true;
}

// The map's full rectangle.
inline ZIntRect bounds_of(const ZGeneralPixelMap& map)
{
    return ZIntRect(0, 0, map.width, map.height);
}

// Work below this many pixels stays on the calling thread.
constexpr int64_t parallel_pixel_threshold = 16384;

// Runs body(y) for every row y in [begin, end), split into contiguous bands over the
// OpenMP workers (static schedule) when the rows hold more than 16384 pixels in all.
// `body` must write only its own rows and allocate nothing; should it throw all the same,
// the exception is thrown here once the rows have ended (those not yet begun are skipped).
template <typename Body>
inline void for_rows(int begin, int end, int64_t pixels_per_row, Body&& body)
{
    const int64_t pixels = static_cast<int64_t>(end - begin) * pixels_per_row;
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (pixels > parallel_pixel_threshold)
    for (int y = begin; y < end; ++y)
        failure.run([&] { body(y); });
    failure.rethrow_if_failed();
}

// The reduction by 2 of two whole source rows a and b into n output pixels of Stride
// samples: sample c of output pixel x = (the four samples c of pixels 2x and 2x + 1 of both
// rows + Bias) >> 2 (Bias 2 rounds to nearest like OpenCV's area resize, 3 rounds up as
// the pyramid levels do); samples from Channels on (alpha) keep their value. SSE2 for the
// bulk of the row. Stride is 1 or 4, Sample 8 or 16 bits.
template <typename Sample, int Stride, int Channels, int Bias>
inline void halve_rows(const Sample* a, const Sample* b, Sample* out, int n)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i bias16 = _mm_set1_epi16(Bias);
    const __m128i bias32 = _mm_set1_epi32(Bias);
    // Lanes of the colour samples (all ones) in a 16-byte group of whole pixels.
    const __m128i keep = Stride == 4 && Channels == 3
                             ? (sizeof(Sample) == 1 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set_epi32(0x0000FFFF, -1, 0x0000FFFF, -1))
                             : _mm_set1_epi32(-1);
    auto store = [&](Sample* o, __m128i v) {
        __m128i* p = reinterpret_cast<__m128i*>(o);
        if constexpr (Stride == 4 && Channels == 3)
            v = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, _mm_loadu_si128(p)));
        _mm_storeu_si128(p, v);
    };
    auto load = [](const Sample* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); };
    // 16-bit results (0 .. 65535) in 32-bit lanes packed to 16 bits without signed saturation.
    auto pack32 = [](__m128i lo, __m128i hi) {
        const __m128i offset32 = _mm_set1_epi32(32768);
        const __m128i offset16 = _mm_set1_epi16(-32768);
        return _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(lo, offset32), _mm_sub_epi32(hi, offset32)), offset16);
    };
    if constexpr (sizeof(Sample) == 1 && Stride == 4) {
        const __m128i zero = _mm_setzero_si128();
        // Two output pixels from four source pixels of each row, in 16-bit lanes.
        auto two_pixels = [&](const Sample* pa, const Sample* pb) {
            const __m128i va = load(pa), vb = load(pb);
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi)), bias16);
            return _mm_srli_epi16(sum, 2);
        };
        for (; x + 4 <= n; x += 4)
            store(out + 4 * x, _mm_packus_epi16(two_pixels(a + 8 * x, b + 8 * x), two_pixels(a + 8 * x + 16, b + 8 * x + 16)));
    } else if constexpr (sizeof(Sample) == 1) {
        const __m128i low_bytes = _mm_set1_epi16(0x00FF);
        auto eight = [&](const Sample* pa, const Sample* pb) {
            const __m128i va = load(pa), vb = load(pb);
            const __m128i sa = _mm_add_epi16(_mm_and_si128(va, low_bytes), _mm_srli_epi16(va, 8));
            const __m128i sb = _mm_add_epi16(_mm_and_si128(vb, low_bytes), _mm_srli_epi16(vb, 8));
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sa, sb), bias16), 2);
        };
        for (; x + 16 <= n; x += 16)
            store(out + x, _mm_packus_epi16(eight(a + 2 * x, b + 2 * x), eight(a + 2 * x + 16, b + 2 * x + 16)));
    } else if constexpr (Stride == 4) {
        const __m128i zero = _mm_setzero_si128();
        // One output pixel from two source pixels of each row, in 32-bit lanes.
        auto one_pixel = [&](const Sample* pa, const Sample* pb) {
            const __m128i va = load(pa), vb = load(pb);
            const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(va, zero), _mm_unpackhi_epi16(va, zero)),
                                              _mm_add_epi32(_mm_unpacklo_epi16(vb, zero), _mm_unpackhi_epi16(vb, zero)));
            return _mm_srli_epi32(_mm_add_epi32(sum, bias32), 2);
        };
        for (; x + 2 <= n; x += 2)
            store(out + 4 * x, pack32(one_pixel(a + 8 * x, b + 8 * x), one_pixel(a + 8 * x + 8, b + 8 * x + 8)));
    } else {
        const __m128i low_words = _mm_set1_epi32(0x0000FFFF);
        auto four = [&](const Sample* pa, const Sample* pb) {
            const __m128i va = load(pa), vb = load(pb);
            const __m128i sa = _mm_add_epi32(_mm_and_si128(va, low_words), _mm_srli_epi32(va, 16));
            const __m128i sb = _mm_add_epi32(_mm_and_si128(vb, low_words), _mm_srli_epi32(vb, 16));
            return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(sa, sb), bias32), 2);
        };
        for (; x + 8 <= n; x += 8)
            store(out + x, pack32(four(a + 2 * x, b + 2 * x), four(a + 2 * x + 8, b + 2 * x + 8)));
    }
#endif
    for (; x < n; ++x)
        for (int c = 0; c < Channels; ++c) {
            const ptrdiff_t i = 2 * Stride * static_cast<ptrdiff_t>(x) + c;
            out[Stride * static_cast<ptrdiff_t>(x) + c] =
                static_cast<Sample>((uint32_t(a[i]) + a[i + Stride] + b[i] + b[i + Stride] + Bias) >> 2);
        }
}

// Adds (or with Subtract, subtracts) n samples of s to those of d, each wrapping in its
// width: 16-bit samples when two_bytes, else bytes. The row workers behind storing and
// restoring the difference of two maps exactly.
template <bool Subtract>
inline void wrap_row(uint8_t* d, const uint8_t* s, int n, bool two_bytes)
{
    if (two_bytes) {
        uint16_t* d16 = reinterpret_cast<uint16_t*>(d);
        const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s);
        for (int i = 0; i < n; ++i)
            d16[i] = static_cast<uint16_t>(Subtract ? d16[i] - s16[i] : d16[i] + s16[i]);
    } else {
        for (int i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(Subtract ? d[i] - s[i] : d[i] + s[i]);
    }
}

// Adds or subtracts the block of `source` starting at `from` to this map's block starting
// at its origin, over the overlap, every sample wrapping. Nothing for different types or
// a `from` outside the source.
template <bool Subtract>
inline void wrap_block(ZGeneralPixelMap& map, const ZGeneralPixelMap& source, const ZIntPoint& from)
{
    if (map.type != source.type || !map.has_pixels() || !source.has_pixels() || from.x < 0 || from.y < 0 ||
        from.x >= source.width || from.y >= source.height)
        return;
    const int rows = std::min(source.height - from.y, map.height);
    const int pixels = std::min(source.width - from.x, map.width);
    const bool two_bytes = ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2;
    const int samples = two_bytes ? pixels * map.bytes_per_pixel / 2 : pixels * map.bytes_per_pixel;
    for_rows(0, rows, pixels, [&](int i) {
        wrap_row<Subtract>(map.row(i), source.row(from.y + i) + static_cast<ptrdiff_t>(from.x) * source.bytes_per_pixel,
                           samples, two_bytes);
    });
}

}  // namespace pixel_rows
