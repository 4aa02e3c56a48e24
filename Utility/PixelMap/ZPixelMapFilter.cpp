// Integer Gaussian blurs of a pixel map: separable blurs (plain, opaque-only, bilateral)
// and the two-dimensional window blur.

#include "Utility/PixelMap/ZPixelMapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <omp.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TORVANE_FILTER_AVX2 1
#endif

#include "Utility/Core/ZParallelFailure.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

// The weights of one blur: 2R + 1 of them, read every `step` taps.
struct Kernel {
    int radius = 0;
    int step = 1;
    std::vector<uint32_t> weights;
};

// R = ceil(sigma), limited to the map's larger side (taps beyond it never exist); 0 when
// there is nothing to blur.
int radius_for(double sigma, const ZGeneralPixelMap& map)
{
    if (!(sigma > 0) || !map.has_pixels())
        return 0;
    const double limit = std::max(map.width, map.height);
    const double r = std::ceil(sigma);
    return static_cast<int>(std::min(r, limit));
}

template <typename Scale, typename Step>
Kernel make_kernel(double sigma, int radius, Scale scale_of, Step step_of)
{
    Kernel k;
    k.radius = radius;
    k.step = std::max(1, step_of(radius));
    const double scale = scale_of(radius);
    k.weights.resize(static_cast<size_t>(2 * radius + 1));
    for (int i = 0; i <= 2 * radius; ++i) {
        const double d = i - radius;
        k.weights[static_cast<size_t>(i)] = static_cast<uint32_t>(std::exp(-1.5 * d * d / (sigma * sigma)) * scale);
    }
    return k;
}

enum class Taps { plain, opaque, bilateral };

// One pass of a separable blur from `from` into `to` (same size and type): along rows
// when horizontal, else down columns. Pixels have PixelSamples samples, the first
// Channels of which are blurred.
template <typename Sample, int PixelSamples, int Channels, bool Round, Taps Mode>
void blur_pass(const ZGeneralPixelMap& from, ZGeneralPixelMap& to, bool horizontal, const Kernel& k, int64_t a)
{
    const int w = from.width, h = from.height, radius = k.radius, step = k.step;
    const ptrdiff_t tap_stride = horizontal ? PixelSamples : from.stride / static_cast<ptrdiff_t>(sizeof(Sample));
    pixel_rows::for_rows(0, h, static_cast<int64_t>(w) * (2 * radius / step + 1), [&](int y) {
        const Sample* in_row = row_of<Sample>(from, y);
        Sample* out = row_of<Sample>(to, y);
        const int size = horizontal ? w : h;
        for (int x = 0; x < w; ++x) {
            const Sample* centre = in_row + static_cast<ptrdiff_t>(x) * PixelSamples;
            if constexpr (Mode == Taps::opaque) {
                if (centre[3] == 0)
                    continue;
            }
            const int pos = horizontal ? x : y;
            const int first = std::max(0, pos - radius), last = std::min(size - 1, pos + radius);
            const Sample* tap = centre + (first - pos) * tap_stride;
            const uint32_t* weight = k.weights.data() + (first - pos + radius);
            uint64_t sum[Channels] = {};
            uint64_t total = 0;
            for (int t = first; t <= last; t += step, tap += step * tap_stride, weight += step) {
                uint64_t kw = *weight;
                if constexpr (Mode == Taps::opaque) {
                    if (tap[3] == 0)
                        continue;
                } else if constexpr (Mode == Taps::bilateral) {
                    int64_t d = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int64_t dc = (int64_t(tap[c]) - int64_t(centre[c])) / 257;
                        d += dc * dc;
                    }
                    kw = static_cast<uint64_t>(a * static_cast<int64_t>(kw) / (a + d));
                }
                for (int c = 0; c < Channels; ++c)
                    sum[c] += kw * tap[c];
                total += kw;
            }
            if (total == 0)
                continue;
            Sample* o = out + static_cast<ptrdiff_t>(x) * PixelSamples;
            for (int c = 0; c < Channels; ++c)
                o[c] = static_cast<Sample>(Round ? (sum[c] + total / 2) / total : sum[c] / total);
        }
    });
}


// Exact division of 32-bit numerators by one fixed divisor through a multiply and shifts
// (Granlund and Montgomery's round-up method): the blurs divide every sample by the same
// weight sum, and a hardware division per sample would dominate their time.
class Divider
{
public:
    explicit Divider(uint32_t d) : divisor(d)
    {
        int l = 0;
        while (l < 32 && (uint64_t(1) << l) < d)
            ++l;
        multiplier = static_cast<uint32_t>(((uint64_t(1) << 32) * ((uint64_t(1) << l) - d)) / d + 1);
        shift1 = std::min(l, 1);
        shift2 = std::max(l - 1, 0);
    }

    uint32_t divide(uint32_t n) const
    {
        const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(multiplier) * n) >> 32);
        return (t + ((n - t) >> shift1)) >> shift2;
    }

    uint32_t divisor;
    uint32_t multiplier = 0;
    int shift1 = 0, shift2 = 0;
};

