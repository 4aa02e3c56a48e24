// Colour to HSV with Floyd-Steinberg error diffusion of hue and saturation, so smooth
// gradients keep their average hue and saturation when reduced to one byte each.
//
// Fixed point: the unrounded hue is hue steps x 2^20 (the circle is 252 x 2^20), the
// unrounded saturation a fraction x 2^20. Integer arithmetic only; rows left to right.

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

constexpr int32_t one = 1 << 20;
constexpr int32_t circle = 252 * one;

// Unrounded hue and saturation of one pixel.
inline void hue_saturation(int64_t b, int64_t g, int64_t r, int32_t& h, int32_t& s)
{
    const int64_t mx = std::max({b, g, r}), mn = std::min({b, g, r});
    if (mx == mn) {
        h = 0;
        s = 0;
        return;
    }
    const int64_t d = mx - mn;
    int64_t sector, difference;
    if (b == mn) {
        sector = 3;
        difference = g - r;
    } else if (g == mn) {
        sector = 5;
        difference = r - b;
    } else {
        sector = 1;
        difference = b - g;
    }
    h = static_cast<int32_t>(42 * (sector * one - (difference * one) / d));
    s = static_cast<int32_t>((d * one) / mx);
}

// The diffusion state of one channel: the current row's incoming errors and the next
// row's, width + 2 entries each (index i + 1 is the column of pixel i).
class Diffusion
{
public:
    explicit Diffusion(int width)
        : current(static_cast<size_t>(width) + 2, 0), next(static_cast<size_t>(width) + 2, 0)
    {
    }

    void start_row() { std::fill(next.begin(), next.end(), 0); }
    void end_row() { std::swap(current, next); }

    int32_t incoming(int i) const { return current[static_cast<size_t>(i) + 1]; }

    // Spreads the residual: 3/16 below-left, 5/16 below, 1/16 below-right; returns the
    // 7/16 carried to the right.
    int32_t spread(int i, int32_t e)
    {
        next[static_cast<size_t>(i)] += 3 * e / 16;
        next[static_cast<size_t>(i) + 1] += 5 * e / 16;
        next[static_cast<size_t>(i) + 2] += e / 16;
        return 7 * e / 16;
    }

private:
    std::vector<int32_t> current, next;
};

// Converts the clipped block: source rows r.top.. into destination rows at.y.., writing
// hue in byte 0, saturation in byte 1 and the value through write_value(pixel, max).
template <typename Sample, typename WriteValue>
void convert_block(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZIntRect& r,
                   const ZIntPoint& at, WriteValue write_value)
{
    const int n = r.right - r.left;
    std::vector<int32_t> hues(static_cast<size_t>(n)), saturations(static_cast<size_t>(n));
    Diffusion hue_errors(n), saturation_errors(n);
    for (int j = 0; j < r.bottom - r.top; ++j) {
        const Sample* in = row_of<Sample>(source, r.top + j) + 4 * static_cast<ptrdiff_t>(r.left);
        uint8_t* out = destination.row(at.y + j) + 4 * static_cast<ptrdiff_t>(at.x);
        for (int i = 0; i < n; ++i) {
            const Sample* p = in + 4 * i;
            hue_saturation(p[0], p[1], p[2], hues[static_cast<size_t>(i)], saturations[static_cast<size_t>(i)]);
            write_value(out + 4 * i, std::max({p[0], p[1], p[2]}));
        }
        hue_errors.start_row();
        saturation_errors.start_row();
        int32_t carry = 0;
        for (int i = 0; i < n; ++i) {
            const int32_t q = hues[static_cast<size_t>(i)] + hue_errors.incoming(i) + carry;
            int32_t k = q >> 20;
            if (k < 0)
                k += 252;
            else if (k >= 252)
                k -= 252;
            out[4 * i] = static_cast<uint8_t>(k);
            int32_t e = q - k * one;
            if (e < 0)
                e += circle;
            else if (e >= circle)
                e -= circle;
            carry = hue_errors.spread(i, e);
        }
        carry = 0;
        for (int i = 0; i < n; ++i) {
            const int32_t q = saturations[static_cast<size_t>(i)] + saturation_errors.incoming(i) + carry;
            const int32_t k = q >> 12;
            out[4 * i + 1] = static_cast<uint8_t>(std::clamp(k, 0, 255));
            carry = saturation_errors.spread(i, q - k * 4096);
        }
        hue_errors.end_row();
        saturation_errors.end_row();
    }
}

// Clips the rectangle to the source and the block at `at` to the destination (the
// conversions' callers pass blocks inside both; nothing outside either map is touched when they don't).
bool clip_block(const ZGeneralPixelMap& source, const ZGeneralPixelMap& destination, ZIntRect& r, ZIntPoint& at)
{
    if (!source.has_pixels() || !destination.has_pixels())
        return false;
    return source.clip_region(destination, r, at, 1, 1);
}

}  // namespace

void ZGeneralPixelMap::convert_to_hsv8(ZGeneralPixelMap& destination, const ZIntRect& rect, const ZIntPoint& at) const
{
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (type != BGRA8 || destination.type != BGRA8 || !clip_block(*this, destination, r, p))
        return;
    convert_block<uint8_t>(*this, destination, r, p, [](uint8_t* d, uint8_t v) { d[2] = v; });
}

void ZGeneralPixelMap::convert_to_hsv16(ZGeneralPixelMap& destination, const ZIntRect& rect, const ZIntPoint& at) const
{
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (type != BGRA16 || destination.type != BGRX8 || !clip_block(*this, destination, r, p))
        return;
    convert_block<uint16_t>(*this, destination, r, p, [](uint8_t* d, uint16_t v) { std::memcpy(d + 2, &v, 2); });
}

void ZGeneralPixelMap::convert_to_hsv8_from16(ZGeneralPixelMap& destination, const ZIntRect& rect,
                                              const ZIntPoint& at) const
{
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (type != BGRA16 || destination.type != BGRA8 || !clip_block(*this, destination, r, p))
        return;
    convert_block<uint16_t>(*this, destination, r, p, [](uint8_t* d, uint16_t v) { d[2] = static_cast<uint8_t>(v >> 8); });
}
