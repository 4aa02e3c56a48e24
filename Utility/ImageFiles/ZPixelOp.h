#pragma once

#include "Utility/ImageFiles/ZRasterBuffer.h"

// An operation on a whole 8-bit raster, in place or into a copy. A concrete operation
// overrides apply or apply_copy (or both); the base derives each from the other, so
// overriding neither makes each call the other without end.
class ZPixelOp
{
public:
    virtual ~ZPixelOp() = default;

    // Whether the operation handles the raster.
    virtual bool can_apply(const ZRasterHandle& raster) const = 0;
    // Base: apply_copy, then the handle refers to the result (the old raster loses one
    // reference).
    virtual void apply(ZRasterHandle& raster);
    // Base: a deep copy of the raster (packed rows of its own) with apply done on it; the
    // input is left unchanged.
    virtual ZRasterHandle apply_copy(const ZRasterHandle& raster);
};

// Replaces every pixel byte of every row (alpha included) by its complement, 255 - value. Turns min-is-white grey pictures into min-is-black ones.
class ZPixelOpInvertValues : public ZPixelOp
{
public:
    bool can_apply(const ZRasterHandle& raster) const override;
    void apply(ZRasterHandle& raster) override;
};