// sum[i] = the sum over the taps j of weight[j] x tap[j][i], for i < n, in 32 bits (the
// kernel scales keep every such sum below 2^32). The separable passes' inner loop: a row
// at a time over contiguous samples, so each sum stays in a register over all the taps.
template <typename Sample>
void weighted_rows_plain(const Sample* const* tap, const uint32_t* weight, int taps, size_t n, uint32_t* sum)
{
    std::fill(sum, sum + n, 0u);
    for (int j = 0; j < taps; ++j) {
        const uint32_t kw = weight[j];
        const Sample* in = tap[j];
        for (size_t i = 0; i < n; ++i)
            sum[i] += kw * in[i];
    }
}

// out[i] = (sum[i] + half) / divisor for the samples i < n whose channel (i modulo
// PixelSamples) is below Channels; the others keep their value. `sum` is scratch of n.
template <typename Sample, int PixelSamples, int Channels>
void blur_samples_plain(const Sample* const* tap, const uint32_t* weight, int taps, size_t n, const Divider& divider,
                        uint32_t half, uint32_t* sum, Sample* out)
{
    weighted_rows_plain(tap, weight, taps, n, sum);
    const Divider d = divider;
    if constexpr (Channels == PixelSamples) {
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<Sample>(d.divide(sum[i] + half));
    } else {
        for (size_t i = 0; i < n; i += PixelSamples)
            for (int c = 0; c < Channels; ++c)
                out[i + c] = static_cast<Sample>(d.divide(sum[i + c] + half));
    }
}

#if defined(TORVANE_FILTER_AVX2)
// The same results eight samples at a time: the sums stay in a register over all the
// taps (32-bit products and sums wrap alike), and the division is the divider's multiply
// and shifts in every lane.
template <typename Sample, int PixelSamples, int Channels>
__attribute__((target("avx2"))) void blur_samples_avx2(const Sample* const* tap, const uint32_t* weight, int taps,
                                                      size_t n, const Divider& divider, uint32_t half, Sample* out)
{
    static_assert(8 % PixelSamples == 0, "eight samples hold whole pixels");
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(divider.multiplier));
    const __m128i shift1 = _mm_cvtsi32_si128(divider.shift1);
    const __m128i shift2 = _mm_cvtsi32_si128(divider.shift2);
    const __m256i halves = _mm256_set1_epi32(static_cast<int>(half));
    // Lanes of the channels written (all ones) among eight samples.
    __m128i written;
    if constexpr (sizeof(Sample) == 1)
        written = Channels == PixelSamples ? _mm_set1_epi8(-1) : _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, 0, -1, -1, -1);
    else
        written = Channels == PixelSamples ? _mm_set1_epi8(-1) : _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const auto load = [](const Sample* p) __attribute__((always_inline, target("avx2"))) {
        if constexpr (sizeof(Sample) == 1)
            return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        else
            return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    // Weights equal from both ends (the whole window of a Gaussian): the two samples of
    // a pair are added first, w a + w b = w (a + b) in wrapping 32-bit arithmetic too.
    bool symmetric = taps > 1;
    for (int j = 0; j < taps / 2 && symmetric; ++j)
        symmetric = weight[j] == weight[taps - 1 - j];
    const int pairs = symmetric ? taps / 2 : 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i acc = _mm256_setzero_si256();
        for (int j = 0; j < pairs; ++j) {
            const __m256i v = _mm256_add_epi32(load(tap[j] + i), load(tap[taps - 1 - j] + i));
            acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(weight[j])), v));
        }
        for (int j = pairs; j < taps - pairs; ++j)
            acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(weight[j])), load(tap[j] + i)));
        const __m256i numerator = _mm256_add_epi32(acc, halves);
        // t = (multiplier x numerator) >> 32 in every lane: even lanes, then odd ones.
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(numerator, multiplier), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(numerator, 32), multiplier);
        const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
        const __m256i q =
            _mm256_srl_epi32(_mm256_add_epi32(t, _mm256_srl_epi32(_mm256_sub_epi32(numerator, t), shift1)), shift2);
        // The quotients are averages of samples, so they fit the sample type.
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        if constexpr (sizeof(Sample) == 1) {
            __m128i bytes = _mm_packus_epi16(words, words);
            if constexpr (Channels != PixelSamples)
                bytes = _mm_blendv_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + i)), bytes, written);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
        } else {
            __m128i values = words;
            if constexpr (Channels != PixelSamples)
                values = _mm_blendv_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)), values, written);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), values);
        }
    }
    for (; i < n; ++i) {
        if (static_cast<int>(i % PixelSamples) >= Channels)
            continue;
        uint32_t acc = 0;
        for (int j = 0; j < taps; ++j)
            acc += weight[j] * tap[j][i];
        out[i] = static_cast<Sample>(divider.divide(acc + half));
    }
}

