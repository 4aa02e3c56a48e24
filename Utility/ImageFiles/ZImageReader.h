#pragma once

#include <memory>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

class ZGeneralPixelMap;
class ZICC;
class ZImageAttrs;
class ZImageMetaData;
class ZImageReaderBase;

// Image file formats as told by a file's first bytes.
enum ZImageFileType : int {
    IMAGE_FILE_NONE = 0,
    IMAGE_FILE_JPEG = 1,
    IMAGE_FILE_TIFF = 2,
    IMAGE_FILE_PNG = 3,
};

// Owns the one reader that suits a file: chosen by the file's first four bytes and, when
// they name no format, by the lower-cased extension. The content wins over the name: a
// JPEG file named ".png" is read as JPEG. The choice is made once, at construction.
class ZImageReader
{
public:
    // Raises ZImageRWError code 1 ("Can not read unsupported image type '<extension>'")
    // when neither names a supported format. Reads no header yet.
    explicit ZImageReader(const ZFilePath& path);
    ~ZImageReader();

    ZImageReader(const ZImageReader&) = delete;
    ZImageReader& operator=(const ZImageReader&) = delete;

    // The reader's records (the header is read on first use).
    const std::shared_ptr<ZImageAttrs>& inq_attributes();
    const std::shared_ptr<ZImageMetaData>& inq_metadata();
    // The metadata's ICC profile; empty when there is none.
    std::shared_ptr<ZICC> inq_icc_profile();
    const ZFilePath& inq_file_path() const;

    ZRasterHandle read_raster(int min_width, int min_height);
    std::unique_ptr<ZGeneralPixelMap> read_pixel_map(int min_width, int min_height);
    // As read_pixel_map, with every ZException turned into a null result.
    std::unique_ptr<ZGeneralPixelMap> try_read_pixel_map(int min_width, int min_height);

    ZImageReaderBase& inq_reader() { return *reader; }

private:
    std::unique_ptr<ZImageReaderBase> reader;
};

// The format named by the file's first four bytes: FF D8 (JPEG), "II" 2A 00 or "MM" 00 2A
// (TIFF), 89 "PNG" (PNG); IMAGE_FILE_NONE otherwise, also when the file cannot be read or
// is shorter than four bytes. Never throws.
int inq_image_file_type(const ZFilePath& path);
// The format named by the lower-cased extension (".jpg", ".jpeg", ".jpe", ".tif",
// ".tiff", ".png"); IMAGE_FILE_NONE otherwise.
int inq_image_file_type_from_extension(const ZFilePath& path);
// The lower-cased extension names a format the readers handle.
bool is_image_file_extension(const ZFilePath& path);
