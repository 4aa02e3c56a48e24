#include "Utility/PixelMap/WRenderTriangle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

using Rasteriser = ZGeneralPixelMap::WRenderTriangle;
using Edge = Rasteriser::Edge;
using FixPoint = Rasteriser::FixPoint;

namespace {

constexpr int64_t ONE = Rasteriser::ONE;
constexpr int64_t HALF = Rasteriser::HALF;

// ceil(v - 1/2) as a 64-bit integer, saturating (NaN gives 0): a double outside the
// integer range must never be converted directly.
inline int64_t round_fix(double v)
{
    const double w = v - 0.5;
    if (__builtin_expect(w > -9.2e18 && w < 9.2e18, 1)) {
        const int64_t t = static_cast<int64_t>(w);  // toward zero
        return t + int64_t(double(t) < w);         // no branch: the rows' steps round either way
    }
    if (!(w > -9.2e18))
        return w != w ? 0 : -INT64_C(9200000000000000000);
    return INT64_C(9200000000000000000);
}

// The nearest whole pixel of a fix14 value, halves rounding up.
int64_t round14(int64_t v)
{
    return (v + HALF) >> 14;
}

int64_t floor_div(int64_t p, int64_t q)  // q > 0
{
    return p >= 0 ? p / q : -((-p + q - 1) / q);
}

int64_t ceil_div(int64_t p, int64_t q)  // q > 0
{
    return -floor_div(-p, q);
}

// Twice the signed area of a triangle of fix14 points, in square pixels.
double area2(const FixPoint& a, const FixPoint& b, const FixPoint& c)
{
    const double ax = double(a.x) / ONE, ay = double(a.y) / ONE;
    const double bx = double(b.x) / ONE, by = double(b.y) / ONE;
    const double cx = double(c.x) / ONE, cy = double(c.y) / ONE;
    return ax * (by - cy) + bx * (cy - ay) + cx * (ay - by);
}

FixPoint vertex(const int32_t* points, int k)
{
    return {int64_t(points[2 * k]) << 6, int64_t(points[2 * k + 1]) << 6};
}

int clip_code(const Rasteriser& r, const FixPoint& p)
{
    return (p.x < r.clip_left ? 1 : 0) | (p.x >= r.clip_right ? 2 : 0) | (p.y < r.clip_top ? 4 : 0)
        | (p.y >= r.clip_bottom ? 8 : 0);
}

// ---- sampling ---------------------------------------------------------------------------

struct Weights
{
    uint32_t w00, w10, w01, w11;
};

inline Weights bilinear_weights(int64_t fx, int64_t fy)
{
    const uint32_t gx = uint32_t(ONE - fx), gy = uint32_t(ONE - fy);
    Weights w;
    w.w00 = (gx * gy) >> 14;
    w.w10 = (uint32_t(fx) * gy) >> 14;
    w.w01 = (gx * uint32_t(fy)) >> 14;
    w.w11 = uint32_t(ONE) - w.w00 - w.w10 - w.w01;
    return w;
}

#if defined(__SSE2__)
// The bilinear sample of a BGRA8 level whose two columns x0 and x0 + 1 lie next to each
// other in memory: every channel (S + 8192) >> 14, packed as the bytes B, G, R, A. The
// sums are the exact integer sums of the scalar samplers.
inline uint32_t bilinear_bgra8_adjacent(const uint8_t* r0, const uint8_t* r1, int x0, const Weights& w)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + 4 * ptrdiff_t(x0)));
    __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + 4 * ptrdiff_t(x0)));
    // B0 B1 G0 G1 R0 R1 A0 A1 as 16-bit lanes, so that one multiply-add pairs the columns.
    top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(top, _mm_srli_si128(top, 4)), zero);
    bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(bottom, _mm_srli_si128(bottom, 4)), zero);
    const __m128i wt = _mm_set1_epi32(int32_t(w.w00 | (w.w10 << 16)));
    const __m128i wb = _mm_set1_epi32(int32_t(w.w01 | (w.w11 << 16)));
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, wt), _mm_madd_epi16(bottom, wb));
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
    sum = _mm_packs_epi32(sum, sum);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}

// The bilinear sample of a BGRA16 level whose two columns x0 and x0 + 1 lie next to each
// other in memory: every channel (S + 8192) >> 14 as four 16-bit lanes in the low half.
// The 32-bit products come from the low and high halves of the 16-bit products (values
// and weights are unsigned), so the sums are the exact integer sums of the scalar samplers.
inline __m128i bilinear_bgra16_adjacent(const uint16_t* r0, const uint16_t* r1, int x0, const Weights& w)
{
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4 * ptrdiff_t(x0)));
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4 * ptrdiff_t(x0)));
    const __m128i wt = _mm_setr_epi16(int16_t(w.w00), int16_t(w.w00), int16_t(w.w00), int16_t(w.w00),
                                      int16_t(w.w10), int16_t(w.w10), int16_t(w.w10), int16_t(w.w10));
    const __m128i wb = _mm_setr_epi16(int16_t(w.w01), int16_t(w.w01), int16_t(w.w01), int16_t(w.w01),
                                      int16_t(w.w11), int16_t(w.w11), int16_t(w.w11), int16_t(w.w11));
    const __m128i tl = _mm_mullo_epi16(top, wt), th = _mm_mulhi_epu16(top, wt);
    const __m128i bl = _mm_mullo_epi16(bottom, wb), bh = _mm_mulhi_epu16(bottom, wb);
    __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(tl, th), _mm_unpackhi_epi16(tl, th)),
                                _mm_add_epi32(_mm_unpacklo_epi16(bl, bh), _mm_unpackhi_epi16(bl, bh)));
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
    // Unsigned 32 -> 16 bits without SSE4.1: shift into the signed range, pack, shift back.
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(sum, bias32), _mm_sub_epi32(sum, bias32));
    return _mm_xor_si128(packed, _mm_set1_epi16(int16_t(0x8000)));
}
#endif

// A sampler handles one destination pixel from the four bilinear neighbours (x0, x1 in
// rows r0 and r1, already moved inside the level) or from one nearest source pixel.
// Src and Dst are the sample types; Stride the samples per pixel.

// One channel: (S + 8192) >> Shift.
template <typename S, typename D, int Shift>
struct BilinearGrey
{
    using Src = S;
    using Dst = D;
    static constexpr bool bilinear = true;
    static constexpr bool zero_without_source = true;
    static constexpr int bgra8_groups = 0;
    static constexpr bool grey8_groups = std::is_same_v<S, uint8_t> && std::is_same_v<D, uint8_t> && Shift == 14;
    static constexpr int src_stride = 1;
    static constexpr int dst_stride = 1;

    static void pixel(D* d, const S* r0, const S* r1, int x0, int x1, const Weights& w)
    {
        const uint32_t s = w.w00 * r0[x0] + w.w10 * r0[x1] + w.w01 * r1[x0] + w.w11 * r1[x1];
        *d = D((s + 8192) >> Shift);
    }

    static void pixel_adjacent(D* d, const S* r0, const S* r1, int x0, const Weights& w)
    {
        pixel(d, r0, r1, x0, x0 + 1, w);
    }
};

// Four-channel maps: the first C channels (3: B, G, R; 4: all) as (S + 8192) >> Shift.
template <typename S, typename D, int Shift, int C>
struct BilinearChannels
{
    using Src = S;
    using Dst = D;
    static constexpr bool bilinear = true;
    static constexpr bool zero_without_source = false;
    static constexpr int bgra8_groups =
        std::is_same_v<S, uint8_t> && std::is_same_v<D, uint8_t> && Shift == 14 ? (C == 4 ? 2 : 3) : 0;
    static constexpr bool grey8_groups = false;
    static constexpr int src_stride = 4;
    static constexpr int dst_stride = 4;