// The most terms (taps after the symmetric folding) blur_bytes_avx2 takes; wider kernels
// go to blur_samples_avx2.
constexpr int most_byte_terms = 64;

// Sixteen bytes from p widened to 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i byte_words(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The divider's quotient in every 32-bit lane: t = (multiplier x n) >> 32, even lanes and
// then odd ones, and (t + ((n - t) >> shift1)) >> shift2.
__attribute__((target("avx2"), always_inline)) inline __m256i divide_lanes(__m256i numerator, __m256i multiplier,
                                                                          __m128i shift1, __m128i shift2)
{
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(numerator, multiplier), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(numerator, 32), multiplier);
    const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
    return _mm256_srl_epi32(_mm256_add_epi32(t, _mm256_srl_epi32(_mm256_sub_epi32(numerator, t), shift1)), shift2);
}

// The same results for 8-bit samples, sixteen at a time in 16-bit lanes with 16-bit
// multiply-adds. The taps of equal weight from both ends are folded first (a + b <= 510),
// leaving `terms` sample vectors v_t with weights w_t. Each weight is split as
// w = hi 2^15 + lo (lo < 2^15; hi < 2^15 because every weight is below 2^32 / 255), and
// two terms at a time are interleaved, so that one _mm256_madd_epi16 gives
// lo_t v_t + lo_u v_u (below 2^31) in 32-bit lanes, and another the same with hi. The lo
// and hi sums wrap alike over the terms; hi_sum 2^15 + lo_sum is the exact sum modulo
// 2^32, hence the exact sum, which the kernel scales keep below 2^32 (as the 32-bit
// kernel assumes). Returns false, writing nothing, for more than most_byte_terms terms.
template <int PixelSamples, int Channels>
__attribute__((target("avx2"))) bool blur_bytes_avx2(const uint8_t* const* tap, const uint32_t* weight, int taps,
                                                    size_t n, const Divider& divider, uint32_t half, uint8_t* out)
{
    static_assert(16 % PixelSamples == 0, "sixteen samples hold whole pixels");
    bool symmetric = taps > 1;
    for (int j = 0; j < taps / 2 && symmetric; ++j)
        symmetric = weight[j] == weight[taps - 1 - j];
    const int pairs = symmetric ? taps / 2 : 0;
    const int terms = taps - pairs;
    if (terms > most_byte_terms)
        return false;
    // Term t: first[t] (+ second[t] for t < pairs). Groups of two terms share one madd;
    // an odd last term is paired with a zero vector of weight 0.
    const uint8_t* first[most_byte_terms];
    const uint8_t* second[most_byte_terms];
    int32_t lo_words[most_byte_terms / 2], hi_words[most_byte_terms / 2];
    for (int t = 0; t < terms; ++t) {
        first[t] = tap[t];
        second[t] = t < pairs ? tap[taps - 1 - t] : nullptr;
    }
    const int groups = (terms + 1) / 2;
    for (int g = 0; g < groups; ++g) {
        const uint32_t w0 = weight[2 * g];
        const uint32_t w1 = 2 * g + 1 < terms ? weight[2 * g + 1] : 0;
        lo_words[g] = static_cast<int32_t>((w0 & 0x7FFF) | (w1 & 0x7FFF) << 16);
        hi_words[g] = static_cast<int32_t>((w0 >> 15) | (w1 >> 15) << 16);
    }

    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(divider.multiplier));
    const __m128i shift1 = _mm_cvtsi32_si128(divider.shift1);
    const __m128i shift2 = _mm_cvtsi32_si128(divider.shift2);
    const __m256i halves = _mm256_set1_epi32(static_cast<int>(half));
    const __m128i written = Channels == PixelSamples ? _mm_set1_epi8(-1) : _mm_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i lo_a = _mm256_setzero_si256(), lo_b = lo_a, hi_a = lo_a, hi_b = lo_a;
        for (int g = 0; g < groups; ++g) {
            const int t = 2 * g;
            __m256i u = byte_words(first[t] + i);
            if (t < pairs)
                u = _mm256_add_epi16(u, byte_words(second[t] + i));
            __m256i v = _mm256_setzero_si256();
            if (t + 1 < terms) {
                v = byte_words(first[t + 1] + i);
                if (t + 1 < pairs)
                    v = _mm256_add_epi16(v, byte_words(second[t + 1] + i));
            }
            // Samples 0-3 and 8-11 of the sixteen, then 4-7 and 12-15, each beside its partner.
            const __m256i a = _mm256_unpacklo_epi16(u, v), b = _mm256_unpackhi_epi16(u, v);
            const __m256i lo = _mm256_set1_epi32(lo_words[g]), hi = _mm256_set1_epi32(hi_words[g]);
            lo_a = _mm256_add_epi32(lo_a, _mm256_madd_epi16(a, lo));
            lo_b = _mm256_add_epi32(lo_b, _mm256_madd_epi16(b, lo));
            hi_a = _mm256_add_epi32(hi_a, _mm256_madd_epi16(a, hi));
            hi_b = _mm256_add_epi32(hi_b, _mm256_madd_epi16(b, hi));
        }
        const __m256i qa = divide_lanes(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(hi_a, 15), lo_a), halves),
                                        multiplier, shift1, shift2);
        const __m256i qb = divide_lanes(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(hi_b, 15), lo_b), halves),
                                        multiplier, shift1, shift2);
        // The quotients are averages of samples (at most 255): back to sixteen bytes in order.
        const __m256i words = _mm256_packus_epi32(qa, qb);
        __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        if constexpr (Channels != PixelSamples)
            bytes = _mm_blendv_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)), bytes, written);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    for (; i < n; ++i) {
        if (static_cast<int>(i % PixelSamples) >= Channels)
            continue;
        uint32_t acc = 0;
        for (int j = 0; j < taps; ++j)
            acc += weight[j] * tap[j][i];
        out[i] = static_cast<uint8_t>(divider.divide(acc + half));
    }
    return true;
}

