/*
 * Converts between colour and hue, saturation and value, for regions of pixel maps, whole raster
 * buffers and single pixels. In a map, HSV sits as the bytes H, S, V in BGRA8, or as H, S and a
 * 16-bit V in BGRX8. The way back looks up the full-value colour in the shared table and scales it
 * by V. The raster methods use the opposite channel order and other rounding than the map methods,
 * so the two families should not be mixed on the same data.
 */
#include "Utility/Colour/ZPixelMapHSVConverter.h"

#include <algorithm>
#include <cstring>

#include "Utility/Colour/ZHSVTable.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Clips `rect` to the source and the block at `origin` to the destination.
bool clip_block(const ZGeneralPixelMap& source, const ZGeneralPixelMap& destination, ZIntRect& rect,
                ZIntPoint& origin)
{
    // clip_region adjusts rect and origin together, which is why callers pass local copies of
    // their const arguments. False means that there is nothing to process.
    return source.has_pixels() && destination.has_pixels() && source.clip_region(destination, rect, origin, 1, 1);
}

// Runs pixel(in, out) over the clipped block.
template <typename Pixel>
void each_pixel(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZIntRect& r,
                const ZIntPoint& at, Pixel pixel)
{
    // Rows are fetched one at a time through row(), and each map steps by its own pixel size, so
    // source and destination may differ in stride and depth.
    for (int j = 0; j < r.bottom - r.top; ++j) {
        const uint8_t* in = source.row(r.top + j) + static_cast<ptrdiff_t>(r.left) * source.bytes_per_pixel;
        uint8_t* out = destination.row(at.y + j) + static_cast<ptrdiff_t>(at.x) * destination.bytes_per_pixel;
        for (int i = 0; i < r.right - r.left; ++i)
            pixel(in + static_cast<ptrdiff_t>(i) * source.bytes_per_pixel,
                  out + static_cast<ptrdiff_t>(i) * destination.bytes_per_pixel);
    }
}

// The table entry of a stored hue and saturation (hues 252-255 read as 0-3).
inline const uint8_t* table_entry(uint8_t hue, uint8_t saturation)
{
    // The circle has 252 steps, so hue 252 is the same colour as 0, and 255 the same as 3.
    return hsv_table[hue >= 252 ? hue - 252 : hue][saturation];
}

}  // namespace

void ZPixelMapHSVConverter::init_table()
{
    ensure_hsv_table_locked();
}

void ZPixelMapHSVConverter::rgb_to_hsv(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                                       const ZIntRect& rect, const ZIntPoint& origin)
{
    using M = ZGeneralPixelMap;
    // The pair of types selects the conversion, and the map method called does the work. Any other
    // pair returns without a report and leaves the destination as it was.
    if (source.type == M::BGRA16 && destination.type == M::BGRX8)
        source.convert_to_hsv16(destination, rect, origin);
    else if (source.type == M::BGRA16 && destination.type == M::BGRA8)
        source.convert_to_hsv8_from16(destination, rect, origin);
    else if (source.type == M::BGRA8 && destination.type == M::BGRA8)
        source.convert_to_hsv8(destination, rect, origin);
}

void ZPixelMapHSVConverter::hsv_to_rgb(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                                       const ZIntRect& rect, const ZIntPoint& origin)
{
    using M = ZGeneralPixelMap;
    // Only HSV sources (four bytes a pixel) and colour destinations are read and written:
    // any other map would be walked four bytes a pixel past its rows.
    const bool eight_bit_colour = destination.type == M::BGRA8 || destination.type == M::BGRX8;
    const bool known = (source.type == M::BGRA8 && eight_bit_colour) ||
                       (source.type == M::BGRX8 && (destination.type == M::BGRA16 || eight_bit_colour));
    ZIntRect r = rect;
    ZIntPoint p = origin;
    if (!known || !clip_block(source, destination, r, p))
        return;
    // Needed before the first lookup, since an unbuilt table is all zeros and would turn every
    // pixel black. Coming after the clipping, it costs nothing when there is no block to convert.
    ensure_hsv_table_locked();
    if (source.type == M::BGRA8) {
        each_pixel(source, destination, r, p, [](const uint8_t* in, uint8_t* out) {
            const uint8_t* t = table_entry(in[0], in[1]);
            // Three channels only; the destination's fourth byte keeps its value. Adding 128
            // before dividing by 255 rounds to nearest: entry 128 with V 100 gives 12928 / 255 =
            // 50, and 255 with 255 gives 255, so no result exceeds a byte.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((t[c] * uint32_t(in[2]) + 128) / 255);
        });
    } else if (destination.type == M::BGRA16) {
        each_pixel(source, destination, r, p, [](const uint8_t* in, uint8_t* out) {
            const uint8_t* t = table_entry(in[0], in[1]);
            uint16_t v;
            // V occupies bytes 2 and 3 as one native 16-bit number; memcpy reads it without
            // alignment or aliasing trouble.
            std::memcpy(&v, in + 2, 2);
            for (int c = 0; c < 3; ++c) {
                // An 8-bit entry times a 16-bit V, divided by 255, stays on the 16-bit scale: 255
                // x 65535 gives 65535. The 16-bit alpha is not written.
                const uint16_t s = static_cast<uint16_t>((t[c] * uint32_t(v) + 128) / 255);
                std::memcpy(out + 2 * c, &s, 2);
            }
        });
    } else {
        each_pixel(source, destination, r, p, [](const uint8_t* in, uint8_t* out) {
            const uint8_t* t = table_entry(in[0], in[1]);
            uint16_t v;
            std::memcpy(&v, in + 2, 2);
            // Here the division by 65535 brings the product down to a byte, with 32768 added for
            // rounding: entry 128 with V 32768 gives 64.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((t[c] * uint32_t(v) + 32768) / 65535);
        });
    }
}

