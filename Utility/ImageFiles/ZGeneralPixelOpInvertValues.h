#pragma once

#include "Utility/PixelMap/ZGeneralPixelOp.h"

// Replaces every pixel byte of every row of a pixel map by its complement:
// each 8-bit sample v becomes 255 - v and each 16-bit sample 65535 - v, alpha included.
// Accepts grey and BGRA maps of 8 and 16 bits (types 0, 1, 3, 4); apply_in_place itself
// does not check the type.
class ZGeneralPixelOpInvertValues : public ZGeneralPixelOp
{
public:
    bool accepts(const ZGeneralPixelMap& map) const override;
    void apply_in_place(ZGeneralPixelMap& map) override;
};
