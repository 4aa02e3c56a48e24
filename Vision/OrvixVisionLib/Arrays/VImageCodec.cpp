/*
 * Builds byte images from files, rasters and JPEG bytes, and turns them back into files and JPEG
 * bytes. The JPEG pair shares one layout: the encoder packs its compressed bytes into an image of
 * n rows, one column and one layer, and the decoder reads such an image back into pixels. A failed
 * constructor or decode leaves the image cleared, while load just hands on what load_image
 * returns.
 */
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZJpgDataReader.h"
#include "Utility/ImageFiles/ZJpgDataWriter.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

#include <cstring>
#include <memory>

// The byte image's conversions through the utility library's rasters, image
// files and its in-memory JPEG codec.

namespace OrvixVisionLib {

VImage::VImage(const VString& file_name) : VImage()
{
    if (!load_image(file_name))
        clear();
}

VImage::VImage(const ZRasterHandle& raster) : VImage()
{
    // The null test comes first, so the conversion is never entered with a null handle.
    if (raster.is_null() || !convert_from_raster_buffer(raster, true))
        clear();
    // Runs after success and failure alike, so a format set during the conversion does not survive
    // it.
    colour_format = 0;
}

bool VImage::load(const VString& file_name)
{
    return load_image(file_name);
}

bool VImage::save(const VString& file_name) const
{
    return save_image(file_name, false);
}

VImage VImage::inq_jpeg_data(int quality) const
{
    const ZRasterHandle raster = convert_to_raster_buffer(false, true);
    if (raster.is_null())
        return VImage();
    ZJpgDataWriter writer(quality);
    const std::unique_ptr<ZByteBuffer> bytes = writer.encode(raster);
    if (!bytes)
        return VImage();
    const int n = bytes->size;
    VImage result = zeros_image(n, 1, 1);
    if (n > 0)
        std::memcpy(result.data.get(), bytes->data, static_cast<std::size_t>(n));
    return result;
}

bool VImage::set_from_jpeg_data(const VImage& bytes)
{
    const ZByteBuffer buffer(bytes.data.get(), bytes.len);
    ZJpgDataReader reader(buffer);
    ZRasterHandle raster = reader.read();
    if (raster.is_null()) {
        report_diagnostic("VImage::set_from_jpeg_data -- the data cannot be decoded\n");
        clear();
        return false;
    }
    const int format = colour_format;
    const bool ok = convert_from_raster_buffer(raster, true);
    // Released before ok is tested, so both outcomes give the raster back.
    release_raster_buffer(raster);
    // Puts back the format held before the call, unlike the raster constructor, which resets it to
    // 0.
    colour_format = format;
    if (!ok)
        clear();
    return ok;
}

} // namespace OrvixVisionLib
