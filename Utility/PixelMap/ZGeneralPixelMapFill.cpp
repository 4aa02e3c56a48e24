// Fills by colour and by raw 8-, 16-, 32- and 64-bit values over the whole map or a
// rectangle, discs inscribed in a rectangle and square markers at fixed-point points.
// Every rectangle is intersected with the map first: nothing is written outside it.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

// 32-bit pixel 0xAARRGGBB to 64-bit B, G, R, A samples (B lowest), each byte x 257.
uint64_t widen_pixel(uint32_t v)
{
    // Masking to one byte before multiplying keeps each product within 16 bits, so the four lanes
    // cannot overlap when they are combined. Byte 0x80 becomes 0x8080 and 255 becomes 65535, so
    // full intensity stays full.
    uint64_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= static_cast<uint64_t>(((v >> (8 * c)) & 255u) * 257u) << (16 * c);
    return out;
}

// The high byte of each 16-bit sample.
uint32_t narrow_pixel(uint64_t v)
{
    // Undoes widen_pixel exactly, because a byte times 257 holds that byte in both halves. Other
    // samples are truncated, not rounded: 0x80FF gives 0x80.
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= static_cast<uint32_t>((v >> (16 * c + 8)) & 255u) << (8 * c);
    return out;
}

// Writes `value` into every pixel of the (already clipped) rectangle.
template <typename Pixel>
void fill_pixels(ZGeneralPixelMap& map, const ZIntRect& r, Pixel value)
{
    // Right and bottom are exclusive. Each call touches only its own row y, so the rows do not
    // depend on one another.
    pixel_rows::for_rows(r.top, r.bottom, r.right - r.left, [&](int y) {
        Pixel* p = row_of<Pixel>(map, y);
        // memset repeats a single byte, so it is correct only for one-byte pixels; wider values
        // need std::fill.
        if constexpr (sizeof(Pixel) == 1)
            std::memset(p + r.left, value, static_cast<size_t>(r.right - r.left));
        else
            std::fill(p + r.left, p + r.right, value);
    });
}

// Columns [left, right) of each row of the disc inscribed (by height) in the clipped
// rectangle: row top + i covers x0 .. x1 - 1 with x0 = w / 2 - trunc(sqrt(r^2 - d^2)).
template <typename Pixel>
void fill_disc(ZGeneralPixelMap& map, const ZIntRect& rect, Pixel value)
{
    // Clipping comes before the disc is measured, so a rectangle partly outside the map gives a
    // smaller disc centred in the part that remains, not a large disc cut off at the edge.
    ZIntRect r = rect;
    if (!pixel_rows::clip_to(map, r))
        return;
    // For a 10 x 10 rectangle the radius is 5. Row 0 has d = 5 and is empty, row 1 has d = 4 and
    // covers columns 2 to 7, and row 5 has d = 0 and covers all ten.
    const int w = r.right - r.left, n = r.bottom - r.top, radius = n / 2;
    for (int i = 0; i < n; ++i) {
        // With radius n / 2, d never exceeds the radius, so the square root below never gets a
        // negative argument.
        const int d = std::abs(i - radius);
        const int x0 = w / 2 - static_cast<int>(std::sqrt(static_cast<double>(radius * radius - d * d)));
        const int x1 = w - x0;
        if (x0 >= x1)
            continue;
        Pixel* p = row_of<Pixel>(map, r.top + i);
        // A rectangle taller than it is wide pushes the span past both sides: w = 4 and radius 5
        // give -3 .. 7 on the middle row, which must be cut to 0 .. 4.
        std::fill(p + r.left + std::max(x0, 0), p + r.left + std::min(x1, w), value);
    }
}

}  // namespace

