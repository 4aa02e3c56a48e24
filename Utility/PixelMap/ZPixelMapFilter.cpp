// Integer Gaussian blurs of a pixel map: separable blurs (plain, opaque-only, bilateral)
// and the two-dimensional window blur.

#include "Utility/PixelMap/ZPixelMapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

// The plain blur's passes: the same results as blur_pass with Taps::plain, with sums in
// 32 bits (the kernel scales keep weight x sample sums below 2^32) and the vertical pass
// accumulated a whole row at a time, so the inner loops run over contiguous samples.
template <typename Sample, int PixelSamples, int Channels, bool Round>
void plain_horizontal(const ZGeneralPixelMap& from, ZGeneralPixelMap& to, const Kernel& k)
{
    const int w = from.width, radius = k.radius, step = k.step;
    const int taps = 2 * radius / step + 1;
    // The weights met in the interior, where every tap exists.
    std::vector<uint32_t> interior(static_cast<size_t>(taps));
    uint32_t interior_total = 0;
    for (int j = 0; j < taps; ++j)
        interior_total += interior[static_cast<size_t>(j)] = k.weights[static_cast<size_t>(j * step)];
    pixel_rows::for_rows(0, from.height, static_cast<int64_t>(w) * taps, [&](int y) {
        const Sample* in = row_of<Sample>(from, y);
        Sample* out = row_of<Sample>(to, y);
        for (int x = 0; x < w; ++x) {
            const int first = std::max(0, x - radius), last = std::min(w - 1, x + radius);
            uint32_t sum[PixelSamples] = {};
            uint32_t total = 0;
            if (first == x - radius && x - radius + (taps - 1) * step <= last) {
                const Sample* tap = in + static_cast<ptrdiff_t>(first) * PixelSamples;
                for (int j = 0; j < taps; ++j, tap += step * PixelSamples) {
                    const uint32_t kw = interior[static_cast<size_t>(j)];
                    for (int c = 0; c < PixelSamples; ++c)
                        sum[c] += kw * tap[c];
                }
                total = interior_total;
            } else {
                for (int t = first; t <= last; t += step) {
                    const uint32_t kw = k.weights[static_cast<size_t>(t - x + radius)];
                    const Sample* tap = in + static_cast<ptrdiff_t>(t) * PixelSamples;
                    for (int c = 0; c < PixelSamples; ++c)
                        sum[c] += kw * tap[c];
                    total += kw;
                }
            }
            Sample* o = out + static_cast<ptrdiff_t>(x) * PixelSamples;
            for (int c = 0; c < Channels; ++c)
                o[c] = static_cast<Sample>(Round ? (sum[c] + total / 2) / total : sum[c] / total);
        }
    });
}

template <typename Sample, int PixelSamples, int Channels, bool Round>
void plain_vertical(const ZGeneralPixelMap& from, ZGeneralPixelMap& to, const Kernel& k)
{
    const int w = from.width, h = from.height, radius = k.radius, step = k.step;
    const size_t samples = static_cast<size_t>(w) * PixelSamples;
    const int64_t work = static_cast<int64_t>(h) * w * (2 * radius / step + 1);
#pragma omp parallel if (work > pixel_rows::parallel_pixel_threshold)
    {
        // Per-thread sums of one output row.
        std::vector<uint32_t> sums(samples);
#pragma omp for schedule(static)
        for (int y = 0; y < h; ++y) {
            const int first = std::max(0, y - radius), last = std::min(h - 1, y + radius);
            std::fill(sums.begin(), sums.end(), 0u);
            uint32_t total = 0;
            uint32_t* sum = sums.data();
            for (int t = first; t <= last; t += step) {
                const uint32_t kw = k.weights[static_cast<size_t>(t - y + radius)];
                const Sample* in = row_of<Sample>(from, t);
                for (size_t i = 0; i < samples; ++i)
                    sum[i] += kw * in[i];
                total += kw;
            }
            Sample* out = row_of<Sample>(to, y);
            if (total == 0)
                continue;
            for (size_t i = 0; i < samples; i += PixelSamples)
                for (int c = 0; c < Channels; ++c)
                    out[i + c] = static_cast<Sample>(Round ? (sum[i + c] + total / 2) / total : sum[i + c] / total);
        }
    }
}

