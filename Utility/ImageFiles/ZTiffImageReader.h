#pragma once

#include "Utility/Core/ZString.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"

// The reader of TIFF files, on libtiff: the first image of a strip TIFF with 8 or 16 bits
// and 1, 3 or 4 samples per pixel, contiguous or planar, with its resolution, ICC
// profile, IPTC and XMP tags. Grey files with white as zero are inverted to the usual
// black-is-zero form; other photometric interpretations are taken as grey or RGB(A) by
// their sample count.
//
// libtiff's errors and warnings reach this reader through handlers of its own file
// handle, so readers on different threads never see each other's messages. An error
// makes the operation fail with code 10 and the error text, and it sticks: every later
// operation of the same reader fails too (construct a new reader to try again).
// Every scanline read is checked: a truncated or corrupt strip fails the read, it never
// yields a partly made-up picture.
class ZTiffImageReader : public ZImageReaderBase
{
public:
    explicit ZTiffImageReader(const ZFilePath& path);
    ~ZTiffImageReader() override;

    void read_info() override;
    // 8-bit files only (16-bit ones raise code 7); the size arguments are not used.
    ZRasterHandle read_raster(int min_width, int min_height) override;
    // Types 0, 3 (8 bits) or 1, 4 (16 bits, host-order words); the size arguments are not used.
    std::unique_ptr<ZGeneralPixelMap> read_pixel_map(int min_width, int min_height) override;

    void set_error_text(const ZString& text) { error_text = text; }
    void set_warning_text(const ZString& text) { warning_text = text; }
    const ZString& inq_error_text() const { return error_text; }
    const ZString& inq_warning_text() const { return warning_text; }

private:
    ZString error_text;
    ZString warning_text;
};