void ZGeneralPixelMap::clear()
{
    if (!has_pixels())
        return;
    const size_t row_bytes = static_cast<size_t>(width) * bytes_per_pixel;
    // Only tightly packed rows form one block that a single memset can cover. Otherwise each row
    // is cleared separately and the bytes between rows keep their contents, which may belong to a
    // larger map that this one is a window onto.
    if (stride == static_cast<int>(row_bytes)) {
        std::memset(data, 0, row_bytes * height);
        return;
    }
    for (int y = 0; y < height; ++y)
        std::memset(row(y), 0, row_bytes);
}

void ZGeneralPixelMap::fill(const ZFloatColour& colour)
{
    fill_rect(colour, pixel_rows::bounds_of(*this));
}

void ZGeneralPixelMap::fill(int value)
{
    // Takes an 8-bit level, so on Alpha16 a value of 128 is stored as 32896. Colour maps are left
    // unchanged.
    fill_rect_8bit(value, pixel_rows::bounds_of(*this));
}

void ZGeneralPixelMap::fill_pixel(uint32_t value)
{
    // The counterpart for colour maps: alpha-only maps are left unchanged.
    fill_rect_pixel32(value, pixel_rows::bounds_of(*this));
}

void ZGeneralPixelMap::fill_rect(const ZFloatColour& colour, const ZIntRect& rect)
{
    // The colour is converted at the map's own depth, so 16-bit maps get real 16-bit levels
    // instead of widened 8-bit ones. Alpha maps store the luminance.
    switch (type) {
    case Alpha8:
        fill_rect_8bit(level_to_8bit(colour.inq_luminance()), rect);
        break;
    case Alpha16:
        fill_rect_16bit(level_to_16bit(colour.inq_luminance()), rect);
        break;
    case BGRA8:
        // Levels b = 1, g = 2, r = 3, a = 4 pack to 0x04030201. The casts come before the shifts
        // because an alpha of 128 or more shifted by 24 would not fit a signed int.
        fill_rect_pixel32(static_cast<uint32_t>(level_to_8bit(colour.b)) |
                              static_cast<uint32_t>(level_to_8bit(colour.g)) << 8 |
                              static_cast<uint32_t>(level_to_8bit(colour.r)) << 16 |
                              static_cast<uint32_t>(level_to_8bit(colour.a)) << 24,
                          rect);
        break;
    case BGRA16:
        // Each level must be 64 bits wide before it is shifted by 32 or 48.
        fill_rect_pixel64(static_cast<uint64_t>(level_to_16bit(colour.b)) |
                              static_cast<uint64_t>(level_to_16bit(colour.g)) << 16 |
                              static_cast<uint64_t>(level_to_16bit(colour.r)) << 32 |
                              static_cast<uint64_t>(level_to_16bit(colour.a)) << 48,
                          rect);
        break;
    default:
        report_program_error("Invalid pixelformat", pixel_rows::source_name, __LINE__);
        break;
    }
}

void ZGeneralPixelMap::fill_rect_8bit(int value, const ZIntRect& rect)
{
    ZIntRect r = rect;
    if (!pixel_rows::clip_to(*this, r))
        return;
    // Only the low eight bits count, so 256 writes 0. The mask in the 16-bit case keeps the
    // product at or below 65535.
    if (type == Alpha8)
        fill_pixels<uint8_t>(*this, r, static_cast<uint8_t>(value));
    else if (type == Alpha16)
        fill_pixels<uint16_t>(*this, r, static_cast<uint16_t>((value & 255) * 257));
}

void ZGeneralPixelMap::fill_rect_16bit(int value, const ZIntRect& rect)
{
    // Every other type goes to the 8-bit fill with the high byte; that method handles Alpha8 and
    // ignores colour maps.
    if (type != Alpha16) {
        fill_rect_8bit((value >> 8) & 255, rect);
        return;
    }
    ZIntRect r = rect;
    if (pixel_rows::clip_to(*this, r))
        fill_pixels<uint16_t>(*this, r, static_cast<uint16_t>(value));
}