    static void pixel(D* d, const S* r0, const S* r1, int x0, int x1, const Weights& w)
    {
        const S* p00 = r0 + 4 * x0;
        const S* p10 = r0 + 4 * x1;
        const S* p01 = r1 + 4 * x0;
        const S* p11 = r1 + 4 * x1;
        for (int c = 0; c < C; ++c) {
            const uint32_t s = w.w00 * p00[c] + w.w10 * p10[c] + w.w01 * p01[c] + w.w11 * p11[c];
            d[c] = D((s + 8192) >> Shift);
        }
    }

    // The same with x1 = x0 + 1.
    static void pixel_adjacent(D* d, const S* r0, const S* r1, int x0, const Weights& w)
    {
#if defined(__SSE2__)
        if constexpr (std::is_same_v<S, uint8_t> && std::is_same_v<D, uint8_t>) {
            const uint32_t v = bilinear_bgra8_adjacent(r0, r1, x0, w);
            if constexpr (C == 4) {
                std::memcpy(d, &v, 4);
            } else {
                uint32_t old;
                std::memcpy(&old, d, 4);
                const uint32_t merged = (v & 0x00FFFFFFu) | (old & 0xFF000000u);
                std::memcpy(d, &merged, 4);
            }
            return;
        }
        if constexpr (std::is_same_v<S, uint16_t> && std::is_same_v<D, uint16_t> && Shift == 14) {
            const __m128i v = bilinear_bgra16_adjacent(r0, r1, x0, w);
            if constexpr (C == 4) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
            } else {
                alignas(16) uint16_t values[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(values), v);
                std::memcpy(d, values, 3 * sizeof(uint16_t));
            }
            return;
        }
#endif
        pixel(d, r0, r1, x0, x0 + 1, w);
    }
};

// BGRA with straight alpha: an opaque sample is written as it is, a transparent one is
// skipped, a partial one is composited over a destination that has alpha, and over a
// transparent destination its colour is the alpha-weighted mean of the neighbours.
// Comp keeps the larger of the two alphas.
template <typename T, bool Comp>
struct BilinearAlpha
{
    using Src = T;
    using Dst = T;
    static constexpr bool bilinear = true;
    static constexpr bool zero_without_source = false;
    static constexpr int src_stride = 4;
    static constexpr int dst_stride = 4;
    static constexpr bool wide = sizeof(T) == 2;
    static constexpr int bgra8_groups = wide ? 0 : 1;
    static constexpr bool grey8_groups = false;
    static constexpr uint32_t max = wide ? 65535 : 255;
    static constexpr int z = wide ? 30 : 22;
    // 8-bit sums fit unsigned 32 bits; 16-bit products need 64.
    using Acc = std::conditional_t<wide, uint64_t, uint32_t>;

    static void pixel(T* d, const T* r0, const T* r1, int x0, int x1, const Weights& w)
    {
        const T* p[4] = {r0 + 4 * x0, r0 + 4 * x1, r1 + 4 * x0, r1 + 4 * x1};
        const uint32_t wt[4] = {w.w00, w.w10, w.w01, w.w11};
        const uint32_t sa = wt[0] * p[0][3] + wt[1] * p[1][3] + wt[2] * p[2][3] + wt[3] * p[3][3];
        const uint32_t a = (sa + 8192) >> 14;
        if (a == max) {
            for (int c = 0; c < 3; ++c)
                d[c] = T((wt[0] * p[0][c] + wt[1] * p[1][c] + wt[2] * p[2][c] + wt[3] * p[3][c] + 8192) >> 14);
            d[3] = T(max);
            return;
        }
        if (a == 0)
            return;
        Acc sac[3];
        for (int c = 0; c < 3; ++c) {
            sac[c] = 0;
            for (int i = 0; i < 4; ++i)
                sac[c] += Acc(wt[i]) * p[i][3] * p[i][c];
        }
        const uint32_t da = d[3];
        if (da != 0) {
            for (int c = 0; c < 3; ++c)
                d[c] = T((Acc(d[c]) * (max - a) * Acc(ONE) + sac[c] + (Acc(1) << (z - 1))) >> z);
            d[3] = T(Comp ? std::max(da, a) : a);
        } else {
            for (int c = 0; c < 3; ++c)
                d[c] = T(sac[c] / sa);
            d[3] = T(a);
        }
    }

    // The same with x1 = x0 + 1. An opaque sample, as every pixel of an opaque photograph
    // gives, takes the plain bilinear path.
    static void pixel_adjacent(T* d, const T* r0, const T* r1, int x0, const Weights& w)
    {
#if defined(__SSE2__)
        if constexpr (!wide) {
            const uint32_t v = bilinear_bgra8_adjacent(r0, r1, x0, w);
            if ((v >> 24) == max) {
                std::memcpy(d, &v, 4);
                return;
            }
        } else {
            const __m128i v = bilinear_bgra16_adjacent(r0, r1, x0, w);
            if (uint32_t(_mm_extract_epi16(v, 3)) == max) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
                return;
            }
        }
#endif
        pixel(d, r0, r1, x0, x0 + 1, w);
    }
};

// Nearest pixel copied whole; with Alpha only when the top channel of the pixel is not 0.
template <typename P, bool Alpha>
struct Nearest
{
    using Src = P;
    using Dst = P;
    static constexpr bool bilinear = false;
    static constexpr bool zero_without_source = false;
    static constexpr int bgra8_groups = 0;
    static constexpr bool grey8_groups = false;
    static constexpr int src_stride = 1;
    static constexpr int dst_stride = 1;

    static void copy(P* d, const P* s)
    {
        P v;
        std::memcpy(&v, s, sizeof(P));
        if (Alpha && (v >> (8 * sizeof(P) - (sizeof(P) == 8 ? 16 : 8))) == 0)
            return;
        std::memcpy(d, &v, sizeof(P));
    }
};

// ---- runs of pixels ---------------------------------------------------------------------

// The part of one destination row that a sampler draws: n pixels from d, the first sample
// at (sx, sy) of the level, stepping by (dx, dy).
template <class P>
struct Run
{
    typename P::Dst* d;
    int n;
    int64_t sx, sy, dx, dy;
};

struct Level
{
    const uint8_t* data;
    ptrdiff_t stride;
    int64_t width, height;
};

#if defined(__SSE2__)
// Eight consecutive samples of a run, from the sample at (u, v) (half a pixel already taken
// off) stepping by (dx, dy): their top-left neighbours and, in 16-bit lanes, their
// fractions and bilinear weights (the integer weights of bilinear_weights). Positions
// travel in 32-bit lanes: the level must be smaller than 2^17 pixels a side, so that all
// positions of an unchecked run lie in [0, 2^31).
class EightSamples
{
public:
    static constexpr int count = 8;

    static bool fits(const Level& level)
    {
        return level.width < (int64_t(1) << 17) && level.height < (int64_t(1) << 17);
    }

    EightSamples(int32_t dx, int32_t dy)
        : steps_x(_mm_setr_epi32(0, dx, 2 * dx, 3 * dx)), steps_y(_mm_setr_epi32(0, dy, 2 * dy, 3 * dy)), dx(dx),
          dy(dy)
    {
    }

