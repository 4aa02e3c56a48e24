#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Utility/Core/ZString.h"

class ZData;
class ZExifData;
class ZFilePath;
class ZGeneralPixelMap;
class ZICC;
class ZImageExtraInformation;
class ZImageMetaData;
class ZRasterBuffer;
class ZWFile;

// Base of the image file writers (JPEG, PNG, TIFF). A writer takes raw pixel rows and
// writes one file, embedding what its format can hold of the photograph's metadata
// (resolution, colour profile, IPTC block, XMP packet, EXIF data). The caller picks the
// writer class itself.
//
// Pixel rows follow the library's raster conventions: the row at `data` is the BOTTOM
// row of the picture (every writer emits the file's top row from data + stride x
// (height - 1) and steps back by the stride); a four-channel pixel is B, G, R, A; a
// one-channel pixel is grey; 16-bit samples are little-endian words.
//
// Every file is written through ZWFile: an existing file at the path is replaced only
// once the new file has been written completely, and any failure - the file cannot be
// created, the disk fills up, the codec refuses the picture - raises ZImageRWError
// (carrying the path given to `write`) and leaves no partial file behind. An export
// never looks successful when it was not.
class ZImageWriter
{
public:
    // Error codes of the writers (ZImageRWError::code).
    static constexpr int ERROR_UNSUPPORTED = 2;        // channels or bits the format cannot hold
    static constexpr int ERROR_PIXEL_TYPE = 3;         // pixel-map type 2 (packed three channels)
    static constexpr int ERROR_TIFF_CREATE = 4;        // TIFF file cannot be created (or finished)
    static constexpr int ERROR_TIFF_WRITE = 5;         // TIFF row or directory cannot be written
    static constexpr int ERROR_JPEG = 13;              // JPEG file or codec failure; text = reason
    static constexpr int ERROR_PNG_CREATE = 16;        // PNG file cannot be created (or finished)
    static constexpr int ERROR_TIFF_CONVERSION = 18;   // no TIFF row conversion for the channels
    static constexpr int ERROR_PNG_CODEC = 20;         // libpng refused the picture or a write

    virtual ~ZImageWriter();
    ZImageWriter(const ZImageWriter&) = delete;
    ZImageWriter& operator=(const ZImageWriter&) = delete;

    // "JPeg", "Png" or "Tiff".
    virtual ZString inq_format_name() const = 0;
    virtual bool inq_supports_alpha() const = 0;
    // Writes the picture to `path`; raises ZImageRWError on failure.
    virtual void write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data,
                       int32_t channels, int32_t bits_per_channel, int32_t stride) = 0;

    // Shares (does not copy) the photograph's metadata record; null: none.
    void set_meta_data(const std::shared_ptr<ZImageMetaData>& meta);
    // Each part of the metadata, or null when there is no record or no such part.
    std::shared_ptr<ZImageExtraInformation> inq_extra_information() const;
    std::shared_ptr<ZICC> inq_icc_profile() const;
    std::shared_ptr<ZData> inq_iptc() const;
    std::shared_ptr<ZData> inq_xmp() const;
    std::shared_ptr<ZExifData> inq_exif() const;

    // Four-channel input keeps its fourth channel as alpha in formats that hold one
    // (PNG, TIFF); otherwise it is written as three colour channels.
    bool keep_alpha = false;

    // Asked on the writing thread just before the complete new file, on the disk, takes the
    // place of the file at the path (or is linked in under the path): false gives the new
    // file up (it is removed, whatever was at the path stays as it was) and the write raises
    // ZImageRWError with the reason "cancelled". Empty: the file is always put in place. It
    // may be asked more than once for one write and must then answer as it first did.
    std::function<bool()> may_replace;

protected:
    ZImageWriter();

    // Opens `file` for a new image at `path` (replacing an existing file only when it is
    // closed successfully). Raises ZImageRWError with `code` and the system's reason.
    static void open_output(ZWFile& file, const ZFilePath& path, int code);
    // Writes the rest and puts the file in place when may_replace allows it; raises
    // ZImageRWError with `code` on failure, and with the reason "cancelled" when refused.
    void close_output(ZWFile& file, const ZFilePath& path, int code) const;
    // Raises ZImageRWError with `code` and the reason "cancelled" unless may_replace allows
    // the file to take the path's place.
    void check_may_replace(const ZFilePath& path, int code) const;
    // The system's text for an error number (thread-safe).
    static ZString error_text(int error_number);

    std::shared_ptr<ZImageMetaData> meta_data;
};

// Writes a pixel map: its width, height, data and stride, the channels of its type and 8 x
// its bytes per channel. Type 2 raises code 3 without touching the file system.
void write_pixel_map(ZImageWriter& writer, const ZFilePath& path, const ZGeneralPixelMap& map);
// Writes an 8-bit raster: four channels (B, G, R, A) for a colour raster, else one.
void write_raster_buffer(ZImageWriter& writer, const ZFilePath& path, const ZRasterBuffer& raster);