void ZGeneralPixelMap::fill_rect_pixel32(uint32_t value, const ZIntRect& rect)
{
    // This method and fill_rect_pixel64 call each other, but each redirects only for the other's
    // type, so the calls end after one step.
    if (type == BGRA16) {
        fill_rect_pixel64(widen_pixel(value), rect);
        return;
    }
    ZIntRect r = rect;
    if (type == BGRA8 && pixel_rows::clip_to(*this, r))
        fill_pixels<uint32_t>(*this, r, value);
}

void ZGeneralPixelMap::fill_rect_pixel64(uint64_t value, const ZIntRect& rect)
{
    if (type == BGRA8) {
        fill_rect_pixel32(narrow_pixel(value), rect);
        return;
    }
    ZIntRect r = rect;
    if (type == BGRA16 && pixel_rows::clip_to(*this, r))
        fill_pixels<uint64_t>(*this, r, value);
}

void ZGeneralPixelMap::fill_square(const ZFloatColour& colour, const ZIntPoint& centre, int size)
{
    // Size 5 at x = 10 covers columns 8 to 12. Size 4 covers 8 to 11, so an even square extends
    // one pixel further to the left.
    fill_rect(colour, ZIntRect(ZIntPoint(centre.x - size / 2, centre.y - size / 2), size, size));
}

void ZGeneralPixelMap::fill_disc_8bit(int value, const ZIntRect& rect)
{
    // No clipping is needed here because fill_disc does its own.
    if (type == Alpha8)
        fill_disc<uint8_t>(*this, rect, static_cast<uint8_t>(value));
    else if (type == Alpha16)
        fill_disc<uint16_t>(*this, rect, static_cast<uint16_t>((value & 255) * 257));
}

void ZGeneralPixelMap::fill_disc_16bit(int value, const ZIntRect& rect)
{
    if (type == Alpha16)
        fill_disc<uint16_t>(*this, rect, static_cast<uint16_t>(value));
    else if (type == Alpha8)
        fill_disc<uint8_t>(*this, rect, static_cast<uint8_t>((value >> 8) & 255));
}

void ZGeneralPixelMap::fill_disc_pixel32(uint32_t value, const ZIntRect& rect)
{
    if (type == BGRA8)
        fill_disc<uint32_t>(*this, rect, value);
    else if (type == BGRA16)
        fill_disc<uint64_t>(*this, rect, widen_pixel(value));
}

void ZGeneralPixelMap::fill_disc_pixel64(uint64_t value, const ZIntRect& rect)
{
    if (type == BGRA16)
        fill_disc<uint64_t>(*this, rect, value);
    else if (type == BGRA8)
        fill_disc<uint32_t>(*this, rect, narrow_pixel(value));
}

void ZGeneralPixelMap::draw_markers(ZIntVector points, uint32_t colour, int diameter)
{
    if (type != BGRA8)
        return;
    // An alpha of 255 gives a rim alpha of 255 and 192 gives 3. At 191 the formula would turn
    // negative, hence the cut-off at 192.
    const int alpha = static_cast<int>(colour >> 24);
    // A rim of black, as opaque as the marker's colour allows.
    const uint32_t rim = alpha < 192 ? 0u : static_cast<uint32_t>(4 * alpha - 765) << 24;
    // Half the side, rounded up, so diameters 5 and 6 both give a square of six pixels.
    const int s = (diameter + 1) / 2;
    // Points are x, y pairs; an odd value left at the end is ignored.
    for (int i = 0; i + 1 < points.inq_count(); i += 2) {
        // Coordinates are in 1/256 pixel, so 640 falls in pixel 2.
        const int px = points[i] >> 8, py = points[i + 1] >> 8;
        ZIntRect square(px - s, py - s, px + s, py + s);
        // The rim is blended over the whole square and the colour then goes over the inner part,
        // so a translucent marker also shows some black inside. Squares of two pixels or less get
        // no rim, since shrinking would leave nothing to colour.
        if (square.right - square.left > 2) {
            blend_rect(rim, square);
            square.inflate(-1);
        }
        blend_rect(colour, square);
    }
}
