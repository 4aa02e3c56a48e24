/*
 * Picks representative colours from an image, with or without a mask, and separately learns
 * per-channel gains from two paired palettes and applies them to an image in place. Both jobs are
 * templates over the channel type, and the 8-bit and 16-bit entry points choose that type and its
 * constants. Sampling checks the maps, fills the caller's array of 3 n values and repeats colours
 * if too few were found. The gain path checks the maps and builds the curves before it writes
 * pixels, so a refused input leaves the image as it was.
 */
#include "Vision/OrvixFaceLib/Swatch/PaletteSampling.h"

#include "Utility/Maths/ZShortVector.h"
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
    // Cleared before the checks, so each early return below leaves n black samples.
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
        // Scales both sides so that about n pixels remain. For n = 128 and 640 x 480, e is 0.0204
        // and the copy is 14 x 10 = 140 pixels; rounding up keeps it from falling short, and the
        // loop stops at n.
        const double e = std::sqrt(static_cast<double>(n) / (static_cast<double>(image.width) * image.height));
        const ZGeneralPixelMap small = reduced(image, std::ceil(e * image.width), std::ceil(e * image.height));
        for (int y = 0; y < small.height && taken < n; ++y)
            for (int x = 0; x < small.width && taken < n; ++x)
                append(small, x, y, taken++);
    } else {
        int t = static_cast<int>(threshold * depth.full);
        const int step = std::max(1, image.height / 255);
        int64_t counted = 0;
        // Each pass looks for pixels at level t and halves t if there are none: in 8 bits, from
        // 127 it tries 63, 31 and 15, then gives up at 7, below the lowest level 8. The level that
        // succeeds also serves the passes over the reduced copy.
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
                        // Equality counts, so the first pixel in the region fills its slots even
                        // when its value equals the starting limit; among equal extremes the last
                        // one scanned stays. The slot takes the pixel's whole colour, not only
                        // channel k.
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
        // counted x step x step estimates the region's area, so the scaled region holds about n
        // pixels: 5000 hits at step 4 give 80000, and n = 128 gives 0.04 x 1.04 = 0.0416. The loop
        // above ends with counted above 0, so there is no division by zero.
        const double e = std::sqrt(static_cast<double>(n) / (static_cast<double>(counted) * step * step)) * 1.04;
        const ZGeneralPixelMap small = reduced(image, e * image.width, e * image.height);
        const ZGeneralPixelMap small_mask = reduced(*mask, e * image.width, e * image.height);
        for (int y = 0; y < small.height && taken < n; ++y)
            for (int x = 0; x < small.width && taken < n; ++x)
                if (mask_value<T>(small_mask, x, y) >= t)
                    append(small, x, y, taken++);
        // If the region leaves places free, slightly weaker mask levels fill them: in 8 bits, for
        // t = 127 those above 96, for t = 15 those above 1, so a mask level of 0 is not taken.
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

bool build_channel_gain_curves(const ZShortVector& target, const ZShortVector& source, int32_t curves[3][32])
{
    // Unity first, so a false return still leaves usable curves.
    for (int k = 0; k < 3; ++k)
        std::fill(curves[k], curves[k] + 32, 256);
    const int n = std::min(target.inq_count(), source.inq_count()) / 3;
    if (n <= 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        int64_t counts[32] = {};
        int64_t ratios[32] = {};
        for (int i = 0; i < n; ++i) {
            // Palette values outside the channel range are held to it.
            const int d = std::clamp<int>(source[3 * i + k], 0, 255);
            const int c = std::clamp<int>(target[3 * i + k], 0, 255);
            ++counts[d >> 3];
            // For example source 100 and target 150 add 150 x 256 / 100 = 384 to bin 12. A source
            // of 0 divides by 1 instead.
            ratios[d >> 3] += c * 256 / std::max(d, 1);
        }
        for (int j = 0; j < 32; ++j) {
            int64_t weighted_ratio = 0, weighted_count = 0;
            for (int b = 0; b < 32; ++b) {
                if (counts[b] == 0)
                    continue;
                // The weight falls with bin distance: 256 at 0, 204 at 1, 128 at 2 and still 1 at
                // 31. As it does not reach 0, one counted bin is enough to give all 32 entries a
                // value.
                const int64_t w = 1024 / ((j - b) * (j - b) + 4);
                weighted_ratio += w * ratios[b];
                weighted_count += w * counts[b];
            }
            curves[k][j] = weighted_count > 0 ? static_cast<int32_t>(weighted_ratio / weighted_count) : 256;
        }
    }
    return true;
}

namespace {

template <typename T>
void apply_curves(ZGeneralPixelMap& image, const ZGeneralPixelMap* protection, const int32_t curves[3][32])
{
    constexpr int64_t full = sizeof(T) == 1 ? 255 : 65535;
    constexpr int shift = sizeof(T) == 1 ? 3 : 11;
    constexpr int64_t cap = sizeof(T) == 1 ? 65280 : 16776960;
    for (int y = 0; y < image.height; ++y) {
        T* p = reinterpret_cast<T*>(image.row(y));
        const T* m = protection ? reinterpret_cast<const T*>(protection->row(y)) : nullptr;
        for (int x = 0; x < image.width; ++x, p += 4) {
            const int64_t hold = m ? m[x] : 0;
            if (hold == full)
                continue;
            for (int c = 0; c < 3; ++c) {
                const int64_t v = p[c];
                // The shift puts the value in one of 32 bins at either depth, and cap is full x
                // 256, so larger products become full scale. In 8 bits a gain of 384 turns 100
                // into 150 and 200 into 255.
                const int64_t scaled = v * curves[c][v >> shift];
                const int64_t y_value = scaled < cap ? scaled >> 8 : full;
                // Mixes old and new by the protection level: with v = 100, y_value = 150 and hold
                // = 51 of 255 the result is 140. The 64-bit type is needed because products of
                // 16-bit values pass the 32-bit range.
                p[c] = static_cast<T>((hold * v + y_value * (full - hold)) / full);
            }
        }
    }
}

template <typename T>
void apply_gain_curves(ZGeneralPixelMap& image, const ZGeneralPixelMap* protection, const ZShortVector& target,
                       const ZShortVector& source)
{
    const int colour = sizeof(T) == 1 ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::BGRA16;
    const int grey = sizeof(T) == 1 ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::Alpha16;
    if (!image.has_pixels() || image.type != colour)
        return;
    if (protection && (protection->type != grey || protection->width != image.width ||
                       protection->height != image.height || !protection->data))
        return;
    int32_t curves[3][32];
    if (!build_channel_gain_curves(target, source, curves))
        return;
    apply_curves<T>(image, protection, curves);
}

} // namespace

void apply_channel_gain_curves_8(ZGeneralPixelMap& image, const ZGeneralPixelMap* protection, ZShortVector target,
                                 const ZShortVector& source)
{
    apply_gain_curves<uint8_t>(image, protection, target, source);
}

void apply_channel_gain_curves_16(ZGeneralPixelMap& image, const ZGeneralPixelMap* protection, ZShortVector target,
                                  const ZShortVector& source)
{
    apply_gain_curves<uint16_t>(image, protection, target, source);
}