    // The group whose first sample is at (u, v).
    __attribute__((always_inline)) void place(int64_t u, int64_t v)
    {
        const __m128i fraction = _mm_set1_epi32(int32_t(Rasteriser::FRACTION));
        const __m128i u0 = _mm_add_epi32(_mm_set1_epi32(int32_t(u)), steps_x);
        const __m128i u1 = _mm_add_epi32(_mm_set1_epi32(int32_t(u + 4 * int64_t(dx))), steps_x);
        const __m128i v0 = _mm_add_epi32(_mm_set1_epi32(int32_t(v)), steps_y);
        const __m128i v1 = _mm_add_epi32(_mm_set1_epi32(int32_t(v + 4 * int64_t(dy))), steps_y);
        _mm_store_si128(reinterpret_cast<__m128i*>(x0), _mm_srai_epi32(u0, 14));
        _mm_store_si128(reinterpret_cast<__m128i*>(x0 + 4), _mm_srai_epi32(u1, 14));
        _mm_store_si128(reinterpret_cast<__m128i*>(y0), _mm_srai_epi32(v0, 14));
        _mm_store_si128(reinterpret_cast<__m128i*>(y0 + 4), _mm_srai_epi32(v1, 14));
        fx = _mm_packs_epi32(_mm_and_si128(u0, fraction), _mm_and_si128(u1, fraction));
        fy = _mm_packs_epi32(_mm_and_si128(v0, fraction), _mm_and_si128(v1, fraction));
    }

    // Whether every sample sits on a pixel centre.
    __attribute__((always_inline)) bool on_centres() const
    {
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(fx, fy), _mm_setzero_si128())) == 0xFFFF;
    }

    // The weights of the four neighbours, w00 w10 w01 w11.
    __attribute__((always_inline)) void weights(__m128i w[4]) const
    {
        const __m128i one = _mm_set1_epi16(int16_t(ONE));
        const __m128i gx = _mm_sub_epi16(one, fx), gy = _mm_sub_epi16(one, fy);
        w[0] = product14(gx, gy);
        w[1] = product14(fx, gy);
        w[2] = product14(gx, fy);
        w[3] = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(one, w[0]), w[1]), w[2]);
    }

    alignas(16) int32_t x0[count], y0[count];

private:
    // (a b) >> 14 of 16-bit a, b <= 16384, from the two halves of the 32-bit product.
    __attribute__((always_inline)) static __m128i product14(__m128i a, __m128i b)
    {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(a, b), 2), _mm_srli_epi16(_mm_mullo_epi16(a, b), 14));
    }

    __m128i steps_x, steps_y, fx, fy;
    int32_t dx, dy;
};
#endif

#if defined(__SSE2__)
// Groups of eight BGRA8 pixels of an unchecked run, with the bilinear weights of all eight
// computed at once (the same integer weights as bilinear_weights). Kind 1 applies the
// alpha rule (opaque samples are stored at once, the others go through the sampler's
// full rule), 2 writes all four channels, 3 writes B, G and R and keeps the destination's
// alpha. Returns the first pixel not drawn.
template <class P>
int run_bgra8_groups(const Run<P>& r, int m0, int m1, const Level& level)
{
    constexpr int group = EightSamples::count;
    if (!EightSamples::fits(level) || m1 - m0 < group)
        return m0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(8192);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const int32_t dx = int32_t(r.dx), dy = int32_t(r.dy);
    EightSamples samples(dx, dy);
    const int32_t* x0 = samples.x0;
    const int32_t* y0 = samples.y0;
    uint8_t* d = reinterpret_cast<uint8_t*>(r.d) + 4 * ptrdiff_t(m0);
    int64_t u = r.sx - HALF + int64_t(m0) * r.dx, v = r.sy - HALF + int64_t(m0) * r.dy;
    auto address = [&](int i) { return level.data + ptrdiff_t(y0[i]) * level.stride + 4 * ptrdiff_t(x0[i]); };
    int m = m0;
    for (; m + group <= m1; m += group, d += 4 * group, u += group * int64_t(dx), v += group * int64_t(dy)) {
        samples.place(u, v);

        __m128i pixels[2];
        if (samples.on_centres()) {
            // Every sample sits on a pixel centre: its bilinear value is that pixel.
            alignas(16) uint32_t copied[group];
            for (int i = 0; i < group; ++i)
                std::memcpy(&copied[i], address(i), 4);
            pixels[0] = _mm_load_si128(reinterpret_cast<const __m128i*>(copied));
            pixels[1] = _mm_load_si128(reinterpret_cast<const __m128i*>(copied + 4));
        } else {
            __m128i w[4];
            samples.weights(w);
            const __m128i top_weights[2] = {_mm_unpacklo_epi16(w[0], w[1]), _mm_unpackhi_epi16(w[0], w[1])};
            const __m128i bottom_weights[2] = {_mm_unpacklo_epi16(w[2], w[3]), _mm_unpackhi_epi16(w[2], w[3])};
            __m128i sums[group];
            auto sample = [&](int i, __m128i wt, __m128i wb) {
                const uint8_t* p0 = address(i);
                __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0));
                __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + level.stride));
                // B0 B1 G0 G1 R0 R1 A0 A1 in 16-bit lanes: one multiply-add pairs the columns.
                top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(top, _mm_srli_si128(top, 4)), zero);
                bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(bottom, _mm_srli_si128(bottom, 4)), zero);
                const __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, wt), _mm_madd_epi16(bottom, wb));
                sums[i] = _mm_srli_epi32(_mm_add_epi32(sum, rounding), 14);
            };
            for (int h = 0; h < 2; ++h) {
                sample(4 * h + 0, _mm_shuffle_epi32(top_weights[h], 0x00), _mm_shuffle_epi32(bottom_weights[h], 0x00));
                sample(4 * h + 1, _mm_shuffle_epi32(top_weights[h], 0x55), _mm_shuffle_epi32(bottom_weights[h], 0x55));
                sample(4 * h + 2, _mm_shuffle_epi32(top_weights[h], 0xAA), _mm_shuffle_epi32(bottom_weights[h], 0xAA));
                sample(4 * h + 3, _mm_shuffle_epi32(top_weights[h], 0xFF), _mm_shuffle_epi32(bottom_weights[h], 0xFF));
                pixels[h] = _mm_packus_epi16(_mm_packs_epi32(sums[4 * h], sums[4 * h + 1]),
                                             _mm_packs_epi32(sums[4 * h + 2], sums[4 * h + 3]));
            }
        }

        for (int h = 0; h < 2; ++h) {
            uint8_t* dh = d + 16 * h;
            if constexpr (P::bgra8_groups == 2) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dh), pixels[h]);
            } else if constexpr (P::bgra8_groups == 3) {
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dh));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dh),
                                 _mm_or_si128(_mm_andnot_si128(alpha, pixels[h]), _mm_and_si128(alpha, old)));
            } else {
                const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels[h], alpha), alpha));
                if (opaque == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dh), pixels[h]);
                    continue;
                }
                // Some samples are not opaque: those follow the full alpha rule.
                alignas(16) uint32_t out[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(out), pixels[h]);
                for (int k = 0; k < 4; ++k) {
                    if ((opaque >> (4 * k)) & 1) {
                        std::memcpy(dh + 4 * k, &out[k], 4);
                        continue;
                    }
                    const int i = 4 * h + k;
                    const int64_t ui = u + i * int64_t(dx), vi = v + i * int64_t(dy);
                    const Weights w = bilinear_weights(ui & Rasteriser::FRACTION, vi & Rasteriser::FRACTION);
                    const uint8_t* r0 = level.data + ptrdiff_t(y0[i]) * level.stride;
                    P::pixel(dh + 4 * k, r0, r0 + level.stride, x0[i], x0[i] + 1, w);
                }
            }
        }
    }
    return m;
}
#endif

