#pragma once

#include "Utility/ImageFiles/ZImageWriter.h"

#include <functional>

// Writes PNG files through libpng: 8- or 16-bit grey (one channel), RGB (four channels,
// alpha dropped) or RGBA (four channels with keep_alpha), with the photograph's colour
// profile as an iCCP chunk for colour input. Density, IPTC, XMP and EXIF are not written.
//
// Failures raise ZImageRWError: code 2 for channels other than 1 or 4 or bits other than
// 8 or 16 (before any file is touched); 16 when the file cannot be created or finished;
// 20 when libpng refuses the picture or a write fails (with libpng's or the system's
// reason). No file is left behind by a failed write.
//
// Large pictures can be written fast instead (parallel_deflate_level 0 to 9): every
// scanline is filtered with the Paeth filter and the scanlines are deflated on several
// threads into one zlib stream (ZBlockDeflate), written as the file's IDAT chunks a band
// of rows at a time, so that neither the filtered picture nor its stream is ever held
// whole; the pixels and the iCCP chunk are those of the libpng path, only the compressed
// bytes differ. progress then hears how much is done and can stop the write. Memory
// running out on the way (std::bad_alloc on any thread) raises code 20 with the reason
// "not enough memory".
class ZPngImageWriter : public ZImageWriter
{
public:
    ZPngImageWriter();
    ~ZPngImageWriter() override;

    // -1 (the default): libpng with its default compression, filters and strategy. 0 to 9:
    // the fast path above at that zlib level.
    int parallel_deflate_level = -1;
    // The fast path's progress: the fraction of the picture deflated, 0 to 1, called from
    // the deflating threads (possibly at once). Returning false stops the write: it
    // raises ZImageRWError code 20 with the reason "cancelled" and leaves no file.
    std::function<bool(double)> progress;

    ZString inq_format_name() const override;
    bool inq_supports_alpha() const override;
    void write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data, int32_t channels,
               int32_t bits_per_channel, int32_t stride) override;

private:
    // The fast path for a picture already checked: the colour type and the colour profile
    // (null for none) as the libpng path would write them.
    void write_fast(const ZFilePath& path, uint32_t width, uint32_t height, const void* data, int32_t channels,
                    int32_t bits, int32_t stride, int colour_type, const uint8_t* icc, uint32_t icc_size,
                    const char* icc_name);
};
