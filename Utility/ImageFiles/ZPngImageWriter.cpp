#include "Utility/ImageFiles/ZPngImageWriter.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Encoding/ZBlockDeflate.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/Streams/ZWFile.h"

namespace {

// The row pointers handed to libpng in file order (entry 0 is the top row): the caller's
// stored rows themselves. libpng transforms a copy of each row, never the caller's memory,
// and drops the fourth sample itself when alpha is not kept.
std::vector<png_bytep> file_order_rows(uint32_t height, const void* data, int stride)
{
    std::vector<png_bytep> table(height);
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
    for (uint32_t i = 0; i < height; ++i)
        table[i] = bytes + ptrdiff_t(stride) * (ptrdiff_t(height) - 1 - ptrdiff_t(i));
    return table;
}

// What the libpng callbacks report back: the codec's message or the file's failure.
struct PngSink
{
    ZWFile* file = nullptr;
    ZString codec_message;
    ZString file_failure;
};

void on_png_error(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->codec_message.assign(message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t n)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool written = false;
    try {
        written = sink->file->write(data, int(n));
    } catch (const ZWin32ErrorException& e) {
        sink->file_failure = ZString(std::generic_category().message(e.code).c_str());
    } catch (const ZException& e) {
        sink->file_failure = ZString(e.message());
    }
    if (!written)
        png_error(png, "Write Error");
}

void on_png_flush(png_structp) {}

struct PngPicture
{
    uint32_t width;
    uint32_t height;
    int bit_depth;
    int colour_type;
    png_bytepp rows;
    int transforms;
    const uint8_t* icc;
    uint32_t icc_size;
    const char* icc_name;
};

// Runs libpng on the prepared structures; false when libpng raised an error. Nothing
// with a destructor lives in this frame, so libpng's long jump back here is safe.
bool run_png(png_structp png, png_infop info, const PngPicture& picture)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bit_depth, picture.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, picture.rows);
    if (picture.icc != nullptr)
        png_set_iCCP(png, info, picture.icc_name, PNG_COMPRESSION_TYPE_BASE, picture.icc, picture.icc_size);
    png_write_png(png, info, picture.transforms, nullptr);
    return true;
}

// The iCCP chunk's name: the profile's description when it makes a valid PNG keyword
// (libpng tidies it), else a plain name, so that a profile without a description still
// goes out.
ZString icc_chunk_name(const ZICC& profile)
{
    ZString name = profile.inq_description();
    name.trim();
    bool printable = name.inq_length() > 0;
    for (int i = 0; printable && i < name.inq_length(); ++i) {
        const auto c = static_cast<unsigned char>(name.inq_char(i));
        printable = (c >= 32 && c <= 126) || c >= 161;
    }
    return printable ? name : ZString("ICC profile");
}

// ---- the fast path ----------------------------------------------------------------------

// One picture row as the file holds it before filtering: R, G, B (, A) or grey samples,
// 16-bit ones big-endian.
void file_row(const uint8_t* in, uint32_t width, int channels, int bits, int out_channels, uint8_t* out)
{
    if (bits == 8) {
        if (channels == 1) {
            std::memcpy(out, in, width);
            return;
        }
        for (uint32_t x = 0; x < width; ++x, in += 4, out += out_channels) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (out_channels == 4)
                out[3] = in[3];
        }
        return;
    }
    static constexpr int order[4] = {2, 1, 0, 3};
    for (uint32_t x = 0; x < width; ++x, in += 2 * channels)
        for (int c = 0; c < out_channels; ++c) {
            const int s = channels == 1 ? 0 : order[c];
            *out++ = in[2 * s + 1];
            *out++ = in[2 * s];
        }
}

// The Paeth filter of a row against the one above (zero above the first row): the filter
// type byte 4, then the filtered bytes.
void paeth_filter(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out)
{
    out[0] = 4;
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above != nullptr ? above[i] : 0;
        const int c = i >= bpp && above != nullptr ? above[i - bpp] : 0;
        const int p = a + b - c;
        const int pa = p > a ? p - a : a - p;
        const int pb = p > b ? p - b : b - p;
        const int pc = p > c ? p - c : c - p;
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i + 1] = uint8_t(row[i] - predictor);
    }
}

void put_be32(uint8_t* to, uint32_t v)
{
    to[0] = uint8_t(v >> 24);
    to[1] = uint8_t(v >> 16);
    to[2] = uint8_t(v >> 8);
    to[3] = uint8_t(v);
}