#if defined(__SSE2__)
// Groups of eight pixels of an unchecked run of an 8-bit grey level into an 8-bit map: the
// positions and bilinear weights of all eight at once (the integer weights of
// bilinear_weights), the two neighbours in each row of a pixel gathered as one 16-bit word,
// and one multiply-add per row of neighbours; the sums are the scalar sampler's exactly.
// Returns the first pixel not drawn.
template <class P>
int run_grey8_groups(const Run<P>& r, int m0, int m1, const Level& level)
{
    constexpr int group = EightSamples::count;
    if (!EightSamples::fits(level) || m1 - m0 < group)
        return m0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(8192);
    EightSamples samples(int32_t(r.dx), int32_t(r.dy));
    const int64_t u0 = r.sx - HALF, v0 = r.sy - HALF;
    // The group of pixels [m, m + 8).
    auto draw_group = [&](int m) __attribute__((always_inline)) {
        uint8_t* d = reinterpret_cast<uint8_t*>(r.d) + m;
        samples.place(u0 + int64_t(m) * r.dx, v0 + int64_t(m) * r.dy);
        // Left and right neighbour of each pixel side by side in 16-bit lanes, inserted
        // straight into the registers (a round trip through memory would stall on the
        // narrow stores), against the matching pairs of weights.
        __m128i t = _mm_setzero_si128(), b = _mm_setzero_si128();
        auto gather = [&](auto lane) {
            constexpr int i = decltype(lane)::value;
            const uint8_t* p0 = level.data + ptrdiff_t(samples.y0[i]) * level.stride + samples.x0[i];
            uint16_t above, below;
            std::memcpy(&above, p0, 2);
            std::memcpy(&below, p0 + level.stride, 2);
            t = _mm_insert_epi16(t, above, i);
            b = _mm_insert_epi16(b, below, i);
        };
        [&]<int... i>(std::integer_sequence<int, i...>) {
            (gather(std::integral_constant<int, i>{}), ...);
        }(std::make_integer_sequence<int, group>{});
        __m128i w[4];
        samples.weights(w);
        const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi16(w[0], w[1])),
                                          _mm_madd_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi16(w[2], w[3])));
        const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi16(w[0], w[1])),
                                           _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi16(w[2], w[3])));
        const __m128i values = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(low, rounding), 14),
                                               _mm_srli_epi32(_mm_add_epi32(high, rounding), 14));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(values, values));
    };
    int m = m0;
    for (; m + group <= m1; m += group)
        draw_group(m);
    // A last part shorter than a group: the last eight pixels of the run drawn again as
    // one group (a pixel's sample does not depend on the group that draws it, and these
    // pixels are only written, never read).
    if (m < m1)
        draw_group(m1 - group);
    return m1;
}
#endif

#if defined(__x86_64__)
// The same groups of eight with AVX2, for processors that have it: positions, weights and
// source addresses of all eight pixels in 256-bit lanes, then two pixels at a time in the
// two halves of a 256-bit register (one byte shuffle and one multiply-add per row of
// neighbours). A last group of fewer than eight pixels repeats its last sample in the
// spare lanes and writes only its own pixels. Needs every source address offset below
// 2^31 (else the SSE2 groups run). Returns the first pixel not drawn.
template <class P>
__attribute__((target("avx2"))) int run_bgra8_groups_avx2(const Run<P>& r, int m0, int m1, const Level& level)
{
    constexpr int group = 8;
    if (level.width >= (int64_t(1) << 17) || level.height >= (int64_t(1) << 17) || m1 - m0 < 4
        || level.stride <= 0 || level.stride * (level.height + 1) >= (int64_t(1) << 31))
        return m0;
    const __m256i fraction = _mm256_set1_epi32(int32_t(Rasteriser::FRACTION));
    const __m256i one = _mm256_set1_epi32(int32_t(ONE));
    const __m256i stride = _mm256_set1_epi32(int32_t(level.stride));
    const __m256i rounding = _mm256_set1_epi32(8192);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    // B0 B1 G0 G1 R0 R1 A0 A1 in 16-bit lanes from the two pixels B0 G0 R0 A0 B1 G1 R1 A1,
    // in each half.
    const __m256i pairs = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1,
                                           -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    // The weights of pixels 2k and 2k + 1, spread over the two halves.
    const __m256i spread[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                               _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
    // Pixels 0, 2, 4, 6, 1, 3, 5, 7 after packing back into 0 to 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int32_t dx = int32_t(r.dx), dy = int32_t(r.dy);
    uint8_t* d = reinterpret_cast<uint8_t*>(r.d) + 4 * ptrdiff_t(m0);
    int64_t u = r.sx - HALF + int64_t(m0) * r.dx, v = r.sy - HALF + int64_t(m0) * r.dy;
    alignas(32) int32_t offset[group];
    // The lanes' steps from a group's first pixel, for whole groups.
    const __m256i whole_x = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(dx));
    const __m256i whole_y = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(dy));
    for (int m = m0; m < m1; m += group, d += 4 * group, u += group * int64_t(dx), v += group * int64_t(dy)) {
        const int count = std::min(group, m1 - m);
        __m256i step_x = whole_x, step_y = whole_y;
        if (count < group) {
            // Lane i samples pixel min(i, count - 1).
            const __m256i lanes =
                _mm256_min_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(count - 1));
            step_x = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dx));
            step_y = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dy));
        }
        const __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u)), step_x);
        const __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(int32_t(v)), step_y);
        _mm256_store_si256(reinterpret_cast<__m256i*>(offset),
                           _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vv, 14), stride),
                                            _mm256_slli_epi32(_mm256_srai_epi32(uu, 14), 2)));
        const __m256i fx = _mm256_and_si256(uu, fraction), fy = _mm256_and_si256(vv, fraction);
        const __m256i centred = _mm256_or_si256(fx, fy);
        __m256i pixels;
        if (_mm256_testz_si256(centred, centred)) {
            // Every sample sits on a pixel centre: its bilinear value is that pixel.
            alignas(32) uint8_t copied[4 * group];
            for (int i = 0; i < group; ++i)
                std::memcpy(copied + 4 * i, level.data + offset[i], 4);
            pixels = _mm256_load_si256(reinterpret_cast<const __m256i*>(copied));
        } else {
            const __m256i gx = _mm256_sub_epi32(one, fx), gy = _mm256_sub_epi32(one, fy);
            const __m256i w00 = _mm256_srli_epi32(_mm256_mullo_epi32(gx, gy), 14);
            const __m256i w10 = _mm256_srli_epi32(_mm256_mullo_epi32(fx, gy), 14);
            const __m256i w01 = _mm256_srli_epi32(_mm256_mullo_epi32(gx, fy), 14);
            const __m256i w11 = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(one, w00), w10), w01);
            // (w00, w10) and (w01, w11) as the 16-bit halves of one 32-bit lane per pixel.
            const __m256i top_weights = _mm256_or_si256(w00, _mm256_slli_epi32(w10, 16));
            const __m256i bottom_weights = _mm256_or_si256(w01, _mm256_slli_epi32(w11, 16));
            __m256i sums[group / 2];
            for (int k = 0; k < group / 2; ++k) {
                const uint8_t* a = level.data + offset[2 * k];
                const uint8_t* b = level.data + offset[2 * k + 1];
                const __m256i top = _mm256_shuffle_epi8(
                    _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), 1),
                    pairs);
                const __m256i bottom = _mm256_shuffle_epi8(
                    _mm256_inserti128_si256(
                        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + level.stride))),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + level.stride)), 1),
                    pairs);
                const __m256i sum =
                    _mm256_add_epi32(_mm256_madd_epi16(top, _mm256_permutevar8x32_epi32(top_weights, spread[k])),
                                     _mm256_madd_epi16(bottom, _mm256_permutevar8x32_epi32(bottom_weights, spread[k])));
                sums[k] = _mm256_srli_epi32(_mm256_add_epi32(sum, rounding), 14);
            }
            const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]),
                                                       _mm256_packs_epi32(sums[2], sums[3]));
            pixels = _mm256_permutevar8x32_epi32(packed, order);
        }

        // A short last group reads and writes only its own pixels (masked loads and stores).
        const __m256i own = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const auto store = [&](__m256i values) __attribute__((target("avx2"))) {
            if (count == group)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), values);
            else
                _mm256_maskstore_epi32(reinterpret_cast<int*>(d), own, values);
        };
        if constexpr (P::bgra8_groups == 2) {
            store(pixels);
        } else if constexpr (P::bgra8_groups == 3) {
            const __m256i old = _mm256_maskload_epi32(reinterpret_cast<const int*>(d), own);
            store(_mm256_blendv_epi8(pixels, old, alpha));
        } else {
            const int opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(pixels, alpha), alpha));
            if (opaque == -1) {
                store(pixels);
            } else {
                // Some samples are not opaque: those follow the full alpha rule.
                alignas(32) uint32_t out[group];
                _mm256_store_si256(reinterpret_cast<__m256i*>(out), pixels);
                for (int i = 0; i < count; ++i) {
                    if ((opaque >> (4 * i)) & 1) {
                        std::memcpy(d + 4 * i, &out[i], 4);
                        continue;
                    }
                    const int64_t ui = u + i * int64_t(dx), vi = v + i * int64_t(dy);
                    const Weights w = bilinear_weights(ui & Rasteriser::FRACTION, vi & Rasteriser::FRACTION);
                    const uint8_t* r0 = level.data + ptrdiff_t(vi >> 14) * level.stride;
                    P::pixel(d + 4 * i, r0, r0 + level.stride, int(ui >> 14), int(ui >> 14) + 1, w);
                }
            }
        }
    }
    return m1;
}

