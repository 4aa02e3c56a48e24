// Blending a solid colour over a map or a rectangle, blending an image or a colour into a
// map through a grey mask, cross-fading two maps by a factor, and the wrapping and saturating sample additions with which
// differences of two maps are stored and restored.

#include <algorithm>
#include <cmath>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

using u64 = uint64_t;

// A colour's B, G, R and alpha as samples of full scale M.
struct Samples {
    u64 c[3];
    u64 a;
};

// Alpha is passed apart from the colour, so a caller can multiply an opacity into it first;
// colour.a is not read here.
Samples to_samples(const ZFloatColour& colour, double alpha, bool wide)
{
    // The samples are widened to 64 bits because a sum of two 16-bit products, up to 2 * 65535 *
    // 65535, does not fit in 32 bits.
    auto convert = [wide](double v) { return static_cast<u64>(wide ? level_to_16bit(v) : level_to_8bit(v)); };
    return {{convert(colour.b), convert(colour.g), convert(colour.r)}, convert(alpha)};
}

// M and Shift have to describe the same sample type: 255 with 8, 65535 with 16. The rectangle must
// already lie inside the map, since the loops check no bounds.
template <typename Sample, u64 M, int Shift>
void blend_solid(ZGeneralPixelMap& map, const ZIntRect& r, const Samples& s)
{
    pixel_rows::for_rows(r.top, r.bottom, r.right - r.left, [&](int y) {
        Sample* p = row_of<Sample>(map, y) + 4 * static_cast<ptrdiff_t>(r.left);
        for (int x = r.left; x < r.right; ++x, p += 4) {
            // The shift divides by M + 1, whereas the alpha line divides by M. With colour 200,
            // alpha 128 and a stored 100, the 8-bit sum is 25600 + 12700 = 38300, and 38300 >> 8
            // gives 149.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<Sample>((s.c[c] * s.a + p[c] * (M - s.a)) >> Shift);
            // The remaining transparency is multiplied by that of the colour, so alpha can only
            // stay or rise. Stored alpha 100 under alpha 128 gives 155 * 127 / 255 = 77, hence 255
            // - 77 = 178.
            p[3] = static_cast<Sample>(M - (M - p[3]) * (M - s.a) / M);
        }
    });
}

// Destination block (at.x + i, at.y + j) mixed with source (r.left + i, r.top + j) by the
// mask at the source's position.
template <typename Sample, u64 M>
void mix_through_mask(ZGeneralPixelMap& map, const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask,
                      const ZIntRect& r, const ZIntPoint& at, bool invert)
{
    const int n = r.right - r.left;
    pixel_rows::for_rows(0, r.bottom - r.top, n, [&](int j) {
        Sample* d = row_of<Sample>(map, at.y + j) + 4 * static_cast<ptrdiff_t>(at.x);
        const Sample* s = row_of<Sample>(source, r.top + j) + 4 * static_cast<ptrdiff_t>(r.left);
        // The mask has one sample per pixel, so its column offset is not multiplied by 4 as those
        // of the two images are.
        const Sample* k = row_of<Sample>(mask, r.top + j) + r.left;
        for (int i = 0; i < n; ++i, d += 4, s += 4) {
            const u64 m = invert ? M - k[i] : k[i];
            // Weight 0 leaves the pixel as it is, so the division is skipped.
            if (m == 0)
                continue;
            // Only B, G and R are mixed; the destination keeps its alpha. With 100 in the map, 200
            // in the source and m = 64, the result is (100 * 191 + 200 * 64) / 255 = 125.
            for (int c = 0; c < 3; ++c)
                d[c] = m == M ? s[c] : static_cast<Sample>((d[c] * (M - m) + s[c] * m) / M);
        }
    });
}

