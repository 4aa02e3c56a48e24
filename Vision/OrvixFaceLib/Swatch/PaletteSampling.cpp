#include "Vision/OrvixFaceLib/Swatch/PaletteSampling.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cmath>

namespace {

struct DepthTraits {
    int full;          // the largest channel and mask value
    int lowest_level;  // a mask level below this gives up
    int band;          // width of the second, lower band of mask levels
};

template <typename T>
int64_t channel(const ZGeneralPixelMap& map, int x, int y, int c)
{
    return reinterpret_cast<const T*>(map.row(y))[x * 4 + c];
}

template <typename T>
int64_t mask_value(const ZGeneralPixelMap& mask, int x, int y)
{
    return reinterpret_cast<const T*>(mask.row(y))[x];
}

// A reduced copy of the map at (w, h), at least one pixel each way.
ZGeneralPixelMap reduced(const ZGeneralPixelMap& map, double w, double h)
{
    ZGeneralPixelMap out(std::max(1, static_cast<int>(w)), std::max(1, static_cast<int>(h)), map.type);
    out.fill(0);
    out.resample_from(map, true);
    return out;
}

template <typename T>
void sample_palette(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, int32_t* samples, int n,
                    double threshold, const DepthTraits& depth)
{
    if (n <= 0)
        return;
    std::fill(samples, samples + 3 * static_cast<std::ptrdiff_t>(n), 0);
    const int expected = sizeof(T) == 1 ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::BGRA16;
    if (image.type != expected || !image.has_pixels())
        return;
    if (mask != nullptr && (mask->width != image.width || mask->height != image.height ||
                            mask->inq_channel_count() != 1 || mask->inq_bytes_per_channel() != static_cast<int>(sizeof(T))))
        return;
    int taken = 0;
    const auto append = [&](const ZGeneralPixelMap& map, int x, int y, int slot) {
        for (int k = 0; k < 3; ++k)
            samples[3 * slot + k] = static_cast<int32_t>(channel<T>(map, x, y, k));
    };

    if (mask == nullptr) {
        const double e = std::sqrt(static_cast<double>(n) / (static_cast<double>(image.width) * image.height));
        const ZGeneralPixelMap small = reduced(image, std::ceil(e * image.width), std::ceil(e * image.height));
        for (int y = 0; y < small.height && taken < n; ++y)
            for (int x = 0; x < small.width && taken < n; ++x)
                append(small, x, y, taken++);
    } else {
        int t = static_cast<int>(threshold * depth.full);
        const int step = std::max(1, image.height / 255);
        int64_t counted = 0;
        while (true) {
            int64_t smallest[3] = {depth.full, depth.full, depth.full};
            int64_t largest[3] = {0, 0, 0};
            counted = 0;
            for (int y = 0; y < image.height; y += step)
                for (int x = 0; x < image.width; x += step) {
                    if (mask_value<T>(*mask, x, y) < t)
                        continue;
                    ++counted;
                    for (int k = 0; k < 3; ++k) {
                        const int64_t v = channel<T>(image, x, y, k);
                        if (v <= smallest[k]) {
                            smallest[k] = v;
                            if (k < n)
                                append(image, x, y, k);
                        }
                        if (v >= largest[k]) {
                            largest[k] = v;
                            if (k + 3 < n)
                                append(image, x, y, k + 3);
                        }
                    }
                }
            if (counted > 0)
                break;
            t /= 2;
            if (t < depth.lowest_level) {
                std::fill(samples, samples + 3 * static_cast<std::ptrdiff_t>(n), 0);
                return;
            }
        }
        taken = std::min(6, n);
        const double e = std::sqrt(static_cast<double>(n) / (static_cast<double>(counted) * step * step)) * 1.04;
        const ZGeneralPixelMap small = reduced(image, e * image.width, e * image.height);
        const ZGeneralPixelMap small_mask = reduced(*mask, e * image.width, e * image.height);
        for (int y = 0; y < small.height && taken < n; ++y)
            for (int x = 0; x < small.width && taken < n; ++x)
                if (mask_value<T>(small_mask, x, y) >= t)
                    append(small, x, y, taken++);
        const int lower = t - depth.band > 0 ? t - depth.band : 1;
        for (int y = 0; y < small.height && taken < n; ++y)
            for (int x = 0; x < small.width && taken < n; ++x) {
                const int64_t m = mask_value<T>(small_mask, x, y);
                if (m > lower && m <= t)
                    append(small, x, y, taken++);
            }
    }
    // Too few colours: the taken ones repeat in order.
    for (int k = taken; k < n && taken > 0; ++k)
        for (int c = 0; c < 3; ++c)
            samples[3 * k + c] = samples[3 * (k - taken) + c];
}

} // namespace

void sample_palette_8(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, int32_t* samples, int n,
                      double threshold)
{
    sample_palette<uint8_t>(image, mask, samples, n, threshold, {255, 8, 31});
}

void sample_palette_16(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, int32_t* samples, int n,
                       double threshold)
{
    sample_palette<uint16_t>(image, mask, samples, n, threshold, {65535, 2048, 8191});
}
