/*
 * Recolours hair towards a swatch by histogram matching. build_hair_colour_table takes smoothed,
 * cumulative channel histograms of the masked image and of the swatch pixels its alpha lets
 * through, and maps image levels to swatch levels; apply_hair_colour_table then blends the mapped
 * colours into one tile under a mask. The table holds 65536 entries per channel in the order red,
 * green, blue, which both functions rely on, and serves 8-bit and 16-bit images alike.
 * hair_histogram_distance scores with the same kind of histograms how far image and swatch differ.
 */
#include "FaceRetouch/Retouch/HairColourTransfer.h"

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

template <typename T>
const T* pixel(const ZGeneralPixelMap& m, int x, int y)
{
    return reinterpret_cast<const T*>(m.data + static_cast<ptrdiff_t>(y) * m.stride +
                                      static_cast<ptrdiff_t>(x) * m.bytes_per_pixel);
}

template <typename T>
void histograms_typed(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, uint32_t* h0, uint32_t* h1,
                      uint32_t* h2, int kind)
{
    const int64_t a = (static_cast<int64_t>(image.width) * image.height) / 65536;
    // Thins large images in both directions: 4000 by 3000 pixels give a = 183 and a step of 13, so
    // about 71000 samples. Below 262144 pixels the step is 1.
    const int q = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(a))));
    constexpr bool wide = sizeof(T) == 2;
    const int threshold = kind == 2 ? (wide ? 21845 : 85) : (wide ? 32768 : 128);
    const bool strict = kind == 2;
    // Shifts the signed colour offsets of kind 1 to bin 0 and up: pure 8-bit blue has v = 85 and
    // lands in bin 3 * 170 / 4 + 127 = 254, pure yellow in bin 0.
    const int z = wide ? 32767 : 127;
    // A mask of another depth or smaller than the image lets no pixel count.
    const bool mask_usable = mask == nullptr || (mask->bytes_per_pixel == static_cast<int>(sizeof(T)) &&
                                                 mask->width >= image.width && mask->height >= image.height);
    bool counted = false;
    if (mask_usable) {
        for (int y = 0; y < image.height; y += q)
            for (int x = 0; x < image.width; x += q) {
                if (mask != nullptr) {
                    const int m = *pixel<T>(*mask, x, y);
                    if (strict ? m <= threshold : m < threshold)
                        continue;
                }
                const T* p = pixel<T>(image, x, y);
                const int b = p[0], g = p[1], r = p[2];
                if (kind == 1) {
                    const int v = (b + g + r) / 3;
                    h0[v] += 1;
                    h1[(3 * (b - v)) / 4 + z] += 1;
                    h2[(3 * (g - v)) / 4 + z] += 1;
                } else {
                    h0[r] += 1;
                    h1[g] += 1;
                    h2[b] += 1;
                }
                counted = true;
            }
    }
    // With no pixel counted the histograms become flat, so the totals later used as divisors stay
    // above zero.
    if (!counted) {
        const int bins = wide ? 65536 : 256;
        std::fill(h0, h0 + bins, 1u);
        std::fill(h1, h1 + bins, 1u);
        std::fill(h2, h2 + bins, 1u);
    }
}

}  // namespace

// Smooths a table of 256 or 65536 bins in place and leaves other sizes untouched. The large form
// is summed to 256 coarse bins and spread out again, which raises its total about 256 times; the
// distance and table code use counts only relative to their total.
void smooth_histogram(int count, uint32_t* table, int radius)
{
    if (count != 256 && count != 65536)
        return;
    uint64_t coarse[256];
    if (count == 65536) {
        for (int i = 0; i < 256; ++i) {
            uint64_t s = 0;
            for (int k = 0; k < 256; ++k)
                s += table[256 * i + k];
            coarse[i] = s;
        }
    } else {
        std::copy(table, table + 256, coarse);
    }
    double smoothed[256];
    for (int i = 0; i < 256; ++i) {
        // The window shrinks near the ends to stay symmetric and inside the table, so bins 0 and
        // 255 keep their counts.
        const int e = std::max(0, std::min({i, 255 - i, radius}));
        const double t = e + 1;
        double w_sum = 0, total = 0;
        for (int j = -e; j <= e; ++j) {
            const double w = 1.0 / (8 * (j / t) * (j / t) + 1);
            w_sum += w;
            total += w * static_cast<double>(coarse[i + j]);
        }
        // With radius 4, a lone count of 100 in mid-table becomes 24 in its own bin, 18 beside it
        // and 4 four bins away.
        smoothed[i] = std::trunc((w_sum + total - 1) / w_sum);
    }
    auto store = [](double v) {
        return static_cast<uint32_t>(std::min(v, static_cast<double>(std::numeric_limits<uint32_t>::max())));
    };
    if (count == 65536) {
        for (int k = 0; k < 65536; ++k) {
            // Interpolates between coarse bins: k = 384 takes half of smoothed[1] and half of
            // smoothed[2]. The last 256 bins have no next one and stay at smoothed[255].
            const double f = (k % 256) / 256.0;
            const int n = k >= 65280 ? 255 : k / 256 + 1;
            table[k] = store(std::trunc(smoothed[k / 256] * (1 - f) + smoothed[n] * f));
        }
    } else {
        for (int k = 0; k < 256; ++k)
            table[k] = store(smoothed[k]);
    }
}

