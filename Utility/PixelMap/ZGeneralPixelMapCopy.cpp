// Region copy with clipping and pixel-type conversion, reduced and enlarged copies,
// channel copy, crop, and the in-place depth and grey/colour conversions.
//
// Sample conversions: 8 to 16 bits is v x 257, 16 to 8 bits the high byte (v >> 8);
// the grey level of a colour pixel is s = 77 R + 154 G + 25 B (weights summing to 256).

#include <cstring>
#include <utility>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Conversions of maps from this many bytes up run in row bands on every worker.
constexpr int64_t parallel_convert_bytes = int64_t(1) << 22;

const char* const source_name = "ZGeneralPixelMap";

// The arguments come in memory order, blue first. Since the weights sum to 256, the largest 16-bit
// sum is 256 x 65535 = 16776960, which fits 32 bits; the callers scale it down themselves.
inline uint32_t grey_sum(uint32_t b, uint32_t g, uint32_t r)
{
    return 77 * r + 154 * g + 25 * b;
}

// Spreads n grey values over B, G and R with an opaque alpha; `grey(i)` is pixel i's
// value in the destination's depth.
template <typename Sample, typename Grey>
void spread_grey(Sample* d, int n, Sample opaque, Grey grey)
{
    for (int i = 0; i < n; ++i) {
        d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = grey(i);
        d[4 * i + 3] = opaque;
    }
}

// The grey value of each of n B, G, R, A pixels, its weighted sum shifted down by `shift`.
template <typename Source, typename Target>
void weigh_grey(const Source* s, Target* d, int n, int shift)
{
    // Alpha, at 4 * i + 3, takes no part in the sum. The shift sets the target depth: 8-bit white
    // sums to 65280, and shifting by 8 gives 255 again, while a 16-bit source needs 16 to come
    // down to 8 bits and 8 to stay at 16.
    for (int i = 0; i < n; ++i)
        d[i] = static_cast<Target>(grey_sum(s[4 * i], s[4 * i + 1], s[4 * i + 2]) >> shift);
}

// Converts n pixels of one row from type `from` to type `to` (both in 0, 1, 3, 4 and
// different). Returns false for a pair that is not converted.
bool convert_row(int from, int to, const uint8_t* src, uint8_t* dst, int n)
{
    using M = ZGeneralPixelMap;
    const uint16_t* s16 = reinterpret_cast<const uint16_t*>(src);
    uint16_t* d16 = reinterpret_cast<uint16_t*>(dst);
    // Source and target type are packed into one key. The types handled here are all below 16, so
    // no two pairs share a value.
    switch (from * 16 + to) {
    case M::Alpha8 * 16 + M::Alpha16:
        for (int i = 0; i < n; ++i)
            d16[i] = static_cast<uint16_t>(src[i] * 257);
        return true;
    case M::Alpha8 * 16 + M::BGRA8:
        spread_grey<uint8_t>(dst, n, 255, [src](int i) { return src[i]; });
        return true;
    case M::Alpha8 * 16 + M::BGRA16:
        spread_grey<uint16_t>(d16, n, 65535, [src](int i) { return static_cast<uint16_t>(src[i] * 257); });
        return true;
    case M::Alpha16 * 16 + M::Alpha8:
        for (int i = 0; i < n; ++i)
            dst[i] = static_cast<uint8_t>(s16[i] >> 8);
        return true;
    case M::Alpha16 * 16 + M::BGRA8:
        spread_grey<uint8_t>(dst, n, 255, [s16](int i) { return static_cast<uint8_t>(s16[i] >> 8); });
        return true;
    case M::Alpha16 * 16 + M::BGRA16:
        spread_grey<uint16_t>(d16, n, 65535, [s16](int i) { return s16[i]; });
        return true;
    case M::BGRA8 * 16 + M::Alpha8:
        weigh_grey(src, dst, n, 8);
        return true;
    case M::BGRA8 * 16 + M::Alpha16:
        weigh_grey(src, d16, n, 0);
        return true;
    case M::BGRA8 * 16 + M::BGRA16:
        // Alpha is widened with the colours, hence 4 * n samples: 255 x 257 = 65535 keeps an
        // opaque pixel opaque.
        for (int i = 0; i < 4 * n; ++i)
            d16[i] = static_cast<uint16_t>(src[i] * 257);
        return true;
    case M::BGRA16 * 16 + M::Alpha8:
        weigh_grey(s16, dst, n, 16);
        return true;
    case M::BGRA16 * 16 + M::Alpha16:
        weigh_grey(s16, d16, n, 8);
        return true;
    case M::BGRA16 * 16 + M::BGRA8:
        for (int i = 0; i < 4 * n; ++i)
            dst[i] = static_cast<uint8_t>(s16[i] >> 8);
        return true;
    default:
        return false;
    }
}

