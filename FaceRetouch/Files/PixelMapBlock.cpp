#include "FaceRetouch/Files/PixelMapBlock.h"

#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <cstring>

namespace {

constexpr int HEADER_SIZE = 12;

// The pixel type a stored pixel size reads into; -1 for none.
int pixel_type_for(int bytes_per_pixel)
{
    switch (bytes_per_pixel) {
    case 1:
        return ZGeneralPixelMap::Alpha8;
    case 2:
        return ZGeneralPixelMap::Alpha16;
    case 3:
    case 4:
        return ZGeneralPixelMap::BGRA8;
    case 6:
    case 8:
        return ZGeneralPixelMap::BGRA16;
    default:
        return -1;
    }
}

// Spreads a row of three-sample pixels into four-sample pixels in place, from
// the last pixel down, with the maximal value as the fourth sample.
template <typename T>
void widen_row(T* row, int width, T opaque)
{
    for (int i = width - 1; i >= 0; --i) {
        const T b = row[3 * i];
        const T g = row[3 * i + 1];
        const T r = row[3 * i + 2];
        row[4 * i] = b;
        row[4 * i + 1] = g;
        row[4 * i + 2] = r;
        row[4 * i + 3] = opaque;
    }
}

} // namespace

void write_pixel_map_block(ZWStream& out, const ZGeneralPixelMap& map)
{
    const int bpp = map.bytes_per_pixel;
    out.write_int32(map.width);
    out.write_int32(map.height);
    out.write_int32(bpp);
    if (!map.has_pixels())
        return;
    for (int y = map.height - 1; y >= 0; --y)
        out.write(map.row(y), map.width * bpp);
}

std::unique_ptr<ZGeneralPixelMap> read_pixel_map_block(ZRStream& in, int& remaining)
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;
    if (remaining < HEADER_SIZE || !in.read_int32(width) || !in.read_int32(height) || !in.read_int32(bpp))
        return nullptr;
    remaining -= HEADER_SIZE;
    const int type = pixel_type_for(bpp);
    if (width <= 0 || height <= 0 || type < 0)
        return nullptr;
    // Compared by division: rows times height of any stored sizes may overflow 64 bits.
    const int64_t row_size = int64_t(width) * bpp;
    if (row_size > remaining || int64_t(height) > remaining / row_size ||
        !image_size_fits(width, height, ZGeneralPixelMap::inq_bytes_per_pixel(type)))
        return nullptr;

    auto map = std::make_unique<ZGeneralPixelMap>(width, height, type);
    for (int y = height - 1; y >= 0; --y) {
        uint8_t* row = map->row(y);
        if (!in.read(row, int(row_size)))
            return nullptr;
        remaining -= int(row_size);
        if (bpp == 3)
            widen_row<uint8_t>(row, width, 0xFF);
        else if (bpp == 6)
            widen_row<uint16_t>(reinterpret_cast<uint16_t*>(row), width, 0xFFFF);
    }
    return map;
}