// Works like mix_through_mask with one fixed colour in place of the source image; the colour's
// alpha scales the mask.
template <typename Sample, u64 M>
void mix_colour_through_mask(ZGeneralPixelMap& map, const ZGeneralPixelMap& mask, const ZIntRect& r,
                             const ZIntPoint& at, const Samples& colour, bool invert)
{
    const int n = r.right - r.left;
    pixel_rows::for_rows(0, r.bottom - r.top, n, [&](int j) {
        Sample* d = row_of<Sample>(map, at.y + j) + 4 * static_cast<ptrdiff_t>(at.x);
        const Sample* k = row_of<Sample>(mask, r.top + j) + r.left;
        for (int i = 0; i < n; ++i, d += 4) {
            // Inversion comes before the scaling by alpha, so an inverted mask is still limited by
            // the colour's alpha. Mask 128 with alpha 128 gives 16384 / 255 = 64. The division
            // rounds down, so a mask of 1 with any alpha below M gives 0 and the pixel is skipped.
            const u64 w = (invert ? M - k[i] : k[i]) * colour.a / M;
            if (w == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                d[c] = w == M ? static_cast<Sample>(colour.c[c])
                              : static_cast<Sample>((colour.c[c] * w + d[c] * (M - w)) / M);
        }
    });
}

// d + (s - d) w / 32768 for every sample of the two maps' rows, rounded to nearest. The
// sums stay below 2^31 for 16-bit samples.
template <typename Sample>
void cross_fade(ZGeneralPixelMap& map, const ZGeneralPixelMap& source, uint32_t w)
{
    // The width is counted in samples of every channel, so alpha is faded along with the colour.
    // Bytes of a row beyond the width are not touched.
    const int samples = map.width * (map.bytes_per_pixel / static_cast<int>(sizeof(Sample)));
    pixel_rows::for_rows(0, map.height, map.width, [&](int y) {
        Sample* d = row_of<Sample>(map, y);
        const Sample* s = row_of<Sample>(source, y);
        // w must not exceed 32768, or the unsigned 32768u - w wraps round. At w = 32768 the source
        // sample comes out exactly; at w = 8192, 100 and 200 give 125.
        for (int i = 0; i < samples; ++i)
            d[i] = static_cast<Sample>((d[i] * (32768u - w) + s[i] * w + 16384u) >> 15);
    });
}

// The grey mask type that goes with a BGRA type.
int mask_type_for(int type)
{
    // Every type other than BGRA8 yields Alpha16, so callers must have rejected types that are not
    // BGRA beforehand.
    return type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::Alpha16;
}

}  // namespace

void ZGeneralPixelMap::blend_colour(const ZFloatColour& colour, double opacity)
{
    blend_colour_rect(colour, pixel_rows::bounds_of(*this), opacity);
}

void ZGeneralPixelMap::blend_colour_rect(const ZFloatColour& colour, const ZIntRect& rect, double opacity)
{
    // Other types are ignored silently here, whereas the mask blends report an error for them.
    if (type != BGRA8 && type != BGRA16)
        return;
    // This choice depends on opacity alone; colour.a is not looked at before the fill.
    if (opacity >= 1) {
        fill_rect(colour, rect);
        return;
    }
    ZIntRect r = rect;
    // The two factors are multiplied before conversion to a sample, so the value is quantised only
    // once: colour.a 0.5 at opacity 0.5 is converted as 0.25.
    const Samples s = to_samples(colour, colour.a * opacity, type == BGRA16);
    if (s.a == 0 || !pixel_rows::clip_to(*this, r))
        return;
    if (type == BGRA8)
        blend_solid<uint8_t, 255, 8>(*this, r, s);
    else
        blend_solid<uint16_t, 65535, 16>(*this, r, s);
}

void ZGeneralPixelMap::blend_through_mask(const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask,
                                          bool invert)
{
    blend_through_mask(source, mask, ZIntPoint(0, 0), invert);
}

void ZGeneralPixelMap::blend_through_mask(const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask,
                                          const ZIntPoint& at, bool invert)
{
    // This test has to precede the mask check, because mask_type_for tells only BGRA8 from the
    // rest.
    if (type != BGRA8 && type != BGRA16) {
        report_program_error("Unsupported image type", pixel_rows::source_name, __LINE__);
        return;
    }
    // The mask is read at the source's coordinates, hence the demand for equal sizes. A mismatch
    // leaves the map unchanged without a report.
    if (source.type != type || mask.type != mask_type_for(type) || mask.width != source.width ||
        mask.height != source.height || !has_pixels() || !source.has_pixels())
        return;
    // The block starts as the whole source with its corner at `at`. Clipping works on copies, and
    // the row loops then rely on r and p without checking bounds themselves.
    ZIntRect r = pixel_rows::bounds_of(source);
    ZIntPoint p = at;
    if (!source.clip_region(*this, r, p, 1, 1))
        return;
    if (type == BGRA8)
        mix_through_mask<uint8_t, 255>(*this, source, mask, r, p, invert);
    else
        mix_through_mask<uint16_t, 65535>(*this, source, mask, r, p, invert);
}

void ZGeneralPixelMap::blend_colour_through_mask(const ZFloatColour& colour, const ZGeneralPixelMap& mask,
                                                 bool invert)
{
    blend_colour_through_mask(colour, mask, ZIntPoint(0, 0), invert);
}

