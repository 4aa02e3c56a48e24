#include "Utility/ImageFiles/ZTiffImageReader.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <omp.h>
#include <tiffio.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZPixelOp.h"
#include "Utility/ImageFiles/ZGeneralPixelOpInvertValues.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// libtiff's per-handle handlers: the message, cut at 1,024 bytes, replaces the reader's
// error or warning text. Returning 1 keeps libtiff from also calling its process-wide
// handlers.
int on_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<ZTiffImageReader*>(user_data)->set_error_text(ZString(text));
    return 1;
}

int on_warning(TIFF*, void* user_data, const char*, const char* format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<ZTiffImageReader*>(user_data)->set_warning_text(ZString(text));
    return 1;
}

// The open file of one operation; closed however the operation ends.
class TiffHandle
{
public:
    TiffHandle(ZTiffImageReader& reader, const ZFilePath& path)
    {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &reader);
        TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &reader);
        tif = TIFFOpenExt(path.inq_native_path().constData(), "r", options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffHandle() { close(); }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;

    void close()
    {
        if (tif != nullptr)
            TIFFClose(tif);
        tif = nullptr;
    }

    TIFF* tif = nullptr;
};

struct Header
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
};

// The bytes of a counted tag; null when the tag is absent.
std::shared_ptr<ZData> tag_bytes(TIFF* tif, uint32_t tag)
{
    uint32_t count = 0;
    void* data = nullptr;
    if (!TIFFGetField(tif, tag, &count, &data) || data == nullptr || count == 0)
        return nullptr;
    // The count is in units of the tag's element size as this libtiff defines it.
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    const uint64_t unit = field != nullptr ? uint64_t(std::max(1, TIFFFieldSetGetSize(field))) : 1;
    const uint64_t bytes = uint64_t(count) * unit;
    if (bytes > uint64_t(INT32_MAX))
        return nullptr;
    return std::make_shared<ZData>(data, int(bytes));
}

}  // namespace

ZTiffImageReader::ZTiffImageReader(const ZFilePath& path) : ZImageReaderBase(path)
{
}

ZTiffImageReader::~ZTiffImageReader() = default;

namespace {

// Opens the file and reads the header into the reader's records; the handle stays open
// for the pixels. Raises codes 6, 9, 7 and 8.
Header read_header(ZTiffImageReader& reader, TiffHandle& handle, const ZFilePath& path)
{
    if (handle.tif == nullptr) {
        const ZString& text = reader.inq_error_text();
        throw ZImageRWError(path, ZImageRWError::TIFF_OPEN,
                            text.inq_length() > 0 ? text : ZString("Unknown error - probably corrupt file"));
    }
    TIFF* tif = handle.tif;
    Header h;
    // Width and length have no default; samples per pixel and bits per sample default to
    // 1 when the tag is absent (grey files often leave them out).
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &h.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h.height) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &h.bits) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &h.samples)) {
        handle.close();
        throw ZImageRWError(path, ZImageRWError::TIFF_MISSING_TAG);
    }
    if (h.bits != 8 && h.bits != 16) {
        handle.close();
        throw ZImageRWError(path, ZImageRWError::TIFF_BITS);
    }
    if (h.samples != 1 && h.samples != 3 && h.samples != 4) {
        handle.close();
        throw ZImageRWError(path, ZImageRWError::TIFF_SAMPLES);
    }
    // The records hold signed 32-bit sizes.
    if (h.width > uint32_t(INT32_MAX) || h.height > uint32_t(INT32_MAX)) {
        handle.close();
        throw ZImageRWError(path, ZImageRWError::TIFF_READ, ZString("Picture too large"));
    }
    uint16_t orientation = 1;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    const bool alpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count == 1 &&
                       extra != nullptr && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    reader.set_attributes(std::make_shared<ZImageAttrs>(int32_t(h.width), int32_t(h.height), h.samples, h.bits,
                                                        orientation, alpha ? 1 : 0));

    std::shared_ptr<ZImageExtraInformation> extra_information;
    float x = 0, y = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        const int ours = unit == RESUNIT_INCH ? ZImageExtraInformation::UNIT_INCH
                         : unit == RESUNIT_CENTIMETER ? ZImageExtraInformation::UNIT_CENTIMETRE
                                                      : ZImageExtraInformation::UNIT_NONE;
        extra_information = std::make_shared<ZImageExtraInformation>(ours, double(x), double(y));
    }
    std::shared_ptr<ZICC> icc;
    if (const std::shared_ptr<ZData> bytes = tag_bytes(tif, TIFFTAG_ICCPROFILE))
        icc = std::make_shared<ZICC>(bytes->bytes);
    reader.set_metadata(std::make_shared<ZImageMetaData>(extra_information, icc, tag_bytes(tif, TIFFTAG_RICHTIFFIPTC),
                                                         tag_bytes(tif, TIFFTAG_XMLPACKET)));
    return h;
}

