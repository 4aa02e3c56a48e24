#include "Utility/ImageFiles/ZJpgDataReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

namespace {

// The input is handed to the codec this many bytes at a time.
constexpr size_t kBlockSize = 4096;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

[[noreturn]] void raise_codec_error(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    throw ZUString(text);
}

// Warnings and trace messages the codec decides to show: reported, decoding goes on.
void report_codec_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    report_program_error(ZUString(text), "ZJpgDataReader", 74);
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
    jpeg_error_mgr errors{};
    MemorySource source{};
    bool created = false;
    bool header_read = false;  // the header was read and no picture decoded since
};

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
    try {
        jpeg_decompress_struct& cinfo = decoder->cinfo;
        cinfo.err = jpeg_std_error(&decoder->errors);
        decoder->errors.error_exit = raise_codec_error;
        decoder->errors.output_message = report_codec_message;
        jpeg_create_decompress(&cinfo);
        decoder->created = true;
        decoder->source.input = &input;
        decoder->source.position = 0;
        decoder->source.manager.init_source = init_source;
        decoder->source.manager.fill_input_buffer = fill_input_buffer;
        decoder->source.manager.skip_input_data = skip_input_data;
        decoder->source.manager.resync_to_restart = jpeg_resync_to_restart;
        decoder->source.manager.term_source = term_source;
        cinfo.src = &decoder->source.manager;
        jpeg_read_header(&cinfo, TRUE);
        if (cinfo.num_components != 1 && cinfo.num_components != 3)
            throw ZUString();
        decoder->header_read = true;
        width = int(cinfo.image_width);
        height = int(cinfo.image_height);
        is_colour = cinfo.num_components == 3;
    } catch (const ZUString&) {
        close();
        return false;
    }
    return true;
}

bool ZJpgDataReader::close()
{
    bool ok = true;
    if (decoder && decoder->created) {
        try {
            jpeg_destroy_decompress(&decoder->cinfo);
        } catch (const ZUString&) {
            ok = false;
        }
    }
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
    ZRasterHandle raster(ZRasterFormat(width, height, true));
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
    try {
        jpeg_decompress_struct& cinfo = decoder->cinfo;
        if (!decoder->header_read) {
            // Decoding again: start over from the first byte.
            jpeg_abort_decompress(&cinfo);
            decoder->source.position = 0;
            decoder->source.manager.bytes_in_buffer = 0;
            decoder->source.manager.next_input_byte = nullptr;
            jpeg_read_header(&cinfo, TRUE);
        }
        decoder->header_read = false;
        // libjpeg-turbo delivers B, G, R and alpha 255 directly, for grey data too.
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        const ZRasterBuffer& buffer = *raster;
        while (cinfo.output_scanline < cinfo.output_height) {
            const int s = int(cinfo.output_scanline);
            JSAMPROW row = buffer.data + ptrdiff_t(buffer.stride) * (height - 1 - s);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    } catch (const ZUString&) {
        close();
        return false;
    }
    return true;
}
