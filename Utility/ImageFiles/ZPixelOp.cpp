#include "Utility/ImageFiles/ZPixelOp.h"

#include <cstddef>

void ZPixelOp::apply(ZRasterHandle& raster)
{
    raster = apply_copy(raster);
}

ZRasterHandle ZPixelOp::apply_copy(const ZRasterHandle& raster)
{
    ZRasterHandle copy = raster.deep_copy();
    apply(copy);
    return copy;
}

bool ZPixelOpInvertValues::can_apply(const ZRasterHandle&) const
{
    return true;
}

void ZPixelOpInvertValues::apply(ZRasterHandle& raster)
{
    if (raster.is_null() || raster->data == nullptr)
        return;
    // The pixels of each row: a raster wrapped over part of a larger block has a stride
    // that reaches beyond its own pixels.
    const ptrdiff_t stride = raster->stride;
    const ptrdiff_t n = raster->format.packed_row_size();
    for (int y = 0; y < raster->format.height; ++y) {
        uint8_t* p = raster->data + y * stride;
        for (ptrdiff_t i = 0; i < n; ++i)
            p[i] = uint8_t(~p[i]);
    }
}
