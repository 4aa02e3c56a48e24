/*
 * Turns an 8- or 16-bit grey or four-channel picture, stored bottom row first in B, G, R, A order,
 * into a top-down TIFF through libtiff. The public write checks the format, opens a ZWFile and
 * passes it to write_tiff, which sets the tags and then converts and writes one scanline at a
 * time. libtiff reaches the file only through callbacks on a TiffSink, which also keeps the
 * failure text that ends up in the ZImageRWError. With EXIF data the TIFF goes to an intermediate
 * file first, and is then either merged into the target or, if that does not succeed, moved there
 * as it is.
 */
#include "Utility/ImageFiles/ZTiffImageWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <tiffio.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageFileHelpers.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZWFile.h"

namespace {

// Applies to LZW output only; uncompressed files keep libtiff's own default strip layout.
constexpr uint32_t kCompressedRowsPerStrip = 45;
// Largest piece handed to ZWFile::write at once.
constexpr tmsize_t kMaxWritePiece = tmsize_t(1) << 30;

// Converts one row from `channels` stored values per pixel to `samples` written ones, swapping B,
// G, R to R, G, B. An unlisted pair returns false and leaves `out` untouched. The buffers must not
// overlap.
template <class Sample>
bool convert_row(Sample* out, const Sample* in, int samples, int channels, uint32_t width)
{
    // ~ works on a promoted int, so the outer cast is needed to get 255 or 65,535.
    constexpr Sample full = Sample(~Sample(0));
    // One number stands for the pair: 3 samples from 4 channels is 3 * 8 + 4 = 28. The pairs stay
    // distinct because the channel count is below 8.
    switch (samples * 8 + channels) {
    case 1 * 8 + 1:
        std::memcpy(out, in, size_t(width) * sizeof(Sample));
        return true;
    // Weighted grey with red at index 2: B, G, R = 10, 20, 30 gives 9 + 12 + 1 = 22. The fourth
    // channel is ignored.
    case 1 * 8 + 4:
        for (uint32_t x = 0; x < width; ++x, in += 4)
            out[x] = Sample(round_half_down(0.3 * in[2] + 0.6 * in[1] + 0.1 * in[0]));
        return true;
    case 3 * 8 + 1:
        for (uint32_t x = 0; x < width; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
        return true;
    case 3 * 8 + 4:
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return true;
    case 4 * 8 + 1:
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            out[0] = out[1] = out[2] = in[x];
            out[3] = full;
        }
        return true;
    case 4 * 8 + 4:
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
        return true;
    default:
        return false;
    }
}

// The file behind libtiff: a ZWFile, with the position and size libtiff asks about kept
// here, and what went wrong (the file system's reason, libtiff's last message).
struct TiffSink
{
    // Borrowed: the caller opens and closes it, and it must outlive the libtiff handle.
    ZWFile* file = nullptr;
    // Has to match the real file position, because tiff_seek skips the seek when the target equals
    // it.
    uint64_t position = 0;
    // The furthest byte written so far; seeking alone does not move it.
    uint64_t end = 0;
    ZString file_failure;
    ZString codec_message;
};

// Call only from inside a catch block: the bare throw raises the current exception again to sort
// it by type, and with none in flight it would end the program.
void note_file_failure(TiffSink& sink)
{
    try {
        throw;
    } catch (const ZWin32ErrorException& e) {
        sink.file_failure = ZString(std::generic_category().message(e.code).c_str());
    } catch (const ZException& e) {
        sink.file_failure = ZString(e.message());
    }
}

tmsize_t tiff_read(thandle_t, void*, tmsize_t)
{
    return 0;  // the file is only written
}

// Writes the whole block or reports -1. ZException is caught here so that it does not unwind
// through libtiff's C code; its text waits in the sink until write_tiff raises it.
tmsize_t tiff_write(thandle_t handle, void* data, tmsize_t n)
{
    auto& sink = *static_cast<TiffSink*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    tmsize_t done = 0;
    try {
        while (done < n) {
            // ZWFile::write takes an int length, so a 3 GiB block goes out as three pieces of 1
            // GiB.
            const tmsize_t piece = std::min(n - done, kMaxWritePiece);
            if (!sink.file->write(bytes + done, int(piece)))
                return -1;
            done += piece;
        }
    } catch (const ZException&) {
        note_file_failure(sink);
        return -1;
    }
    // Advanced only once all n bytes are written. `end` grows only when the block passes it, so
    // rewriting an earlier header leaves the size alone.
    sink.position += uint64_t(n);
    sink.end = std::max(sink.end, sink.position);
    return n;
}

// The offset is unsigned, so a backward step arrives wrapped and the addition wraps back: from
// position 100, an offset of 2^64 - 8 gives 92. SEEK_SET uses the offset as it is. On failure the
// recorded position stays unchanged.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence)
{
    auto& sink = *static_cast<TiffSink*>(handle);
    uint64_t target = offset;
    if (whence == SEEK_CUR)
        target = sink.position + offset;
    else if (whence == SEEK_END)
        target = sink.end + offset;
    if (target == sink.position)
        return target;
    try {
        const int64_t reached = sink.file->seek(int64_t(target), false);
        if (uint64_t(reached) != target)
            return toff_t(-1);
    } catch (const ZException&) {
        note_file_failure(sink);
        return toff_t(-1);
    }
    sink.position = target;
    return target;
}

// TIFFClose calls this, but the ZWFile has to stay open for close_output, which can still report
// an error.
int tiff_close(thandle_t)
{
    return 0;  // the writer closes the ZWFile itself
}

toff_t tiff_size(thandle_t handle)
{
    return static_cast<TiffSink*>(handle)->end;
}

// 0 tells libtiff that the file cannot be mapped into memory.
int tiff_map(thandle_t, void**, toff_t*)
{
    return 0;
}

void tiff_unmap(thandle_t, void*, toff_t) {}

// Each message replaces the last, so the sink holds the latest one, cut to fit the buffer.
int tiff_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<TiffSink*>(user_data)->codec_message.assign(text);
    return 1;  // handled: the process-wide handlers are not called
}