const bool filter_avx2 = __builtin_cpu_supports("avx2") != 0;
#endif

template <typename Sample, int PixelSamples, int Channels>
void blur_samples(const Sample* const* tap, const uint32_t* weight, int taps, size_t n, const Divider& divider,
                  uint32_t half, uint32_t* sum, Sample* out)
{
#if defined(TORVANE_FILTER_AVX2)
    if (filter_avx2) {
        if constexpr (sizeof(Sample) == 1)
            if (blur_bytes_avx2<PixelSamples, Channels>(tap, weight, taps, n, divider, half, out))
                return;
        blur_samples_avx2<Sample, PixelSamples, Channels>(tap, weight, taps, n, divider, half, out);
        return;
    }
#endif
    blur_samples_plain<Sample, PixelSamples, Channels>(tap, weight, taps, n, divider, half, sum, out);
}

// The plain blur's passes: the same results as blur_pass with Taps::plain, with sums in
// 32 bits (the kernel scales keep weight x sample sums below 2^32) and every pass a row at
// a time over contiguous samples: the horizontal pass over the taps along one row, the
// vertical pass over whole tap rows of the horizontal result.
template <typename Sample, int PixelSamples, int Channels, bool Round>
class PlainPasses
{
public:
    // Per-thread scratch of the passes.
    struct Scratch
    {
        Scratch(const PlainPasses& p, size_t samples)
            : sums(samples), tap_rows(static_cast<size_t>(p.taps)), tap_weights(static_cast<size_t>(p.taps))
        {
        }
        std::vector<uint32_t> sums;
        std::vector<const Sample*> tap_rows;
        std::vector<uint32_t> tap_weights;
    };

    PlainPasses(const Kernel& kernel, int width, int height)
        : k(kernel), w(width), h(height), radius(kernel.radius), step(kernel.step), taps(2 * radius / step + 1),
          interior(static_cast<size_t>(taps))
    {
        // The weights met in the interior, where every tap exists.
        for (int j = 0; j < taps; ++j)
            interior_total += interior[static_cast<size_t>(j)] = k.weights[static_cast<size_t>(j * step)];
        interior_divider = Divider(std::max(interior_total, 1u));
        interior_half = Round ? interior_total / 2 : 0;
        // Interior pixels: x - radius >= 0 and the last tap x - radius + (taps - 1) step
        // inside the row (it never passes x + radius).
        interior_first = radius;
        const int interior_last = w - 1 - ((taps - 1) * step - radius);
        interior_count = std::max(0, interior_last - interior_first + 1);
        // Every weight is positive when the outermost is (the weights fall away from the
        // middle), and then every pixel has weight.
        covers_row = Channels == PixelSamples && !k.weights.empty() && k.weights.front() > 0 &&
                     k.weights.back() > 0;
    }

    // Whether horizontal_row writes every sample of a row; when not, the output row must
    // start as a copy of the input row.
    bool horizontal_covers_row() const { return covers_row; }

    // The horizontal pass of one row: the blurred samples of every pixel with weight.
    void horizontal_row(const Sample* in, Sample* out, Scratch& s) const
    {
        if (interior_total == 0)
            return;
        if (interior_count == 0) {
            for (int x = 0; x < w; ++x)
                edge_pixel(in, out, x);
            return;
        }
        for (int x = 0; x < interior_first; ++x)
            edge_pixel(in, out, x);
        for (int x = interior_first + interior_count; x < w; ++x)
            edge_pixel(in, out, x);
        for (int j = 0; j < taps; ++j)
            s.tap_rows[static_cast<size_t>(j)] = in + static_cast<ptrdiff_t>(interior_first - radius + j * step) * PixelSamples;
        blur_samples<Sample, PixelSamples, Channels>(s.tap_rows.data(), interior.data(), taps,
                                                     static_cast<size_t>(interior_count) * PixelSamples,
                                                     interior_divider, interior_half, s.sums.data(),
                                                     out + static_cast<ptrdiff_t>(interior_first) * PixelSamples);
    }

