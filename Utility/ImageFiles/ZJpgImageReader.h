#pragma once

#include "Utility/ImageFiles/ZImageReaderBase.h"

// The reader of JPEG files, on libjpeg-turbo. Besides the pixels it keeps what the
// program writes back into exported files: the JFIF resolution, the ICC profile (APP2
// chunks), the Photoshop/IPTC block (APP13) and the XMP packet (APP1). EXIF is read by
// ZExifData from the same file.
//
// Colour files give B, G, R, 255 rasters; four-component (CMYK) files give their four
// components with the first and third exchanged; grey files give one byte per pixel.
// Reduced-size reads decode at n/8 of the size inside the decoder (DCT scaling).
// A file that ends before its picture does is a read error, not a partly grey picture.
class ZJpgImageReader : public ZImageReaderBase
{
public:
    explicit ZJpgImageReader(const ZFilePath& path);

    void read_info() override;
    // Decodes at the smallest n/8 (n = 1 ... 8) whose integer arithmetic meets the minimum
    // asked (see inq_scale); the raster is then ceil(w n / 8) x ceil(h n / 8).
    ZRasterHandle read_raster(int min_width, int min_height) override;

    // The scale numerator over 8 for a picture of width x height when at least
    // min_width x min_height is asked (0: not asked): f = min x 8 / size in integers,
    // the larger of the two when both are asked, at least 1; 8 or more is full size.
    static int inq_scale(int width, int height, int min_width, int min_height);
};
