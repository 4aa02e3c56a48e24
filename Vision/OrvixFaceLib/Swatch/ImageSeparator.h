#pragma once

#include <cstdint>

// An interface a swatch model may own, with four operations that nothing calls yet. Owners
// delete an implementation through this base, so the destructor is virtual.
class ImageSeparator
{
public:
    virtual ~ImageSeparator() = default;
    virtual int32_t inq_kind() const { return 2; }
    virtual void reset() {}
    virtual void separate() = 0;
    virtual void combine() = 0;
};
