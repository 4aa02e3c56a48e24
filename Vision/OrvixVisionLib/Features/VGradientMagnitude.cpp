/*
 * Computes per-pixel gradients, keeping the strongest channel's magnitude and orientation. There
 * are two routes: compute_gradient_magnitude_orientation works on a VArray directly, while the
 * pointer functions work column after column on float buffers, with to_column_major bringing an
 * image into that layout. compute_column_gradient supplies the differences for the whole float
 * core. Both routes turn a gradient into u = 10000 gx / |g|, flip its sign when gy is negative,
 * and look the angle up in one shared arc cosine table. That table is built on first use and not
 * changed afterwards.
 */
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace OrvixVisionLib {

namespace {

// The ten entries beyond either end absorb an overshoot of u. With the fast square root's relative
// error of 1.5 x 2^-12, |u| can reach about 10003.7, which truncates to 10003 and still reads a
// guard entry.
constexpr int table_half = 10010;
constexpr float pi_f = 3.14159274f;
// Keeps a folded orientation below pi and one shifted by pi_f below 2 pi: 3.1415918 + 3.1415927 =
// 6.2831845. Code that divides the range into bins can then rely on half-open intervals.
constexpr float table_cap = 3.1415918f;

// acos(i * 0.0001) for i = -10010 ... 10009 at position i + 10010, with ten
// guard entries at either end and every value capped just below pi. Built
// once, under a one-time initialisation, so no reader sees a partial table.
const std::array<float, 2 * table_half>& orientation_table()
{
    static std::array<float, 2 * table_half> table;
    static std::once_flag built;
    std::call_once(built, [] {
        for (int i = -table_half; i < table_half; ++i) {
            float v = 0.0f;
            if (i < -10000)
                v = pi_f;
            else if (i < 10000)
                v = std::acos(static_cast<float>(i) * 0.0001f);
            table[static_cast<std::size_t>(i + table_half)] = v;
        }
        // The arc cosine falls as i grows and is already below 1.48 at i = 1000, so later entries
        // cannot exceed the cap and the loop may stop there.
        for (int i = -table_half; i < 1000; ++i) {
            float& v = table[static_cast<std::size_t>(i + table_half)];
            if (v > table_cap)
                v = table_cap;
        }
    });
    return table;
}

// A table index from u, kept inside the table (NaN reads entry -10010).
inline int table_index(float u)
{
    // The test is negated so that NaN, which fails every comparison, is caught here; the cast
    // below is undefined for NaN and for values an int cannot hold. The cast truncates towards
    // zero: 7071.07 reads entry 7071 and -0.5 reads entry 0.
    if (!(u > -static_cast<float>(table_half)))
        return -table_half;
    if (u > static_cast<float>(table_half - 1))
        return table_half - 1;
    return static_cast<int>(u);
}

// 16-byte aligned float scratch, released on scope exit.
struct AlignedFloats
{
    explicit AlignedFloats(std::size_t n)
        : data(static_cast<float*>(aligned_malloc(std::max<std::size_t>(n, 1) * sizeof(float), 16)))
    {
        // compute_gradient_magnitude depends on these zeros: it rounds its column buffers up to a
        // multiple of four, and the padding rows are read without having been written.
        std::memset(data, 0, std::max<std::size_t>(n, 1) * sizeof(float));
    }
    ~AlignedFloats() { aligned_free(data); }
    // The struct owns its block, so a copy would release the same block twice.
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    float* data;
};

// The core's layout back into rows x cols x layers doubles.
VArray from_column_major(const float* in, int rows, int cols, int layers)
{
    VArray out(rows, cols, layers);
    double* o = out.inq_data_ptr();
    const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r) {
            double* row = o + l * plane + static_cast<std::size_t>(r) * cols;
            // Neighbouring columns lie rows floats apart in the input. With rows = 3, element (1,
            // 2) of a layer is read at 1 + 2 x 3 = 7 and written at 1 x cols + 2.
            const float* column_start = in + l * plane + r;
            for (int c = 0; c < cols; ++c)
                row[c] = static_cast<double>(column_start[static_cast<std::size_t>(c) * rows]);
        }
    return out;
}

// One channel's difference along a line of n samples at position k (samples
// a step apart): central inside, one-sided at the ends.
float difference(const float* line, int k, int n, int step)
{
    // Must come first, since with one sample the k == 0 case would read past the line. For samples
    // 1, 4, 9 the results are 3, (9 - 1) x 0.5 = 4 and 5.
    if (n < 2)
        return 0.0f;
    if (k == 0)
        return line[step] - line[0];
    if (k == n - 1)
        return line[k * step] - line[(k - 1) * step];
    return (line[(k + 1) * step] - line[(k - 1) * step]) * 0.5f;
}

} // namespace

