// The in-memory JPEG codec: open and decode the bytes, twice (the second decode starts
// over from the first byte).

#include <cstddef>
#include <cstdint>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/ImageFiles/ZJpgDataReader.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_max_image_pixels(int64_t(1) << 22);
    ZJpgDataReader reader(ZByteBuffer(data, int(size)));
    for (int pass = 0; pass < 2; ++pass) {
        ZRasterHandle raster = reader.read();
        if (!raster.is_null())
            release_raster_buffer(raster);
    }
    return 0;
}
