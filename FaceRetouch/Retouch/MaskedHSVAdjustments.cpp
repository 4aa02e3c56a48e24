/*
 * Edits the hue, saturation or value of HSV pixels in place, either through a mask, over a whole
 * tile or between lip outlines. The mask and curve functions reject unsuitable maps, turn their
 * parameters into integers or a lookup table, clip the tile and then rewrite one channel pixel by
 * pixel. Two of them fetch their table from the workspace, while the lip functions leave the walk
 * over the band to a pixel operation. Masked saturation and value work needs a mask as deep as the
 * image; the hue shift takes either depth.
 */
#include "FaceRetouch/Retouch/MaskedHSVAdjustments.h"

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/HSVPixelOperations.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

#include <algorithm>
#include <cmath>

namespace {

bool is_hsv8(const ZGeneralPixelMap& m) { return m.type == ZGeneralPixelMap::BGRA8; }
bool is_hsv16(const ZGeneralPixelMap& m) { return m.type == ZGeneralPixelMap::BGRX8; }

// The area in the image's coordinates, clipped to the image and (when given) the mask.
struct Span {
    int left, top, right, bottom;
};

// An area of 90..140 with origin 100 gives -10..40, clipped to 0..40. An area wholly outside
// yields right <= left or bottom <= top, which the callers' loops treat as empty.
Span clip_area(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& area,
               const ZIntPoint& origin)
{
    Span s{std::max(area.left - origin.x, 0), std::max(area.top - origin.y, 0),
           std::min(area.right - origin.x, image.width), std::min(area.bottom - origin.y, image.height)};
    if (mask != nullptr) {
        s.right = std::min(s.right, mask->width);
        s.bottom = std::min(s.bottom, mask->height);
    }
    return s;
}

uint8_t* hsv_pixel(ZGeneralPixelMap& image, int x, int y)
{
    return image.row(y) + static_cast<ptrdiff_t>(x) * 4;
}

int mask_at(const ZGeneralPixelMap& mask, int x, int y)
{
    if (mask.type == ZGeneralPixelMap::Alpha16)
        return reinterpret_cast<const uint16_t*>(mask.row(y))[x];
    return mask.row(y)[x];
}

int value_at(const uint8_t* p, bool wide)
{
    return wide ? *reinterpret_cast<const uint16_t*>(p + 2) : p[2];
}

// The cast drops high bits, so callers must bring v into the channel's range first.
void set_value(uint8_t* p, bool wide, int v)
{
    if (wide)
        *reinterpret_cast<uint16_t*>(p + 2) = static_cast<uint16_t>(v);
    else
        p[2] = static_cast<uint8_t>(v);
}

// The mask a kernel of this image accepts: Alpha8 for 8-bit work, Alpha16 for 16-bit.
bool mask_matches(const ZGeneralPixelMap& image, const ZGeneralPixelMap& mask)
{
    return mask.has_pixels() && mask.type == (is_hsv16(image) ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
}

}  // namespace

void shift_hue_masked(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, const ZIntRect& area,
                      const ZIntPoint& tile_origin, double amount)
{
    if (amount == 0 || !(is_hsv8(image) || is_hsv16(image)) || !mask.has_pixels())
        return;
    if (mask.type != ZGeneralPixelMap::Alpha8 && mask.type != ZGeneralPixelMap::Alpha16)
        return;
    // Truncation makes amounts between -0.1 and 0.1 a no-op. A positive amount lowers the hue.
    const int64_t k = static_cast<int64_t>(amount * -10);
    // Hue is one byte in both image forms, so the shift depends on the mask's depth alone.
    const int shift = mask.type == ZGeneralPixelMap::Alpha16 ? 16 : 8;
    const Span s = clip_area(image, &mask, area, tile_origin);
    for (int y = s.top; y < s.bottom; ++y)
        for (int x = s.left; x < s.right; ++x) {
            const int64_t m = mask_at(mask, x, y);
            if (m <= 0)
                continue;
            uint8_t* p = hsv_pixel(image, x, y);
            // The right shift rounds down: amount 2 gives k = -20, and a mask of 255 gives -5100
            // >> 8 = -20. Hue stops at 0 or 255 and does not wrap round.
            p[0] = static_cast<uint8_t>(std::clamp<int64_t>(p[0] + ((k * m) >> shift), 0, 255));
        }
}

void reshape_saturation_masked(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, const ZIntRect& area,
                               const ZIntPoint& tile_origin, double a, double b, double c, double d)
{
    if (a == 0 && b == 0 && c == 0 && d == 0)
        return;
    if (!(is_hsv8(image) || is_hsv16(image)) || !mask_matches(image, mask))
        return;
    const bool wide = is_hsv16(image);
    // Coefficients carry 8 fractional bits; b has no term of its own and only lowers the constant
    // one by a quarter of itself.
    const int64_t A = static_cast<int64_t>(a * 256), C = static_cast<int64_t>((c - b * 0.25) * 256),
                  D = static_cast<int64_t>(d * 256);
    const Span s = clip_area(image, &mask, area, tile_origin);
    for (int y = s.top; y < s.bottom; ++y)
        for (int x = s.left; x < s.right; ++x) {
            const int64_t m = mask_at(mask, x, y);
            if (m <= 0)
                continue;
            uint8_t* p = hsv_pixel(image, x, y);
            // 64-bit operands are needed because A * V * V with a 16-bit value exceeds 32 bits.
            const int64_t S = p[1], V = value_at(p, wide);
            if (wide) {
                // 16777216 is 1.0 here: 8 coefficient bits plus 16 mask bits, removed together by
                // the final shift.
                const int64_t t = ((((D * S * S) >> 16) + C - ((A * V * V) >> 32)) * m + 16777216) * S >> 24;
                p[1] = static_cast<uint8_t>(std::clamp<int64_t>(t, 0, 255));
            } else {
                // With 8 mask bits 1.0 is 65536. For c = 0.5 alone, C is 128; mask 255 and S = 100
                // give 100 * (32640 + 65536) >> 16 = 149.
                const int64_t t = S * ((((D * S * S) >> 16) + C - ((A * V * V) >> 16)) * m + 65536);
                p[1] = static_cast<uint8_t>(t < 0 ? 0 : (t > 16777215 ? 255 : t >> 16));
            }
        }
}

void lift_value_masked(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZGeneralPixelMap& mask,
                       const ZIntRect& area, const ZIntPoint& tile_origin, double level, double offset)
{
    if (!(is_hsv8(image) || is_hsv16(image)) || !mask_matches(image, mask))
        return;
    const bool wide = is_hsv16(image);
    const int64_t M = wide ? 65535 : 255;
    const int shift = wide ? 16 : 8;
    // Built (when its level changed) under the workspace's lock, read outside it.
    const std::shared_ptr<const B3CurveTable> table = workspace.value_lift_table(static_cast<int>(M), level);
    // The raw pointer stays valid because the shared pointer above holds the table until the
    // function returns.
    const uint16_t* entries = table->entries.data();
    const int64_t v = static_cast<int64_t>(offset * M * 0.5);
    const Span s = clip_area(image, &mask, area, tile_origin);
    for (int y = s.top; y < s.bottom; ++y)
        for (int x = s.left; x < s.right; ++x) {
            const int64_t m = mask_at(mask, x, y);
            if (m <= 0)
                continue;
            uint8_t* p = hsv_pixel(image, x, y);
            const int64_t V = value_at(p, wide);
            // The mask scales the value before the lookup, and the index is held within 0..M. With
            // 8 bits, V = 100, v = 25 and m = 128, j is 16000 >> 8 = 62.
            const int64_t j = V + v < 0 ? 0 : std::min(M, (m * (V + v)) >> shift);
            // The unmasked share of the old value is added to the table entry: in that example 127
            // * 100 >> 8 = 49 plus entries[62]. The sum can pass M, hence the limit.
            set_value(p, wide, static_cast<int>(std::min(M, (((M - m) * V) >> shift) + entries[j])));
        }
}

void apply_tone_curve(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZIntRect& area,
                      const ZIntPoint& tile_origin, double gain, double contrast, double shadows)
{
    if (!(is_hsv8(image) || is_hsv16(image)))
        return;
    const bool wide = is_hsv16(image);
    // The table is requested before the zero test, so the workspace gets this call even when the
    // pixels stay unchanged.
    const std::shared_ptr<const B3CurveTable> table =
        workspace.tone_curve_table(wide ? 65535 : 255, gain, contrast, shadows);
    if (gain == 0 && contrast == 0 && shadows == 0)
        return;
    const uint16_t* entries = table->entries.data();
    const Span s = clip_area(image, nullptr, area, tile_origin);
    for (int y = s.top; y < s.bottom; ++y)
        for (int x = s.left; x < s.right; ++x) {
            uint8_t* p = hsv_pixel(image, x, y);
            set_value(p, wide, entries[value_at(p, wide)]);
        }
}

namespace {

// Runs one operation over each outline in turn, choosing its pixel form from the image type;
// whatever is not BGRA8 goes to the 16-bit form.
template <template <typename> class Op>
void run_on_lips(ZGeneralPixelMap& image, const ZIntRect& area, const ZIntPoint& origin,
                 const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& outlines, double a,
                 double b)
{
    // Only the rectangle is moved by the origin. The points are passed on as they are, so they
    // must already be relative to the image's corner.
    const int l = area.left - origin.x, t = area.top - origin.y, r = area.right - origin.x,
              bottom = area.bottom - origin.y;
    for (const PixelOutline& outline : outlines) {
        if (image.type == ZGeneralPixelMap::BGRA8) {
            Op<Z8_PixelHSV_tag> op;
            // Seven indices are read from each curve, and the closing 0 for subdivisions visits
            // every pixel.
            op.apply(image, l, t, r, bottom, points, outline, 7, 0, a, b, 0);
        } else {
            Op<Z16_PixelHSV_tag> op;
            op.apply(image, l, t, r, bottom, points, outline, 7, 0, a, b, 0);
        }
    }
}

}  // namespace

void adjust_region_hue(ZGeneralPixelMap& image, const ZIntRect& area, const ZIntPoint& tile_origin,
                       const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& outlines,
                       double amount)
{
    if (amount == 0)
        return;
    // An amount of 0.5 passes a turn of 10, with 1.0 as the other parameter.
    run_on_lips<HueOperation>(image, area, tile_origin, points, outlines, 1.0, 20 * amount);
}

void adjust_region_saturation(ZGeneralPixelMap& image, const ZIntRect& area, const ZIntPoint& tile_origin,
                              const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& outlines,
                              double amount)
{
    if (amount == 0)
        return;
    // The factor is centred on 1: amount 1 gives 1.2 and amount -1 gives 0.8.
    run_on_lips<SaturationOperation>(image, area, tile_origin, points, outlines, 1 + 0.2 * amount, 0);
}