// One chunk: its length, type, data and the CRC of type and data.
bool write_chunk(ZWFile& file, const char type[4], const uint8_t* data, size_t n)
{
    uint8_t head[8];
    put_be32(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    // crc32 takes at most 4 GiB at a time; chunks here are far smaller.
    if (n > 0)
        crc = crc32(crc, data, uInt(n));
    uint8_t tail[4];
    put_be32(tail, uint32_t(crc));
    return file.write(head, 8) && (n == 0 || file.write(data, int(n))) && file.write(tail, 4);
}

// The iCCP chunk's keyword as libpng makes it: printable Latin-1, no leading, trailing
// or doubled spaces, at most 79 bytes.
std::string icc_keyword(const char* name)
{
    std::string keyword;
    for (const char* c = name; *c != 0 && keyword.size() < 79; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        const bool printable = (u >= 33 && u <= 126) || u >= 161;
        if (printable)
            keyword.push_back(char(u));
        else if (!keyword.empty() && keyword.back() != ' ')
            keyword.push_back(' ');
    }
    while (!keyword.empty() && keyword.back() == ' ')
        keyword.pop_back();
    return keyword.empty() ? std::string("ICC profile") : keyword;
}

}  // namespace

ZPngImageWriter::ZPngImageWriter() = default;

ZPngImageWriter::~ZPngImageWriter() = default;

ZString ZPngImageWriter::inq_format_name() const
{
    return ZString("Png");
}

bool ZPngImageWriter::inq_supports_alpha() const
{
    return true;
}

void ZPngImageWriter::write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data,
                            int32_t channels, int32_t bits_per_channel, int32_t stride)
{
    if ((channels != 1 && channels != 4) || (bits_per_channel != 8 && bits_per_channel != 16))
        throw ZImageRWError(path, ERROR_UNSUPPORTED);
    const int colour_type = channels == 1 ? PNG_COLOR_TYPE_GRAY
                            : keep_alpha  ? PNG_COLOR_TYPE_RGB_ALPHA
                                          : PNG_COLOR_TYPE_RGB;

    // Stored B, G, R (, A) samples are written as R, G, B (, A); 16-bit samples are stored
    // little-endian and written big-endian.
    int transforms = PNG_TRANSFORM_BGR | PNG_TRANSFORM_SWAP_ENDIAN;
    if (colour_type == PNG_COLOR_TYPE_RGB)
        transforms |= PNG_TRANSFORM_STRIP_FILLER_AFTER;
    std::vector<png_bytep> rows = file_order_rows(height, data, stride);

    ZString icc_name;
    PngPicture picture{width, height, bits_per_channel, colour_type, rows.data(), transforms, nullptr, 0, nullptr};
    if (const auto icc = inq_icc_profile(); icc && channels > 2 && icc->bytes.size > 0) {
        icc_name = icc_chunk_name(*icc);
        picture.icc = icc->bytes.data;
        picture.icc_size = uint32_t(icc->bytes.size);
        picture.icc_name = icc_name.inq_text();
    }

    if (parallel_deflate_level >= 0) {
        write_fast(path, width, height, data, channels, bits_per_channel, stride, colour_type, picture.icc,
                   picture.icc_size, picture.icc_name);
        return;
    }

    ZWFile file;
    open_output(file, path, ERROR_PNG_CREATE);
    // An exception leaving from here on unwinds past `file`, which then discards the
    // incomplete file.
    PngSink sink;
    sink.file = &file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
    if (png == nullptr)
        throw ZImageRWError(path, ERROR_PNG_CODEC);
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw ZImageRWError(path, ERROR_PNG_CODEC);
    }
    png_set_write_fn(png, &sink, on_png_write, on_png_flush);
    const bool written = run_png(png, info, picture);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw ZImageRWError(path, ERROR_PNG_CODEC,
                            sink.file_failure.inq_length() > 0 ? sink.file_failure : sink.codec_message);
    close_output(file, path, ERROR_PNG_CREATE);
}