// Equal types pass this test although convert_row has no case for them, so copy_region deals with
// the same-type copy separately.
bool is_converted_pair(int from, int to)
{
    auto working = [](int t) { return t == 0 || t == 1 || t == 3 || t == 4; };
    return working(from) && working(to);
}

}  // namespace

// Fits a block to both maps. `rect` is measured in the source's scaled size (width x multiplier /
// divisor) and `at` in destination pixels. Both are rewritten only when true is returned; on false
// they keep the caller's values, and there is nothing to copy.
bool ZGeneralPixelMap::clip_region(const ZGeneralPixelMap& destination, ZIntRect& rect,
                                   ZIntPoint& at, int divisor, int multiplier) const
{
    // The division rounds down, so a reduced copy cannot step past the source: 101 columns at
    // divisor 4 count as 25, and the last one read is 4 x 24 = 96.
    const int source_width = width * multiplier / divisor;
    const int source_height = height * multiplier / divisor;
    int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    int x = at.x, y = at.y;
    // A negative destination start cuts the same amount off the source: x = -5 with l = 10 becomes
    // x = 0 with l = 15. The right edge stays, so the block gets narrower.
    if (x < 0) {
        l -= x;
        x = 0;
    }
    if (y < 0) {
        t -= y;
        y = 0;
    }
    // This has to follow the step above, which may leave l negative. It only ever raises x, so x
    // stays at 0 or more: x = -5 with l = -8 first gives x = 0, l = -3, then x = 3, l = 0.
    if (l < 0) {
        x -= l;
        l = 0;
    }
    if (t < 0) {
        y -= t;
        t = 0;
    }
    if (x >= destination.width || y >= destination.height || l >= source_width || t >= source_height)
        return false;
    // The far edges are cut to the source first and then to the destination. Both steps only
    // shrink the block, so the second cannot undo the first.
    if (r > source_width)
        r = source_width;
    if (b > source_height)
        b = source_height;
    if (x + (r - l) > destination.width)
        r = l + destination.width - x;
    if (y + (b - t) > destination.height)
        b = t + destination.height - y;
    // Catches rectangles that were empty or inverted on entry as well as those emptied by the
    // clipping.
    if (r <= l || b <= t)
        return false;
    rect = ZIntRect(l, t, r, b);
    at = ZIntPoint(x, y);
    return true;
}

// Copies the clipped block row by row, converting where the types differ. Maps of the same type
// are copied as raw bytes, so that also works for types convert_row does not know; an unsupported
// pair leaves this map untouched.
void ZGeneralPixelMap::copy_region(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                   const ZIntPoint& at, bool flip)
{
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (!source.clip_region(*this, r, p, 1, 1))
        return;
    const int n = r.right - r.left;
    const int m = r.bottom - r.top;
    const bool same = source.type == type;
    if (!same && !is_converted_pair(source.type, type))
        return;
    for (int j = 0; j < m; ++j) {
        const uint8_t* s = source.row(r.top + j) + static_cast<ptrdiff_t>(r.left) * source.bytes_per_pixel;
        // Mirroring happens inside the clipped block, so clipping selects source rows as if there
        // were no flip. With p.y = 10 and m = 3, source rows 0, 1, 2 land on 12, 11, 10.
        const int dy = flip ? p.y + m - 1 - j : p.y + j;
        uint8_t* d = row(dy) + static_cast<ptrdiff_t>(p.x) * bytes_per_pixel;
        if (same)
            std::memmove(d, s, static_cast<size_t>(n) * bytes_per_pixel);
        else
            convert_row(source.type, type, s, d, n);
    }
}

void ZGeneralPixelMap::copy_pixels(const ZGeneralPixelMap& source)
{
    copy_region(source, ZIntRect(0, 0, source.width, source.height), ZIntPoint(0, 0), false);
}

