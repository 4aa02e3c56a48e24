#pragma once

#include "Utility/PixelMap/ZGeneralPixelOp.h"

// Reduces 16-bit maps to 8 bits (the high byte of each sample) into a new map: BGRA16 to
// BGRA8, 16-bit grey to 8-bit grey. Maps that are 8-bit already give a null result, which
// means there is nothing to convert (the caller keeps its own map), not a failure.
class ZGeneralPixelOpTo8 : public ZGeneralPixelOp
{
public:
    // True for pixel types 0, 1, 3 and 4.
    bool accepts(const ZGeneralPixelMap& map) const override;
    static bool is_supported(const ZGeneralPixelMap& map);
    // Reports "can't transform in place" and leaves the map unchanged.
    void apply_in_place(ZGeneralPixelMap& map) override;
    // The converted map, or null for an 8-bit map; an unaccepted type reports
    // "Transform failure" and gives null.
    std::unique_ptr<ZGeneralPixelMap> apply_to_copy(const ZGeneralPixelMap& map) override;
};