    // The vertical pass of output row y from the horizontally blurred rows `row(t)`;
    // without weight the row is row(y).
    template <class Rows>
    void vertical_row(int y, Rows&& row, Sample* out, Scratch& s) const
    {
        const int first = std::max(0, y - radius), last = std::min(h - 1, y + radius);
        uint32_t total = 0;
        int count = 0;
        for (int t = first; t <= last; t += step, ++count) {
            const uint32_t kw = k.weights[static_cast<size_t>(t - y + radius)];
            s.tap_rows[static_cast<size_t>(count)] = row(t);
            s.tap_weights[static_cast<size_t>(count)] = kw;
            total += kw;
        }
        const size_t samples = static_cast<size_t>(w) * PixelSamples;
        if (total == 0) {
            std::memcpy(out, row(y), samples * sizeof(Sample));
            return;
        }
        blur_samples<Sample, PixelSamples, Channels>(s.tap_rows.data(), s.tap_weights.data(), count, samples,
                                                     Divider(total), Round ? total / 2 : 0, s.sums.data(), out);
    }

    const Kernel& k;
    const int w, h, radius, step, taps;

private:
    // An edge pixel: the taps that exist, divided by their weights.
    void edge_pixel(const Sample* in, Sample* out, int x) const
    {
        const int first = std::max(0, x - radius), last = std::min(w - 1, x + radius);
        uint32_t sum[PixelSamples] = {};
        uint32_t total = 0;
        for (int t = first; t <= last; t += step) {
            const uint32_t kw = k.weights[static_cast<size_t>(t - x + radius)];
            const Sample* tap = in + static_cast<ptrdiff_t>(t) * PixelSamples;
            for (int c = 0; c < PixelSamples; ++c)
                sum[c] += kw * tap[c];
            total += kw;
        }
        if (total == 0)
            return;
        Sample* o = out + static_cast<ptrdiff_t>(x) * PixelSamples;
        for (int c = 0; c < Channels; ++c)
            o[c] = static_cast<Sample>(Round ? (sum[c] + total / 2) / total : sum[c] / total);
    }

    std::vector<uint32_t> interior;
    uint32_t interior_total = 0;
    Divider interior_divider{1};
    uint32_t interior_half = 0;
    int interior_first = 0, interior_count = 0;
    bool covers_row = false;
};

// Copies the map's rows into the temporary (same size and type), rows split over the
// workers.
void copy_rows(const ZGeneralPixelMap& from, ZGeneralPixelMap& to)
{
    const size_t n = static_cast<size_t>(from.width) * from.bytes_per_pixel;
    pixel_rows::for_rows(0, from.height, from.width, [&](int y) { std::memcpy(to.row(y), from.row(y), n); });
}

// The plain blur in one parallel region without a copy of the map: each worker blurs a
// band of rows, keeping the horizontal results of the rows its window covers in a ring of
// 2R + 1 rows. The rows of the neighbouring bands it reads (R above and below the band)
// are blurred horizontally before any worker writes, then the workers meet once. `bands`
// workers at most; 1 runs on the calling thread.
template <typename Sample, int PixelSamples, int Channels, bool Round>
void banded_plain_blur(ZGeneralPixelMap& map, const PlainPasses<Sample, PixelSamples, Channels, Round>& passes,
                       int bands)
{
    using Passes = PlainPasses<Sample, PixelSamples, Channels, Round>;
    const int h = map.height, radius = passes.radius;
    const size_t samples = static_cast<size_t>(map.width) * PixelSamples;
    const int ring = std::min(2 * radius + 1, h);
    // A band whose rows cannot be had (memory running out) stops every band; the caller
    // gets the exception once all of them have ended. Every thread still meets the barrier.
    ZParallelFailure failure;
#pragma omp parallel num_threads(bands) if (bands > 1)
    {
        const int n = omp_get_num_threads(), i = omp_get_thread_num();
        const int top = ZRowBands::inq_band_top(0, h, i, n), bottom = ZRowBands::inq_band_top(0, h, i + 1, n);
        const int below = top < bottom ? std::min(h, bottom + radius) - bottom : 0;
        // Ring slots (row t at t modulo ring) for the rows above `bottom`, then the rows below it.
        std::vector<Sample> rows;
        std::optional<typename Passes::Scratch> scratch;
        failure.run([&] {
            rows.resize(top < bottom ? static_cast<size_t>(ring + below) * samples : 0);
            scratch.emplace(passes, samples);
        });
        const auto slot = [&](int t) -> Sample* {
            const size_t index = t >= bottom ? static_cast<size_t>(ring + t - bottom) : static_cast<size_t>(t % ring);
            return rows.data() + index * samples;
        };
        const auto blur_row = [&](int t) {
            const Sample* in = row_of<Sample>(map, t);
            Sample* out = slot(t);
            if (!passes.horizontal_covers_row())
                std::memcpy(out, in, samples * sizeof(Sample));
            passes.horizontal_row(in, out, *scratch);
        };
        failure.run([&] {
            if (top < bottom) {
                for (int t = std::max(0, top - radius); t < top; ++t)
                    blur_row(t);
                for (int t = bottom; t < bottom + below; ++t)
                    blur_row(t);
            }
        });
#pragma omp barrier
        failure.run([&] {
            int next = top;
            for (int y = top; y < bottom; ++y) {
                for (const int need = std::min(bottom - 1, y + radius); next <= need; ++next)
                    blur_row(next);
                passes.vertical_row(y, [&](int t) -> const Sample* { return slot(t); }, row_of<Sample>(map, y),
                                    *scratch);
            }
        });
    }
    failure.rethrow_if_failed();
}

