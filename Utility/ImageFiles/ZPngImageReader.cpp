/*
 * Decodes PNG files in three guarded steps that share one Session: the header, the choice of
 * transformations, then the whole picture. The order is fixed, since the transformations depend on
 * the header's colour type and the row length is known only once they are in force. Both info and
 * pixel reads start with the same header code, which also fills the reader's attributes and
 * metadata. Pixel reads then allocate a raster or a map whose layout matches the delivered rows,
 * so libpng writes straight into it without an intermediate picture. Errors inside libpng come
 * back as a false result and are turned into exceptions outside the guarded steps.
 */
#include "Utility/ImageFiles/ZPngImageReader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZOut.h"

namespace {

// One operation's libpng state, released when the operation ends however it ends.
// libpng reports errors through on_error, which jumps back to the set-up point of the
// step that called libpng; those steps hold no objects with destructors.
struct Session
{
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Filled by on_error before it jumps, and read by the caller once the step has returned false.
    char message[512] = {};

    // Header.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int bit_depth = 0;
    int colour_type = 0;
    // Valid only while the Session lives, because the destructor frees the info structure.
    png_bytep icc = nullptr;  // owned by libpng's info structure
    png_uint_32 icc_size = 0;
    // After the transformations.
    int delivered_channels = 0;
    // Sample depth after expansion: a 4-bit grey file has bit_depth 4 but 8 here.
    int delivered_depth = 0;
    size_t row_bytes = 0;

    Session() = default;
    // libpng does not close a file given through png_init_io, so the two are released separately;
    // null checks cover a set-up that stopped halfway.
    ~Session()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (file != nullptr)
            std::fclose(file);
    }
    // A copy would release the same structures twice, and libpng holds this object's address as
    // its error pointer.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

void on_error(png_structp png, png_const_charp text)
{
    auto* s = static_cast<Session*>(png_get_error_ptr(png));
    zout() << "libpng error: " << text << endl;
    // Copied before the jump because the text may sit in a libpng stack frame that the jump
    // abandons; longer messages are cut to 511 characters.
    std::snprintf(s->message, sizeof s->message, "%s", text);
    // An error callback must not return to libpng.
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp text)
{
    zout() << "libpng warning: " << text << endl;
}

bool read_header_step(Session& s)
{
    // Each step sets its own jump point: jumping to one set in a function that has already
    // returned would be undefined.
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_init_io(s.png, s.file);
    png_read_info(s.png, s.info);
    s.width = png_get_image_width(s.png, s.info);
    s.height = png_get_image_height(s.png, s.info);
    s.channels = png_get_channels(s.png, s.info);
    s.bit_depth = png_get_bit_depth(s.png, s.info);
    s.colour_type = png_get_color_type(s.png, s.info);
    if (s.colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(s.png);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(s.png, s.info, &name, &compression, &profile, &size) != 0 && profile != nullptr) {
        s.icc = profile;
        s.icc_size = size;
    }
    return true;
}

// The channels libpng delivers once palettes and grey are expanded and tRNS becomes alpha.
int expanded_channels(const Session& s)
{
    // Asked before prepare_step, while the info structure still describes the file as stored.
    const bool trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    switch (s.colour_type) {
    case PNG_COLOR_TYPE_GRAY:
        return trns ? 2 : 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_RGB:
        return trns ? 4 : 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        // An unknown colour type keeps libpng's own count, which the later 1 to 4 range check
        // accepts or rejects.
        return s.channels;
    }
}

// Expansion, B, G, R order, host-order 16-bit samples and interlace handling; grey with
// alpha gives the grey alone and colour without alpha gains a full alpha, so every row
// arrives in the pixel map's own layout.
bool prepare_step(Session& s, int channels)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_set_expand(s.png);
    png_set_bgr(s.png);
    if (s.bit_depth == 16)
        png_set_swap(s.png);
    // The filler is opaque at either depth: 16-bit samples take 0xFFFF, 8-bit ones its low byte,
    // 255.
    if (channels == 2)
        png_set_strip_alpha(s.png);
    else if (channels == 3)
        png_set_filler(s.png, 0xFFFF, PNG_FILLER_AFTER);
    // Has to precede the update below, which fixes the transformations; png_read_image then runs
    // all the passes itself.
    png_set_interlace_handling(s.png);
    // From here the getters describe delivered rows: an 8-bit RGB picture 100 pixels wide goes
    // from 300 to 400 bytes a row.
    png_read_update_info(s.png, s.info);
    s.delivered_channels = png_get_channels(s.png, s.info);
    s.delivered_depth = png_get_bit_depth(s.png, s.info);
    s.row_bytes = png_get_rowbytes(s.png, s.info);
    return true;
}

bool read_image_step(Session& s, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_image(s.png, rows);
    // Reads on to the end of the file, so an error in the chunks after the pixels also fails the
    // read.
    png_read_end(s.png, nullptr);
    return true;
}

void copy_png_rows(ZGeneralPixelMap& map, const ZPngImageReader& reader, int channels, png_structp png, int bytes)
{
    if (channels < 1 || channels > 4)
        throw ZImageRWError(reader.inq_file_path(), ZImageRWError::PNG_CHANNELS);
    // The error pointer leads back to the Session, so png must come from open_and_read_header and
    // have been through prepare_step.
    auto* s = static_cast<Session*>(png_get_error_ptr(png));
    // The rows libpng fills are the map's own rows, so they must be exactly as long.
    if (s->row_bytes != size_t(map.width) * map.bytes_per_pixel || map.bytes_per_pixel != (channels == 2 ? 1 : channels == 3 ? 4 : channels) * bytes)
        throw ZImageRWError(reader.inq_file_path(), ZImageRWError::PNG_DECODE, ZString("Unexpected row layout"));
    // The table lives here, not in read_image_step, so that a jump out of libpng skips no
    // destructor.
    std::vector<png_bytep> rows(size_t(map.height));
    // With a height of 3, picture rows 0, 1, 2 go to map rows 2, 1, 0.
    for (int r = 0; r < map.height; ++r)
        rows[size_t(r)] = map.row(map.height - 1 - r);
    if (!read_image_step(*s, rows.data()))
        throw ZImageRWError(reader.inq_file_path(), ZImageRWError::PNG_DECODE, ZString(s->message));
}

}  // namespace

