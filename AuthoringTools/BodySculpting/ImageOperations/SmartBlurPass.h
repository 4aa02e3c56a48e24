#pragma once

// The separable one-stage filter of the smart blur and the depth constants shared by the
// smart and cross smart blurs. Included only by their .cpp files.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurKernel.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPassAvx2.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting::smart_blur_pass {

// Radii below 0.001 (and radii that are not numbers) count as 0.001; radii beyond 100000
// pixels reach past any photograph and count as 100000.
inline float floor_radius(float r)
{
    if (!(r > 0.001f))
        return 0.001f;
    return std::min(r, 100000.0f);
}

template <class Pixel>
struct DepthOf;

template <>
struct DepthOf<unsigned char> {
    static constexpr uint32_t full = 255;
    static constexpr int shift = 8;
    static constexpr float threshold_scale = 1.0f;
    static constexpr int grey_type = ZGeneralPixelMap::Alpha8;
    static constexpr int colour_type = ZGeneralPixelMap::BGRA8;
    // A spatial weight scaled by a mask sample.
    static uint64_t mask_weight(uint64_t g, uint64_t s) { return g * s / 256; }
};

template <>
struct DepthOf<unsigned short> {
    static constexpr uint32_t full = 65535;
    static constexpr int shift = 16;
    static constexpr float threshold_scale = 66049.0f;
    static constexpr int grey_type = ZGeneralPixelMap::Alpha16;
    static constexpr int colour_type = ZGeneralPixelMap::BGRA16;
    static uint64_t mask_weight(uint64_t g, uint64_t s) { return (g * s) >> 16; }
};

// The map type of a channel count (1 grey, 3 BGRA) at the instance's depth.
template <class Pixel>
int type_for_channels(int channels)
{
    return channels == 1 ? DepthOf<Pixel>::grey_type : DepthOf<Pixel>::colour_type;
}

template <class Pixel>
bool types_fit(const ZGeneralPixelMap* source, int channels, const ZGeneralPixelMap* destination,
               const ZGeneralPixelMap* mask)
{
    if (source == nullptr || destination == nullptr || source->data == nullptr || destination->data == nullptr)
        return false;
    if ((channels != 1 && channels != 3) || source->type != type_for_channels<Pixel>(channels) ||
        destination->type != source->type)
        return false;
    return mask == nullptr || (mask->data != nullptr && mask->type == DepthOf<Pixel>::grey_type);
}

// Where one filter call reads and writes: the block `rect` of the source, its mask block
// (the mask sample of source pixel (x, y) is at (x, y) - rect corner + mask_rect corner),
// and the destination point of the block's top-left result.
struct Block {
    const ZGeneralPixelMap* source;
    ZIntRect rect;
    const ZGeneralPixelMap* mask;  // null: no mask
    ZIntRect mask_rect;
    ZGeneralPixelMap* destination;
    ZIntPoint origin;
};

inline bool inside(const ZIntRect& r, int width, int height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
           r.top < r.bottom;
}

template <class Pixel>
inline const Pixel* pixel_at(const ZGeneralPixelMap& map, int x, int y, int samples)
{
    return reinterpret_cast<const Pixel*>(map.row(y)) + static_cast<ptrdiff_t>(x) * samples;
}

// trunc(T g / (T + D)): the product in 64 bits (the 8-bit product passes 32 bits for
// thresholds above about 0.8) unless it is known to fit 32.
template <bool Narrow>
inline uint64_t tap_weight(uint64_t t, uint64_t g, uint64_t d)
{
    if constexpr (Narrow)
        return static_cast<uint32_t>(t * g) / static_cast<uint32_t>(t + d);
    else
        return t * g / (t + d);
}