void ZGeneralPixelMap::blend_colour_through_mask(const ZFloatColour& colour, const ZGeneralPixelMap& mask,
                                                 const ZIntPoint& at, bool invert)
{
    if (type != BGRA8 && type != BGRA16) {
        report_program_error("Unsupported image type", pixel_rows::source_name, __LINE__);
        return;
    }
    // Unlike in blend_through_mask, the mask is measured against this map, as there is no source
    // image. An offset other than (0, 0) therefore pushes part of the mask off the map.
    if (mask.type != mask_type_for(type) || mask.width != width || mask.height != height || !has_pixels())
        return;
    ZIntRect r = pixel_rows::bounds_of(mask);
    ZIntPoint p = at;
    if (!mask.clip_region(*this, r, p, 1, 1))
        return;
    const Samples s = to_samples(colour, colour.a, type == BGRA16);
    if (type == BGRA8)
        mix_colour_through_mask<uint8_t, 255>(*this, mask, r, p, s, invert);
    else
        mix_colour_through_mask<uint16_t, 65535>(*this, mask, r, p, s, invert);
}

// A factor of 0 or less keeps this map and a factor of 1 or more gives the source. Alpha is
// interpolated like any other channel and does not weight the colours.
void ZGeneralPixelMap::blend(const ZGeneralPixelMap& source, double factor)
{
    if (type != Alpha8 && type != Alpha16 && type != BGRA8 && type != BGRA16 && type != BGRX8) {
        report_program_error("Unsupported image type", pixel_rows::source_name, __LINE__);
        return;
    }
    if (source.type != type || source.width != width || source.height != height) {
        report_program_error("Blend needs maps of one size and type", pixel_rows::source_name, __LINE__);
        return;
    }
    if (!has_pixels() || source.data == nullptr)
        return;
    // NaN counts as 0: the map stays as it is.
    const double f = factor > 0 ? std::min(factor, 1.0) : 0.0;
    // The factor becomes a fixed-point number in steps of 1/32768, so 0.25 is 8192. Factors below
    // 1/65536 round to 0 and change nothing.
    const auto w = static_cast<uint32_t>(std::lround(f * 32768));
    if (w == 0)
        return;
    if (inq_bytes_per_channel(type) == 2)
        cross_fade<uint16_t>(*this, source, w);
    else
        cross_fade<uint8_t>(*this, source, w);
}

void ZGeneralPixelMap::add_pixels(const ZGeneralPixelMap& source)
{
    add_pixels(source, ZIntPoint(0, 0));
}

void ZGeneralPixelMap::add_pixels(const ZGeneralPixelMap& source, const ZIntPoint& from)
{
    pixel_rows::wrap_block<false>(*this, source, from);
}

// Adds all channels, alpha included, and accepts 8-bit maps only, because the limit of 255 is
// fixed in the loop.
void ZGeneralPixelMap::add_saturated(const ZGeneralPixelMap& source, const ZIntPoint& at)
{
    if (type != source.type || (type != Alpha8 && type != BGRA8) || !has_pixels() || !source.has_pixels())
        return;
    const int x0 = std::max(at.x, 0), y0 = std::max(at.y, 0);
    // The source is read from its first pixel, and the count is cut to the room left in the map:
    // 20 columns placed at 90 in a width of 100 leave 10. A start beyond the edge makes the count
    // negative, and the loop does not run.
    const int pixels = std::min(source.width, width - x0);
    const int rows = std::min(source.height, height - y0);
    for (int j = 0; j < rows; ++j) {
        uint8_t* d = row(y0 + j) + static_cast<ptrdiff_t>(x0) * bytes_per_pixel;
        const uint8_t* s = source.row(j);
        // The sum is formed as int, so 200 + 100 is 300 before it is capped at 255.
        for (int k = 0; k < pixels * bytes_per_pixel; ++k)
            d[k] = static_cast<uint8_t>(std::min(d[k] + s[k], 255));
    }
}

// The mask may be larger than this map; the two are aligned at their top left corners and the
// excess is ignored.
void ZGeneralPixelMap::add_scaled(const ZGeneralPixelMap& mask, int weight)
{
    if (type != Alpha8 || mask.type != Alpha8 || mask.width < width || mask.height < height || !has_pixels())
        return;
    pixel_rows::for_rows(0, height, width, [&](int y) {
        uint8_t* p = row(y);
        const uint8_t* m = mask.row(y);
        // The result wraps modulo 256: with weight 100 and mask 128 the term is 50, so 20 becomes
        // 70 and 230 becomes 24. Integer division truncates towards zero, so the opposite weight
        // gives exactly the opposite term, and a second call with it restores the old values.
        for (int x = 0; x < width; ++x)
            p[x] = static_cast<uint8_t>(p[x] + weight * m[x] / 255);
    });
}