// The groups of eight grey pixels of run_grey8_groups with AVX2, for processors that have
// it: the positions, fractions and source offsets of all eight pixels in 256-bit lanes
// (no multiplication per pixel), then the same weights and sums. Needs every source
// offset below 2^31 (else the SSE2 groups run). Returns the first pixel not drawn.
template <class P>
__attribute__((target("avx2"))) int run_grey8_groups_avx2(const Run<P>& r, int m0, int m1, const Level& level)
{
    constexpr int group = 8;
    if (level.width >= (int64_t(1) << 17) || level.height >= (int64_t(1) << 17) || m1 - m0 < group
        || level.stride <= 0 || level.stride * (level.height + 1) >= (int64_t(1) << 31))
        return m0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(8192);
    const __m128i one = _mm_set1_epi16(int16_t(ONE));
    const __m256i fraction = _mm256_set1_epi32(int32_t(Rasteriser::FRACTION));
    const __m256i stride = _mm256_set1_epi32(int32_t(level.stride));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i steps_x = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(r.dx)));
    const __m256i steps_y = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(r.dy)));
    const int64_t u0 = r.sx - HALF, v0 = r.sy - HALF;
    // (a b) >> 14 of 16-bit a, b <= 16384, from the two halves of the 32-bit product.
    const auto product14 = [](__m128i a, __m128i b) __attribute__((always_inline)) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(a, b), 2), _mm_srli_epi16(_mm_mullo_epi16(a, b), 14));
    };
    alignas(32) int32_t offset[group];
    // The group of pixels [m, m + 8).
    const auto draw_group = [&](int m) __attribute__((always_inline, target("avx2"))) {
        uint8_t* d = reinterpret_cast<uint8_t*>(r.d) + m;
        const __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u0 + int64_t(m) * r.dx)), steps_x);
        const __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(int32_t(v0 + int64_t(m) * r.dy)), steps_y);
        _mm256_store_si256(reinterpret_cast<__m256i*>(offset),
                           _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vv, 14), stride),
                                            _mm256_srai_epi32(uu, 14)));
        const __m256i fx32 = _mm256_and_si256(uu, fraction), fy32 = _mm256_and_si256(vv, fraction);
        const __m128i fx = _mm_packs_epi32(_mm256_castsi256_si128(fx32), _mm256_extracti128_si256(fx32, 1));
        const __m128i fy = _mm_packs_epi32(_mm256_castsi256_si128(fy32), _mm256_extracti128_si256(fy32, 1));
        __m128i t = _mm_setzero_si128(), b = _mm_setzero_si128();
        auto gather = [&](auto lane) __attribute__((always_inline, target("avx2"))) {
            constexpr int i = decltype(lane)::value;
            const uint8_t* p0 = level.data + offset[i];
            uint16_t above, below;
            std::memcpy(&above, p0, 2);
            std::memcpy(&below, p0 + level.stride, 2);
            t = _mm_insert_epi16(t, above, i);
            b = _mm_insert_epi16(b, below, i);
        };
        [&]<int... i>(std::integer_sequence<int, i...>) __attribute__((always_inline, target("avx2"))) {
            (gather(std::integral_constant<int, i>{}), ...);
        }(std::make_integer_sequence<int, group>{});
        const __m128i gx = _mm_sub_epi16(one, fx), gy = _mm_sub_epi16(one, fy);
        const __m128i w00 = product14(gx, gy), w10 = product14(fx, gy), w01 = product14(gx, fy);
        const __m128i w11 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(one, w00), w10), w01);
        const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi16(w00, w10)),
                                          _mm_madd_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi16(w01, w11)));
        const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi16(w00, w10)),
                                           _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi16(w01, w11)));
        const __m128i values = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(low, rounding), 14),
                                               _mm_srli_epi32(_mm_add_epi32(high, rounding), 14));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(values, values));
    };
    int m = m0;
    for (; m + group <= m1; m += group)
        draw_group(m);
    // As in run_grey8_groups: the last eight pixels drawn again as one group.
    if (m < m1)
        draw_group(m1 - group);
    return m1;
}
// Whether the AVX2 groups may run: the processor has AVX2 and they have not been turned off.
std::atomic<bool> use_avx2{[] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}()};
#endif

// Pixels [m0, m1) of a run, without tests: every neighbour lies inside the level.
template <class P>
inline void run_unchecked(const Run<P>& r, int m0, int m1, const Level& level)
{
    using S = typename P::Src;
#if defined(__x86_64__)
    if constexpr (P::bgra8_groups != 0) {
        if (use_avx2.load(std::memory_order_relaxed))
            m0 = run_bgra8_groups_avx2(r, m0, m1, level);
        if (m0 < m1)
            m0 = run_bgra8_groups(r, m0, m1, level);
    }
    if constexpr (P::grey8_groups) {
        if (use_avx2.load(std::memory_order_relaxed))
            m0 = run_grey8_groups_avx2(r, m0, m1, level);
        if (m0 < m1)
            m0 = run_grey8_groups(r, m0, m1, level);
    }
#endif
    typename P::Dst* d = r.d + ptrdiff_t(m0) * P::dst_stride;
    int64_t sx = r.sx + m0 * r.dx, sy = r.sy + m0 * r.dy;
    for (int m = m0; m < m1; ++m, d += P::dst_stride, sx += r.dx, sy += r.dy) {
        if constexpr (P::bilinear) {
            const int64_t u = sx - HALF, v = sy - HALF;
            const int x0 = int(u >> 14), y0 = int(v >> 14);
            const Weights w = bilinear_weights(u & Rasteriser::FRACTION, v & Rasteriser::FRACTION);
            const S* r0 = reinterpret_cast<const S*>(level.data + ptrdiff_t(y0) * level.stride);
            const S* r1 = reinterpret_cast<const S*>(level.data + ptrdiff_t(y0 + 1) * level.stride);
            P::pixel_adjacent(d, r0, r1, x0, w);
        } else {
            const S* row = reinterpret_cast<const S*>(level.data + ptrdiff_t(sy >> 14) * level.stride);
            P::copy(d, row + (sx >> 14));
        }
    }
}