void copy_png_rows_8(ZGeneralPixelMap& map, const ZPngImageReader& reader, int channels, png_struct_def* png,
                     png_info_def*)
{
    copy_png_rows(map, reader, channels, png, 1);
}

void copy_png_rows_16(ZGeneralPixelMap& map, const ZPngImageReader& reader, int channels, png_struct_def* png,
                      png_info_def*)
{
    copy_png_rows(map, reader, channels, png, 2);
}

ZPngImageReader::ZPngImageReader(const ZFilePath& path) : ZImageReaderBase(path)
{
}

namespace {

// Opens the file and reads the header into the reader's records. Raises 14 and 15.
void open_and_read_header(ZImageReaderBase& reader, Session& s, const ZFilePath& path)
{
    s.file = std::fopen(path.inq_native_path().constData(), "rb");
    if (s.file == nullptr)
        throw ZImageRWError(path, ZImageRWError::PNG_OPEN);
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png != nullptr)
        s.info = png_create_info_struct(s.png);
    if (s.png == nullptr || s.info == nullptr)
        throw ZImageRWError(path, ZImageRWError::PNG_DECODE, ZString(""));
    // Lets libpng report recoverable faults through on_warning and carry on instead of ending the
    // read.
    png_set_benign_errors(s.png, 1);
    if (!read_header_step(s))
        throw ZImageRWError(path, ZImageRWError::PNG_DECODE, ZString(s.message));
    // Channels and depth are recorded as stored: a 4-bit palette picture counts as 1 channel of 4
    // bits, although its pixels are delivered as 8-bit colour.
    reader.set_attributes(std::make_shared<ZImageAttrs>(int32_t(s.width), int32_t(s.height), s.channels, s.bit_depth, 0, 0));
    std::shared_ptr<ZICC> icc;
    if (s.icc != nullptr && s.icc_size > 0)
        icc = std::make_shared<ZICC>(ZByteBuffer(s.icc, int(s.icc_size)));
    reader.set_metadata(std::make_shared<ZImageMetaData>(nullptr, icc, nullptr, nullptr));
    if (s.width == 0 || s.height == 0)
        throw ZImageRWError(path, ZImageRWError::PNG_DECODE);
}

}  // namespace

void ZPngImageReader::read_info()
{
    // Closed again on return; a later pixel read opens the file and parses the header afresh.
    Session s;
    open_and_read_header(*this, s, path);
}

ZRasterHandle ZPngImageReader::read_raster_or_map(bool want_raster, std::unique_ptr<ZGeneralPixelMap>& map)
{
    Session s;
    open_and_read_header(*this, s, path);
    const int channels = expanded_channels(s);
    if (!prepare_step(s, channels))
        throw ZImageRWError(path, ZImageRWError::PNG_DECODE, ZString(s.message));
    if (channels < 1 || channels > 4)
        throw ZImageRWError(path, ZImageRWError::PNG_CHANNELS);
    const int depth = s.delivered_depth;
    // The test uses the delivered depth, so 1, 2 and 4-bit files pass as 8 and only the map path
    // takes 16.
    if (want_raster ? depth != 8 : depth != 8 && depth != 16)
        throw ZImageRWError(path, ZImageRWError::PNG_BITS);
    // Two channels mean grey with alpha, whose alpha is stripped, so they share the one-sample
    // types with plain grey.
    const bool colour = channels > 2;
    const int type = colour ? (depth == 16 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8)
                            : (depth == 16 ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    // Checked before the sizes are narrowed to int and before memory is asked for.
    if (!image_size_fits(s.width, s.height, ZGeneralPixelMap::inq_bytes_per_pixel(type)))
        throw ZImageRWError(path, ZImageRWError::PNG_DECODE, ZString("Picture too large"));
    ZRasterHandle raster;
    try {
        if (want_raster) {
            raster = ZRasterHandle(ZRasterFormat(int(s.width), int(s.height), colour));
            // The view lends the raster's own memory to the map code, so filling it fills the
            // raster returned below.
            ZGeneralPixelMap view = ZGeneralPixelMap::view_of_raster(*raster);
            copy_png_rows_8(view, *this, channels, s.png, s.info);
        } else {
            map = std::make_unique<ZGeneralPixelMap>(int(s.width), int(s.height), type);
            if (depth == 16)
                copy_png_rows_16(*map, *this, channels, s.png, s.info);
            else
                copy_png_rows_8(*map, *this, channels, s.png, s.info);
        }
    } catch (const std::bad_alloc&) {
        // Covers the row table as well as the picture; other exceptions pass through unchanged.
        throw ZImageRWError(path, ZImageRWError::PNG_DECODE, ZString("Not enough memory for the picture"));
    }
    return raster;
}

ZRasterHandle ZPngImageReader::read_raster(int, int)
{
    // Stays null, since the raster branch does not touch it.
    std::unique_ptr<ZGeneralPixelMap> unused;
    return read_raster_or_map(true, unused);
}

std::unique_ptr<ZGeneralPixelMap> ZPngImageReader::read_pixel_map(int, int)
{
    std::unique_ptr<ZGeneralPixelMap> map;
    read_raster_or_map(false, map);
    return map;
}
