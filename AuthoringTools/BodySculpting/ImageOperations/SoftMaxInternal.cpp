/*
 * Spreads bright or dark samples over their neighbourhood in two one-dimensional passes, each
 * keeping the largest weighted tap instead of a sum. setup turns sigma and quality into integer
 * weights, a divisor and a tap step; it has to run first, because filter returns without writing
 * while the weight table is empty. process then picks one of four thin wrappers by mask use and
 * mode, and all four end in filter. filter only reads those settings and keeps its intermediate
 * rows in a local buffer.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/SoftMaxInternal.h"

#include <algorithm>
#include <cmath>

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

namespace {

// Fixed-point scale of the weights. The largest weight, at radius 1, is 900000, and 900000 x 255 =
// 229500000 still fits the 32-bit products in filter.
constexpr double kernel_scale = 900000.0;

// The map's type fits the channel count: one-channel 8-bit for 1, BGRA8 for 3.
bool fits(const ZGeneralPixelMap& map, int channels)
{
    return map.data != nullptr && map.type == (channels == 1 ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::BGRA8);
}

} // namespace

template <class Sample>
void SoftMaxInternalTyped<Sample>::setup(double sigma_in, double quality)
{
    sigma = static_cast<float>(std::max(sigma_in, 0.00001));
    // std::max hands back its first argument when the comparison with a NaN fails, so a NaN
    // survives the line above; the negated test catches it.
    if (!(sigma_in >= 0.00001))  // also not-a-number
        sigma = 0.00001f;
    // Sigma is above zero here, so the radius is at least 1 and the division below is defined.
    radius = static_cast<int32_t>(std::ceil(static_cast<double>(sigma)));
    size = 2 * radius + 1;
    const double f = kernel_scale / radius;
    const double s2 = static_cast<double>(sigma) * sigma;
    weights.assign(static_cast<size_t>(size), 0);
    for (int i = 0; i < size; ++i) {
        const double d = i - radius;
        weights[static_cast<size_t>(i)] = static_cast<int32_t>(std::exp(-1.5 * d * d / s2) * f);
    }
    // Equals the centre weight for radii up to 900000, so a centre tap gives back its own sample;
    // beyond that the quotient truncates to 0 and the 1 prevents a division by zero.
    divisor = std::max(1, static_cast<int32_t>(f));
    const float q = static_cast<float>(quality);
    // Radius 40 gives 40 / 2 = 20 at quality 0, and 40 / 64 truncated to 0 at quality 1. The lower
    // bound of 1 keeps the tap loops advancing.
    step = std::max(1, static_cast<int32_t>(static_cast<float>(radius) / ((1.0f - q) * 2.0f + q * 64.0f)));
}

template <class Sample>
void SoftMaxInternalTyped<Sample>::process(std::span<const ZGeneralPixelMap* const> inputs,
                                           std::span<const ZIntRect> rects,
                                           std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin,
                                           void*, int)
{
    if (inputs.empty() || rects.empty() || outputs.empty() || inputs[0] == nullptr || outputs[0] == nullptr)
        return;
    // A masked call without a mask or its rectangle writes nothing; it does not fall back to the
    // plain filter.
    if (masked) {
        if (inputs.size() < 2 || rects.size() < 2 || inputs[1] == nullptr)
            return;
        if (mode == 0)
            masked_soft_max(*inputs[0], rects[0], *inputs[1], rects[1], *outputs[0], origin);
        else if (mode == 1)
            masked_soft_min(*inputs[0], rects[0], *inputs[1], rects[1], *outputs[0], origin);
    } else if (mode == 0) {
        soft_max(*inputs[0], rects[0], *outputs[0], origin);
    } else if (mode == 1) {
        soft_min(*inputs[0], rects[0], *outputs[0], origin);
    }
}

template <class Sample>
void SoftMaxInternalTyped<Sample>::soft_max(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                            ZGeneralPixelMap& destination, const ZIntPoint& origin)
{
    filter(source, rect, nullptr, nullptr, destination, origin, false);
}

template <class Sample>
void SoftMaxInternalTyped<Sample>::soft_min(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                            ZGeneralPixelMap& destination, const ZIntPoint& origin)
{
    filter(source, rect, nullptr, nullptr, destination, origin, true);
}

template <class Sample>
void SoftMaxInternalTyped<Sample>::masked_soft_max(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                                   const ZGeneralPixelMap& mask, const ZIntRect& mask_rect,
                                                   ZGeneralPixelMap& destination, const ZIntPoint& origin)
{
    filter(source, rect, &mask, &mask_rect, destination, origin, false);
}

template <class Sample>
void SoftMaxInternalTyped<Sample>::masked_soft_min(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                                   const ZGeneralPixelMap& mask, const ZIntRect& mask_rect,
                                                   ZGeneralPixelMap& destination, const ZIntPoint& origin)
{
    filter(source, rect, &mask, &mask_rect, destination, origin, true);
}

// Both passes on values v' = v (maximum) or 255 - v (minimum); the result is turned back.
template <class Sample>
void SoftMaxInternalTyped<Sample>::filter(const ZGeneralPixelMap& source, const ZIntRect& rect_in,
                                          const ZGeneralPixelMap* mask, const ZIntRect* mask_rect,
                                          ZGeneralPixelMap& destination, const ZIntPoint& origin_in, bool minimum)
{
    if (channels != 1 && channels != 3)
        return;
    if (!fits(source, channels) || !fits(destination, channels) || weights.size() != static_cast<size_t>(size))
        return;
    if (mask != nullptr && (mask->data == nullptr || mask->type != ZGeneralPixelMap::Alpha8))
        return;
    // The block, clipped to the source and to the destination (both keep their pairing).
    const int W = source.width, H = source.height;
    // The third term keeps destination columns from going negative: with rect left 10 and origin x
    // -4, left becomes 14, which lands on destination column 0.
    int left = std::max({rect_in.left, 0, rect_in.left - origin_in.x});
    int top = std::max({rect_in.top, 0, rect_in.top - origin_in.y});
    int right = std::min({rect_in.right, W, rect_in.left - origin_in.x + destination.width});
    int bottom = std::min({rect_in.bottom, H, rect_in.top - origin_in.y + destination.height});
    if (rect_in.is_empty() || right <= left || bottom <= top)
        return;
    // Offsets come from the unclipped rectangle, so clipping does not shift the source against the
    // destination or the mask.
    const int dx = origin_in.x - rect_in.left, dy = origin_in.y - rect_in.top;
    const int mx = mask_rect != nullptr ? mask_rect->left - rect_in.left : 0;
    const int my = mask_rect != nullptr ? mask_rect->top - rect_in.top : 0;

    const int R = radius, s = step, D = divisor;
    const int bpp = channels == 1 ? 1 : 4;
    // Columns up to R beyond the block also go through the vertical pass, because the horizontal
    // pass reads them as taps.
    const int wl = std::max(left - R, 0), wr = std::min(right + R, W);
    const int ww = wr - wl, rows = bottom - top;
    std::vector<uint8_t> temporary(static_cast<size_t>(ww) * rows * channels);
    auto turn = [minimum](int v) { return minimum ? 255 - v : v; };
    // The mask value of source position (x, y); 0 outside the mask.
    auto mask_at = [&](int x, int y) -> int {
        const int u = x + mx, v = y + my;
        if (u < 0 || v < 0 || u >= mask->width || v >= mask->height)
            return 0;
        return mask->row(v)[u];
    };
    auto blend = [](int input, int filtered, int a) {
        // The shift divides by 256 while the two factors add up to 255, so without the shortcut an
        // input of 200 under mask 0 would drop to 255 x 200 >> 8 = 199.
        return a == 0 ? input : (input * (255 - a) + a * filtered) >> 8;
    };
    const int32_t* w = weights.data();

    // Vertical pass into the temporary map (working columns, block rows).
    for (int i = top; i < bottom; ++i) {
        // Taps beyond the top or bottom edge are dropped. A maximum needs no renormalising for
        // them, unlike a weighted mean. Stepping starts from the clipped k0, not from the centre.
        const int k0 = std::max(-i, -R), k1 = std::min(H - 1, i + R) - i;
        uint8_t* out = temporary.data() + static_cast<size_t>(i - top) * ww * channels;
        for (int j = wl; j < wr; ++j) {
            const int a = mask != nullptr ? mask_at(j, i) : 0;
            for (int c = 0; c < channels; ++c) {
                const int input = turn(source.row(i)[j * bpp + c]);
                int value = input;
                if (k0 <= k1) {
                    int32_t m = 0;
                    // With sigma 2 the weights are 100408, 309280, 450000, 309280, 100408 and D is
                    // 450000, so a lone 255 gives 175 one row away and 56 two rows away.
                    for (int k = k0; k <= k1; k += s)
                        m = std::max(m, w[R + k] * turn(source.row(i + k)[j * bpp + c]));
                    value = std::min(255, m / D);
                }
                if (mask != nullptr)
                    value = blend(input, value, a);
                out[(j - wl) * channels + c] = static_cast<uint8_t>(value);
            }
        }
    }
    // Horizontal pass into the destination.
    for (int i = top; i < bottom; ++i) {
        // The source is no longer read from here on, so writing the destination cannot disturb the
        // filter's input even if both are the same map.
        const uint8_t* t = temporary.data() + static_cast<size_t>(i - top) * ww * channels;
        uint8_t* out = destination.row(i + dy);
        for (int j = left; j < right; ++j) {
            const int c0 = std::max(j - R, 0), c1 = std::min(W - 1, j + R);
            const int a = mask != nullptr ? mask_at(j, i) : 0;
            for (int c = 0; c < channels; ++c) {
                // The blend input is the vertical result, not the source sample. Where the mask is
                // 0 that result is still the unchanged source value, so such pixels come through
                // both passes intact.
                const int input = t[(j - wl) * channels + c];
                int value = input;
                if (c0 <= c1) {
                    int32_t m = 0;
                    for (int x = c0; x <= c1; x += s)
                        m = std::max(m, w[R + x - j] * static_cast<int32_t>(t[(x - wl) * channels + c]));
                    value = std::min(255, m / D);
                }
                if (mask != nullptr)
                    value = blend(input, value, a);
                out[(j + dx) * bpp + c] = static_cast<uint8_t>(turn(value));
            }
        }
    }
}

// The member bodies are in this file and the header declares this instantiation extern, so another
// Sample type needs its own line here to link.
template class SoftMaxInternalTyped<unsigned char>;

} // namespace BodySculpting
