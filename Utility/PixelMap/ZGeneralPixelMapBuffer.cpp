// Re-laying a map's buffer for a new size and type, aliasing another map, aligning
// rectangles to pyramid blocks, swapping blocks between maps and tiling.

#include <cstring>
#include <vector>

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

void ZGeneralPixelMap::reallocate(int w, int h, int t)
{
    if (w < 0 || h < 0)
        return;
    const int bpp = inq_bytes_per_pixel(t);
    const int64_t present = static_cast<int64_t>(stride) * height;
    const int64_t needed = static_cast<int64_t>(w) * bpp * h;
    // A view is never re-laid inside the memory it looks at: a compact layout there can
    // reach past the end of its parent's block (and would scramble the parent's pixels).
    if (!owns_data || data == nullptr || present < needed) {
        ZGeneralPixelMap fresh(w, h, t);
        *this = std::move(fresh);
        return;
    }
    width = w;
    height = h;
    bytes_per_pixel = bpp;
    stride = w * bpp;
    type = t;
}

void ZGeneralPixelMap::alias(const ZGeneralPixelMap& other)
{
    if (this == &other)
        return;
    set_data(other.width, other.height, other.data, other.stride, other.type, false);
    bytes_per_pixel = other.bytes_per_pixel;
    flags = other.flags;
}

void ZGeneralPixelMap::align_rect(ZIntRect& rect, int n) const
{
    if (rect.empty || n < 0 || n > 30)
        return;
    const int32_t mask = ~((int32_t(1) << n) - 1);
    const int32_t step = int32_t(1) << n;
    rect.left &= mask;
    rect.top &= mask;
    rect.right = static_cast<int32_t>((static_cast<int64_t>(rect.right) + step - 1) & mask);
    rect.bottom = static_cast<int32_t>((static_cast<int64_t>(rect.bottom) + step - 1) & mask);
    if (rect.right > width)
        rect.right = width;
    if (rect.bottom > height)
        rect.bottom = height;
    rect.empty = false;
}

void ZGeneralPixelMap::swap_region(ZGeneralPixelMap& other, const ZIntRect& rect, const ZIntPoint& at)
{
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (other.type != type || !has_pixels() || !other.has_pixels() || !other.clip_region(*this, r, p, 1, 1))
        return;
    const size_t n = static_cast<size_t>(r.right - r.left) * bytes_per_pixel;
    std::vector<uint8_t> temporary(n);
    for (int j = 0; j < r.bottom - r.top; ++j) {
        uint8_t* a = other.row(r.top + j) + static_cast<ptrdiff_t>(r.left) * bytes_per_pixel;
        uint8_t* b = row(p.y + j) + static_cast<ptrdiff_t>(p.x) * bytes_per_pixel;
        // memmove: the two blocks may be the same memory when a map swaps with itself.
        std::memcpy(temporary.data(), a, n);
        std::memmove(a, b, n);
        std::memcpy(b, temporary.data(), n);
    }
}

void tile(ZGeneralPixelMap& destination, const ZGeneralPixelMap& tile_map)
{
    if (tile_map.width <= 0 || tile_map.height <= 0 || !destination.has_pixels())
        return;
    const ZIntRect whole = pixel_rows::bounds_of(tile_map);
    for (int y = 0; y < destination.height; y += tile_map.height)
        for (int x = 0; x < destination.width; x += tile_map.width)
            destination.copy_region(tile_map, whole, ZIntPoint(x, y), false);
}