void ZGeneralPixelMap::copy_pixels(const ZGeneralPixelMap& source, const ZIntPoint& at)
{
    copy_region(source, ZIntRect(0, 0, source.width, source.height), at, false);
}

void ZGeneralPixelMap::copy_pixels_flipped(const ZGeneralPixelMap& source)
{
    copy_region(source, ZIntRect(0, 0, source.width, source.height), ZIntPoint(0, 0), true);
}

// Reduces by picking one pixel out of each factor x factor block, without averaging. `rect` and
// `at` are both in reduced pixels.
void ZGeneralPixelMap::copy_region_subsampled(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                              const ZIntPoint& at, int factor)
{
    if (type != Alpha8 && type != Alpha16 && type != BGRA8 && type != BGRA16) {
        report_program_error("pixel format not supported", source_name, __LINE__);
        return;
    }
    // The source must have this map's type, except BGRA16 into BGRA8.
    const bool narrowing = type == BGRA8 && source.type == BGRA16;
    if (factor < 1 || (source.type != type && !narrowing))
        return;
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (!source.clip_region(*this, r, p, factor, 1))
        return;
    const int n = r.right - r.left;
    const int m = r.bottom - r.top;
    const int sbpp = source.bytes_per_pixel;
    for (int j = 0; j < m; ++j) {
        // Reduced coordinates are scaled back up here: with factor 4 and r.left = 2, the row
        // starts at source column 8 and then reads 12, 16 and so on.
        const uint8_t* s = source.row(factor * (r.top + j)) + static_cast<ptrdiff_t>(factor) * r.left * sbpp;
        uint8_t* d = row(p.y + j) + static_cast<ptrdiff_t>(p.x) * bytes_per_pixel;
        const ptrdiff_t step = static_cast<ptrdiff_t>(factor) * sbpp;
        // The narrowing copy writes blue, green and red only; the alpha byte already in the
        // destination stays. The same-type branch copies whole pixels, alpha included.
        if (narrowing) {
            for (int i = 0; i < n; ++i, s += step) {
                const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s);
                d[4 * i] = static_cast<uint8_t>(s16[0] >> 8);
                d[4 * i + 1] = static_cast<uint8_t>(s16[1] >> 8);
                d[4 * i + 2] = static_cast<uint8_t>(s16[2] >> 8);
            }
        } else {
            for (int i = 0; i < n; ++i, s += step)
                std::memcpy(d + static_cast<ptrdiff_t>(i) * bytes_per_pixel, s, bytes_per_pixel);
        }
    }
}

// Enlarges a grey map by repeating samples. Here `rect` is in enlarged pixels, which is why the
// clipping gets the factor as its multiplier: a source 10 wide at factor 4 accepts columns 0 to
// 39.
void ZGeneralPixelMap::copy_region_replicated(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                              const ZIntPoint& at, int factor)
{
    if (type != Alpha8 && type != Alpha16) {
        report_program_error("pixel format not supported", source_name, __LINE__);
        return;
    }
    if (factor < 1 || source.type != type)
        return;
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (!source.clip_region(*this, r, p, 1, factor))
        return;
    const int n = r.right - r.left;
    const int m = r.bottom - r.top;
    const int sx0 = r.left / factor;
    const int sy0 = r.top / factor;
    for (int j = 0; j < m; ++j) {
        // Each source row serves `factor` successive destination rows: at factor 2, j = 0 and 1
        // read sy0, j = 2 and 3 read sy0 + 1.
        const int sy = sy0 + j / factor;
        if (type == Alpha8) {
            const uint8_t* s = source.row(sy) + sx0;
            uint8_t* d = row(p.y + j) + p.x;
            for (int i = 0; i < n; ++i)
                d[i] = s[i / factor];
        } else {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(source.row(sy)) + sx0;
            uint16_t* d = reinterpret_cast<uint16_t*>(row(p.y + j)) + p.x;
            for (int i = 0; i < n; ++i)
                d[i] = s[i / factor];
        }
    }
}