// Turns one row as libtiff gives it (R, G, B[, A] samples of `bytes` each) into B, G, R, A
// in place; the row has room for the four-sample form.
void to_bgra(uint8_t* row, int width, int samples, int bytes)
{
    if (samples == 3) {
        // R, G, B to B, G, R, full alpha, from the last pixel back.
        if (bytes == 1) {
            for (int x = width - 1; x >= 0; --x) {
                const uint8_t r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
                row[4 * x] = b;
                row[4 * x + 1] = g;
                row[4 * x + 2] = r;
                row[4 * x + 3] = 0xFF;
            }
        } else {
            uint16_t* w = reinterpret_cast<uint16_t*>(row);
            for (int x = width - 1; x >= 0; --x) {
                const uint16_t r = w[3 * x], g = w[3 * x + 1], b = w[3 * x + 2];
                w[4 * x] = b;
                w[4 * x + 1] = g;
                w[4 * x + 2] = r;
                w[4 * x + 3] = 0xFFFF;
            }
        }
    } else if (samples == 4) {
        if (bytes == 1) {
            for (int x = 0; x < width; ++x)
                std::swap(row[4 * x], row[4 * x + 2]);
        } else {
            uint16_t* w = reinterpret_cast<uint16_t*>(row);
            for (int x = 0; x < width; ++x)
                std::swap(w[4 * x], w[4 * x + 2]);
        }
    }
}

// Pictures from this many bytes up decode their strips on several threads.
constexpr uint64_t parallel_strip_bytes = uint64_t(1) << 22;

// The contiguous strips of a large picture decoded on several threads, each thread
// through a handle of its own on the same file (libtiff handles are independent), into
// the target rows as read_pixels lays them out. Only for the codecs whose strips decode
// on their own to exactly the rows the scanline reader gives (none, LZW, deflate,
// PackBits; no YCbCr subsampling). False when it does not apply or anything fails: the
// caller then reads the scanlines one by one, which reports the failure as it always did.
bool read_strips_in_parallel(TIFF* tif, const ZFilePath& path, const Header& h, uint8_t* data, ptrdiff_t stride,
                             uint64_t scanline)
{
    const int width = int(h.width);
    const int height = int(h.height);
    uint16_t compression = COMPRESSION_NONE, photometric = 0;
    uint32_t rows_per_strip = 0;
    if (omp_in_parallel() || omp_get_max_threads() < 2 || TIFFIsTiled(tif) ||
        scanline * uint64_t(height) < parallel_strip_bytes ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) ||
        (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_YCBCR))
        return false;
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_ADOBE_DEFLATE &&
        compression != COMPRESSION_DEFLATE && compression != COMPRESSION_PACKBITS)
        return false;
    if (rows_per_strip == 0 || rows_per_strip >= uint32_t(height))
        return false;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    if (uint64_t(strips) != (uint64_t(height) + rows_per_strip - 1) / rows_per_strip ||
        uint64_t(TIFFStripSize64(tif)) != scanline * rows_per_strip)
        return false;

    const int workers = std::min<int>(omp_get_max_threads(), int(std::min<uint32_t>(strips, 64)));
    std::atomic<bool> failed{false};
    // Whatever a thread throws (memory running out) fails the fast path too: no exception
    // leaves the region, and every thread still meets the strip loop.