void channel_histograms(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, std::vector<uint32_t>& h0,
                        std::vector<uint32_t>& h1, std::vector<uint32_t>& h2, int bins, int kind, bool cumulative)
{
    // An unsupported image type, a bin count that does not match the depth or an image without
    // pixels leaves these zeros, whereas an unusable mask gives flat histograms.
    h0.assign(static_cast<size_t>(std::max(bins, 0)), 0u);
    h1.assign(h0.size(), 0u);
    h2.assign(h0.size(), 0u);
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    if ((!wide && image.type != ZGeneralPixelMap::BGRA8) || bins != (wide ? 65536 : 256) || !image.has_pixels())
        return;
    if (wide)
        histograms_typed<uint16_t>(image, mask, h0.data(), h1.data(), h2.data(), kind);
    else
        histograms_typed<uint8_t>(image, mask, h0.data(), h1.data(), h2.data(), kind);
    for (std::vector<uint32_t>* h : {&h0, &h1, &h2}) {
        smooth_histogram(bins, h->data(), 4);
        if (cumulative)
            for (size_t i = 1; i < h->size(); ++i)
                (*h)[i] += (*h)[i - 1];
    }
}

namespace {

// The image's histograms (kind 0) folded to 256 bins; false for an unusable image.
bool image_histograms_256(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, std::vector<uint32_t> (&h)[3])
{
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    if (!wide && image.type != ZGeneralPixelMap::BGRA8)
        return false;
    channel_histograms(image, mask, h[0], h[1], h[2], wide ? 65536 : 256, 0, false);
    if (wide)
        for (std::vector<uint32_t>& v : h) {
            std::vector<uint32_t> folded(256, 0u);
            for (int i = 0; i < 65536; ++i)
                folded[i / 256] += v[i];
            v.swap(folded);
        }
    return true;
}

// The swatch's alpha as an 8-bit mask.
ZGeneralPixelMap swatch_mask(const ZGeneralPixelMap& swatch)
{
    // Reads byte 3 of the pixel, so the swatch must be BGRA8; both callers check that first.
    ZGeneralPixelMap mask(swatch.width, swatch.height, ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < swatch.height; ++y)
        for (int x = 0; x < swatch.width; ++x)
            mask.row(y)[x] = pixel<uint8_t>(swatch, x, y)[3];
    return mask;
}

}  // namespace

double hair_histogram_distance(const ZGeneralPixelMap& image, const ZGeneralPixelMap* hair_mask,
                               const ZGeneralPixelMap& swatch)
{
    constexpr double far = std::numeric_limits<double>::infinity();
    std::vector<uint32_t> hi[3], hs[3];
    if (swatch.type != ZGeneralPixelMap::BGRA8 || !swatch.has_pixels() || !image.has_pixels() ||
        !image_histograms_256(image, hair_mask, hi))
        return far;
    const ZGeneralPixelMap alpha = swatch_mask(swatch);
    channel_histograms(swatch, &alpha, hs[0], hs[1], hs[2], 256, 0, false);
    double s = 0, t = 0;
    // A sample adds one count to each channel, so the totals agree before smoothing and the red
    // ones normalise all three.
    for (int i = 0; i < 256; ++i) {
        s += hi[0][i];
        t += hs[0][i];
    }
    if (s == 0 || t == 0)
        return far;
    double sum = 0;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) {
            // Difference of two shares, so that sample counts cancel out: 30 of 1000 against 10 of
            // 500 is 0.03 - 0.02 = 0.01.
            const double d = (hi[k][i] * t - hs[k][i] * s) / (s * t);
            sum += d * d;
        }
    return sum / 768;
}