void ZPixelMapHSVConverter::rgb_to_v(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                                     const ZIntRect& rect, const ZIntPoint& origin)
{
    using M = ZGeneralPixelMap;
    ZIntRect r = rect;
    ZIntPoint p = origin;
    if (source.type == M::BGRA16 && destination.type == M::Alpha16) {
        if (clip_block(source, destination, r, p))
            each_pixel(source, destination, r, p, [](const uint8_t* in, uint8_t* out) {
                uint16_t s[3];
                std::memcpy(s, in, 6);
                // V is the largest of the three colour samples, with alpha left out: 10, 200, 30
                // gives 200. No table is needed for this direction.
                const uint16_t v = std::max({s[0], s[1], s[2]});
                std::memcpy(out, &v, 2);
            });
    } else if (source.type == M::BGRA8 && destination.type == M::Alpha8) {
        if (clip_block(source, destination, r, p))
            each_pixel(source, destination, r, p,
                       [](const uint8_t* in, uint8_t* out) { *out = std::max({in[0], in[1], in[2]}); });
    } else {
        // An unsupported pair is reported here, while rgb_to_hsv and hsv_to_rgb pass over it
        // silently.
        report_program_error("rgb_to_v: pixel format not supported", "ZPixelMapHSVConverter", 514);
    }
}

void ZPixelMapHSVConverter::rgb_to_hsv_in_place(const ZRasterHandle& raster)
{
    if (raster.is_null() || raster->data == nullptr || !raster->format.has_colour)
        return;
    // Whole four-byte groups only: a partial group at the end would be written past it.
    const int64_t bytes = static_cast<int64_t>(raster->stride) * raster->format.height;
    // The buffer is walked as one run of stride x height bytes, so row padding is converted too
    // and pixels are taken to be four bytes wide. The fourth byte of each group stays unchanged.
    for (int64_t k = 0; k + 4 <= bytes; k += 4) {
        uint8_t* px = raster->data + k;
        const double x1 = px[2] / 255.0, x2 = px[1] / 255.0, x3 = px[0] / 255.0;
        const double mn = std::min({x1, x2, x3}), mx = std::max({x1, x2, x3});
        double hue = 0, saturation = 0;
        // Greys, black included, keep hue and saturation 0; this also avoids dividing by zero
        // below.
        if (mn != mx) {
            double sector, difference;
            // The smallest channel picks the middle of a two-sextant span, and the other two shift
            // the hue by up to one sextant either way. If only byte 0 is set, sector is 3 and the
            // quotient -1, so the hue is 4 x 42 = 168. Results stay below 252.
            if (x1 == mn) {
                sector = 3;
                difference = x2 - x3;
            } else if (x3 == mn) {
                sector = 1;
                difference = x1 - x2;
            } else {
                sector = 5;
                difference = x3 - x1;
            }
            hue = (sector - difference / (mx - mn)) * 42;
            saturation = (mx - mn) / mx * 255;
        }
        px[0] = static_cast<uint8_t>(hue);
        px[1] = static_cast<uint8_t>(saturation);
        px[2] = static_cast<uint8_t>(mx * 255);
    }
}

void ZPixelMapHSVConverter::hsv_to_rgb_in_place(const ZRasterHandle& raster)
{
    if (raster.is_null() || raster->data == nullptr || !raster->format.has_colour)
        return;
    ensure_hsv_table_locked();
    const int64_t bytes = static_cast<int64_t>(raster->stride) * raster->format.height;
    for (int64_t k = 0; k + 4 <= bytes; k += 4) {
        uint8_t* px = raster->data + k;
        const uint8_t* t = table_entry(px[0], px[1]);
        const uint32_t v = px[2];
        // The table's third byte goes to byte 0 and its first to byte 2, matching the order that
        // rgb_to_hsv_in_place reads. The shift divides by 256, not 255, so full channels come back
        // as 65025 >> 8 = 254 and a round trip is not exact.
        px[0] = static_cast<uint8_t>((t[2] * v) >> 8);
        px[1] = static_cast<uint8_t>((t[1] * v) >> 8);
        px[2] = static_cast<uint8_t>((t[0] * v) >> 8);
    }
}

void ZPixelMapHSVConverter::rgb_to_hsv_pixel(int c0, int c1, int c2, int& hue, int& saturation, int& value)
{
    // Integer counterpart of the raster conversion, with c0 in the role of byte 0; it expects
    // channels in 0 ... 255.
    const int mn = std::min({c0, c1, c2}), mx = std::max({c0, c1, c2});
    value = mx;
    // Equal channels have no hue, and returning here keeps both divisors below from being zero.
    if (mn == mx) {
        hue = 0;
        saturation = 0;
        return;
    }
    int sector, difference;
    if (c2 == mn) {
        sector = 3;
        difference = c1 - c0;
    } else if (c1 == mn) {
        sector = 5;
        difference = c0 - c2;
    } else {
        sector = 1;
        difference = c2 - c1;
    }
    // For 200, 100, 50 the sector is 3 and the difference -100, so the hue is 126 + 28 = 154 and
    // the saturation 150 x 255 / 200 = 191. If only c2 is set the hue is 252, which table_entry
    // reads as 0.
    hue = (sector * 42 - difference * 42 / (mx - mn)) & 255;
    saturation = ((mx - mn) * 255 / mx) & 255;
}
