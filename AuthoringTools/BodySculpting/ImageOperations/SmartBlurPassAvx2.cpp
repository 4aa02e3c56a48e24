#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPassAvx2.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace BodySculpting::smart_blur_pass {

#if defined(__x86_64__)

namespace {

// Set before main: the processor's features are read first, as a static initialiser may
// run before the run-time library has read them.
std::atomic<bool> wide{[] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}()};

#define TORVANE_AVX2 __attribute__((target("avx2")))

// The unsigned 32-bit lanes as doubles (exactly), low and high four.
TORVANE_AVX2 inline __m256d low_doubles(__m256i v)
{
    const __m256i flipped = _mm256_xor_si256(v, _mm256_set1_epi32(INT32_MIN));
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(flipped)), _mm256_set1_pd(2147483648.0));
}

TORVANE_AVX2 inline __m256d high_doubles(__m256i v)
{
    const __m256i flipped = _mm256_xor_si256(v, _mm256_set1_epi32(INT32_MIN));
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(flipped, 1)), _mm256_set1_pd(2147483648.0));
}

// trunc(n / m) lane by lane for quotients below 2^31.
TORVANE_AVX2 inline __m256i quotient(__m256d n_low, __m256d n_high, __m256i m)
{
    const __m128i low = _mm256_cvttpd_epi32(_mm256_div_pd(n_low, low_doubles(m)));
    const __m128i high = _mm256_cvttpd_epi32(_mm256_div_pd(n_high, high_doubles(m)));
    return _mm256_set_m128i(high, low);
}

// trunc(n / m) for integers n and m with n + m < 2^24, which single precision holds exactly
// and divides exactly for the same reason.
TORVANE_AVX2 inline __m256i small_quotient(float n, __m256i m)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(n), _mm256_cvtepi32_ps(m)));
}

// The sums of the taps of eight pixels.
struct Sums {
    __m256i b, g, r, weight;
};

// Adds the tap at `p` (eight pixels) to the sums of the centre pixels (c_b, c_g, c_r); tg is
// T times the tap's integer Gaussian weight. Single: T g + T + the largest D stay below 2^24.
template <bool Single>
TORVANE_AVX2 inline void add_tap(Sums& s, const uint8_t* p, __m256i c_b, __m256i c_g, __m256i c_r, __m256i t,
                                 uint32_t tg)
{
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i p_b = _mm256_and_si256(px, byte);
    const __m256i p_g = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte);
    const __m256i p_r = _mm256_and_si256(_mm256_srli_epi32(px, 16), byte);
    // Absolute differences below 256: their squares by 16-bit multiply-add.
    const __m256i e_b = _mm256_abs_epi32(_mm256_sub_epi32(c_b, p_b));
    const __m256i e_g = _mm256_abs_epi32(_mm256_sub_epi32(c_g, p_g));
    const __m256i e_r = _mm256_abs_epi32(_mm256_sub_epi32(c_r, p_r));
    const __m256i d = _mm256_add_epi32(_mm256_madd_epi16(e_b, e_b),
                                       _mm256_add_epi32(_mm256_madd_epi16(e_g, e_g), _mm256_madd_epi16(e_r, e_r)));
    __m256i w;
    if constexpr (Single) {
        w = small_quotient(static_cast<float>(tg), _mm256_add_epi32(t, d));
    } else {
        const __m256d n = _mm256_set1_pd(static_cast<double>(tg));
        w = quotient(n, n, _mm256_add_epi32(t, d));
    }
    s.b = _mm256_add_epi32(s.b, _mm256_mullo_epi32(p_b, w));
    s.g = _mm256_add_epi32(s.g, _mm256_mullo_epi32(p_g, w));
    s.r = _mm256_add_epi32(s.r, _mm256_mullo_epi32(p_r, w));
    s.weight = _mm256_add_epi32(s.weight, w);
}

// The eight pixels' taps from first to last; the centre is the tap at offset 0.
template <bool Single>
TORVANE_AVX2 inline Sums tap_sums(const uint8_t* centre, ptrdiff_t tap_step, int first, int last, int step,
                                  const uint32_t* weights, uint32_t threshold)
{
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre));
    const __m256i c_b = _mm256_and_si256(c, byte);
    const __m256i c_g = _mm256_and_si256(_mm256_srli_epi32(c, 8), byte);
    const __m256i c_r = _mm256_and_si256(_mm256_srli_epi32(c, 16), byte);
    const __m256i t = _mm256_set1_epi32(static_cast<int>(threshold));
    Sums s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    const uint8_t* p = centre + first * tap_step;
    for (int o = first; o <= last; o += step, p += step * tap_step)
        add_tap<Single>(s, p, c_b, c_g, c_r, t, threshold * weights[o]);
    return s;
}