void build_hair_colour_table(std::vector<uint16_t>& table, const ZGeneralPixelMap& image,
                             const ZGeneralPixelMap* hair_mask, const ZGeneralPixelMap& swatch)
{
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    // Rejected input leaves the table untouched; if it is still too short, apply_hair_colour_table
    // does nothing.
    if (!image.has_pixels() || (!wide && image.type != ZGeneralPixelMap::BGRA8) ||
        swatch.type != ZGeneralPixelMap::BGRA8 || !swatch.has_pixels())
        return;
    const int n = wide ? 65536 : 256;
    std::vector<uint32_t> src[3], ref[3];
    channel_histograms(image, hair_mask, src[0], src[1], src[2], n, 0, true);
    const ZGeneralPixelMap alpha = swatch_mask(swatch);
    channel_histograms(swatch, &alpha, ref[0], ref[1], ref[2], 256, 0, true);
    table.resize(3 * 65536);
    for (int k = 0; k < 3; ++k) {
        const uint64_t s_total = src[k][static_cast<size_t>(n - 1)], r_total = ref[k][255];
        if (r_total == 0)
            continue;
        uint16_t* part = table.data() + static_cast<ptrdiff_t>(k) * 65536;
        int j = 0;
        for (int i = 0; i < 65536; ++i) {
            const uint64_t s = src[k][static_cast<size_t>((static_cast<int64_t>(i) * n) / 65536)];
            // j only moves forward, because the cumulative s does not fall as i grows. It stops at
            // the first swatch level whose scaled count reaches s, or at 255: with an image total
            // of 1000 and a swatch total of 500, s = 300 needs a swatch count of 150.
            while (j < 255 && (static_cast<uint64_t>(ref[k][static_cast<size_t>(j)]) * s_total) / r_total < s)
                ++j;
            part[i] = static_cast<uint16_t>(256 * j);
        }
    }
}

void apply_hair_colour_table(const std::vector<uint16_t>& table, ZGeneralPixelMap& image,
                             const ZGeneralPixelMap& mask, const ZIntRect& area, const ZIntPoint& tile_origin,
                             double strength)
{
    // Strengths outside 0..1 would turn the blend's weights negative.
    const int64_t b = std::clamp<int64_t>(static_cast<int64_t>(std::isnan(strength) ? 0 : strength * 256), 0, 256);
    if (b == 0 || table.size() < 3 * 65536)
        return;
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    if (!wide && image.type != ZGeneralPixelMap::BGRA8)
        return;
    if (mask.type != (wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8))
        return;
    // Moves the area into the tile's coordinates and cuts it to what image and mask both cover;
    // without overlap the loops do not run.
    const int left = std::max({area.left - tile_origin.x, 0}), top = std::max({area.top - tile_origin.y, 0});
    const int right = std::min({area.right - tile_origin.x, image.width, mask.width});
    const int bottom = std::min({area.bottom - tile_origin.y, image.height, mask.height});
    const uint16_t* p0 = table.data();
    const uint16_t* p1 = p0 + 65536;
    const uint16_t* p2 = p1 + 65536;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            if (wide) {
                const int64_t m = *pixel<uint16_t>(mask, x, y);
                // Unmasked pixels must be skipped, not blended at zero weight: (1000 * 65535) >>
                // 16 truncates to 999 and would change them.
                if (m == 0)
                    continue;
                auto* p = const_cast<uint16_t*>(pixel<uint16_t>(image, x, y));
                const int64_t l = (b * m) / 256, n = 65535 - l;
                const int64_t blue = p[0], green = p[1], red = p[2];
                const int64_t r2 = p0[red];
                // Green may exceed the new red by no more than it exceeded the old one, and blue
                // is tied to the new green likewise, hence the order. Red 30000 mapped to 20000
                // holds green 25000, mapped to 24000, at 20000; blue 26000, mapped to 23000, ends
                // at 21000.
                const int64_t g2 = std::min<int64_t>(p1[green], r2 + std::max<int64_t>(0, green - red));
                const int64_t b2 = std::min<int64_t>(p2[blue], g2 + std::max<int64_t>(0, blue - green));
                p[0] = static_cast<uint16_t>((b2 * l + blue * n) >> 16);
                p[1] = static_cast<uint16_t>((g2 * l + green * n) >> 16);
                p[2] = static_cast<uint16_t>((r2 * l + red * n) >> 16);
            } else {
                const int64_t m = *pixel<uint8_t>(mask, x, y);
                if (m == 0)
                    continue;
                auto* p = const_cast<uint8_t*>(pixel<uint8_t>(image, x, y));
                // The factor 257 stretches 0..255 to 0..65535 so that 8-bit pixels share the table
                // and formula: 100 becomes 25700, and the division by 257 brings results back.
                // Full strength and mask give l = (256 * 255 * 257) >> 8 = 65535.
                const int64_t l = (b * m * 257) >> 8, n = 65535 - l;
                const int64_t blue = p[0] * 257, green = p[1] * 257, red = p[2] * 257;
                const int64_t r2 = p0[red];
                const int64_t g2 = std::min<int64_t>(p1[green], r2 + std::max<int64_t>(0, green - red));
                const int64_t b2 = std::min<int64_t>(p2[blue], g2 + std::max<int64_t>(0, blue - green));
                p[0] = static_cast<uint8_t>(((b2 * l + blue * n) >> 16) / 257);
                p[1] = static_cast<uint8_t>(((g2 * l + green * n) >> 16) / 257);
                p[2] = static_cast<uint8_t>(((r2 * l + red * n) >> 16) / 257);
            }
        }
}