#pragma omp parallel num_threads(workers)
    {
        // Each thread's own handle and messages; a message of any kind fails the fast path.
        std::optional<ZTiffImageReader> messages;
        std::optional<TiffHandle> handle;
        std::vector<uint8_t> strip;
        try {
            messages.emplace(path);
            handle.emplace(*messages, path);
            strip.resize(size_t(scanline) * rows_per_strip);
            // What opening the file said was said by the caller's handle already.
            messages->set_warning_text(ZString());
            if (handle->tif == nullptr || messages->inq_error_text().inq_length() > 0)
                failed.store(true);
        } catch (...) {
            failed.store(true);
        }
#pragma omp for schedule(dynamic, 1)
        for (int64_t k = 0; k < int64_t(strips); ++k) {
            if (failed.load(std::memory_order_relaxed))
                continue;
            try {
                const uint32_t first = uint32_t(k) * rows_per_strip;
                const uint32_t rows = std::min<uint32_t>(rows_per_strip, uint32_t(height) - first);
                const tmsize_t got =
                    TIFFReadEncodedStrip(handle->tif, uint32_t(k), strip.data(), tmsize_t(strip.size()));
                if (got != tmsize_t(scanline * rows) || messages->inq_error_text().inq_length() > 0 ||
                    messages->inq_warning_text().inq_length() > 0) {
                    failed.store(true, std::memory_order_relaxed);
                    continue;
                }
                for (uint32_t j = 0; j < rows; ++j) {
                    uint8_t* row = data + ptrdiff_t(height - 1 - int(first + j)) * stride;
                    std::memcpy(row, strip.data() + size_t(j) * size_t(scanline), size_t(scanline));
                    to_bgra(row, width, h.samples, h.bits / 8);
                }
            } catch (...) {
                failed.store(true);
            }
        }
    }
    return !failed.load();
}

// Reads every scanline into the target (rows bottom-up, `stride` bytes apart) and turns
// it into B, G, R, A order. Sets the reader's error text on any failure; the caller
// checks it. `bytes` is 1 or 2 per sample; `pixel` the target's bytes per pixel.
void read_pixels(ZTiffImageReader& reader, TIFF* tif, const ZFilePath& path, const Header& h, uint8_t* data,
                 ptrdiff_t stride, int pixel)
{
    uint16_t config = 0;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config)) {
        reader.set_error_text(ZString("Missing configuration tag"));
        return;
    }
    if (TIFFIsTiled(tif)) {
        reader.set_error_text(ZString("Tiled TIFF images not supported."));
        return;
    }
    const int bytes = h.bits / 8;
    const int width = int(h.width);
    const int height = int(h.height);
    const uint64_t scanline = TIFFScanlineSize64(tif);
    auto failed = [&](int row) {
        // libtiff has usually said why; a failure it did not explain still fails.
        if (reader.inq_error_text().inq_length() == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Read error at scanline %d", row);
            reader.set_error_text(ZString(text));
        }
    };
    if (config == PLANARCONFIG_CONTIG) {
        if (scanline != uint64_t(width) * h.samples * bytes) {
            reader.set_error_text(ZString("Unsupported scanline layout"));
            return;
        }
        if (read_strips_in_parallel(tif, path, h, data, stride, scanline))
            return;
        for (int i = 0; i < height; ++i) {
            uint8_t* row = data + ptrdiff_t(height - 1 - i) * stride;
            if (TIFFReadScanline(tif, row, uint32_t(i), 0) < 0 || reader.inq_error_text().inq_length() > 0) {
                failed(i);
                return;
            }
            to_bgra(row, width, h.samples, bytes);
        }
    } else if (config == PLANARCONFIG_SEPARATE) {
        if (scanline != uint64_t(width) * bytes) {
            reader.set_error_text(ZString("Unsupported scanline layout"));
            return;
        }
        std::vector<uint8_t> line(scanline);
        if (h.samples == 3)
            for (int y = 0; y < height; ++y)
                std::memset(data + ptrdiff_t(y) * stride, 0xFF, size_t(width) * pixel);
        for (int k = 0; k < h.samples; ++k) {
            // Red into the third position, green the second, blue the first; alpha last.
            const int position = h.samples == 1 ? 0 : k <= 2 ? 2 - k : 3;
            for (int j = 0; j < height; ++j) {
                if (TIFFReadScanline(tif, line.data(), uint32_t(j), uint16_t(k)) < 0 ||
                    reader.inq_error_text().inq_length() > 0) {
                    failed(j);
                    return;
                }
                uint8_t* row = data + ptrdiff_t(height - 1 - j) * stride + position * bytes;
                if (bytes == 1) {
                    for (int x = 0; x < width; ++x)
                        row[ptrdiff_t(x) * pixel] = line[size_t(x)];
                } else {
                    for (int x = 0; x < width; ++x)
                        std::memcpy(row + ptrdiff_t(x) * pixel, &line[size_t(x) * 2], 2);
                }
            }
        }
    } else {
        reader.set_error_text(ZString("Unknown/invalid image configuration"));
        return;
    }
}