// Warnings are dropped; returning 1 keeps them from the process-wide handlers too.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Opens libtiff on the sink with the writer's own message handlers.
TIFF* open_tiff(TiffSink& sink)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &sink);
    // "m" turns memory mapping off. Without an "8" in the mode the file is a classic TIFF, whose
    // offsets are 32-bit.
    TIFF* tif = TIFFClientOpenExt("ZTiffImageWriter", "wm", &sink, tiff_read, tiff_write, tiff_seek, tiff_close,
                                  tiff_size, tiff_map, tiff_unmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// The picture as the caller holds it: `data` is borrowed and starts with the bottom row, `stride`
// is in bytes, `channels` counts stored values per pixel and `samples` those written.
struct TiffPicture
{
    uint32_t width;
    uint32_t height;
    const uint8_t* data;
    int channels;
    int samples;
    bool sixteen;
    int stride;
};

// Must run before the first scanline, since libtiff refuses changes to the layout tags once
// writing has begun.
void set_tags(TIFF* tif, const ZTiffImageWriter& writer, const TiffPicture& picture)
{
    // The profile is left out for grey input.
    if (const auto icc = writer.inq_icc_profile(); icc && picture.channels > 2 && icc->bytes.size > 0)
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc->bytes.size), icc->bytes.data);
    std::vector<uint8_t> iptc_bytes;
    if (const auto iptc = writer.inq_iptc(); iptc && iptc->bytes.size > 0) {
        // Stored as whole 32-bit units, the last one padded with zero bytes.
        const size_t n = size_t(iptc->bytes.size);
        // Rounds up to a multiple of four: 5 bytes become 8, and 8 stay 8.
        iptc_bytes.assign((n + 3) / 4 * 4, 0);
        std::memcpy(iptc_bytes.data(), iptc->bytes.data, n);
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(iptc_bytes.size()), iptc_bytes.data());
    }
    if (const auto xmp = writer.inq_xmp(); xmp && xmp->bytes.size > 0)
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(xmp->bytes.size), xmp->bytes.data);

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, picture.sixteen ? 16 : 8);
    if (writer.compress) {
        // Compression comes first because the predictor tag belongs to the LZW codec and is
        // unknown to libtiff until that codec is chosen.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kCompressedRowsPerStrip);
    }
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, picture.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, picture.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    // The same condition that gives four samples in write; it declares the fourth as alpha not
    // multiplied into the colours.
    if (writer.keep_alpha && picture.channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (const auto extra = writer.inq_extra_information(); extra) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(float(extra->x_resolution)));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(float(extra->y_resolution)));
        const int unit = extra->resolution_unit;
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit == 1 ? RESUNIT_INCH : unit == 2 ? RESUNIT_CENTIMETER : RESUNIT_NONE);
    }
    // True because write_tiff sends the rows in reverse of their stored order.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// Writes the whole TIFF into `file`; raises ZImageRWError with `path` on failure (the