// The plain blur through a temporary copy of the map, each pass in its own parallel loop
// over all rows: for radii too large for bands of at least 4R rows on every worker, where
// the banded blur would repeat most of its horizontal pass.
template <typename Sample, int PixelSamples, int Channels, bool Round>
void two_pass_plain_blur(ZGeneralPixelMap& map, const PlainPasses<Sample, PixelSamples, Channels, Round>& passes)
{
    using Passes = PlainPasses<Sample, PixelSamples, Channels, Round>;
    ZGeneralPixelMap temporary(map.width, map.height, map.type);
    if (!passes.horizontal_covers_row())
        copy_rows(map, temporary);
    const size_t samples = static_cast<size_t>(map.width) * PixelSamples;
    // A thread whose scratch cannot be had stops the rows left; the caller gets the
    // exception once the region has ended.
    ZParallelFailure failure;
#pragma omp parallel
    {
        std::optional<typename Passes::Scratch> scratch;
        failure.run([&] { scratch.emplace(passes, samples); });
#pragma omp for schedule(static)
        for (int y = 0; y < map.height; ++y)
            failure.run(
                [&] { passes.horizontal_row(row_of<Sample>(map, y), row_of<Sample>(temporary, y), *scratch); });
#pragma omp for schedule(static)
        for (int y = 0; y < map.height; ++y)
            failure.run([&] {
                passes.vertical_row(y, [&](int t) { return row_of<Sample>(std::as_const(temporary), t); },
                                    row_of<Sample>(map, y), *scratch);
            });
    }
    failure.rethrow_if_failed();
}

// Horizontal then vertical pass, the plain blur in bands (or through a copy for the
// largest radii), the others through a temporary copy of the map.
template <typename Sample, int PixelSamples, int Channels, bool Round, Taps Mode>
void separable_blur(ZGeneralPixelMap& map, const Kernel& k, int64_t a = 0)
{
    if constexpr (Mode == Taps::plain) {
        const PlainPasses<Sample, PixelSamples, Channels, Round> passes(k, map.width, map.height);
        const int64_t work = static_cast<int64_t>(map.height) * map.width * passes.taps;
        // Bands of at least 4R rows: the horizontal pass repeats at most 2R rows per band.
        const int workers = work > pixel_rows::parallel_pixel_threshold ? ZRowBands::inq_worker_count() : 1;
        const int64_t band_rows = std::max<int64_t>(1, static_cast<int64_t>(4) * k.radius);
        if (workers == 1 || static_cast<int64_t>(map.height) >= band_rows * workers)
            banded_plain_blur(map, passes, workers);
        else
            two_pass_plain_blur(map, passes);
    } else {
        ZGeneralPixelMap temporary(map.width, map.height, map.type);
        copy_rows(map, temporary);
        blur_pass<Sample, PixelSamples, Channels, Round, Mode>(temporary, map, true, k, a);
        copy_rows(map, temporary);
        blur_pass<Sample, PixelSamples, Channels, Round, Mode>(temporary, map, false, k, a);
    }
}

// The 2a x 2a window blur with clamped coordinates, Channels of the 4 samples of a pixel.
template <int Channels>
void window_blur(ZGeneralPixelMap& map, int a)
{
    const int n = 2 * a;
    std::vector<uint64_t> weights(static_cast<size_t>(n) * n);
    uint64_t total = 0;
    for (int dy = -a; dy < a; ++dy)
        for (int dx = -a; dx < a; ++dx) {
            const double w = 9000000.0 / (double(a) * a) * std::exp(-1.5 * (dx * dx + dy * dy) / (double(a) * a));
            const uint64_t k = static_cast<uint64_t>(w);
            weights[static_cast<size_t>((dy + a) * n + (dx + a))] = k;
            total += k;
        }
    if (total == 0)
        return;
    const ZGeneralPixelMap copy(map);
    // Sums in 64 bits: the window's weights times a full byte pass 32 bits.
    pixel_rows::for_rows(0, map.height, static_cast<int64_t>(map.width) * n * n, [&](int y) {
        uint8_t* out = map.row(y);
        for (int x = 0; x < map.width; ++x) {
            uint64_t sum[Channels] = {};
            for (int dy = -a; dy < a; ++dy) {
                const uint8_t* in = copy.row(std::clamp(y + dy, 0, map.height - 1));
                const uint64_t* k = weights.data() + static_cast<size_t>((dy + a) * n);
                for (int dx = -a; dx < a; ++dx, ++k) {
                    const uint8_t* p = in + 4 * static_cast<ptrdiff_t>(std::clamp(x + dx, 0, map.width - 1));
                    for (int c = 0; c < Channels; ++c)
                        sum[c] += *k * p[c];
                }
            }
            for (int c = 0; c < Channels; ++c)
                out[4 * x + c] = static_cast<uint8_t>(sum[c] / total);
        }
    });
}

