#pragma once

#include <memory>

class ZGeneralPixelMap;

// An operation that transforms a whole pixel map, either in place or into a new map, and
// says which pixel types it accepts. A concrete operation overrides at least one of the
// two forms; the base derives the other from it (overriding neither makes each call the
// other without end).
class ZGeneralPixelOp
{
public:
    virtual ~ZGeneralPixelOp() = default;

    // Whether the operation can process the map's pixel type.
    virtual bool accepts(const ZGeneralPixelMap& map) const = 0;
    // Base: apply_to_copy, whose result (when there is one) is copied over the map with
    // copy_pixels; a null result leaves the map as it was.
    virtual void apply_in_place(ZGeneralPixelMap& map);
    // Base: a deep copy of the map with apply_in_place applied to it. Null when there is
    // no result.
    virtual std::unique_ptr<ZGeneralPixelMap> apply_to_copy(const ZGeneralPixelMap& map);
};