// caller's ZWFile then discards what was written).
void write_tiff(ZWFile& file, const ZFilePath& path, const ZTiffImageWriter& writer, const TiffPicture& picture)
{
    TiffSink sink;
    sink.file = &file;
    TIFF* tif = open_tiff(sink);
    if (tif == nullptr)
        throw ZImageRWError(path, ZImageWriter::ERROR_TIFF_CREATE,
                            sink.file_failure.inq_length() > 0 ? sink.file_failure : sink.codec_message);
    set_tags(tif, writer, picture);

    const size_t sample_bytes = picture.sixteen ? 2 : 1;
    // One output row: 100 pixels of 3 samples at 16 bits take 600 bytes.
    std::vector<uint8_t> row(size_t(picture.width) * size_t(picture.samples) * sample_bytes);
    bool written = true;
    for (uint32_t i = 0; i < picture.height && written; ++i) {
        // Row 0 of the file is the last one stored: with height 3 and stride 100, i = 0 reads at
        // offset 200 and i = 2 at offset 0.
        const uint8_t* stored =
            picture.data + ptrdiff_t(picture.stride) * (ptrdiff_t(picture.height) - 1 - ptrdiff_t(i));
        // The result needs no check here: write lets through only the pairs 1 from 1, 3 from 4 and
        // 4 from 4, which all have a conversion.
        convert_tiff_row(row.data(), stored, picture.samples, picture.channels, picture.width, picture.sixteen);
        written = TIFFWriteScanline(tif, row.data(), i, 0) >= 0;
    }
    // Writes the last strip and the directory now, while a failure can still be seen; TIFFClose
    // returns nothing.
    if (written)
        written = TIFFFlush(tif) == 1;
    if (!written) {
        // Frees the handle without flushing, where TIFFClose would try to write to the failed file
        // again. The file system's reason is preferred to libtiff's message, which is used when no
        // reason was recorded.
        TIFFCleanup(tif);
        throw ZImageRWError(path, ZImageWriter::ERROR_TIFF_WRITE,
                            sink.file_failure.inq_length() > 0 ? sink.file_failure : sink.codec_message);
    }
    TIFFClose(tif);
}

// A name beside `path` that nobody can predict, for the file written before the EXIF
// data are merged in: of the form of a replacing write's, so that one left by an export
// given up goes with the next write to the path that sweeps for it.
ZFilePath intermediate_path(const ZFilePath& path)
{
    ZFilePath result = path;
    result.set_name(QFile::decodeName(replacing_write_name(QFile::encodeName(path.inq_name().to_qstring()))));
    return result;
}

// Deletes the intermediate file on every way out unless it was handed on.
struct IntermediateFile
{
    explicit IntermediateFile(const ZFilePath& path) : path(path) {}
    ~IntermediateFile()
    {
        if (active)
            path.delete_file();
    }
    IntermediateFile(const IntermediateFile&) = delete;
    IntermediateFile& operator=(const IntermediateFile&) = delete;