void ZGeneralPixelMap::copy_channel(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                    const ZIntPoint& at, int channel)
{
    // Equal types are required, so one bytes_per_pixel serves for the addresses in both maps
    // below.
    if (source.type != type || channel < 0 || channel > 3)
        return;
    if (type != BGRA16 && type != BGRA8 && type != BGRX8)
        return;
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (!source.clip_region(*this, r, p, 1, 1))
        return;
    const int n = r.right - r.left;
    const int m = r.bottom - r.top;
    for (int j = 0; j < m; ++j) {
        const uint8_t* s = source.row(r.top + j) + static_cast<ptrdiff_t>(r.left) * bytes_per_pixel;
        uint8_t* d = row(p.y + j) + static_cast<ptrdiff_t>(p.x) * bytes_per_pixel;
        // Samples are two bytes wide here, so channel 2 sits at bytes 4 and 5 of each 8-byte
        // pixel.
        if (type == BGRA16) {
            for (int i = 0; i < n; ++i)
                std::memcpy(d + 8 * i + 2 * channel, s + 8 * i + 2 * channel, 2);
        } else if (type == BGRX8 && channel == 2) {
            // The value of an HSV pixel is 16 bits in bytes 2 and 3.
            for (int i = 0; i < n; ++i)
                std::memcpy(d + 4 * i + 2, s + 4 * i + 2, 2);
        } else {
            for (int i = 0; i < n; ++i)
                d[4 * i + channel] = s[4 * i + channel];
        }
    }
}

// The result has exactly the size of `rect`, even where that reaches outside the map. Pixels keep
// their place in it: with rect.left = -2, old column 0 lands in column 2. The copy must finish
// before the assignment replaces the pixels it reads.
void ZGeneralPixelMap::crop(const ZIntRect& rect)
{
    ZGeneralPixelMap cropped(rect.right - rect.left, rect.bottom - rect.top, type);
    cropped.copy_region(*this, rect, ZIntPoint(0, 0), false);
    *this = std::move(cropped);
}

// Converts into a second map of the same size and then takes it over. The result of convert_row is
// not checked, so callers must pass a pair it supports; the public conversions test the type
// first.
void ZGeneralPixelMap::convert_in_place(int new_type)
{
    ZGeneralPixelMap converted(width, height, new_type);
    // Large maps convert in row bands on every worker.
    const bool parallel = static_cast<int64_t>(stride) * height >= parallel_convert_bytes;
    // Row y of the result depends on row y of this map alone, so bands can run in any order
    // without locking. The threshold is 4194304 bytes, which a BGRA8 map of 1024 x 1024 with
    // unpadded rows just reaches.
    ZRowBands::for_each(ZIntRect(0, 0, width, height), parallel ? ZRowBands::inq_worker_count() : 1, parallel,
                        [&](const ZIntRect& band, int) {
                            for (int y = band.top; y < band.bottom; ++y)
                                convert_row(type, new_type, row(y), converted.row(y), width);
                        });
    // The flags are saved before the assignment overwrites this map and put back afterwards, so a
    // conversion does not change them.
    const int32_t kept_flags = flags;
    *this = std::move(converted);
    flags = kept_flags;
}

void ZGeneralPixelMap::convert_to_16bit()
{
    if (type == Alpha8 || type == BGRA8)
        convert_in_place(sixteen_bit_type(type));
}

void ZGeneralPixelMap::convert_to_8bit()
{
    if (type == Alpha16 || type == BGRA16)
        convert_in_place(eight_bit_type(type));
}

// Takes over only the sample depth of type `t`, not its grey or colour layout: a grey map stays
// grey. Depths other than one or two bytes per channel change nothing.
void ZGeneralPixelMap::match_depth(int t)
{
    const int wanted = inq_bytes_per_channel(t);
    if (inq_bytes_per_channel() == wanted)
        return;
    if (wanted == 1)
        convert_to_8bit();
    else if (wanted == 2)
        convert_to_16bit();
}

// Alpha is dropped here. Going back through convert_to_colour gives equal B, G and R with full
// alpha, so the round trip does not restore the map.
void ZGeneralPixelMap::convert_to_grey()
{
    if (type == BGRA8)
        convert_in_place(Alpha8);
    else if (type == BGRA16)
        convert_in_place(Alpha16);
}

void ZGeneralPixelMap::convert_to_colour()
{
    if (type == Alpha8)
        convert_in_place(BGRA8);
    else if (type == Alpha16)
        convert_in_place(BGRA16);
}
