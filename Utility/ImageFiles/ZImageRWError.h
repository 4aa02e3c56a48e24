#pragma once

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"

// The exception of every image reader and writer: kind "IMAGERW", the file's path, a
// numeric code and an optional message (the codec's own text where there is one).
// Reader codes are below; the writers use codes of their own.
class ZImageRWError : public ZException
{
public:
    enum ReaderCode : int32_t {
        UNSUPPORTED_TYPE = 1,    // neither the first bytes nor the extension name a format
        TIFF_OPEN = 6,           // libtiff cannot open the file
        TIFF_BITS = 7,           // bits per sample not 8 or 16, or a raster asked of a 16-bit file
        TIFF_SAMPLES = 8,        // samples per pixel not 1, 3 or 4
        TIFF_MISSING_TAG = 9,    // width, length, bits or samples tag missing
        TIFF_READ = 10,          // libtiff or the reader reported an error while reading
        JPEG_OPEN = 11,          // the file cannot be opened
        JPEG_DECODE = 12,        // libjpeg reported a fatal error
        PNG_OPEN = 14,           // the file cannot be opened
        PNG_DECODE = 15,         // libpng reported an error, or a zero width or height
        PNG_BITS = 17,           // unsupported bit depth
        PNG_CHANNELS = 18,       // channels not 1 to 4
    };

    ZImageRWError(const ZFilePath& path, int code);
    ZImageRWError(const ZFilePath& path, int code, const ZString& text);

    [[noreturn]] void raise() const override;
    // "ZImageRWError: <full path>, error: <code>" and ", <text>" when there is a text.
    ZUString message() const override;

    ZFilePath path;
    ZString text;  // empty when none
};