int sparse_step(int radius)
{
    return radius / 16;
}

int unit_step(int)
{
    return 1;
}

int eighth_of_window_step(int radius)
{
    return (2 * radius + 1) / 8;
}

double scale_8bit(int radius)
{
    return 9000000.0 / radius;
}

double scale_8bit_whole(int radius)
{
    return double(9000000 / radius);
}

double scale_16bit(int radius)
{
    return 35000.0 / radius;
}

double scale_bilateral(int radius)
{
    return double(32000 / radius);
}

// The separable blur of a map of the given type with the member's scale and tap step;
// nothing for another type, no map or a radius below 1.
template <typename Sample, int PixelSamples, int Channels, bool Round, Taps Mode>
void blur_map(ZGeneralPixelMap* map, int type, double sigma, double (*scale)(int), int (*step)(int), int64_t a = 0)
{
    if (map == nullptr || map->type != type)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius >= 1)
        separable_blur<Sample, PixelSamples, Channels, Round, Mode>(*map, make_kernel(sigma, radius, scale, step), a);
}

}  // namespace

ZPixelMapFilter::ZPixelMapFilter(const ZRasterHandle& raster) : owns_map(true)
{
    map = new ZGeneralPixelMap(raster.is_null() ? ZGeneralPixelMap() : ZGeneralPixelMap::view_of_raster(*raster));
}

ZPixelMapFilter::~ZPixelMapFilter()
{
    if (owns_map)
        delete map;
}

void ZPixelMapFilter::gaussian_blur_grey(double sigma)
{
    if (map != nullptr && map->type == ZGeneralPixelMap::Alpha8)
        gaussian_blur_grey8(sigma);
    else
        gaussian_blur_grey16(sigma);
}

void ZPixelMapFilter::gaussian_blur_grey8(double sigma)
{
    blur_map<uint8_t, 1, 1, true, Taps::plain>(map, ZGeneralPixelMap::Alpha8, sigma, scale_8bit, sparse_step);
}

void ZPixelMapFilter::gaussian_blur_grey16(double sigma)
{
    blur_map<uint16_t, 1, 1, true, Taps::plain>(map, ZGeneralPixelMap::Alpha16, sigma, scale_16bit, sparse_step);
}

void ZPixelMapFilter::gaussian_blur_bgra8(double sigma)
{
    blur_map<uint8_t, 4, 4, false, Taps::plain>(map, ZGeneralPixelMap::BGRA8, sigma, scale_8bit_whole,
                                                eighth_of_window_step);
}

void ZPixelMapFilter::gaussian_blur_bgr(double sigma)
{
    if (map != nullptr && map->type == ZGeneralPixelMap::BGRA16)
        gaussian_blur_bgr16(sigma);
    else
        blur_map<uint8_t, 4, 3, false, Taps::plain>(map, ZGeneralPixelMap::BGRA8, sigma, scale_8bit_whole, unit_step);
}

void ZPixelMapFilter::gaussian_blur_bgr16(double sigma)
{
    blur_map<uint16_t, 4, 3, false, Taps::plain>(map, ZGeneralPixelMap::BGRA16, sigma, scale_16bit, unit_step);
}

void ZPixelMapFilter::opaque_blur(double sigma)
{
    if (map != nullptr && map->type == ZGeneralPixelMap::BGRA16)
        opaque_blur16(sigma);
    else
        blur_map<uint8_t, 4, 3, false, Taps::opaque>(map, ZGeneralPixelMap::BGRA8, sigma, scale_8bit_whole, unit_step);
}

void ZPixelMapFilter::opaque_blur16(double sigma)
{
    blur_map<uint16_t, 4, 3, false, Taps::opaque>(map, ZGeneralPixelMap::BGRA16, sigma, scale_16bit, unit_step);
}

void ZPixelMapFilter::bilateral_blur16(double sigma, int a)
{
    // a <= 0 would divide by zero for a tap equal to the centre.
    if (a > 0)
        blur_map<uint16_t, 4, 3, false, Taps::bilateral>(map, ZGeneralPixelMap::BGRA16, sigma, scale_bilateral,
                                                         unit_step, a);
}

