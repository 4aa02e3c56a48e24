// Turning a map upright for its recorded orientation, quarter turns, flips, moving a
// block inside one map and enlarging the canvas with a border colour.
//
// Rows are stored bottom-up, so a picture's display row yd (counted from the top) is
// stored row height - 1 - yd; every step here works in stored coordinates.

#include <cstring>
#include <utility>
#include <vector>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZByteBlock.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

namespace {

// Where stored pixel (x, y) of a w x h map goes, and the new map's width.
enum class Turn { quarter, half, three_quarters };

// Copies every pixel of `map` whole into a new compact buffer rearranged by the turn and
// makes the map own it. Nothing for a map without pixels.
void rearrange(ZGeneralPixelMap& map, Turn turn)
{
    if (!map.has_pixels())
        return;
    const int w = map.width, h = map.height, bpp = map.bytes_per_pixel;
    const bool swaps = turn != Turn::half;
    const int nw = swaps ? h : w, nh = swaps ? w : h;
    const int nstride = nw * bpp;
    std::unique_ptr<uint8_t[]> block(new_byte_block(static_cast<size_t>(nh) * nstride));
    uint8_t* out = block.get();
    pixel_rows::for_rows(0, h, w, [&](int y) {
        const uint8_t* s = map.row(y);
        for (int x = 0; x < w; ++x, s += bpp) {
            int nx, ny;
            switch (turn) {
            case Turn::quarter: nx = y; ny = w - 1 - x; break;
            case Turn::half: nx = w - 1 - x; ny = h - 1 - y; break;
            default: nx = h - 1 - y; ny = x; break;
            }
            std::memcpy(out + static_cast<ptrdiff_t>(ny) * nstride + static_cast<ptrdiff_t>(nx) * bpp, s,
                        static_cast<size_t>(bpp));
        }
    });
    const int flags = map.flags;
    map.set_data(nw, nh, block.release(), nstride, map.type, true);
    map.flags = flags;
}

}  // namespace

void ZGeneralPixelMap::rotate(int turn)
{
    switch (turn) {
    case 1: rearrange(*this, Turn::quarter); break;
    case 2: rearrange(*this, Turn::half); break;
    case 3: rearrange(*this, Turn::three_quarters); break;
    default: break;
    }
}

void ZGeneralPixelMap::apply_orientation(int code)
{
    switch (code & 0xFFFF) {
    case 2:
        rearrange(*this, Turn::half);
        flip_vertical();
        break;
    case 3:
        rearrange(*this, Turn::half);
        break;
    case 4:
        flip_vertical();
        break;
    case 5:
        rearrange(*this, Turn::three_quarters);
        flip_vertical();
        break;
    case 6:
        rearrange(*this, Turn::quarter);
        break;
    case 7:
        rearrange(*this, Turn::quarter);
        flip_vertical();
        break;
    case 8:
        rearrange(*this, Turn::three_quarters);
        break;
    default:
        break;
    }
}

void ZGeneralPixelMap::flip_vertical()
{
    if (!has_pixels())
        return;
    const size_t row_bytes = static_cast<size_t>(width) * bytes_per_pixel;
    std::vector<uint8_t> temporary(row_bytes);
    for (int i = 0; i < height / 2; ++i) {
        uint8_t* a = row(i);
        uint8_t* b = row(height - 1 - i);
        std::memcpy(temporary.data(), a, row_bytes);
        std::memcpy(a, b, row_bytes);
        std::memcpy(b, temporary.data(), row_bytes);
    }
}

void ZGeneralPixelMap::mirror_horizontal()
{
    if (type != BGRA8 || !has_pixels())
        return;
    pixel_rows::for_rows(0, height, width, [&](int y) {
        uint32_t* p = pixel_rows::row_of<uint32_t>(*this, y);
        for (int j = 0; j < width / 2; ++j)
            std::swap(p[j], p[width - 1 - j]);
    });
}

void ZGeneralPixelMap::move_region(const ZIntRect& rect, const ZIntPoint& to)
{
    // Both ends are clipped to the map, so a block partly outside moves only its inside
    // part and nothing is read or written beyond the rows.
    ZIntRect r = rect;
    ZIntPoint at = to;
    if (!has_pixels() || !clip_region(*this, r, at, 1, 1))
        return;
    if (at.x == r.left && at.y == r.top)
        return;
    const size_t n = static_cast<size_t>(r.right - r.left) * bytes_per_pixel;
    const int rows = r.bottom - r.top;
    // Moving towards smaller rows: first row first, else last row first; within a row
    // memmove takes care of the overlap.
    const bool ascending = at.y < r.top;
    for (int k = 0; k < rows; ++k) {
        const int j = ascending ? k : rows - 1 - k;
        std::memmove(row(at.y + j) + static_cast<ptrdiff_t>(at.x) * bytes_per_pixel,
                     row(r.top + j) + static_cast<ptrdiff_t>(r.left) * bytes_per_pixel, n);
    }
}

ZGeneralPixelMap ZGeneralPixelMap::make_expanded_copy(int dx, int dy, const ZFloatColour& colour) const
{
    ZGeneralPixelMap result(width + 2 * dx, height + 2 * dy, type);
    result.fill(colour);
    result.copy_region(*this, pixel_rows::bounds_of(*this), ZIntPoint(dx, dy), false);
    return result;
}

void ZGeneralPixelMap::expand_canvas(int border)
{
    expand_canvas(border, border);
}

void ZGeneralPixelMap::expand_canvas(int dx, int dy)
{
    expand_canvas(dx, dy, ZFloatColour(0, 0, 0, 1));
}

void ZGeneralPixelMap::expand_canvas(int dx, int dy, const ZFloatColour& colour)
{
    if (dx <= 0 && dy <= 0)
        return;
    // Narrowing below nothing would leave a map of negative size.
    if (width + 2 * dx < 0 || height + 2 * dy < 0)
        return;
    *this = make_expanded_copy(dx, dy, colour);
}
