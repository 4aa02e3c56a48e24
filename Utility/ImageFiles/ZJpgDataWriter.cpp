#include "Utility/ImageFiles/ZJpgDataWriter.h"

#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

#include <jerror.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZJpgCompressor.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

namespace {

// Compressed bytes are collected in blocks of this size.
constexpr size_t kBlockSize = 4096;

struct MemoryDestination
{
    jpeg_destination_mgr manager;
    std::vector<JOCTET> bytes;
};

// Makes room for one more block after the `used` bytes and hands it to the codec.
// Nothing may unwind through the codec: a failed allocation stops it instead.
void next_block(j_compress_ptr cinfo, size_t used)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    bool grown = true;
    try {
        destination->bytes.resize(used + kBlockSize);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    destination->manager.next_output_byte = destination->bytes.data() + used;
    destination->manager.free_in_buffer = kBlockSize;
}

void init_destination(j_compress_ptr cinfo)
{
    next_block(cinfo, 0);
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
    next_block(cinfo, reinterpret_cast<MemoryDestination*>(cinfo->dest)->bytes.size());
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    destination->bytes.resize(destination->bytes.size() - destination->manager.free_in_buffer);
}

// Compresses the raster's rows, top row first; false after a codec error. Holds nothing
// with a destructor: a codec error jumps back here (ZJpgErrorJump).
bool compress_rows(ZJpgCompressor& compressor, const ZRasterBuffer& buffer)
{
    if (setjmp(compressor.errors.jump))
        return false;
    j_compress_ptr cinfo = &compressor.cinfo;
    jpeg_start_compress(cinfo, TRUE);
    const int height = buffer.format.height;
    for (int r = 0; r < height; ++r) {
        JSAMPROW row = buffer.data + ptrdiff_t(buffer.stride) * (height - 1 - r);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

ZJpgDataWriter::ZJpgDataWriter(int quality) : quality(quality) {}

ZJpgDataWriter::~ZJpgDataWriter() = default;

std::unique_ptr<ZByteBuffer> ZJpgDataWriter::encode(const ZRasterHandle& raster) const
{
    auto out = std::make_unique<ZByteBuffer>();
    if (!save(raster, *out))
        return nullptr;
    return out;
}

bool ZJpgDataWriter::save(const ZRasterHandle& raster, ZByteBuffer& out) const
{
    if (raster.is_null()) {
        report_program_error(ZUString("no raster to compress"), "ZJpgDataWriter", 222);
        return false;
    }
    const ZRasterBuffer& buffer = *raster;
    ZJpgCompressor compressor;
    MemoryDestination destination;
    destination.manager.init_destination = init_destination;
    destination.manager.empty_output_buffer = empty_output_buffer;
    destination.manager.term_destination = term_destination;
    // B, G, R, A pixels go to the codec as they are; it ignores the fourth byte.
    const bool colour = buffer.format.has_colour;
    if (!compressor.set_up(destination.manager, uint32_t(buffer.format.width), uint32_t(buffer.format.height),
                           colour ? 4 : 1, colour ? JCS_EXT_BGRX : JCS_GRAYSCALE, quality) ||
        !compress_rows(compressor, buffer)) {
        report_program_error(ZUString(compressor.errors.message), "ZJpgDataWriter", 222);
        return false;
    }
    try {
        out.append(destination.bytes.data(), int(destination.bytes.size()));
    } catch (const std::bad_alloc&) {
        report_program_error(ZUString("not enough memory for the compressed picture"), "ZJpgDataWriter", 222);
        return false;
    }
    return true;
}