void to_column_major(const VArray& image, float* out)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int layers = image.inq_no_layers();
    const double* in = image.inq_data_ptr();
    const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // In tiles, so that both the rows read and the columns written stay in
    // the cache.
    constexpr int tile = 32;
    for (int l = 0; l < layers; ++l)
        for (int r0 = 0; r0 < rows; r0 += tile)
            for (int c0 = 0; c0 < cols; c0 += tile) {
                // The last tile is cut to what is left: 100 rows give tiles starting at 0, 32, 64
                // and 96, the last one four rows high.
                const int r1 = std::min(rows, r0 + tile);
                const int c1 = std::min(cols, c0 + tile);
                for (int c = c0; c < c1; ++c) {
                    float* column = out + l * plane + static_cast<std::size_t>(c) * rows;
                    const double* source = in + l * plane + c;
                    for (int r = r0; r < r1; ++r)
                        column[r] = static_cast<float>(source[static_cast<std::size_t>(r) * cols]);
                }
            }
}

VArray compute_gradient_magnitude_orientation(const VArray& image, VArray& orientation, bool or_in_zero_pi)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int channels = std::max(image.inq_no_layers(), 1);
    VArray magnitude(rows, cols);
    // The output is replaced before the image is read, so image and orientation must be different
    // arrays.
    orientation = VArray(rows, cols);
    if (rows == 0 || cols == 0)
        return magnitude;
    const auto& table = orientation_table();

    // Single-precision copy, one channel after the other, row-major.
    const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    std::vector<float> samples(plane * static_cast<std::size_t>(channels));
    for (int l = 0; l < channels; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                samples[l * plane + static_cast<std::size_t>(r) * cols + c] = static_cast<float>(image(r, c, l));

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float gx = 0.0f;
            float gy = 0.0f;
            // Below any squared gradient, so the first channel wins even on a flat pixel where m2
            // is 0.
            float g2 = -1.0f;
            for (int l = 0; l < channels; ++l) {
                const float* channel = samples.data() + l * plane;
                const float x = difference(channel + static_cast<std::size_t>(r) * cols, c, cols, 1);
                const float y = difference(channel + c, r, rows, cols);
                const float m2 = x * x + y * y;
                if (m2 > g2) {
                    gx = x;
                    gy = y;
                    g2 = m2;
                }
            }
            // On a flat pixel 1 / sqrt(0) is infinite and the cap makes m 1e10, so the magnitude
            // becomes 1e-10. u is then 0, which gives the orientation acos(0), about 1.5708.
            const float m = std::min(1.0f / std::sqrt(g2), 1e10f);
            magnitude(r, c) = 1.0f / m;
            float u = gx * m * 10000.0f;
            // Negating the cosine turns the angle by pi into the upper half plane. For (3, -4), m
            // is 0.2 and u goes from 6000 to -6000, giving acos(-0.6) = 2.2143; over the full
            // circle pi is added below, giving 5.3559.
            if (std::signbit(gy))
                u = -u;
            const int index = table_index(u);
            float o = table[static_cast<std::size_t>(index + table_half)];
            if (!or_in_zero_pi && gy < 0.0f)
                o += pi_f;
            orientation(r, c) = o;
        }
    return magnitude;
}

void compute_gradient_xy(const VArray& image, VArray& gx, VArray& gy)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int channels = image.inq_no_layers();
    if (image.is_empty() || channels < 1) {
        gx = VArray();
        gy = VArray();
        return;
    }
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * channels;
    AlignedFloats in(n);
    AlignedFloats dx(n);
    AlignedFloats dy(n);
    // The image is copied into scratch before gx or gy is assigned, so either output may be the
    // image array itself.
    to_column_major(image, in.data);
    compute_gradients(in.data, dx.data, dy.data, rows, cols, channels);
    gx = from_column_major(dx.data, rows, cols, channels);
    gy = from_column_major(dy.data, rows, cols, channels);
}

