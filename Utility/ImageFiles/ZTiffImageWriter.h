#pragma once

#include "Utility/ImageFiles/ZImageWriter.h"

// Writes baseline strip TIFF files through libtiff: 8- or 16-bit grey (one channel), RGB
// (four channels, alpha dropped) or RGBA (four channels with keep_alpha, ExtraSamples =
// unassociated alpha), optionally LZW-compressed with horizontal differencing and 45 rows
// per strip. Resolution, ICC profile (colour input only), IPTC and XMP go into tags;
// EXIF data are merged into the finished file afterwards (copy_exif_block), the file then
// carrying the photograph's descriptive EXIF and GPS tags. When that merge fails the file
// is kept without EXIF data.
//
// Failures raise ZImageRWError: code 2 for bits other than 8 or 16 and code 18 for
// channels without a row conversion (both before any file is touched); code 4 when the
// file cannot be created; code 5 when libtiff or the file system fails while writing. A
// failed write leaves no file behind and an existing file at the path untouched.
//
// libtiff's messages for the file being written go to the writer itself (they become the
// exception's text); the process-wide libtiff handlers are not touched.
class ZTiffImageWriter : public ZImageWriter
{
public:
    explicit ZTiffImageWriter(bool compress);
    ~ZTiffImageWriter() override;

    ZString inq_format_name() const override;
    bool inq_supports_alpha() const override;
    void write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data, int32_t channels,
               int32_t bits_per_channel, int32_t stride) override;

    // LZW with the horizontal predictor.
    bool compress;
};

// Converts one row of `width` input pixels of `channels` samples (B, G, R, A for four)
// into `samples` output samples per pixel, 8-bit or 16-bit (host-order words) as
// `sixteen_bit` says:
//   1 <- 1 copy;  1 <- 4 grey = 0.3 R + 0.6 G + 0.1 B (nearest, halves down);
//   3 <- 1 grey three times;  3 <- 4 R, G, B;  4 <- 1 grey, grey, grey, full;
//   4 <- 4 R, G, B, A.
// Returns false, writing nothing, for any other pair.
bool convert_tiff_row(void* destination, const void* source, int samples, int channels, uint32_t width,
                      bool sixteen_bit);
