#pragma once

#include "Utility/ImageFiles/ZImageWriter.h"

// Writes baseline JPEG files (grey, or RGB from four-channel input with alpha dropped)
// through libjpeg-turbo at a chosen quality, with the photograph's metadata in this
// order after the JFIF segment: EXIF (APP1, reduced to the descriptive export tags), ICC
// profile (APP2, colour input only), IPTC (APP13) and XMP (APP1). A block too large for
// one segment is left out. 16-bit input is written from the high byte of each sample.
//
// Failures raise ZImageRWError: code 2 for channels other than 1 or 4 or bits other than
// 8 or 16 (before any file is touched); code 13 with the reason when the file cannot be
// created or written or the codec refuses the picture (no file is left behind).
class ZJpgImageWriter : public ZImageWriter
{
public:
    // The codec's quality scale 1 ... 100 (values outside are clamped by the codec).
    explicit ZJpgImageWriter(int quality);
    ~ZJpgImageWriter() override;

    ZString inq_format_name() const override;
    bool inq_supports_alpha() const override;
    void write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data, int32_t channels,
               int32_t bits_per_channel, int32_t stride) override;

    int quality;
};

// Writes the pixel map (an 8-bit UTF-8 path) as a JPEG file of the given quality; false,
// never an exception, when anything failed.
bool save_jpeg(const char* path, const ZGeneralPixelMap& map, int quality);
