#pragma once

#include <cstdint>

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
