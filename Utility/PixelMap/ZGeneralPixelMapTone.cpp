// Small in-place operations on samples, whole or inside a rectangle: level fills,
// brightness scaling, clamping grey masks, blending a colour into a rectangle, a radial
// fade, a random jitter of pixel positions and the subtraction of two maps.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZRandom.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

template <typename Sample>
void scale_samples(ZGeneralPixelMap& map, int per_pixel, int channels, double factor, double full)
{
    pixel_rows::for_rows(0, map.height, map.width, [&](int y) {
        Sample* p = row_of<Sample>(map, y);
        for (int x = 0; x < map.width; ++x, p += per_pixel)
            for (int c = 0; c < channels; ++c) {
                // Fractions are cut off and the result is limited before the cast: with a factor
                // of 1.5 an 8-bit 200 gives 300 and is stored as 255, and with 0.5 a 101 becomes
                // 50.
                const double v = std::trunc(p[c] * factor);
                // Negative factors (and NaN) give 0 rather than a wrapped sample.
                p[c] = static_cast<Sample>(v >= full ? full : v > 0 ? v : 0);
            }
    });
}

// Meant for types with one sample per pixel. Nothing is checked here, so the rectangle must
// already be clipped to the map; right and bottom are exclusive.
template <typename Sample, typename Op>
void each_sample_in(ZGeneralPixelMap& map, const ZIntRect& r, Op op)
{
    for (int y = r.top; y < r.bottom; ++y) {
        Sample* p = row_of<Sample>(map, y);
        for (int x = r.left; x < r.right; ++x)
            p[x] = op(p[x]);
    }
}

// Blends the samples towards value inside a disc. Its radius is half the height of the rectangle,
// and its centre lies that far from the top and from the left edge, so the width only limits the
// columns touched.
template <typename Sample>
void fade(ZGeneralPixelMap& map, const ZIntRect& rect, int value)
{
    const int h = rect.bottom - rect.top;
    const int r = h / 2;
    if (r <= 0)
        return;
    for (int j = 0; j < h; ++j) {
        const int y = rect.top + j;
        // Rows and columns are clipped here and not in the rectangle beforehand, because a clipped
        // rectangle would move the centre and shrink the radius.
        if (y < 0 || y >= map.height)
            continue;
        const double dy = j - h / 2;
        Sample* p = row_of<Sample>(map, y);
        for (int x = std::max(rect.left, 0); x < std::min(rect.right, map.width); ++x) {
            const double dx = (x - rect.left) - h / 2;
            // The weight is 1 up to half the radius and then falls evenly to 0 at the rim. For a
            // radius of 50, distance 25 gives 1, 37.5 gives 0.5 and 50 gives 0.
            const double t = std::clamp(2 * (1 - std::sqrt(dy * dy + dx * dx) / r), 0.0, 1.0);
            p[x] = static_cast<Sample>((1 - t) * p[x] + value * t);
        }
    }
}

// Replaces each sample in r by one from a nearby position. Reading from the copy keeps samples
// already replaced from being picked up again. All rows draw from one generator, so their order is
// part of the result.
template <typename Sample>
void jitter_from(ZGeneralPixelMap& map, const ZGeneralPixelMap& copy, const ZIntRect& r, int spread)
{
    ZRandom random(0);
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int i = 0; i < h; ++i) {
        Sample* out = row_of<Sample>(map, r.top + i);
        for (int j = 0; j < w; ++j) {
            const int b1 = random.next_byte() & 255;
            const int b2 = random.next_byte() & 255;
            // The remainder keeps the sign of the dividend, so offsets stay strictly between
            // -spread and spread. With spread 5, a byte of 0 gives -3 and 255 gives 2.
            const int dy = (b1 - 128) % spread, dx = (b2 - 128) % spread;
            // The copy starts at the corner of r, so positions in it are relative and are held at
            // its edges.
            out[r.left + j] = row_of<Sample>(copy, std::clamp(i + dy, 0, h - 1))[std::clamp(j + dx, 0, w - 1)];
        }
    }
}

}  // namespace

void ZGeneralPixelMap::fill_level(double level)
{
    if (!has_pixels())
        return;
    // Filling bytewise works for 16-bit samples only at levels 0 and 1, where both bytes are equal
    // and form 0 or 65535. Other levels go through fill().
    if ((type == Alpha16 || type == BGRA16) && level != 0 && level != 1) {
        fill(ZFloatColour(level, level, level, level));
        return;
    }
    const uint8_t byte = static_cast<uint8_t>(round_half_down(255 * level));
    const size_t row_bytes = static_cast<size_t>(width) * bytes_per_pixel;
    // Rows without padding form one block. Otherwise each row is set by itself and the bytes
    // between rows stay as they are.
    if (stride == static_cast<int>(row_bytes)) {
        std::memset(data, byte, row_bytes * height);
        return;
    }
    for (int y = 0; y < height; ++y)
        std::memset(row(y), byte, row_bytes);
}

// In the four-channel types only the three colour samples are scaled and alpha is kept.
void ZGeneralPixelMap::scale_values(double factor)
{
    if (!has_pixels())
        return;
    if (type == Alpha8)
        scale_samples<uint8_t>(*this, 1, 1, factor, 255);
    else if (type == Alpha16)
        scale_samples<uint16_t>(*this, 1, 1, factor, 65535);
    else if (type == BGRA8)
        scale_samples<uint8_t>(*this, 4, 3, factor, 255);
    else if (type == BGRA16)
        scale_samples<uint16_t>(*this, 4, 3, factor, 65535);
}

