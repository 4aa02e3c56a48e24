/*
 * Each default form calls the other through virtual dispatch: in place goes through a separate
 * result map, while the copying form edits a duplicate.
 */
#include "Utility/PixelMap/ZGeneralPixelOp.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

void ZGeneralPixelOp::apply_in_place(ZGeneralPixelMap& map)
{
    const std::unique_ptr<ZGeneralPixelMap> result = apply_to_copy(map);
    if (result)
        map.copy_pixels(*result);
}

std::unique_ptr<ZGeneralPixelMap> ZGeneralPixelOp::apply_to_copy(const ZGeneralPixelMap& map)
{
    auto copy = std::make_unique<ZGeneralPixelMap>(map);
    apply_in_place(*copy);
    return copy;
}