bool white_is_zero(TIFF* tif)
{
    uint16_t photometric = 0;
    return TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_MINISWHITE;
}

// Refuses, before anything is allocated, a picture beyond the readers' pixel limit, and
// an uncompressed one whose scanlines need more bytes than the whole file holds (a
// damaged or hostile header).
void check_size(ZTiffImageReader& reader, TIFF* tif, const Header& h, int pixel)
{
    if (!image_size_fits(h.width, h.height, pixel)) {
        reader.set_error_text(ZString("Picture too large"));
        return;
    }
    uint16_t compression = COMPRESSION_NONE;
    uint16_t config = PLANARCONFIG_CONTIG;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression) || compression != COMPRESSION_NONE ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config))
        return;
    const uint64_t planes = config == PLANARCONFIG_SEPARATE ? h.samples : 1;
    // At most 2^31 lines of at most 2^31 bytes: no overflow.
    const uint64_t needed = TIFFScanlineSize64(tif) * uint64_t(h.height) * planes;
    const uint64_t file_size = uint64_t(TIFFGetSizeProc(tif)(TIFFClientdata(tif)));
    if (needed > file_size)
        reader.set_error_text(ZString("Picture data larger than the file"));
}

}  // namespace

void ZTiffImageReader::read_info()
{
    TiffHandle handle(*this, path);
    read_header(*this, handle, path);
    handle.close();
    if (error_text.inq_length() > 0)
        throw ZImageRWError(path, ZImageRWError::TIFF_READ, error_text);
}

ZRasterHandle ZTiffImageReader::read_raster(int, int)
{
    TiffHandle handle(*this, path);
    const Header h = read_header(*this, handle, path);
    if (h.bits != 8) {
        handle.close();
        throw ZImageRWError(path, ZImageRWError::TIFF_BITS);
    }
    const bool colour = h.samples > 2;
    ZRasterHandle raster;
    check_size(*this, handle.tif, h, colour ? 4 : 1);
    if (error_text.inq_length() == 0) {
        try {
            raster = ZRasterHandle(ZRasterFormat(int(h.width), int(h.height), colour));
            read_pixels(*this, handle.tif, path, h, raster->data, raster->stride, raster->bytes_per_pixel);
            if (error_text.inq_length() == 0 && white_is_zero(handle.tif))
                ZPixelOpInvertValues().apply(raster);
        } catch (const std::bad_alloc&) {
            set_error_text(ZString("Not enough memory for the picture"));
        }
    }
    handle.close();
    if (error_text.inq_length() > 0)
        throw ZImageRWError(path, ZImageRWError::TIFF_READ, error_text);
    return raster;
}

std::unique_ptr<ZGeneralPixelMap> ZTiffImageReader::read_pixel_map(int, int)
{
    TiffHandle handle(*this, path);
    const Header h = read_header(*this, handle, path);
    const bool colour = h.samples > 2;
    const int type = colour ? (h.bits == 16 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8)
                            : (h.bits == 16 ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    const int pixel = ZGeneralPixelMap::inq_bytes_per_pixel(type);
    std::unique_ptr<ZGeneralPixelMap> map;
    check_size(*this, handle.tif, h, pixel);
    if (error_text.inq_length() == 0) {
        try {
            map = std::make_unique<ZGeneralPixelMap>(int(h.width), int(h.height), type);
            read_pixels(*this, handle.tif, path, h, map->data, map->stride, pixel);
            if (error_text.inq_length() == 0 && white_is_zero(handle.tif))
                ZGeneralPixelOpInvertValues().apply_in_place(*map);
        } catch (const std::bad_alloc&) {
            set_error_text(ZString("Not enough memory for the picture"));
        }
    }
    handle.close();
    if (error_text.inq_length() > 0)
        throw ZImageRWError(path, ZImageRWError::TIFF_READ, error_text);
    return map;
}