void ZPixelMapFilter::blur_2d_bgr(int a)
{
    if (map == nullptr || map->type != ZGeneralPixelMap::BGRA8 || a < 1 || !map->has_pixels())
        return;
    window_blur<3>(*map, std::min(a, std::max(map->width, map->height)));
}

void ZPixelMapFilter::blur_2d_bgra(int a)
{
    if (map == nullptr || map->bytes_per_pixel != 4 || a < 1 || !map->has_pixels())
        return;
    window_blur<4>(*map, std::min(a, std::max(map->width, map->height)));
}

namespace {

// The point queries' n x n kernel, entry (p, q) = trunc(scale exp(-1.5 ((p - sigma)^2 +
// (q - sigma)^2) / sigma^2)), built into the caller's cache when it is empty.
void ensure_point_kernel(std::vector<int>& cache, double sigma, int radius, double scale)
{
    const int n = 2 * radius + 1;
    if (!cache.empty())
        return;
    cache.resize(static_cast<size_t>(n) * n);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            cache[static_cast<size_t>(p) * n + q] =
                static_cast<int>(scale * std::exp(-1.5 * ((p - sigma) * (p - sigma) + (q - sigma) * (q - sigma)) /
                                                  (sigma * sigma)));
}

// One point query. Grey sources average their sample into field 0; HSV sources (four-byte
// pixels) average saturation into field 1 and value into field 2, leaving the hue alone.
template <typename Mask>
void masked_blur_at(double sigma, const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask, int x, int y,
                    std::vector<int>& kernel_cache, int result[3], bool wide)
{
    if (!(sigma > 0) || !source.has_pixels() || x < 0 || y < 0 || x >= source.width || y >= source.height)
        return;
    const bool grey = source.is_grey();
    const uint8_t* own = source.row(y) + static_cast<ptrdiff_t>(x) * source.bytes_per_pixel;
    auto value_of = [&](const uint8_t* p) -> int {
        if (grey)
            return wide ? p[0] | p[1] << 8 : p[0];
        return wide ? p[2] | p[3] << 8 : p[2];
    };
    if (grey) {
        result[0] = value_of(own);
    } else {
        result[0] = own[0];
        result[1] = own[1];
        result[2] = value_of(own);
    }
    const double r = std::ceil(sigma);
    // The window must lie inside the source and the mask.
    if (r > std::min(source.width, source.height) || mask.width < source.width || mask.height < source.height ||
        !mask.is_grey() || mask.bytes_per_pixel != int(sizeof(Mask)))
        return;
    const int radius = static_cast<int>(r);
    if (!(radius < x && x < source.width - radius && radius < y && y < source.height - radius))
        return;
    const int n = 2 * radius + 1, step = n / 4 + 1;
    const double scale = wide ? 9000000.0 / (r * r) / 256 : 9000000.0 / (r * r);
    ensure_point_kernel(kernel_cache, sigma, radius, scale);
    const uint64_t threshold = wide ? 16383 : 63;
    uint64_t sums[2] = {0, 0}, total = 0;
    for (int dy = -radius; dy < radius; dy += step)
        for (int dx = -radius; dx < radius; dx += step) {
            const uint64_t m = row_of<Mask>(mask, y + dy)[x + dx];
            if (m <= threshold)
                continue;
            const uint64_t t = wide ? m / 257 : m;
            const uint64_t w = static_cast<uint64_t>(std::max(kernel_cache[static_cast<size_t>(dy + radius) * n + (dx + radius)], 0)) *
                               (t <= 126 ? t : 256 - t);
            const uint8_t* p = source.row(y + dy) + static_cast<ptrdiff_t>(x + dx) * source.bytes_per_pixel;
            if (grey) {
                sums[0] += w * static_cast<uint64_t>(value_of(p));
            } else {
                sums[0] += w * p[1];
                sums[1] += w * static_cast<uint64_t>(value_of(p));
            }
            total += w;
        }
    if (total == 0)
        return;
    if (grey) {
        result[0] = static_cast<int>(sums[0] / total);
    } else {
        result[1] = static_cast<int>(sums[0] / total);
        result[2] = static_cast<int>(sums[1] / total);
    }
}

}  // namespace

void masked_blur_at16(double sigma, const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask, int x, int y,
                      std::vector<int>& kernel_cache, int result[3])
{
    if (source.type == ZGeneralPixelMap::Alpha16 || source.type == ZGeneralPixelMap::BGRX8)
        masked_blur_at<uint16_t>(sigma, source, mask, x, y, kernel_cache, result, true);
}

void masked_blur_at8(double sigma, const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask, int x, int y,
                     std::vector<int>& kernel_cache, int result[3])
{
    if (source.type == ZGeneralPixelMap::Alpha8 || source.type == ZGeneralPixelMap::BGRA8)
        masked_blur_at<uint8_t>(sigma, source, mask, x, y, kernel_cache, result, false);
}