void* aligned_malloc(std::size_t size, std::size_t alignment)
{
    // The block start is kept in the 8 bytes just before the returned address.
    const std::size_t header = sizeof(void*);
    // The extra bytes cover the stored block pointer and the largest shift that rounding up can
    // cause, alignment - 1.
    char* block = static_cast<char*>(std::malloc(size + alignment - 1 + header));
    if (!block)
        return nullptr;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block) + header;
    // Rounds up to the next multiple, which needs a power of two. A block at 1008 with an 8-byte
    // header and alignment 16 gives first = 1016 and aligned = 1024, with the block pointer kept
    // at 1016.
    const std::uintptr_t aligned = (first + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    void** slot = reinterpret_cast<void**>(aligned - header);
    *slot = block;
    return reinterpret_cast<void*>(aligned);
}

void aligned_free(void* pointer)
{
    // Null is ignored. Any other pointer must come from aligned_malloc, because the bytes before
    // it are read as the block start.
    if (!pointer)
        return;
    void** slot = reinterpret_cast<void**>(static_cast<char*>(pointer) - sizeof(void*));
    std::free(*slot);
}

const float* gradient_orientation_table()
{
    // Points into the middle of the array so that signed indices from table_index apply directly,
    // without adding table_half.
    return orientation_table().data() + table_half;
}

void compute_column_gradient(const float* I, float* gx, float* gy, int H, int W, int x)
{
    const float* column = I + static_cast<std::size_t>(x) * H;
    if (W < 2) {
        std::fill(gx, gx + H, 0.0f);
    } else {
        // At a border the missing neighbour is replaced by the column itself, and the scale of 1
        // below makes that a one-sided difference. With W = 2 both columns get the same values.
        const float* left = I + static_cast<std::size_t>(x > 0 ? x - 1 : 0) * H;
        const float* right = I + static_cast<std::size_t>(x < W - 1 ? x + 1 : W - 1) * H;
        const float scale = (x == 0 || x == W - 1) ? 1.0f : 0.5f;
        for (int y = 0; y < H; ++y)
            gx[y] = (right[y] - left[y]) * scale;
    }
    if (H < 2) {
        std::fill(gy, gy + H, 0.0f);
        return;
    }
    gy[0] = column[1] - column[0];
    for (int y = 1; y < H - 1; ++y)
        gy[y] = (column[y + 1] - column[y - 1]) * 0.5f;
    gy[H - 1] = column[H - 1] - column[H - 2];
}

void compute_gradients(const float* I, float* gx, float* gy, int H, int W, int C)
{
    const std::size_t plane = static_cast<std::size_t>(H) * static_cast<std::size_t>(W);
    for (int c = 0; c < C; ++c)
        for (int x = 0; x < W; ++x) {
            // The channel is passed from its start because the neighbours of column x are read
            // too, while the outputs begin at the column itself.
            const std::size_t offset = c * plane + static_cast<std::size_t>(x) * H;
            compute_column_gradient(I + c * plane, gx + offset, gy + offset, H, W, x);
        }
}