    ZFilePath path;
    // False until the file has really been created, so a name that already belongs to another file
    // is not deleted.
    bool active = false;
};

}  // namespace

// `destination` needs room for width * samples values and `source` must hold width * channels,
// each of two bytes when `sixteen_bit` is set. False means the pair has no conversion and nothing
// was written.
bool convert_tiff_row(void* destination, const void* source, int samples, int channels, uint32_t width,
                      bool sixteen_bit)
{
    if (sixteen_bit)
        return convert_row(static_cast<uint16_t*>(destination), static_cast<const uint16_t*>(source), samples,
                           channels, width);
    return convert_row(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), samples,
                       channels, width);
}

ZTiffImageWriter::ZTiffImageWriter(bool compress) : compress(compress) {}

ZTiffImageWriter::~ZTiffImageWriter() = default;

ZString ZTiffImageWriter::inq_format_name() const
{
    return ZString("Tiff");
}

bool ZTiffImageWriter::inq_supports_alpha() const
{
    return true;
}

void ZTiffImageWriter::write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data,
                             int32_t channels, int32_t bits_per_channel, int32_t stride)
{
    // Both checks come before any file is opened, so a refused format leaves the target untouched.
    if (bits_per_channel != 8 && bits_per_channel != 16)
        throw ZImageRWError(path, ERROR_UNSUPPORTED);
    // Only grey and four-channel input have a row conversion.
    if (channels != 1 && channels != 4)
        throw ZImageRWError(path, ERROR_TIFF_CONVERSION);
    const TiffPicture picture{width,
                              height,
                              static_cast<const uint8_t*>(data),
                              channels,
                              channels == 4 && !keep_alpha ? 3 : channels,
                              bits_per_channel == 16,
                              stride};

    const std::shared_ptr<ZExifData> exif = inq_exif();
    if (!exif) {
        ZWFile file;
        open_output(file, path, ERROR_TIFF_CREATE);
        write_tiff(file, path, *this, picture);
        close_output(file, path, ERROR_TIFF_WRITE);
        return;
    }

    // With EXIF data the image is first written beside the target, then rewritten at the
    // target with the EXIF data merged into its directories.
    IntermediateFile intermediate(intermediate_path(path));
    {
        // The inner block closes this file before it is merged or moved; on an exception too it is
        // destroyed before `intermediate` deletes the file.
        ZWFile file;
        bool created = file.create_new(intermediate.path);
        // Only a name already taken is worth another try: up to three fresh names after the first,
        // four in all. Other errors end the loop at once, with errno still holding the reason.
        for (int attempt = 1; !created && errno == EEXIST && attempt < 4; ++attempt) {
            intermediate.path = intermediate_path(path);
            created = file.create_new(intermediate.path);
        }
        if (!created)
            throw ZImageRWError(path, ERROR_TIFF_CREATE, error_text(errno));
        intermediate.active = true;
        // Given the target's path, so errors name the file the caller asked for and not the
        // intermediate one.
        write_tiff(file, path, *this, picture);
        close_output(file, path, ERROR_TIFF_WRITE);
    }
    // After a successful merge `intermediate` is still active, so returning deletes it. A false
    // result or a ZException goes on to the move below.
    try {
        if (copy_exif_block(intermediate.path, path, *exif, may_replace))
            return;
    } catch (const ZException&) {
        // The merge failed and left the target as it was: the file goes out without EXIF data.
    }
    // Unless the merged file was refused its place: then this one is refused as well.
    check_may_replace(path, ERROR_TIFF_CREATE);
    try {
        intermediate.path.move_to(path, true);
        // Cleared only after the move has succeeded; if it throws, the destructor still removes
        // the intermediate file.
        intermediate.active = false;
    } catch (const ZWin32ErrorException& e) {
        throw ZImageRWError(path, ERROR_TIFF_CREATE, error_text(e.code));
    } catch (const ZException& e) {
        throw ZImageRWError(path, ERROR_TIFF_CREATE, ZString(e.message()));
    }
}
