/*
 * Supplies the parts of image writing that surround the encoding: access to the metadata, opening
 * and closing the output, and entry points for pixel maps and rasters. File errors are turned into
 * ZImageRWError with the caller's path and code. The optional may_replace callback can stop the
 * output from replacing the target, which is reported as an error with the text "cancelled".
 */
#include "Utility/ImageFiles/ZImageWriter.h"

#include <system_error>

#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWFile.h"

ZImageWriter::ZImageWriter() = default;

ZImageWriter::~ZImageWriter() = default;

void ZImageWriter::set_meta_data(const std::shared_ptr<ZImageMetaData>& meta)
{
    meta_data = meta;
}

// Like the getters below, returns null both when no metadata was set and when the record itself is
// absent.
std::shared_ptr<ZImageExtraInformation> ZImageWriter::inq_extra_information() const
{
    return meta_data ? meta_data->extra_information : nullptr;
}

std::shared_ptr<ZICC> ZImageWriter::inq_icc_profile() const
{
    return meta_data ? meta_data->icc_profile : nullptr;
}

std::shared_ptr<ZData> ZImageWriter::inq_iptc() const
{
    return meta_data ? meta_data->iptc : nullptr;
}

std::shared_ptr<ZData> ZImageWriter::inq_xmp() const
{
    return meta_data ? meta_data->xmp : nullptr;
}

std::shared_ptr<ZExifData> ZImageWriter::inq_exif() const
{
    return meta_data ? meta_data->exif : nullptr;
}

ZString ZImageWriter::error_text(int error_number)
{
    // The number is looked up as an errno value, since the generic category describes those.
    const std::string text = std::generic_category().message(error_number);
    return ZString(text.c_str());
}

void ZImageWriter::open_output(ZWFile& file, const ZFilePath& path, int code)
{
    // A system error is reported by the text for its number, other file exceptions by their own
    // message.
    try {
        file.open(path);
    } catch (const ZWin32ErrorException& e) {
        throw ZImageRWError(path, code, error_text(e.code));
    } catch (const ZException& e) {
        throw ZImageRWError(path, code, ZString(e.message()));
    }
}

void ZImageWriter::close_output(ZWFile& file, const ZFilePath& path, int code) const
{
    bool replaced = true;
    try {
        replaced = file.close_replacing_if(may_replace);
    } catch (const ZWin32ErrorException& e) {
        throw ZImageRWError(path, code, error_text(e.code));
    } catch (const ZException& e) {
        throw ZImageRWError(path, code, ZString(e.message()));
    }
    // Thrown outside the try block on purpose: ZImageRWError is itself a ZException, so the
    // handler above would catch it and wrap its whole message as the text of a second error.
    if (!replaced)
        throw ZImageRWError(path, code, ZString("cancelled"));
}

void ZImageWriter::check_may_replace(const ZFilePath& path, int code) const
{
    // An empty callback means that replacing is allowed.
    if (may_replace && !may_replace())
        throw ZImageRWError(path, code, ZString("cancelled"));
}

void write_pixel_map(ZImageWriter& writer, const ZFilePath& path, const ZGeneralPixelMap& map)
{
    // Refused before the writer is called, so no output is started for this type.
    if (map.type == ZGeneralPixelMap::Packed16)
        throw ZImageRWError(path, ZImageWriter::ERROR_PIXEL_TYPE);
    // Depth is passed in bits: a map with 2 bytes per channel gives 16.
    writer.write(path, uint32_t(map.width), uint32_t(map.height), map.data, map.inq_channel_count(),
                 8 * map.inq_bytes_per_channel(), map.stride);
}

void write_raster_buffer(ZImageWriter& writer, const ZFilePath& path, const ZRasterBuffer& raster)
{
    // Rasters have 8-bit samples, so only the channel count varies: 4 with colour, 1 for grey.
    writer.write(path, uint32_t(raster.format.width), uint32_t(raster.format.height), raster.data,
                 raster.format.has_colour ? 4 : 1, 8, raster.stride);
}