// Pixels [m0, m1) of a run, each tested: a sample outside the level leaves its pixel
// unchanged; bilinear neighbours outside are replaced by the nearest pixel inside.
template <class P>
inline void run_checked(const Run<P>& r, int m0, int m1, const Level& level)
{
    using S = typename P::Src;
    typename P::Dst* d = r.d + ptrdiff_t(m0) * P::dst_stride;
    int64_t sx = r.sx + m0 * r.dx, sy = r.sy + m0 * r.dy;
    const int64_t wf = level.width * ONE, hf = level.height * ONE;
    for (int m = m0; m < m1; ++m, d += P::dst_stride, sx += r.dx, sy += r.dy) {
        if constexpr (P::bilinear) {
            const int64_t u = sx - HALF, v = sy - HALF;
            if (u < -HALF || u >= wf - HALF || v < -HALF || v >= hf - HALF)
                continue;
            int64_t x0 = u >> 14, y0 = v >> 14, x1 = x0 + 1, y1 = y0 + 1;
            x0 = std::max<int64_t>(x0, 0);
            y0 = std::max<int64_t>(y0, 0);
            x1 = std::min<int64_t>(x1, level.width - 1);
            y1 = std::min<int64_t>(y1, level.height - 1);
            const Weights w = bilinear_weights(u & Rasteriser::FRACTION, v & Rasteriser::FRACTION);
            const S* r0 = reinterpret_cast<const S*>(level.data + ptrdiff_t(y0) * level.stride);
            const S* r1 = reinterpret_cast<const S*>(level.data + ptrdiff_t(y1) * level.stride);
            P::pixel(d, r0, r1, int(x0), int(x1), w);
        } else {
            if (sx < 0 || sx >= wf || sy < 0 || sy >= hf)
                continue;
            const S* row = reinterpret_cast<const S*>(level.data + ptrdiff_t(sy >> 14) * level.stride);
            P::copy(d, row + (sx >> 14));
        }
    }
}

// Splits a run into the pixels whose samples need no tests (drawn unchecked) and the
// rest (drawn checked, or skipped by the nearest-pixel samplers, whose untested part is
// exactly the part inside the level).
template <class P>
inline void run_bounded(const Run<P>& r, const Level& level)
{
    int m0 = 0, m1 = r.n;
    if constexpr (P::bilinear) {
        Rasteriser::restrict_run(r.sx - HALF, r.dx, 0, (level.width - 1) * ONE, r.n, m0, m1);
        Rasteriser::restrict_run(r.sy - HALF, r.dy, 0, (level.height - 1) * ONE, r.n, m0, m1);
        if (m0 >= m1) {
            run_checked(r, 0, r.n, level);
            return;
        }
        run_checked(r, 0, m0, level);
        run_unchecked(r, m0, m1, level);
        run_checked(r, m1, r.n, level);
    } else {
        Rasteriser::restrict_run(r.sx, r.dx, 0, level.width * ONE, r.n, m0, m1);
        Rasteriser::restrict_run(r.sy, r.dy, 0, level.height * ONE, r.n, m0, m1);
        run_unchecked(r, m0, m1, level);
    }
}

template <class P, bool Inside>
void render_rows(Rasteriser& rt, int first_row, int row_count, Edge& left, Edge& right,
                 const ZGeneralPixelMap* source)
{
    using D = typename P::Dst;
    ZGeneralPixelMap& dst = *rt.destination;
    const int64_t clip_l = rt.clip_left >> 14, clip_r = rt.clip_right >> 14;
    Level level{};
    if (source)
        level = {source->data, source->stride, source->width, source->height};
    uint8_t* row = dst.data + ptrdiff_t(first_row) * dst.stride;
    const int level_shift = rt.source_level;
    // The rows are set up a few at a time before any of them is drawn: a row's set-up is a
    // long chain of dependent floating-point steps, and the set-ups of several rows then
    // overlap instead of each waiting for the drawing of the row before.
    constexpr int chunk = 16;
    Run<P> runs[chunk];
    for (int i0 = 0; i0 < row_count; i0 += chunk) {
        const int rows = std::min(chunk, row_count - i0);
        int count = 0;
        for (int i = 0; i < rows; ++i, row += dst.stride, left.advance(), right.advance()) {
            const int64_t lx = left.x.value, rx = right.x.value;
            const int64_t l = std::max(clip_l, round14(lx));
            const int64_t r = std::min(clip_r, round14(rx));
            if (l >= r)
                continue;
            D* d = reinterpret_cast<D*>(row) + l * P::dst_stride;
            const int n = int(r - l);
            if (!source) {
                if constexpr (P::zero_without_source)
                    std::fill_n(d, n, D(0));
                continue;
            }
            // Per-pixel source steps of this row and the source position of pixel l's centre.
            const int64_t lsx = left.source_x.value >> level_shift, lsy = left.source_y.value >> level_shift;
            const int64_t rsx = right.source_x.value >> level_shift, rsy = right.source_y.value >> level_shift;
            const double k = double(ONE) / double(rx - lx);
            const int64_t dx = round_fix(double(rsx - lsx) * k);
            const int64_t dy = round_fix(double(rsy - lsy) * k);
            const double t = double(l * ONE - lx + HALF) / double(ONE);
            runs[count++] = Run<P>{d, n, lsx + round_fix(double(dx) * t), lsy + round_fix(double(dy) * t), dx, dy};
        }
        for (int j = 0; j < count; ++j) {
            if constexpr (Inside)
                run_unchecked(runs[j], 0, runs[j].n, level);
            else
                run_bounded(runs[j], level);
        }
    }
}

using BilinAlpha8 = BilinearGrey<uint8_t, uint8_t, 14>;
using BilinAlpha16 = BilinearGrey<uint16_t, uint16_t, 14>;
using BilinAlpha8to16 = BilinearGrey<uint8_t, uint16_t, 6>;
using BilinAlpha16to8 = BilinearGrey<uint16_t, uint8_t, 22>;
using BilinBGRA8 = BilinearAlpha<uint8_t, false>;
using BilinBGRAComp8 = BilinearAlpha<uint8_t, true>;
using BilinBGRA16 = BilinearAlpha<uint16_t, false>;
using BilinBGRAComp16 = BilinearAlpha<uint16_t, true>;
using BilinBGRX8 = BilinearChannels<uint8_t, uint8_t, 14, 3>;
using BilinBGRX16 = BilinearChannels<uint16_t, uint16_t, 14, 3>;
using BilinBGRX8to16 = BilinearChannels<uint8_t, uint16_t, 6, 3>;
using BilinBGRX16to8 = BilinearChannels<uint16_t, uint8_t, 22, 3>;
using BilinBGRZ8 = BilinearChannels<uint8_t, uint8_t, 14, 4>;
using BilinBGRZ16 = BilinearChannels<uint16_t, uint16_t, 14, 4>;
using BilinBGRZ8to16 = BilinearChannels<uint8_t, uint16_t, 6, 4>;
using BilinBGRZ16to8 = BilinearChannels<uint16_t, uint8_t, 22, 4>;
using Point1 = Nearest<uint8_t, false>;
using Point2 = Nearest<uint16_t, false>;
using Point4 = Nearest<uint32_t, true>;
using Point8 = Nearest<uint64_t, true>;

} // namespace

