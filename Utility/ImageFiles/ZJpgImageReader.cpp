#include "Utility/ImageFiles/ZJpgImageReader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared first (cstdio above).
#include <jpeglib.h>
#include <jerror.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZString.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"

namespace {

// libjpeg reports fatal errors through error_exit, which must not return. It jumps back
// to the set-up point of the step that called libjpeg; those steps hold no objects with
// destructors, so nothing is skipped but libjpeg's own C frames.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    void (*default_emit)(j_common_ptr, int);
    // The file has ended (libjpeg then supplies an end marker of its own), and its text.
    bool data_ended;
    char end_message[JMSG_LENGTH_MAX];
    // Damaged data that libjpeg would decode around is an error (set_damaged_data_refused).
    bool refuse_damaged;
    // The text of the first damaged data decoded around; empty while there was none.
    char damage_warning[JMSG_LENGTH_MAX];
};

// libjpeg's warnings that the compressed data is damaged: it skips or fills in around
// them and decodes a picture that differs from the one that was stored.
bool is_damaged_data_warning(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_ICC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_TOO_MUCH_DATA:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void error_exit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings go to libjpeg's own output, except when the file ended before the picture
// did: libjpeg would fill the rest of the picture in grey, so that is an error. It shows
// as the decoder running short of data after the file has ended. A file that lacks only
// its end marker has all its data and is read as it is.
void emit_message(j_common_ptr cinfo, int level)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && !err->data_ended) {
        err->data_ended = true;
        (*cinfo->err->format_message)(cinfo, err->end_message);
    } else if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER && err->data_ended) {
        std::memcpy(err->message, err->end_message, sizeof err->message);
        std::longjmp(err->jump, 1);
    } else if (level < 0 && is_damaged_data_warning(cinfo->err->msg_code)) {
        if (err->refuse_damaged) {
            (*cinfo->err->format_message)(cinfo, err->message);
            std::longjmp(err->jump, 1);
        }
        if (err->damage_warning[0] == '\0')
            (*cinfo->err->format_message)(cinfo, err->damage_warning);
    }
    err->default_emit(cinfo, level);
}

// One operation's libjpeg state, released when the operation ends however it ends.
struct Session
{
    FILE* file = nullptr;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;

    Session()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
    }
    ~Session()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        std::free(icc);
        if (file != nullptr)
            std::fclose(file);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Creates the decompressor, reads the header and the saved markers and reassembles the
// ICC profile. False after a fatal libjpeg error (the message is in err.message).
bool start_session(Session& s)
{
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = error_exit;
    s.err.default_emit = s.err.pub.emit_message;
    s.err.pub.emit_message = emit_message;
    if (setjmp(s.err.jump))
        return false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    jpeg_stdio_src(&s.cinfo, s.file);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 13, 0xFFFF);
    jpeg_read_header(&s.cinfo, TRUE);
    JOCTET* icc = nullptr;
    unsigned int size = 0;
    if (jpeg_read_icc_profile(&s.cinfo, &icc, &size)) {
        s.icc = icc;
        s.icc_size = size;
    }
    return true;
}

// Chooses the output and works out its size; false after a fatal error.
bool prepare_output(Session& s, int scale)
{
    if (setjmp(s.err.jump))
        return false;
    if (scale < 8) {
        s.cinfo.scale_num = unsigned(scale);
        s.cinfo.scale_denom = 8;
    }
    // Colour pictures come out straight in the raster's B, G, R, A order.
    if (s.cinfo.num_components == 3 &&
        (s.cinfo.jpeg_color_space == JCS_YCbCr || s.cinfo.jpeg_color_space == JCS_RGB))
        s.cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_calc_output_dimensions(&s.cinfo);
    return true;
}

// Decodes every line into raster row (height - 1 - line), several lines a call, and
// turns each line into the raster's layout in place.
bool decode(Session& s, uint8_t* data, int stride)
{
    if (setjmp(s.err.jump))
        return false;
    jpeg_start_decompress(&s.cinfo);
    const int height = int(s.cinfo.output_height);
    const int width = int(s.cinfo.output_width);
    const int components = s.cinfo.out_color_components;
    const bool bgra = s.cinfo.out_color_space == JCS_EXT_BGRA;
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW rows[16];
        const int first = int(s.cinfo.output_scanline);
        const int n = std::min({std::max(1, s.cinfo.rec_outbuf_height), 16, height - first});
        for (int i = 0; i < n; ++i)
            rows[i] = data + ptrdiff_t(height - 1 - (first + i)) * stride;
        const int got = int(jpeg_read_scanlines(&s.cinfo, rows, JDIMENSION(n)));
        for (int i = 0; i < got; ++i) {
            uint8_t* p = rows[i];
            if (bgra) {
                // Already B, G, R, 255.
            } else if (components == 4) {
                for (int x = 0; x < width; ++x)
                    std::swap(p[4 * x], p[4 * x + 2]);
            } else if (components == 3) {
                // R, G, B to B, G, R, 255, from the last pixel back so nothing is
                // overwritten before it is read.
                for (int x = width - 1; x >= 0; --x) {
                    const uint8_t r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
                    p[4 * x] = b;
                    p[4 * x + 1] = g;
                    p[4 * x + 2] = r;
                    p[4 * x + 3] = 255;
                }
            }
        }
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

void open_session(Session& s, const ZFilePath& path, bool refuse_damaged)
{
    s.err.refuse_damaged = refuse_damaged;
    s.file = std::fopen(path.inq_native_path().constData(), "rb");
    if (s.file == nullptr)
        throw ZImageRWError(path, ZImageRWError::JPEG_OPEN);
    if (!start_session(s))
        throw ZImageRWError(path, ZImageRWError::JPEG_DECODE, ZString(s.err.message));
}

bool starts_with(const jpeg_saved_marker_ptr m, const char* text, unsigned n)
{
    return m->data_length > n && std::memcmp(m->data, text, n) == 0;
}

}  // namespace

