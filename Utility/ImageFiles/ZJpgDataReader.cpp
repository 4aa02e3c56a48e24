#include "Utility/ImageFiles/ZJpgDataReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <new>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/ImageFiles/ZJpgErrorJump.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

// After jpeglib.h, which ZJpgErrorJump.h brings in.
#include <jerror.h>

namespace {

// The input is handed to the codec this many bytes at a time.
constexpr size_t kBlockSize = 4096;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Warnings and trace messages the codec decides to show: reported, decoding goes on.
// Runs inside the codec, so nothing may leave it as an exception.
void report_codec_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    try {
        report_program_error(ZUString(text), "ZJpgDataReader", 74);
    } catch (...) {
    }
}

struct MemorySource
{
    jpeg_source_mgr manager;
    const std::vector<uint8_t>* input;
    size_t position;
};

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<MemorySource*>(cinfo->src);
    const size_t size = source->input->size();
    if (source->position >= size) {
        if (size == 0)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // The data end early: say so, and end the picture so that decoding completes.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEndOfImage;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t n = std::min(kBlockSize, size - source->position);
    source->manager.next_input_byte = source->input->data() + source->position;
    source->manager.bytes_in_buffer = n;
    source->position += n;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count)
{
    auto* source = reinterpret_cast<MemorySource*>(cinfo->src);
    while (count > long(source->manager.bytes_in_buffer)) {
        count -= long(source->manager.bytes_in_buffer);
        fill_input_buffer(cinfo);
    }
    if (count > 0) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= size_t(count);
    }
}

void term_source(j_decompress_ptr) {}

}  // namespace

struct ZJpgDataReader::Decoder
{
    jpeg_decompress_struct cinfo{};
    ZJpgErrorJump errors{};
    MemorySource source{};
    bool created = false;
    bool header_read = false;  // the header was read and no picture decoded since
};

namespace {

// The steps that call the codec. Each holds nothing with a destructor: a codec error
// jumps back to its setjmp (ZJpgErrorJump) and it answers false.

// Creates the decompressor over `input` and reads the header.
bool start_decoder(jpeg_decompress_struct& cinfo, ZJpgErrorJump& errors, MemorySource& source, bool& created)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    created = true;
    cinfo.src = &source.manager;
    jpeg_read_header(&cinfo, TRUE);
    return true;
}

// Decodes the picture into rows bottom-up, `stride` bytes apart, reading the header again
// first unless `header_read`.
bool decode_rows(jpeg_decompress_struct& cinfo, ZJpgErrorJump& errors, MemorySource& source, bool header_read,
                 uint8_t* data, ptrdiff_t stride, int height)
{
    if (setjmp(errors.jump))
        return false;
    if (!header_read) {
        // Decoding again: start over from the first byte.
        jpeg_abort_decompress(&cinfo);
        source.position = 0;
        source.manager.bytes_in_buffer = 0;
        source.manager.next_input_byte = nullptr;
        jpeg_read_header(&cinfo, TRUE);
    }
    // libjpeg-turbo delivers B, G, R and alpha 255 directly, for grey data too.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int s = int(cinfo.output_scanline);
        JSAMPROW row = data + stride * (height - 1 - s);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool destroy_decoder(jpeg_decompress_struct& cinfo, ZJpgErrorJump& errors)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

ZJpgDataReader::ZJpgDataReader(const ZByteBuffer& bytes)
{
    open(bytes.data, bytes.size);
}

ZJpgDataReader::~ZJpgDataReader()
{
    close();
}

bool ZJpgDataReader::open(const uint8_t* bytes, int length)
{
    close();
    try {
        if (length > 0)
            input.assign(bytes, bytes + length);
        decoder = std::make_unique<Decoder>();
    } catch (const std::bad_alloc&) {
        close();
        return false;
    }
    jpeg_decompress_struct& cinfo = decoder->cinfo;
    cinfo.err = install_jpeg_error_jump(decoder->errors);
    decoder->errors.pub.output_message = report_codec_message;
    decoder->source.input = &input;
    decoder->source.position = 0;
    decoder->source.manager.init_source = init_source;
    decoder->source.manager.fill_input_buffer = fill_input_buffer;
    decoder->source.manager.skip_input_data = skip_input_data;
    decoder->source.manager.resync_to_restart = jpeg_resync_to_restart;
    decoder->source.manager.term_source = term_source;
    // The picture is decoded into a colour raster of four bytes a pixel: a header that
    // asks for more than the readers' pixel limit is refused before anything is allocated.
    if (!start_decoder(cinfo, decoder->errors, decoder->source, decoder->created) ||
        (cinfo.num_components != 1 && cinfo.num_components != 3) ||
        !image_size_fits(int64_t(cinfo.image_width), int64_t(cinfo.image_height), 4)) {
        close();
        return false;
    }
    decoder->header_read = true;
    width = int(cinfo.image_width);
    height = int(cinfo.image_height);
    is_colour = cinfo.num_components == 3;
    return true;
}

bool ZJpgDataReader::close()
{
    bool ok = true;
    if (decoder && decoder->created)
        ok = destroy_decoder(decoder->cinfo, decoder->errors);
    decoder.reset();
    input.clear();
    input.shrink_to_fit();
    width = 0;
    height = 0;
    is_colour = false;
    return ok;
}

ZRasterHandle ZJpgDataReader::read()
{
    if (width <= 0 || height <= 0)
        return ZRasterHandle();
    ZRasterHandle raster;
    try {
        raster = ZRasterHandle(ZRasterFormat(width, height, true));
    } catch (const std::bad_alloc&) {
        return ZRasterHandle();
    }
    if (!decode(raster))
        release_raster_buffer(raster);
    return raster;
}

bool ZJpgDataReader::read_into(const ZRasterHandle& raster)
{
    if (raster.is_null() || raster->format.width != width || raster->format.height != height ||
        !raster->format.has_colour) {
        report_program_error(ZUString(""), "ZJpgDataReader", 161);
        return false;
    }
    return decode(raster);
}

bool ZJpgDataReader::decode(const ZRasterHandle& raster)
{
    if (!decoder)
        return false;
    const bool header_read = decoder->header_read;
    decoder->header_read = false;
    const ZRasterBuffer& buffer = *raster;
    if (!decode_rows(decoder->cinfo, decoder->errors, decoder->source, header_read, buffer.data,
                     ptrdiff_t(buffer.stride), height)) {
        close();
        return false;
    }
    return true;
}
