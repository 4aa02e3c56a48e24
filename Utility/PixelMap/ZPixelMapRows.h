#pragma once

// Row access, rectangle clipping and the banded parallel row loop shared by the pixel-map
// operation files. Included only by .cpp files of the pixel-map code.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace pixel_rows {

const char* const source_name = "ZGeneralPixelMap";

// Row y of the map as samples of type Sample.
template <typename Sample>
inline Sample* row_of(ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<Sample*>(map.row(y));
}

template <typename Sample>
inline const Sample* row_of(const ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<const Sample*>(map.row(y));
}

// Intersects `r` with the map's rectangle (0, 0, width, height); false when nothing is
// left (r is then unspecified). The empty flag of `r` is not consulted.
inline bool clip_to(const ZGeneralPixelMap& map, ZIntRect& r)
{
    const int l = std::max(r.left, 0), t = std::max(r.top, 0);
    const int rr = std::min(r.right, map.width), b = std::min(r.bottom, map.height);
    if (rr <= l || b <= t || map.data == nullptr)
        return false;
    r = ZIntRect(l, t, rr, b);
    return true;
}

// The map's full rectangle.
inline ZIntRect bounds_of(const ZGeneralPixelMap& map)
{
    return ZIntRect(0, 0, map.width, map.height);
}

// Work below this many pixels stays on the calling thread.
constexpr int64_t parallel_pixel_threshold = 16384;

// Runs body(y) for every row y in [begin, end), split into contiguous bands over the
// OpenMP workers (static schedule) when the rows hold more than 16384 pixels in all.
// `body` must write only its own rows and allocate nothing.
template <typename Body>
inline void for_rows(int begin, int end, int64_t pixels_per_row, Body&& body)
{
    const int64_t pixels = static_cast<int64_t>(end - begin) * pixels_per_row;
#pragma omp parallel for schedule(static) if (pixels > parallel_pixel_threshold)
    for (int y = begin; y < end; ++y)
        body(y);
}

// Adds (or with Subtract, subtracts) n samples of s to those of d, each wrapping in its
// width: 16-bit samples when two_bytes, else bytes. The row workers behind storing and
// restoring the difference of two maps exactly.
template <bool Subtract>
inline void wrap_row(uint8_t* d, const uint8_t* s, int n, bool two_bytes)
{
    if (two_bytes) {
        uint16_t* d16 = reinterpret_cast<uint16_t*>(d);
        const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s);
        for (int i = 0; i < n; ++i)
            d16[i] = static_cast<uint16_t>(Subtract ? d16[i] - s16[i] : d16[i] + s16[i]);
    } else {
        for (int i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(Subtract ? d[i] - s[i] : d[i] + s[i]);
    }
}

// Adds or subtracts the block of `source` starting at `from` to this map's block starting
// at its origin, over the overlap, every sample wrapping. Nothing for different types or
// a `from` outside the source.
template <bool Subtract>
inline void wrap_block(ZGeneralPixelMap& map, const ZGeneralPixelMap& source, const ZIntPoint& from)
{
    if (map.type != source.type || !map.has_pixels() || !source.has_pixels() || from.x < 0 || from.y < 0 ||
        from.x >= source.width || from.y >= source.height)
        return;
    const int rows = std::min(source.height - from.y, map.height);
    const int pixels = std::min(source.width - from.x, map.width);
    const bool two_bytes = ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2;
    const int samples = two_bytes ? pixels * map.bytes_per_pixel / 2 : pixels * map.bytes_per_pixel;
    for_rows(0, rows, pixels, [&](int i) {
        wrap_row<Subtract>(map.row(i), source.row(from.y + i) + static_cast<ptrdiff_t>(from.x) * source.bytes_per_pixel,
                           samples, two_bytes);
    });
}

}  // namespace pixel_rows