ZJpgImageReader::ZJpgImageReader(const ZFilePath& path) : ZImageReaderBase(path)
{
}

int ZJpgImageReader::inq_scale(int w, int h, int min_width, int min_height)
{
    int f = 8;
    if (min_width > 0 && w > 0) {
        f = int(int64_t(min_width) * 8 / w);
        if (min_height > 0 && h > 0)
            f = std::max(f, int(int64_t(min_height) * 8 / h));
    } else if (min_height > 0 && h > 0) {
        f = int(int64_t(min_height) * 8 / h);
    }
    return f >= 8 ? 8 : std::max(f, 1);
}

namespace {

// The records of the header and the saved markers, a later marker replacing an earlier.
void build_records(ZImageReaderBase& reader, const Session& s)
{
    const jpeg_decompress_struct& c = s.cinfo;
    reader.set_attributes(std::make_shared<ZImageAttrs>(int(c.image_width), int(c.image_height), c.num_components, 8, 0, 0));

    std::shared_ptr<ZImageExtraInformation> extra;
    if (c.X_density != 0 && c.Y_density != 0) {
        const int unit = c.density_unit == 1 ? 1 : c.density_unit == 2 ? 2 : 0;
        extra = std::make_shared<ZImageExtraInformation>(unit, double(c.X_density), double(c.Y_density));
    }
    std::shared_ptr<ZData> iptc;
    std::shared_ptr<ZData> xmp;
    static const char xmp_signature[] = "http://ns.adobe.com/xap/1.0/";
    for (jpeg_saved_marker_ptr m = c.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 13) {
            if (starts_with(m, "Photoshop 3.0", 13) || starts_with(m, "Adobe_Photoshop2.5:", 19))
                iptc = std::make_shared<ZData>(m->data, int(m->data_length));
        } else if (m->marker == JPEG_APP0 + 1) {
            if (starts_with(m, xmp_signature, 28))
                xmp = std::make_shared<ZData>(m->data + 29, int(m->data_length) - 29);
        }
    }
    std::shared_ptr<ZICC> icc;
    if (s.icc != nullptr && s.icc_size > 0)
        icc = std::make_shared<ZICC>(ZByteBuffer(s.icc, int(s.icc_size)));
    reader.set_metadata(std::make_shared<ZImageMetaData>(extra, icc, iptc, xmp));
}

}  // namespace

void ZJpgImageReader::read_info()
{
    damaged_data_warning.clear();
    Session s;
    open_session(s, path, refuse_damaged_data);
    build_records(*this, s);
    damaged_data_warning = s.err.damage_warning;
}

ZRasterHandle ZJpgImageReader::read_raster(int min_width, int min_height)
{
    damaged_data_warning.clear();
    Session s;
    open_session(s, path, refuse_damaged_data);
    build_records(*this, s);
    const int scale = inq_scale(int(s.cinfo.image_width), int(s.cinfo.image_height), min_width, min_height);
    if (!prepare_output(s, scale))
        throw ZImageRWError(path, ZImageRWError::JPEG_DECODE, ZString(s.err.message));
    const int components = s.cinfo.out_color_components;
    const bool colour = s.cinfo.num_components > 2;
    // Only layouts that fit the raster's one or four bytes per pixel are decoded.
    if (colour ? components < 3 || components > 4 : components != 1)
        throw ZImageRWError(path, ZImageRWError::JPEG_DECODE, ZString("Unsupported number of colour components"));
    const int width = int(s.cinfo.output_width);
    const int height = int(s.cinfo.output_height);
    if (!image_size_fits(width, height, colour ? 4 : 1))
        throw ZImageRWError(path, ZImageRWError::JPEG_DECODE, ZString("Picture too large"));
    ZRasterHandle raster;
    try {
        raster = ZRasterHandle(ZRasterFormat(width, height, colour));
    } catch (const std::bad_alloc&) {
        throw ZImageRWError(path, ZImageRWError::JPEG_DECODE, ZString("Not enough memory for the picture"));
    }
    if (!decode(s, raster->data, raster->stride))
        throw ZImageRWError(path, ZImageRWError::JPEG_DECODE, ZString(s.err.message));
    damaged_data_warning = s.err.damage_warning;
    return raster;
}
