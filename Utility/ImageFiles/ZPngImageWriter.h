#pragma once

#include "Utility/ImageFiles/ZImageWriter.h"

// Writes PNG files through libpng: 8- or 16-bit grey (one channel), RGB (four channels,
// alpha dropped) or RGBA (four channels with keep_alpha), with the photograph's colour
// profile as an iCCP chunk for colour input. Density, IPTC, XMP and EXIF are not written.
//
// Failures raise ZImageRWError: code 2 for channels other than 1 or 4 or bits other than
// 8 or 16 (before any file is touched); 16 when the file cannot be created or finished;
// 20 when libpng refuses the picture or a write fails (with libpng's or the system's
// reason). No file is left behind by a failed write.
class ZPngImageWriter : public ZImageWriter
{
public:
    ZPngImageWriter();
    ~ZPngImageWriter() override;

    ZString inq_format_name() const override;
    bool inq_supports_alpha() const override;
    void write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data, int32_t channels,
               int32_t bits_per_channel, int32_t stride) override;
};