#define TORVANE_DEFINE_RENDER_TRIANGLE(Name, Sampler)                                                     \
    void ZGeneralPixelMap::Name::render_rows_inside(int first_row, int row_count, Edge& left, Edge& right, \
                                                    const ZGeneralPixelMap* source)                       \
    {                                                                                                     \
        render_rows<Sampler, true>(*this, first_row, row_count, left, right, source);                     \
    }                                                                                                     \
    void ZGeneralPixelMap::Name::render_rows_bounded(int first_row, int row_count, Edge& left,            \
                                                     Edge& right, const ZGeneralPixelMap* source)         \
    {                                                                                                     \
        render_rows<Sampler, false>(*this, first_row, row_count, left, right, source);                    \
    }

TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha8, BilinAlpha8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha16, BilinAlpha16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha8to16, BilinAlpha8to16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha16to8, BilinAlpha16to8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRA8, BilinBGRA8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRAComp8, BilinBGRAComp8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRA16, BilinBGRA16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRAComp16, BilinBGRAComp16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX8, BilinBGRX8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX16, BilinBGRX16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX8to16, BilinBGRX8to16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX16to8, BilinBGRX16to8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ8, BilinBGRZ8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ16, BilinBGRZ16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ8to16, BilinBGRZ8to16)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ16to8, BilinBGRZ16to8)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTrianglePointSample1bpp, Point1)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTrianglePointSample2bpp, Point2)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTrianglePointSample4bpp, Point4)
TORVANE_DEFINE_RENDER_TRIANGLE(WRenderTrianglePointSample8bpp, Point8)

#undef TORVANE_DEFINE_RENDER_TRIANGLE

// ---- the rasteriser -----------------------------------------------------------------------

Rasteriser::WRenderTriangle(ZGeneralPixelMap& destination, ZPixelMapPyramid& pyramid,
                            const int32_t* source_points, const int32_t* destination_points,
                            int orientation_mask)
    : destination(&destination), pyramid(&pyramid), source_points(source_points),
      destination_points(destination_points), clip_left(0), clip_right(int64_t(destination.width) * ONE),
      clip_top(0), clip_bottom(int64_t(destination.height) * ONE), source_left(0),
      source_right(int64_t(pyramid.inq_width()) * ONE), source_top(0),
      source_bottom(int64_t(pyramid.inq_height()) * ONE), orientation_mask(orientation_mask)
{
}

void Rasteriser::set_source(const ZGeneralPixelMap& level)
{
    point_bounds = {0, 0, int64_t(level.width) * ONE, int64_t(level.height) * ONE};
    bilinear_bounds = {-HALF, -HALF, point_bounds.right - HALF, point_bounds.bottom - HALF};
}

void Rasteriser::set_clip_rect(const ZIntRect& clip)
{
    const ZIntRect r = clip.intersection(ZIntRect(0, 0, destination->width, destination->height));
    clip_left = int64_t(r.left) * ONE;
    clip_right = int64_t(r.right) * ONE;
    clip_top = int64_t(r.top) * ONE;
    clip_bottom = int64_t(r.bottom) * ONE;
}

namespace {

// floor(num / den) and the remainder in [0, den), for den > 0.
void floor_divmod(__int128 num, int64_t den, int64_t& q, int64_t& r)
{
    __int128 qq = num / den, rr = num % den;
    if (rr < 0) {
        qq -= 1;
        rr += den;
    }
    q = int64_t(qq);
    r = int64_t(rr);
}

// The same for numerators that fit in 64 bits (a 64-bit division is several times
// quicker than a 128-bit one).
void floor_divmod(int64_t num, int64_t den, int64_t& q, int64_t& r)
{
    q = num / den;
    r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
}

// Whether a * b (b >= 0) fits in 64 bits: |a| and b below 2^31 each.
bool small_product(int64_t a, int64_t b)
{
    constexpr int64_t limit = int64_t(1) << 31;
    return a > -limit && a < limit && b < limit;
}

// A track from v1 (at the upper vertex) to v2 (at the lower vertex, dy below it), placed
// `dist` (0 < dist <= dy) below the upper vertex.
void setup_track(Rasteriser::Track& t, int64_t v1, int64_t v2, int64_t dy, int64_t dist)
{
    const int64_t total = v2 - v1;
    t.den = dy;
    int64_t q = 0;
    if (small_product(total, ONE) && small_product(total, dist)) {
        floor_divmod(total * ONE, dy, t.step, t.rem);
        floor_divmod(total * dist, dy, q, t.frac);
    } else {
        floor_divmod(__int128(total) * ONE, dy, t.step, t.rem);
        floor_divmod(__int128(total) * dist, dy, q, t.frac);
    }
    t.value = v1 + q;
}

} // namespace

