#include "Utility/ImageFiles/ZGeneralPixelOpInvertValues.h"

#include <cstddef>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

bool ZGeneralPixelOpInvertValues::accepts(const ZGeneralPixelMap& map) const
{
    return map.type == ZGeneralPixelMap::Alpha8 || map.type == ZGeneralPixelMap::Alpha16 ||
           map.type == ZGeneralPixelMap::BGRA8 || map.type == ZGeneralPixelMap::BGRA16;
}

void ZGeneralPixelOpInvertValues::apply_in_place(ZGeneralPixelMap& map)
{
    // The pixels of each row: a view's stride reaches into its parent's next row (and
    // past the parent's buffer from its last row), which is not the view's to change.
    const ptrdiff_t n = ptrdiff_t(map.width) * map.bytes_per_pixel;
    if (map.data == nullptr || n <= 0)
        return;
    for (int y = 0; y < map.height; ++y) {
        uint8_t* p = map.row(y);
        for (ptrdiff_t i = 0; i < n; ++i)
            p[i] = uint8_t(~p[i]);
    }
}