// One stage of the smart blur: a vertical pass over the block widened by R columns
// (clipped to the source) into a pass buffer, then a horizontal pass into the
// destination. PS samples per pixel, the first CH filtered.
template <class Pixel, class Sum, int PS, int CH, bool Masked, bool Narrow>
void filter_typed(const Block& b, const SmartBlurKernel& k, Sum threshold)
{
    using D = DepthOf<Pixel>;
    const ZGeneralPixelMap& src = *b.source;
    const ZIntRect& rect = b.rect;
    const int nw = src.width, nh = src.height, radius = k.R, step = static_cast<int>(k.step);
    const int wl = std::max(rect.left - radius, 0), wr = std::min(rect.right + radius, nw);
    const int bw = wr - wl, bh = rect.inq_height(), lead = rect.left - wl;
    const int dx = b.mask_rect.left - rect.left, dy = b.mask_rect.top - rect.top;
    const uint64_t t = threshold;
    const uint32_t* weights = k.weights.get() + radius;
    std::vector<Pixel> buffer(static_cast<size_t>(bw) * bh * PS);
    std::vector<Pixel> pass_mask;
    if constexpr (Masked && PS == 1)
        pass_mask.resize(static_cast<size_t>(bw) * bh);
    auto mask_at = [&](int x, int y) -> uint64_t {
        return reinterpret_cast<const Pixel*>(b.mask->row(y + dy))[x + dx];
    };
    auto difference = [](const Pixel* c, const Pixel* p) -> uint64_t {
        uint64_t d = 0;
        for (int ch = 0; ch < CH; ++ch) {
            const int64_t e = static_cast<int64_t>(c[ch]) - static_cast<int64_t>(p[ch]);
            d += static_cast<uint64_t>(e * e);
        }
        return d;
    };
    const ptrdiff_t row_step = src.stride / static_cast<ptrdiff_t>(sizeof(Pixel));
    // BGRA8 without a mask, in the narrow form: eight pixels at a time where AVX2 runs.
    constexpr bool wide_form = std::is_same_v<Pixel, unsigned char> && PS == 4 && CH == 3 && !Masked && Narrow;
    const bool wide = wide_form && wide_passes_enabled();

    // Vertical pass.
    for (int y = rect.top; y < rect.bottom; ++y) {
        int first, last;
        k.tap_range(y, nh, first, last);
        Pixel* out = buffer.data() + static_cast<size_t>(y - rect.top) * bw * PS;
        int x = wl;
        if constexpr (wide_form) {
            if (wide) {
                const int groups = bw / 8;
                vertical_pass_bgra8(reinterpret_cast<const uint8_t*>(pixel_at<Pixel>(src, wl, y, PS)), src.stride,
                                    first, last, step, weights, static_cast<uint32_t>(t), out, groups);
                x += groups * 8;
                out += groups * 8 * PS;
            }
        }
        for (; x < wr; ++x, out += PS) {
            const Pixel* c = pixel_at<Pixel>(src, x, y, PS);
            uint64_t centre_mask = 0;
            if constexpr (Masked) {
                centre_mask = mask_at(x, y);
                if (centre_mask == 0) {
                    std::copy(c, c + CH, out);
                    if constexpr (PS == 4)
                        out[3] = 0;
                    else
                        pass_mask[static_cast<size_t>(out - buffer.data())] = 0;
                    continue;
                }
            }
            Sum sum[CH] = {};
            Sum weight_sum = 0, mask_sum = 0;
            const Pixel* p = c + first * row_step;
            for (int o = first; o <= last; o += step, p += step * row_step) {
                uint64_t g = weights[o];
                uint64_t s = 0;
                if constexpr (Masked) {
                    s = mask_at(x, y + o);
                    g = D::mask_weight(g, s);
                }
                const Sum w = static_cast<Sum>(tap_weight<Narrow>(t, g, difference(c, p)));
                for (int ch = 0; ch < CH; ++ch)
                    sum[ch] += static_cast<Sum>(p[ch]) * w;
                weight_sum += w;
                if constexpr (Masked)
                    mask_sum += static_cast<Sum>(s) * w;
            }
            if constexpr (Masked) {
                Pixel pm;
                if (weight_sum == 0) {
                    std::copy(c, c + CH, out);
                    pm = static_cast<Pixel>(centre_mask);
                } else {
                    const uint64_t bm = centre_mask, rest = D::full - centre_mask;
                    for (int ch = 0; ch < CH; ++ch)
                        out[ch] = static_cast<Pixel>((rest * c[ch] + bm * (sum[ch] / weight_sum)) >> D::shift);
                    pm = static_cast<Pixel>((bm * (mask_sum / weight_sum) + rest * bm) >> D::shift);
                }
                if constexpr (PS == 4)
                    out[3] = pm;
                else
                    pass_mask[static_cast<size_t>(out - buffer.data())] = pm;
            } else {
                for (int ch = 0; ch < CH; ++ch)
                    out[ch] = static_cast<Pixel>(sum[ch] / weight_sum);
            }
        }
    }

    // Horizontal pass.
    ZGeneralPixelMap& dst = *b.destination;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const size_t row_start = static_cast<size_t>(y - rect.top) * bw;
        const Pixel* in = buffer.data() + row_start * PS;
        Pixel* out = reinterpret_cast<Pixel*>(dst.row(b.origin.y + y - rect.top)) +
                     static_cast<ptrdiff_t>(b.origin.x) * PS;
        // The pixels whose window is not clipped by the map, [wide_from, wide_to), go eight
        // at a time.
        int wide_from = rect.right, wide_to = rect.right;
        if constexpr (wide_form) {
            if (wide) {
                wide_from = std::min(std::max(rect.left, radius), rect.right);
                const int groups = std::max(0, std::min(rect.right, nw - radius) - wide_from) / 8;
                wide_to = wide_from + groups * 8;
            }
        }
        for (int x = rect.left; x < rect.right; ++x, out += PS) {
            const int bx = x - rect.left + lead;
            if constexpr (wide_form) {
                if (x == wide_from && wide_to > wide_from) {
                    const int reach = (radius / step) * step;
                    horizontal_pass_bgra8(reinterpret_cast<const uint8_t*>(in + static_cast<ptrdiff_t>(bx) * PS), -reach,
                                          reach, step, weights, static_cast<uint32_t>(t),
                                          reinterpret_cast<uint8_t*>(out), (wide_to - wide_from) / 8);
                    out += (wide_to - 1 - x) * PS;
                    x = wide_to - 1;
                    continue;
                }
            }
            const Pixel* c = in + static_cast<ptrdiff_t>(bx) * PS;
            uint64_t u = 0;
            if constexpr (Masked) {
                u = mask_at(x, y);
                if (u == 0) {
                    std::copy(c, c + CH, out);
                    continue;
                }
            }
            int first, last;
            k.tap_range(x, nw, first, last);
            Sum sum[CH] = {};
            Sum weight_sum = 0;
            for (int o = first; o <= last; o += step) {
                const Pixel* p = c + static_cast<ptrdiff_t>(o) * PS;
                uint64_t g = weights[o];
                if constexpr (Masked) {
                    uint64_t s;
                    if constexpr (PS == 4)
                        s = p[3];
                    else
                        s = pass_mask[row_start + static_cast<size_t>(bx + o)];
                    g = D::mask_weight(g, s);
                }
                const Sum w = static_cast<Sum>(tap_weight<Narrow>(t, g, difference(c, p)));
                for (int ch = 0; ch < CH; ++ch)
                    sum[ch] += static_cast<Sum>(p[ch]) * w;
                weight_sum += w;
            }
            if (weight_sum == 0) {
                std::copy(c, c + CH, out);
            } else if constexpr (Masked) {
                const uint64_t rest = D::full - u;
                for (int ch = 0; ch < CH; ++ch)
                    out[ch] = static_cast<Pixel>((c[ch] * rest + (sum[ch] / weight_sum) * u) >> D::shift);
            } else {
                for (int ch = 0; ch < CH; ++ch)
                    out[ch] = static_cast<Pixel>(sum[ch] / weight_sum);
            }
        }
    }
}