void ZPngImageWriter::write_fast(const ZFilePath& path, uint32_t width, uint32_t height, const void* data,
                                 int32_t channels, int32_t bits, int32_t stride, int colour_type, const uint8_t* icc,
                                 uint32_t icc_size, const char* icc_name)
{
    // PNG holds no empty picture, and no side of 2^31 pixels or more.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        throw ZImageRWError(path, ERROR_PNG_CODEC, ZString("Invalid image size"));
    const int out_channels = colour_type == PNG_COLOR_TYPE_GRAY ? 1 : colour_type == PNG_COLOR_TYPE_RGB ? 3 : 4;
    const size_t bpp = size_t(out_channels) * size_t(bits / 8);
    const size_t row_bytes = size_t(width) * bpp;
    const int64_t line = int64_t(row_bytes) + 1;
    const int64_t total = line * int64_t(height);
    const auto* base = static_cast<const uint8_t*>(data);
    const auto stored_row = [&](uint32_t file_row_index) {
        return base + ptrdiff_t(stride) * (ptrdiff_t(height) - 1 - ptrdiff_t(file_row_index));
    };
    std::atomic<int64_t> done{0};
    std::atomic<bool> stopped{false};
    // The filtered scanlines, made block by block on the deflating threads: each row the
    // block touches is filtered whole against the row above, and its part copied.
    const ZBlockDeflate::Source source = [&](int64_t begin, int64_t n, uint8_t* to) {
        if (stopped.load(std::memory_order_relaxed)) {
            std::memset(to, 0, size_t(n));
            return;
        }
        std::vector<uint8_t> above(row_bytes), row(row_bytes), filtered(static_cast<size_t>(line));
        int64_t at = begin;
        const int64_t end = begin + n;
        while (at < end) {
            const auto r = uint32_t(at / line);
            const int64_t offset = at - int64_t(r) * line;
            const int64_t take = std::min(line - offset, end - at);
            file_row(stored_row(r), width, channels, bits, out_channels, row.data());
            if (r > 0)
                file_row(stored_row(r - 1), width, channels, bits, out_channels, above.data());
            paeth_filter(row.data(), r > 0 ? above.data() : nullptr, row_bytes, bpp, filtered.data());
            std::memcpy(to + (at - begin), filtered.data() + offset, size_t(take));
            at += take;
        }
        const int64_t so_far = done.fetch_add(n) + n;
        if (progress && !progress(double(so_far) / double(total)))
            stopped.store(true);
    };

    ZWFile file;
    open_output(file, path, ERROR_PNG_CREATE);
    // An exception leaving from here on unwinds past `file`, which then discards the
    // incomplete file.
    bool written = false;
    ZString failure;
    try {
        static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        uint8_t header[13];
        put_be32(header, width);
        put_be32(header + 4, height);
        header[8] = uint8_t(bits);
        header[9] = uint8_t(colour_type);
        header[10] = 0;
        header[11] = 0;
        header[12] = 0;
        written = file.write(signature, 8) && write_chunk(file, "IHDR", header, sizeof header);
        if (written && icc != nullptr) {
            const std::string keyword = icc_keyword(icc_name);
            uLongf packed_size = compressBound(uLong(icc_size));
            std::vector<uint8_t> chunk(keyword.size() + 2 + packed_size);
            std::memcpy(chunk.data(), keyword.data(), keyword.size());
            chunk[keyword.size()] = 0;
            chunk[keyword.size() + 1] = 0;
            if (compress2(chunk.data() + keyword.size() + 2, &packed_size, icc, uLong(icc_size),
                          Z_DEFAULT_COMPRESSION) != Z_OK)
                throw ZImageRWError(path, ERROR_PNG_CODEC, ZString("the colour profile could not be deflated"));
            written = write_chunk(file, "iCCP", chunk.data(), keyword.size() + 2 + packed_size);
        }
        // The zlib stream is deflated a band of rows at a time and written as it comes, in
        // IDAT chunks of 1 MiB (the last one shorter): the picture is never held a second
        // time, filtered or deflated.
        constexpr size_t idat_size = size_t(1) << 20;
        std::vector<uint8_t> idat;
        idat.reserve(idat_size);
        const auto write_idat = [&] {
            written = write_chunk(file, "IDAT", idat.data(), idat.size());
            idat.clear();
            return written;
        };
        const ZBlockDeflate::Sink sink = [&](const uint8_t* bytes, int64_t n) {
            if (stopped.load())
                return false;
            while (n > 0) {
                const size_t take = std::min(size_t(n), idat_size - idat.size());
                idat.insert(idat.end(), bytes, bytes + take);
                bytes += take;
                n -= int64_t(take);
                if (idat.size() == idat_size && !write_idat())
                    return false;
            }
            return true;
        };
        if (written) {
            const bool deflated = ZBlockDeflate::compress_to(source, total, parallel_deflate_level,
                                                             Z_DEFAULT_STRATEGY, sink);
            if (stopped.load())
                throw ZImageRWError(path, ERROR_PNG_CODEC, ZString("cancelled"));
            if (!deflated && written)
                throw ZImageRWError(path, ERROR_PNG_CODEC, ZString("the picture could not be deflated"));
            written = written && (idat.empty() || write_idat());
        }
        written = written && write_chunk(file, "IEND", nullptr, 0);
    } catch (const ZWin32ErrorException& e) {
        failure = ZString(std::generic_category().message(e.code).c_str());
        written = false;
    } catch (const ZImageRWError&) {
        throw;
    } catch (const ZException& e) {
        failure = ZString(e.message());
        written = false;
    } catch (const std::bad_alloc&) {
        throw ZImageRWError(path, ERROR_PNG_CODEC, ZString("not enough memory"));
    }
    if (!written)
        throw ZImageRWError(path, ERROR_PNG_CODEC, failure.inq_length() > 0 ? failure : ZString("Write Error"));
    close_output(file, path, ERROR_PNG_CREATE);
}