void Rasteriser::setup_edge(Edge& e, const FixPoint& upper, const FixPoint& lower, const FixPoint& su,
                            const FixPoint& sl, int first_allowed_row, int end_row)
{
    const int64_t first = std::max<int64_t>(first_allowed_row, round14(upper.y));
    const int64_t end = std::min<int64_t>(end_row, round14(lower.y));
    e = Edge();
    e.first_row = int32_t(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
    if (end - first < 1)
        return;
    e.row_count = int32_t(end - first);
    // The rows lie within the edge: upper.y < row centre <= lower.y.
    const int64_t dy = lower.y - upper.y;
    const int64_t dist = first * ONE + HALF - upper.y;
    setup_track(e.x, upper.x, lower.x, dy, dist);
    setup_track(e.source_x, su.x, sl.x, dy, dist);
    setup_track(e.source_y, su.y, sl.y, dy, dist);
}

int Rasteriser::choose_level(double destination_area2, double source_area2, int level_count)
{
    // 1 / (2 ln 2): half the base-2 logarithm of the area ratio.
    const double l = std::floor(0.7213475204444817 * std::log(std::fabs(source_area2 / destination_area2)));
    if (!(l > 0.0))
        return 0;  // also for a zero source area (minus infinity) and NaN
    return l >= double(level_count - 1) ? std::max(0, level_count - 1) : int(l);
}

void Rasteriser::sort_by_destination_y(const int32_t* points, int q0, int q1, int q2, int& top, int& middle,
                                       int& bottom)
{
    auto y = [points](int q) { return points[2 * q + 1]; };
    top = q0;
    middle = q1;
    bottom = q2;
    if (y(middle) < y(top))
        std::swap(top, middle);
    if (y(bottom) < y(middle)) {
        std::swap(middle, bottom);
        if (y(middle) < y(top))
            std::swap(top, middle);
    }
}

int Rasteriser::triangle_level(const int32_t* source_points, const int32_t* destination_points, int top,
                               int middle, int bottom, int level_count)
{
    const double n = area2(vertex(destination_points, top), vertex(destination_points, middle),
                           vertex(destination_points, bottom));
    if (n == 0.0)
        return 0;
    const double p = area2(vertex(source_points, top), vertex(source_points, middle), vertex(source_points, bottom));
    return choose_level(n, p, level_count);
}

bool Rasteriser::admits_inside(const FixPoint source[3], int level, int64_t level_width, int64_t level_height,
                               int64_t rows, int64_t columns)
{
    // Edge positions are exact to a unit at every row (and after their shift to the level);
    // the rounding of the per-pixel steps adds up over a row's columns. This margin covers
    // both generously.
    const int64_t margin = 64 + rows + 2 * columns;
    int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_y = INT64_MAX, max_y = INT64_MIN;
    for (int i = 0; i < 3; ++i) {
        min_x = std::min(min_x, source[i].x >> level);
        max_x = std::max(max_x, source[i].x >> level);
        min_y = std::min(min_y, source[i].y >> level);
        max_y = std::max(max_y, source[i].y >> level);
    }
    // Sample positions s need HALF <= s < (size - 1) x ONE + HALF for both neighbours.
    return min_x - margin >= HALF && max_x + margin < (level_width - 1) * ONE + HALF && min_y - margin >= HALF
        && max_y + margin < (level_height - 1) * ONE + HALF;
}

void Rasteriser::restrict_run(int64_t a, int64_t d, int64_t lo, int64_t hi, int n, int& m0, int& m1)
{
    int64_t first = 0, end = n;
    if (d > 0) {
        first = ceil_div(lo - a, d);
        end = ceil_div(hi - a, d);
    } else if (d < 0) {
        first = floor_div(a - hi, -d) + 1;
        end = floor_div(a - lo, -d) + 1;
    } else if (a < lo || a >= hi) {
        end = 0;
    }
    first = std::max<int64_t>(first, m0);
    end = std::min<int64_t>(end, m1);
    m0 = int(std::clamp<int64_t>(first, 0, n));
    m1 = int(std::clamp<int64_t>(end, m0, n));
}

void Rasteriser::render_triangle(int top, int middle, int bottom, int q0, int q1, int q2)
{
    const FixPoint a = vertex(destination_points, top);
    const FixPoint b = vertex(destination_points, middle);
    const FixPoint c = vertex(destination_points, bottom);
    if (clip_code(*this, a) & clip_code(*this, b) & clip_code(*this, c))
        return;

    FixPoint s[3] = {vertex(source_points, top), vertex(source_points, middle), vertex(source_points, bottom)};
    const int r0 = int(clip_top >> 14), r1 = int(clip_bottom >> 14);
    Edge long_edge, upper_edge, lower_edge;
    setup_edge(long_edge, a, c, s[0], s[2], r0, r1);
    setup_edge(upper_edge, a, b, s[0], s[1], r0, r1);
    setup_edge(lower_edge, b, c, s[1], s[2], r0, r1);

    const double n = area2(a, b, c);
    int level = 0;
    const ZGeneralPixelMap* source = &pyramid->inq_level(0);
    if (pyramid->inq_is_multi_level() && n != 0.0) {
        const double p = area2(s[0], s[1], s[2]);
        level = triangle_level(source_points, destination_points, top, middle, bottom, pyramid->inq_level_count());
        source = &pyramid->inq_level(level);
        if ((destination->flags & FLAG_NO_SOURCE_WHEN_FLAT) && p == 0.0)
            source = nullptr;
    }
    source_level = level;
    if (source)
        set_source(*source);

    if (orientation_mask != 3) {
        const double list_area = area2(vertex(destination_points, q0), vertex(destination_points, q1),
                                       vertex(destination_points, q2));
        const int bit = list_area >= 0.0 ? 1 : 2;
        if (!(orientation_mask & bit))
            return;
    }

    const int64_t rows = (c.y - a.y) / ONE + 2;
    const int64_t columns = (std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x})) / ONE + 2;
    const bool inside = source && admits_inside(s, level, source->width, source->height, rows, columns);

    Edge* left_upper = &long_edge;
    Edge* right_upper = &upper_edge;
    Edge* left_lower = &long_edge;
    Edge* right_lower = &lower_edge;
    if (n < 0.0) {
        std::swap(left_upper, right_upper);
        std::swap(left_lower, right_lower);
    }
    if (inside) {
        render_rows_inside(upper_edge.first_row, upper_edge.row_count, *left_upper, *right_upper, source);
        render_rows_inside(lower_edge.first_row, lower_edge.row_count, *left_lower, *right_lower, source);
    } else {
        render_rows_bounded(upper_edge.first_row, upper_edge.row_count, *left_upper, *right_upper, source);
        render_rows_bounded(lower_edge.first_row, lower_edge.row_count, *left_lower, *right_lower, source);
    }
}

namespace {

// Marks the spans of row_count rows from first_row between the two edges (advancing
// them), as render_rows draws them, one bit per pixel; false when a marked pixel is met.
bool mark_rows(const Rasteriser& rt, int first_row, int row_count, Edge& left, Edge& right, uint64_t* cover,
               ptrdiff_t cover_words)
{
    const int64_t clip_l = rt.clip_left >> 14, clip_r = rt.clip_right >> 14, clip_t = rt.clip_top >> 14;
    uint64_t seen = 0;
    for (int i = 0; i < row_count; ++i, left.advance(), right.advance()) {
        const int64_t l = std::max(clip_l, round14(left.x.value));
        const int64_t r = std::min(clip_r, round14(right.x.value));
        if (l >= r)
            continue;
        uint64_t* row = cover + (first_row + i - clip_t) * cover_words;
        const int64_t x0 = l - clip_l, x1 = r - clip_l - 1;  // the first and the last pixel
        const int64_t w0 = x0 >> 6, w1 = x1 >> 6;
        const uint64_t head = ~uint64_t(0) << (x0 & 63), tail = ~uint64_t(0) >> (63 - (x1 & 63));
        if (w0 == w1) {
            seen |= row[w0] & head & tail;
            row[w0] |= head & tail;
            continue;
        }
        seen |= row[w0] & head;
        row[w0] |= head;
        for (int64_t w = w0 + 1; w < w1; ++w) {
            seen |= row[w];
            row[w] = ~uint64_t(0);
        }
        seen |= row[w1] & tail;
        row[w1] |= tail;
    }
    return seen == 0;
}

} // namespace

bool Rasteriser::mark_cover(int top, int middle, int bottom, uint64_t* cover, ptrdiff_t cover_words) const
{
    const FixPoint a = vertex(destination_points, top);
    const FixPoint b = vertex(destination_points, middle);
    const FixPoint c = vertex(destination_points, bottom);
    if (clip_code(*this, a) & clip_code(*this, b) & clip_code(*this, c))
        return true;
    // The source positions do not move the spans.
    const FixPoint s{};
    const int r0 = int(clip_top >> 14), r1 = int(clip_bottom >> 14);
    Edge long_edge, upper_edge, lower_edge;
    setup_edge(long_edge, a, c, s, s, r0, r1);
    setup_edge(upper_edge, a, b, s, s, r0, r1);
    setup_edge(lower_edge, b, c, s, s, r0, r1);
    Edge* left_upper = &long_edge;
    Edge* right_upper = &upper_edge;
    Edge* left_lower = &long_edge;
    Edge* right_lower = &lower_edge;
    if (area2(a, b, c) < 0.0) {
        std::swap(left_upper, right_upper);
        std::swap(left_lower, right_lower);
    }
    const bool upper_alone =
        mark_rows(*this, upper_edge.first_row, upper_edge.row_count, *left_upper, *right_upper, cover, cover_words);
    const bool lower_alone =
        mark_rows(*this, lower_edge.first_row, lower_edge.row_count, *left_lower, *right_lower, cover, cover_words);
    return upper_alone && lower_alone;
}

bool Rasteriser::set_wide_vectors(bool enabled)
{
#if defined(__x86_64__)
    const bool available = __builtin_cpu_supports("avx2") != 0;
    return use_avx2.exchange(enabled && available);
#else
    static_cast<void>(enabled);
    return false;
#endif
}