// One stage over the block: nothing is written when the block, the destination block or
// the mask samples the passes read lie outside their maps.
template <class Pixel, class Sum>
void filter(const Block& b, const SmartBlurKernel& k, Sum threshold, int channels)
{
    const ZGeneralPixelMap& src = *b.source;
    if (!inside(b.rect, src.width, src.height) || k.weights == nullptr)
        return;
    const ZIntRect out_block(b.origin, b.rect.inq_width(), b.rect.inq_height());
    if (!inside(out_block, b.destination->width, b.destination->height))
        return;
    const bool masked = b.mask != nullptr;
    if (masked) {
        // Columns of the widened block, rows of every tap.
        const ZIntRect read(std::max(b.rect.left - k.R, 0), std::max(b.rect.top - k.R, 0),
                            std::min(b.rect.right + k.R, src.width), std::min(b.rect.bottom + k.R, src.height));
        const ZIntRect in_mask = read.translated(ZIntPoint(b.mask_rect.left - b.rect.left, b.mask_rect.top - b.rect.top));
        if (!inside(in_mask, b.mask->width, b.mask->height))
            return;
    }
    // The 8-bit product T g stays in 32 bits when T times the largest weight does.
    const bool narrow = sizeof(Sum) == 4 && static_cast<uint64_t>(threshold) * 100000u < (uint64_t(1) << 32);
    if (channels == 1) {
        if (masked)
            narrow ? filter_typed<Pixel, Sum, 1, 1, true, true>(b, k, threshold)
                   : filter_typed<Pixel, Sum, 1, 1, true, false>(b, k, threshold);
        else
            narrow ? filter_typed<Pixel, Sum, 1, 1, false, true>(b, k, threshold)
                   : filter_typed<Pixel, Sum, 1, 1, false, false>(b, k, threshold);
    } else {
        if (masked)
            narrow ? filter_typed<Pixel, Sum, 4, 3, true, true>(b, k, threshold)
                   : filter_typed<Pixel, Sum, 4, 3, true, false>(b, k, threshold);
        else
            narrow ? filter_typed<Pixel, Sum, 4, 3, false, true>(b, k, threshold)
                   : filter_typed<Pixel, Sum, 4, 3, false, false>(b, k, threshold);
    }
}

} // namespace BodySculpting::smart_blur_pass
