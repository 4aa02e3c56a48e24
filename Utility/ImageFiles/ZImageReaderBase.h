#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

class ZGeneralPixelMap;
class ZImageAttrs;
class ZImageMetaData;
class ZUString;

// An image-file reader: one concrete reader per format (JPEG, TIFF, PNG). A reader is
// bound to one path and opens the file for each operation only, closing it again before
// returning, also when it fails. Every operation reads the header and replaces the
// attribute and metadata records (records handed out earlier stay valid: they are shared).
//
// Pictures come out bottom-up: row 0 of a raster or pixel map is the picture's last line.
// Colour pixels are B, G, R, A (bytes, or 16-bit words in host order).
//
// Failures raise ZImageRWError and nothing else; partly filled pictures are released first.
class ZImageReaderBase
{
public:
    explicit ZImageReaderBase(const ZFilePath& path);
    virtual ~ZImageReaderBase();

    ZImageReaderBase(const ZImageReaderBase&) = delete;
    ZImageReaderBase& operator=(const ZImageReaderBase&) = delete;

    // Reads the header: replaces the attributes and the metadata.
    virtual void read_info() = 0;
    // The whole picture as an 8-bit raster (grey, or B, G, R, A). `min_width` and
    // `min_height` ask for a reduced-size decode where the format can do one (0: full size).
    virtual ZRasterHandle read_raster(int min_width, int min_height) = 0;
    // The whole picture as a new pixel map (type 0 or 3 from the raster here; readers of
    // 16-bit pictures override it).
    virtual std::unique_ptr<ZGeneralPixelMap> read_pixel_map(int min_width, int min_height);

    // The records, read first when not read yet.
    const std::shared_ptr<ZImageAttrs>& inq_attributes();
    const std::shared_ptr<ZImageMetaData>& inq_metadata();
    ZUString inq_full_path() const;
    const ZFilePath& inq_file_path() const { return path; }

    void set_attributes(const std::shared_ptr<ZImageAttrs>& attributes);
    void set_metadata(const std::shared_ptr<ZImageMetaData>& metadata);

    // When set, data the decoder reports as damaged but would decode around (libjpeg's
    // corrupt-data warnings) is a read error instead of a picture that differs from the
    // stored one. For pictures that must come back exactly, such as a project's stored
    // photograph. Off by default; formats without such warnings ignore it.
    void set_damaged_data_refused(bool refused) { refuse_damaged_data = refused; }
    // The decoder's text for the first damaged data it decoded around in the last
    // operation (libjpeg's corrupt-data warnings, such as "Corrupt JPEG data: 1
    // extraneous bytes before marker 0xd9"); empty when the data was whole, and for
    // formats without such warnings.
    const std::string& inq_damaged_data_warning() const { return damaged_data_warning; }

protected:
    bool refuse_damaged_data = false;
    std::string damaged_data_warning;
    ZFilePath path;
    std::shared_ptr<ZImageAttrs> attributes;
    std::shared_ptr<ZImageMetaData> metadata;
};

// True when the picture (width x height pixels of `bytes_per_pixel`) is within the
// readers' pixel limit and can be held in one block whose rows the pixel types address
// with 32-bit strides. Every decoder checks the size its header states with this before
// it allocates: a header of a few bytes may ask for gigabytes.
bool image_size_fits(int64_t width, int64_t height, int bytes_per_pixel);

// The most pixels (width x height) a decoder accepts: 2^30 unless set otherwise, the
// limit OpenCV's image codecs use. Process-wide; safe to change from any thread.
constexpr int64_t DEFAULT_MAX_IMAGE_PIXELS = int64_t(1) << 30;
int64_t inq_max_image_pixels();
// Sets the limit; values below 1 restore the default.
void set_max_image_pixels(int64_t pixels);