void compute_gradient_magnitude(const float* I, float* M, float* O, int H, int W, int C, bool full, bool exact)
{
    if (H <= 0 || W <= 0 || C <= 0)
        return;
    const float* table = gradient_orientation_table();
    // Rounds H up to a multiple of four, so H = 5 gives 8. The vector loops can then process whole
    // groups without a scalar tail.
    const int hp = (H + 3) / 4 * 4;
    const std::size_t plane = static_cast<std::size_t>(H) * static_cast<std::size_t>(W);
    // Per column: the channel's differences, then the winners'.
    AlignedFloats cx(hp);
    AlignedFloats cy(hp);
    AlignedFloats wx(hp);
    AlignedFloats wy(hp);
    AlignedFloats w2(hp);
    AlignedFloats mag(hp);
    AlignedFloats ori(hp);
    for (int x = 0; x < W; ++x) {
        for (int c = 0; c < C; ++c) {
            compute_column_gradient(I + c * plane, cx.data, cy.data, H, W, x);
            // Copying the first channel unconditionally also discards the winners left from the
            // previous column.
            if (c == 0) {
                for (int y = 0; y < hp; ++y) {
                    wx.data[y] = cx.data[y];
                    wy.data[y] = cy.data[y];
                    w2.data[y] = cx.data[y] * cx.data[y] + cy.data[y] * cy.data[y];
                }
                continue;
            }
            // Branch-free: a later channel wins a row only when strictly
            // stronger.
            for (int y = 0; y < hp; y += 4) {
                const __m128 gx = _mm_load_ps(cx.data + y);
                const __m128 gy = _mm_load_ps(cy.data + y);
                const __m128 m2 = _mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy));
                const __m128 best = _mm_load_ps(w2.data + y);
                const __m128 take = _mm_cmpgt_ps(m2, best);
                // Each lane of take is all ones or all zeros, so the and / andnot pair picks the
                // new or the old value. The three stores share one mask, which keeps wx, wy and w2
                // from the same channel.
                _mm_store_ps(w2.data + y, _mm_or_ps(_mm_and_ps(take, m2), _mm_andnot_ps(take, best)));
                _mm_store_ps(wx.data + y,
                             _mm_or_ps(_mm_and_ps(take, gx), _mm_andnot_ps(take, _mm_load_ps(wx.data + y))));
                _mm_store_ps(wy.data + y,
                             _mm_or_ps(_mm_and_ps(take, gy), _mm_andnot_ps(take, _mm_load_ps(wy.data + y))));
            }
        }
        if (exact) {
            for (int y = 0; y < H; ++y) {
                const float m = std::min(1.0f / std::sqrt(w2.data[y]), 1e10f);
                mag.data[y] = 1.0f / m;
                if (O) {
                    float u = wx.data[y] * m * 10000.0f;
                    if (std::signbit(wy.data[y]))
                        u = -u;
                    float o = table[table_index(u)];
                    if (full && wy.data[y] < 0.0f)
                        o += pi_f;
                    ori.data[y] = o;
                }
            }
        } else {
            const __m128 cap = _mm_set1_ps(1e10f);
            const __m128 scale = _mm_set1_ps(10000.0f);
            const __m128 sign = _mm_set1_ps(-0.0f);
            const __m128 low = _mm_set1_ps(-static_cast<float>(table_half));
            const __m128 high = _mm_set1_ps(static_cast<float>(table_half - 1));
            const __m128 pi = _mm_set1_ps(pi_f);
            const __m128 zero = _mm_setzero_ps();
            alignas(16) std::int32_t index[4];
            for (int y = 0; y < hp; y += 4) {
                // The approximation returns infinity for 0, which the cap turns into 1e10 as in
                // the exact path.
                const __m128 m = _mm_min_ps(_mm_rsqrt_ps(_mm_load_ps(w2.data + y)), cap);
                _mm_store_ps(mag.data + y, _mm_rcp_ps(m));
                if (!O)
                    continue;
                const __m128 gy = _mm_load_ps(wy.data + y);
                __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(wx.data + y), m), scale);
                u = _mm_xor_ps(u, _mm_and_ps(gy, sign));
                // Kept inside the table; NaN goes to the low end.
                u = _mm_min_ps(_mm_max_ps(u, low), high);
                _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(u));
                // _mm_set_ps takes the highest lane first, hence the descending indices.
                __m128 o = _mm_set_ps(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
                if (full)
                    o = _mm_add_ps(o, _mm_and_ps(_mm_cmplt_ps(gy, zero), pi));
                _mm_store_ps(ori.data + y, o);
            }
        }
        // Copies H values, leaving the padding rows behind. M and O need no alignment, since the
        // aligned loads and stores touch the scratch buffers.
        std::memcpy(M + static_cast<std::size_t>(x) * H, mag.data, static_cast<std::size_t>(H) * sizeof(float));
        if (O)
            std::memcpy(O + static_cast<std::size_t>(x) * H, ori.data, static_cast<std::size_t>(H) * sizeof(float));
    }
}

void normalise_gradient_magnitude(float* M, const float* S, int H, int W, float norm)
{
    const std::size_t n = static_cast<std::size_t>(H) * static_cast<std::size_t>(W);
    std::size_t i = 0;
    if ((reinterpret_cast<std::uintptr_t>(M) & 15) == 0 && (reinterpret_cast<std::uintptr_t>(S) & 15) == 0) {
        const __m128 add = _mm_set1_ps(norm);
        for (; i + 4 <= n; i += 4)
            _mm_store_ps(M + i, _mm_mul_ps(_mm_load_ps(M + i), _mm_rcp_ps(_mm_add_ps(_mm_load_ps(S + i), add))));
    }
    // Finishes the last n % 4 values, or all of them when a buffer is not aligned, by true
    // division. Results can therefore differ slightly with alignment.
    for (; i < n; ++i)
        M[i] = M[i] / (S[i] + norm);
}

} // namespace OrvixVisionLib
