/*
 * Picks a format reader for a path and forwards the picture and metadata requests to it. The
 * constructor looks at the first bytes, falls back on the extension and creates one concrete
 * reader, which then serves all later calls. Errors from that reader pass through unchanged,
 * except in try_read_pixel_map.
 */
#include "Utility/ImageFiles/ZImageReader.h"

#include <fcntl.h>
#include <unistd.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/ImageFiles/ZPngImageReader.h"
#include "Utility/ImageFiles/ZTiffImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

int inq_image_file_type(const ZFilePath& path)
{
    const int fd = ::open(path.inq_native_path().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return IMAGE_FILE_NONE;
    unsigned char b[4];
    ssize_t got = 0;
    // A single read may deliver fewer bytes than asked for, so reading goes on until four have
    // arrived or the file ends or fails.
    while (got < 4) {
        const ssize_t n = ::read(fd, b + got, size_t(4 - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // This also turns away a two- or three-byte file that starts with FF D8, and keeps the tests
    // below from looking at unfilled bytes.
    if (got < 4)
        return IMAGE_FILE_NONE;
    if (b[0] == 0xFF && b[1] == 0xD8)
        return IMAGE_FILE_JPEG;
    // The two byte orders store the number 42 as 2A 00 and 00 2A, so each order mark is accepted
    // only with its matching pair.
    if ((b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0x00) ||
        (b[0] == 'M' && b[1] == 'M' && b[2] == 0x00 && b[3] == 0x2A))
        return IMAGE_FILE_TIFF;
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return IMAGE_FILE_PNG;
    return IMAGE_FILE_NONE;
}

int inq_image_file_type_from_extension(const ZFilePath& path)
{
    ZUString ext = path.inq_extension();
    ext.make_lower();
    // The extension is compared with its leading dot, after lower-casing, so ".JPG" matches too.
    if (ext == u".jpg" || ext == u".jpeg" || ext == u".jpe")
        return IMAGE_FILE_JPEG;
    if (ext == u".tif" || ext == u".tiff")
        return IMAGE_FILE_TIFF;
    if (ext == u".png")
        return IMAGE_FILE_PNG;
    return IMAGE_FILE_NONE;
}

bool is_image_file_extension(const ZFilePath& path)
{
    return inq_image_file_type_from_extension(path) != IMAGE_FILE_NONE;
}

ZImageReader::ZImageReader(const ZFilePath& path)
{
    int type = inq_image_file_type(path);
    // A file that cannot be opened also ends up here: a missing "a.png" still gets a PNG reader,
    // and the failure shows when that reader is used.
    if (type == IMAGE_FILE_NONE)
        type = inq_image_file_type_from_extension(path);
    switch (type) {
    case IMAGE_FILE_JPEG:
        reader = std::make_unique<ZJpgImageReader>(path);
        break;
    case IMAGE_FILE_TIFF:
        reader = std::make_unique<ZTiffImageReader>(path);
        break;
    case IMAGE_FILE_PNG:
        reader = std::make_unique<ZPngImageReader>(path);
        break;
    default:
        throw ZImageRWError(path, ZImageRWError::UNSUPPORTED_TYPE,
                            ZString("Can not read unsupported image type '") +
                                ZString(path.inq_extension()) + "'");
    }
}

// Defined here because the unique_ptr must see the complete ZImageReaderBase to delete it, and the
// header only declares that class.
ZImageReader::~ZImageReader() = default;

const std::shared_ptr<ZImageAttrs>& ZImageReader::inq_attributes()
{
    return reader->inq_attributes();
}

const std::shared_ptr<ZImageMetaData>& ZImageReader::inq_metadata()
{
    return reader->inq_metadata();
}

std::shared_ptr<ZICC> ZImageReader::inq_icc_profile()
{
    // Asking for the profile may read the header, and so may throw.
    const std::shared_ptr<ZImageMetaData>& metadata = reader->inq_metadata();
    return metadata ? metadata->icc_profile : nullptr;
}

const ZFilePath& ZImageReader::inq_file_path() const
{
    return reader->inq_file_path();
}

ZRasterHandle ZImageReader::read_raster(int min_width, int min_height)
{
    return reader->read_raster(min_width, min_height);
}

std::unique_ptr<ZGeneralPixelMap> ZImageReader::read_pixel_map(int min_width, int min_height)
{
    return reader->read_pixel_map(min_width, min_height);
}

std::unique_ptr<ZGeneralPixelMap> ZImageReader::try_read_pixel_map(int min_width, int min_height)
{
    // Only ZException is absorbed; others, such as std::bad_alloc, still reach the caller. The
    // reason for a failure is lost with the null result.
    try {
        return reader->read_pixel_map(min_width, min_height);
    } catch (const ZException&) {
        return nullptr;
    }
}