// The three means trunc(sum / weight sum) packed as colour bytes, alpha 0.
TORVANE_AVX2 inline __m256i means(const Sums& s)
{
    const __m256d w_low = low_doubles(s.weight), w_high = high_doubles(s.weight);
    const auto mean = [&](__m256i sum) __attribute__((target("avx2"))) {
        const __m128i low = _mm256_cvttpd_epi32(_mm256_div_pd(low_doubles(sum), w_low));
        const __m128i high = _mm256_cvttpd_epi32(_mm256_div_pd(high_doubles(sum), w_high));
        return _mm256_set_m128i(high, low);
    };
    return _mm256_or_si256(mean(s.b),
                           _mm256_or_si256(_mm256_slli_epi32(mean(s.g), 8), _mm256_slli_epi32(mean(s.r), 16)));
}

template <bool Single>
TORVANE_AVX2 void vertical_avx2(const uint8_t* centre, ptrdiff_t stride, int first, int last, int step,
                                const uint32_t* weights, uint32_t threshold, uint8_t* out, int groups)
{
    for (int g = 0; g < groups; ++g, centre += 32, out += 32) {
        const Sums s = tap_sums<Single>(centre, stride, first, last, step, weights, threshold);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), means(s));
    }
}

template <bool Single>
TORVANE_AVX2 void horizontal_avx2(const uint8_t* centre, int first, int last, int step, const uint32_t* weights,
                                  uint32_t threshold, uint8_t* out, int groups)
{
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    for (int g = 0; g < groups; ++g, centre += 32, out += 32) {
        const Sums s = tap_sums<Single>(centre, 4, first, last, step, weights, threshold);
        // The unmasked loop never reaches a zero weight sum (the centre tap weighs g >= 1);
        // should it, the centre is kept, as the loop keeps it.
        const __m256i none = _mm256_cmpeq_epi32(s.weight, _mm256_setzero_si256());
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre));
        const __m256i colour = _mm256_blendv_epi8(means(s), c, none);
        __m256i* at = reinterpret_cast<__m256i*>(out);
        const __m256i kept = _mm256_and_si256(_mm256_loadu_si256(at), alpha);
        _mm256_storeu_si256(at, _mm256_or_si256(kept, _mm256_andnot_si256(alpha, colour)));
    }
}

#undef TORVANE_AVX2

// Whether every tap's T g + T + D stays below 2^24 (D at most 3 x 255^2), so that the tap
// weights can be divided in single precision.
bool single_precision_taps(int first, int last, int step, const uint32_t* weights, uint32_t threshold)
{
    uint64_t largest = 0;
    for (int o = first; o <= last; o += step)
        largest = std::max<uint64_t>(largest, weights[o]);
    return uint64_t(threshold) * largest + threshold + 3 * 255 * 255 < (uint64_t(1) << 24);
}

} // namespace

bool wide_passes_enabled()
{
    return wide.load(std::memory_order_relaxed);
}

bool set_wide_passes(bool enabled)
{
    return wide.exchange(enabled && __builtin_cpu_supports("avx2") != 0);
}

void vertical_pass_bgra8(const uint8_t* centre, ptrdiff_t stride, int first, int last, int step,
                         const uint32_t* weights, uint32_t threshold, uint8_t* out, int groups)
{
    if (single_precision_taps(first, last, step, weights, threshold))
        vertical_avx2<true>(centre, stride, first, last, step, weights, threshold, out, groups);
    else
        vertical_avx2<false>(centre, stride, first, last, step, weights, threshold, out, groups);
}

void horizontal_pass_bgra8(const uint8_t* centre, int first, int last, int step, const uint32_t* weights,
                           uint32_t threshold, uint8_t* out, int groups)
{
    if (single_precision_taps(first, last, step, weights, threshold))
        horizontal_avx2<true>(centre, first, last, step, weights, threshold, out, groups);
    else
        horizontal_avx2<false>(centre, first, last, step, weights, threshold, out, groups);
}

#else

bool wide_passes_enabled()
{
    return false;
}

bool set_wide_passes(bool)
{
    return false;
}

void vertical_pass_bgra8(const uint8_t*, ptrdiff_t, int, int, int, const uint32_t*, uint32_t, uint8_t*, int) {}

void horizontal_pass_bgra8(const uint8_t*, int, int, int, const uint32_t*, uint32_t, uint8_t*, int) {}

#endif

} // namespace BodySculpting::smart_blur_pass