void ZGeneralPixelMap::clamp_max_in_rect(int value, const ZIntRect& rect)
{
    ZIntRect r = rect;
    if (type == Alpha8 && pixel_rows::clip_to(*this, r))
        each_sample_in<uint8_t>(*this, r, [value](uint8_t v) { return static_cast<uint8_t>(std::min<int>(v, value)); });
}

void ZGeneralPixelMap::clamp_min_in_rect(int value, const ZIntRect& rect)
{
    ZIntRect r = rect;
    if (!pixel_rows::clip_to(*this, r))
        return;
    if (type == Alpha8) {
        const int low = std::clamp(value, 0, 255);
        each_sample_in<uint8_t>(*this, r, [low](uint8_t v) { return static_cast<uint8_t>(std::max<int>(v, low)); });
    } else if (type == Alpha16) {
        // The value is given in 8-bit steps for both types, so 10 becomes 2570 here and 255
        // becomes 65535.
        const int low = std::clamp(value * 257, 0, 65535);
        each_sample_in<uint16_t>(*this, r, [low](uint16_t v) { return static_cast<uint16_t>(std::max<int>(v, low)); });
    }
}

void ZGeneralPixelMap::blend_rect(uint32_t pixel, const ZIntRect& rect)
{
    ZIntRect r = rect;
    if (type != BGRA8 || !pixel_rows::clip_to(*this, r))
        return;
    // The pixel is packed with alpha in the top byte and blue in the lowest. The weights a and w
    // add up to 256, so the sum fits a byte: alpha 128 with a channel of 200 over 100 gives 100 +
    // 50 = 150. Alpha 0 keeps the colour, but the pixels still become opaque.
    const uint32_t a = pixel >> 24, w = 256 - a;
    const uint32_t add[3] = {((pixel & 255) * a) >> 8, (((pixel >> 8) & 255) * a) >> 8,
                             (((pixel >> 16) & 255) * a) >> 8};
    pixel_rows::for_rows(r.top, r.bottom, r.right - r.left, [&](int y) {
        uint8_t* p = row(y) + 4 * static_cast<ptrdiff_t>(r.left);
        for (int x = r.left; x < r.right; ++x, p += 4) {
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(((p[c] * w) >> 8) + add[c]);
            p[3] = 255;
        }
    });
}

// The value is in the map's own sample units, unlike in clamp_min_in_rect, and only its low 8 or
// 16 bits are used.
void ZGeneralPixelMap::radial_fade(int value, const ZIntRect& rect)
{
    if (!has_pixels())
        return;
    if (type == Alpha8)
        fade<uint8_t>(*this, rect, value & 255);
    else if (type == Alpha16)
        fade<uint16_t>(*this, rect, value & 65535);
}

// The caller's rectangle is itself clipped to the map, even when the spread or the type means that
// no pixel moves.
void ZGeneralPixelMap::jitter(ZIntRect& rect, int spread)
{
    if (!pixel_rows::clip_to(*this, rect))
        return;
    ZGeneralPixelMap copy(rect.right - rect.left, rect.bottom - rect.top, type);
    copy.copy_region(*this, rect, ZIntPoint(0, 0), false);
    // A spread below 1 moves nothing (and would divide by zero).
    if (spread < 1)
        return;
    if (type == Alpha8)
        jitter_from<uint8_t>(*this, copy, rect, spread);
    else if (type == Alpha16)
        jitter_from<uint16_t>(*this, copy, rect, spread);
}

void ZGeneralPixelMap::subtract_clamped(const ZGeneralPixelMap& other, ZIntPoint& at)
{
    if (type != other.type || (type != Alpha8 && type != BGRA8) || !has_pixels() || !other.has_pixels())
        return;
    // A negative position is moved to 0 in the caller's point too, and other is then applied from
    // its first pixel instead of losing its left or top part.
    at.x = std::max(at.x, 0);
    at.y = std::max(at.y, 0);
    const int rows = std::min(other.height, height - at.y);
    // If the position lies beyond the right or bottom edge, the count is 0 or negative and the
    // loops do nothing.
    const int bytes = bytes_per_pixel * std::min(other.width, width - at.x);
    for (int i = 0; i < rows; ++i) {
        uint8_t* d = row(at.y + i) + static_cast<ptrdiff_t>(at.x) * bytes_per_pixel;
        const uint8_t* s = other.row(i);
        // Every byte is subtracted, alpha included, and the result stops at 0: 40 - 60 gives 0.
        for (int k = 0; k < bytes; ++k)
            d[k] = static_cast<uint8_t>(d[k] > s[k] ? d[k] - s[k] : 0);
    }
}

void ZGeneralPixelMap::subtract_region(const ZGeneralPixelMap& other, const ZIntPoint& at)
{
    pixel_rows::wrap_block<true>(*this, other, at);
}

void ZGeneralPixelMap::subtract_region(const ZGeneralPixelMap& other)
{
    subtract_region(other, ZIntPoint(0, 0));
}
