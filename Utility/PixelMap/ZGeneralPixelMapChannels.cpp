// Moving masks and mattes in and out of one channel of a BGRA map, setting alpha over
// the whole map or a rectangle, and the transfers from an image reader's raster.

#include <cstring>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

// The grey type that pairs with a BGRA type, or -1.
int grey_partner(int type)
{
    return type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::Alpha8
           : type == ZGeneralPixelMap::BGRA16 ? ZGeneralPixelMap::Alpha16
                                              : -1;
}

// Grey sample (x, y) <- channel c of colour pixel (x, y), for w x h pixels.
template <typename Sample>
void channel_to_grey(ZGeneralPixelMap& grey, const ZGeneralPixelMap& colour, int c, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        Sample* d = row_of<Sample>(grey, y);
        const Sample* s = row_of<Sample>(colour, y) + c;
        for (int x = 0; x < w; ++x)
            d[x] = s[4 * x];
    }
}

// Channel c of colour pixel (x, y) <- grey sample (x, y), over the rectangle.
template <typename Sample>
void grey_to_channel(ZGeneralPixelMap& colour, const ZGeneralPixelMap& grey, int c, const ZIntRect& r)
{
    for (int y = r.top; y < r.bottom; ++y) {
        Sample* d = row_of<Sample>(colour, y) + c;
        const Sample* s = row_of<Sample>(grey, y);
        for (int x = r.left; x < r.right; ++x)
            d[4 * x] = s[x];
    }
}

// Alpha of every pixel of the rectangle becomes `value`.
template <typename Sample>
void write_alpha_rect(ZGeneralPixelMap& map, const ZIntRect& r, Sample value)
{
    for (int y = r.top; y < r.bottom; ++y) {
        Sample* p = row_of<Sample>(map, y);
        for (int x = r.left; x < r.right; ++x)
            p[4 * x + 3] = value;
    }
}

bool raster_matches(const ZGeneralPixelMap& map, const ZRasterHandle& raster)
{
    return map.type == ZGeneralPixelMap::BGRA8 && !raster.is_null() && raster->data != nullptr &&
           raster->format.width == map.width && raster->format.height == map.height && map.has_pixels();
}

}  // namespace

std::unique_ptr<ZGeneralPixelMap> ZGeneralPixelMap::extract_alpha() const
{
    const int grey_type = grey_partner(type);
    if (grey_type < 0)
        return nullptr;
    auto result = std::make_unique<ZGeneralPixelMap>(width, height, grey_type);
    if (has_pixels()) {
        if (type == BGRA8)
            channel_to_grey<uint8_t>(*result, *this, 3, width, height);
        else
            channel_to_grey<uint16_t>(*result, *this, 3, width, height);
    }
    return result;
}

void ZGeneralPixelMap::copy_alpha_channel(const ZGeneralPixelMap& other)
{
    if (width != other.width || height != other.height || !has_pixels() || !other.has_pixels())
        return;
    if (grey_partner(other.type) == type) {
        if (type == Alpha8)
            channel_to_grey<uint8_t>(*this, other, 3, width, height);
        else
            channel_to_grey<uint16_t>(*this, other, 3, width, height);
    } else if (grey_partner(type) == other.type) {
        if (type == BGRA8)
            grey_to_channel<uint8_t>(*this, other, 3, pixel_rows::bounds_of(*this));
        else
            grey_to_channel<uint16_t>(*this, other, 3, pixel_rows::bounds_of(*this));
    }
}

void ZGeneralPixelMap::transfer_channel(const ZGeneralPixelMap& other, int channel)
{
    // The other map must hold every pixel this map walks: a smaller one would be read or
    // written past its rows.
    if (channel < 0 || channel > 3 || other.width < width || other.height < height || !has_pixels() ||
        !other.has_pixels())
        return;
    if (grey_partner(other.type) == type) {
        if (type == Alpha8)
            channel_to_grey<uint8_t>(*this, other, channel, width, height);
        else
            channel_to_grey<uint16_t>(*this, other, channel, width, height);
    } else if (grey_partner(type) == other.type) {
        if (type == BGRA8)
            grey_to_channel<uint8_t>(*this, other, channel, pixel_rows::bounds_of(*this));
        else
            grey_to_channel<uint16_t>(*this, other, channel, pixel_rows::bounds_of(*this));
    }
}

void ZGeneralPixelMap::insert_channel(const ZGeneralPixelMap& grey, int channel, const ZIntRect& rect)
{
    if (channel < 0 || channel > 3 || grey_partner(type) != grey.type)
        return;
    ZIntRect r = rect;
    if (!pixel_rows::clip_to(*this, r) || !pixel_rows::clip_to(grey, r))
        return;
    if (type == BGRA8)
        grey_to_channel<uint8_t>(*this, grey, channel, r);
    else
        grey_to_channel<uint16_t>(*this, grey, channel, r);
}

void ZGeneralPixelMap::set_alpha(int value)
{
    const ZIntRect all = pixel_rows::bounds_of(*this);
    if (!has_pixels())
        return;
    const uint8_t byte = static_cast<uint8_t>(value);
    if (type == BGRA8)
        write_alpha_rect<uint8_t>(*this, all, byte);
    else if (type == BGRA16)
        write_alpha_rect<uint16_t>(*this, all, static_cast<uint16_t>(byte * 257));
}

void ZGeneralPixelMap::make_opaque()
{
    set_alpha(255);
}

void ZGeneralPixelMap::make_transparent()
{
    set_alpha(0);
}

void ZGeneralPixelMap::make_opaque_rect(const ZIntRect& rect)
{
    ZIntRect r = rect;
    if (!pixel_rows::clip_to(*this, r))
        return;
    if (type == BGRA8)
        write_alpha_rect<uint8_t>(*this, r, 255);
    else if (type == BGRA16)
        write_alpha_rect<uint16_t>(*this, r, 65535);
}

void ZGeneralPixelMap::set_alpha_rect(int value, const ZIntRect& rect)
{
    ZIntRect r = rect;
    if (type == BGRA8 && pixel_rows::clip_to(*this, r))
        write_alpha_rect<uint8_t>(*this, r, static_cast<uint8_t>(value));
}

void ZGeneralPixelMap::copy_from_raster_buffer(const ZRasterHandle& raster)
{
    if (!raster_matches(*this, raster))
        return;
    // A grey raster has one byte per pixel: only its own row bytes are read.
    const size_t row_bytes = static_cast<size_t>(width) * raster->bytes_per_pixel;
    for (int y = 0; y < height; ++y)
        std::memcpy(row(y), raster->data + static_cast<ptrdiff_t>(y) * raster->stride, row_bytes);
}

void ZGeneralPixelMap::set_alpha_from_raster_buffer(const ZRasterHandle& raster)
{
    // The raster's pixels are read as 4 bytes wide; a grey raster is too narrow for that.
    if (!raster_matches(*this, raster) || raster->bytes_per_pixel != 4)
        return;
    for (int y = 0; y < height; ++y) {
        uint8_t* d = row(y);
        const uint8_t* s = raster->data + static_cast<ptrdiff_t>(y) * raster->stride;
        for (int x = 0; x < width; ++x)
            d[4 * x + 3] = s[4 * x];
    }
}