// Copies the map's rows into the temporary (same size and type).
void copy_rows(const ZGeneralPixelMap& from, ZGeneralPixelMap& to)
{
    const size_t n = static_cast<size_t>(from.width) * from.bytes_per_pixel;
    for (int y = 0; y < from.height; ++y)
        std::memcpy(to.row(y), from.row(y), n);
}

// Horizontal then vertical pass through a temporary copy of the map.
template <typename Sample, int PixelSamples, int Channels, bool Round, Taps Mode>
void separable_blur(ZGeneralPixelMap& map, const Kernel& k, int64_t a = 0)
{
    ZGeneralPixelMap temporary(map);
    if constexpr (Mode == Taps::plain) {
        plain_horizontal<Sample, PixelSamples, Channels, Round>(temporary, map, k);
        copy_rows(map, temporary);
        plain_vertical<Sample, PixelSamples, Channels, Round>(temporary, map, k);
    } else {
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
    if (map == nullptr || map->type != ZGeneralPixelMap::Alpha8)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(sigma, radius, [](int r) { return 9000000.0 / r; }, sparse_step);
    separable_blur<uint8_t, 1, 1, true, Taps::plain>(*map, k);
}

void ZPixelMapFilter::gaussian_blur_grey16(double sigma)
{
    if (map == nullptr || map->type != ZGeneralPixelMap::Alpha16)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(sigma, radius, [](int r) { return 35000.0 / r; }, sparse_step);
    separable_blur<uint16_t, 1, 1, true, Taps::plain>(*map, k);
}

void ZPixelMapFilter::gaussian_blur_bgra8(double sigma)
{
    if (map == nullptr || map->type != ZGeneralPixelMap::BGRA8)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(
        sigma, radius, [](int r) { return double(9000000 / r); }, [](int r) { return (2 * r + 1) / 8; });
    separable_blur<uint8_t, 4, 4, false, Taps::plain>(*map, k);
}

void ZPixelMapFilter::gaussian_blur_bgr(double sigma)
{
    if (map != nullptr && map->type == ZGeneralPixelMap::BGRA16) {
        gaussian_blur_bgr16(sigma);
        return;
    }
    if (map == nullptr || map->type != ZGeneralPixelMap::BGRA8)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(sigma, radius, [](int r) { return double(9000000 / r); }, unit_step);
    separable_blur<uint8_t, 4, 3, false, Taps::plain>(*map, k);
}

void ZPixelMapFilter::gaussian_blur_bgr16(double sigma)
{
    if (map == nullptr || map->type != ZGeneralPixelMap::BGRA16)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(sigma, radius, [](int r) { return 35000.0 / r; }, unit_step);
    separable_blur<uint16_t, 4, 3, false, Taps::plain>(*map, k);
}

void ZPixelMapFilter::opaque_blur(double sigma)
{
    if (map != nullptr && map->type == ZGeneralPixelMap::BGRA16) {
        opaque_blur16(sigma);
        return;
    }
    if (map == nullptr || map->type != ZGeneralPixelMap::BGRA8)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(sigma, radius, [](int r) { return double(9000000 / r); }, unit_step);
    separable_blur<uint8_t, 4, 3, false, Taps::opaque>(*map, k);
}

void ZPixelMapFilter::opaque_blur16(double sigma)
{
    if (map == nullptr || map->type != ZGeneralPixelMap::BGRA16)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(sigma, radius, [](int r) { return 35000.0 / r; }, unit_step);
    separable_blur<uint16_t, 4, 3, false, Taps::opaque>(*map, k);
}

void ZPixelMapFilter::bilateral_blur16(double sigma, int a)
{
    // a <= 0 would divide by zero for a tap equal to the centre.
    if (map == nullptr || map->type != ZGeneralPixelMap::BGRA16 || a <= 0)
        return;
    const int radius = radius_for(sigma, *map);
    if (radius < 1)
        return;
    const Kernel k = make_kernel(sigma, radius, [](int r) { return double(32000 / r); }, unit_step);
    separable_blur<uint16_t, 4, 3, false, Taps::bilateral>(*map, k, a);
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
