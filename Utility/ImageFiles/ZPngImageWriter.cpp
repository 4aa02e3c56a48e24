#include "Utility/ImageFiles/ZPngImageWriter.h"

#include <csetjmp>
#include <cstddef>
#include <system_error>
#include <vector>

#include <png.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZWin32ErrorException.h"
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
