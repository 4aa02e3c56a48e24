#pragma once

#include <cstdint>

class ZIntRect;

// Geometry of an 8-bit raster: width, height and whether it holds colour.
class ZRasterFormat
{
public:
    ZRasterFormat() = default;
    ZRasterFormat(int32_t width, int32_t height, bool has_colour)
        : width(width), height(height), has_colour(has_colour ? 1 : 0)
    {
    }

    int bytes_per_pixel() const { return has_colour ? 4 : 1; }
    // Bytes of one row without padding.
    int packed_row_size() const { return bytes_per_pixel() * width; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t has_colour = 0;  // used as a flag
};

// The 8-bit raster in which the image readers deliver pixels: B, G, R, A bytes for a
// colour raster, one byte per pixel for a grey one. Rows are stored bottom-up (the
// picture's top line is the last row), in the layouts of pixel-map types 3 and 0.
// It either owns its pixels (allocated with new uint8_t[]) or wraps memory of the caller.
// Pixel maps and pyramids may view its pixels; the raster must outlive such views.
class ZRasterBuffer
{
public:
    // Owned raster with packed rows; pixels uninitialised.
    explicit ZRasterBuffer(const ZRasterFormat& format);
    // Wraps the caller's pixels without owning them; a stride of 0 means the packed row size.
    ZRasterBuffer(const ZRasterFormat& format, uint8_t* data, int stride);
    ~ZRasterBuffer();

    ZRasterBuffer(const ZRasterBuffer&) = delete;
    ZRasterBuffer& operator=(const ZRasterBuffer&) = delete;

    int32_t ref_count = 0;    // number of handles that share it
    ZRasterFormat format;
    int32_t bytes_per_pixel = 1;
    int32_t stride = 0;       // bytes from one row to the next
    uint8_t* data = nullptr;  // row 0
    bool not_owned = false;   // data belongs to someone else
};

// The one way a raster is reached: a handle holds one reference to a shared ZRasterBuffer.
// Copying a handle shares the raster (adds a reference); destroying or reassigning it
// drops the reference, and the last one deletes the raster with its owned pixels.
// deep_copy() gives a handle on a new raster of its own. A null handle holds nothing.
// Reference counting is atomic; the pixels themselves are not guarded.
class ZRasterHandle
{
public:
    ZRasterHandle() = default;
    // New owned raster, packed rows (no padding), pixels uninitialised.
    explicit ZRasterHandle(const ZRasterFormat& format);
    // With `wrap`: a raster over the caller's pixels (a stride of 0 means the packed row
    // size), which must outlive it. Otherwise a new owned raster into which `height` rows
    // of packed-row-size bytes are copied from `data`, the source advancing by `stride`
    // per row (by the packed row size when `stride` is 0).
    ZRasterHandle(const ZRasterFormat& format, bool wrap, uint8_t* data, int stride);
    // A raster over the caller's pixels.
    ZRasterHandle(const ZRasterFormat& format, uint8_t* data, int stride);
    // Sharing copy and assignment; assigning the raster a handle already holds changes nothing.
    ZRasterHandle(const ZRasterHandle& other);
    ZRasterHandle(ZRasterHandle&& other) noexcept;
    ZRasterHandle& operator=(const ZRasterHandle& other);
    ZRasterHandle& operator=(ZRasterHandle&& other) noexcept;
    ~ZRasterHandle();

    // A new handle on an owned copy of the pixels (same format, packed rows).
    ZRasterHandle deep_copy() const;
    // Sets the packed part of every row to 0 (padding bytes untouched).
    void clear();
    // (0, 0) to the raster's width and height; empty for a null handle.
    ZIntRect inq_bounds() const;

    bool is_null() const { return raster == nullptr; }
    ZRasterBuffer* operator->() const { return raster; }
    ZRasterBuffer& operator*() const { return *raster; }

    ZRasterBuffer* raster = nullptr;
};

// Drops the handle's reference (deleting the raster at the last one) and leaves the
// handle null.
void release_raster_buffer(ZRasterHandle& handle);
