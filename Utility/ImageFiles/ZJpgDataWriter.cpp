#include "Utility/ImageFiles/ZJpgDataWriter.h"

#include <cstddef>
#include <cstdio>
#include <vector>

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

void init_destination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    destination->bytes.resize(kBlockSize);
    destination->manager.next_output_byte = destination->bytes.data();
    destination->manager.free_in_buffer = kBlockSize;
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const size_t used = destination->bytes.size();
    destination->bytes.resize(used + kBlockSize);
    destination->manager.next_output_byte = destination->bytes.data() + used;
    destination->manager.free_in_buffer = kBlockSize;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    destination->bytes.resize(destination->bytes.size() - destination->manager.free_in_buffer);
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
    try {
        if (raster.is_null())
            throw ZUString("no raster to compress");
        const ZRasterBuffer& buffer = *raster;
        ZJpgCompressor compressor(raise_jpeg_error<ZUString>);
        j_compress_ptr cinfo = &compressor.cinfo;
        MemoryDestination destination;
        destination.manager.init_destination = init_destination;
        destination.manager.empty_output_buffer = empty_output_buffer;
        destination.manager.term_destination = term_destination;
        // B, G, R, A pixels go to the codec as they are; it ignores the fourth byte.
        const bool colour = buffer.format.has_colour;
        compressor.set_up(destination.manager, uint32_t(buffer.format.width), uint32_t(buffer.format.height),
                          colour ? 4 : 1, colour ? JCS_EXT_BGRX : JCS_GRAYSCALE, quality);
        jpeg_start_compress(cinfo, TRUE);
        const int height = buffer.format.height;
        for (int r = 0; r < height; ++r) {
            JSAMPROW row = buffer.data + ptrdiff_t(buffer.stride) * (height - 1 - r);
            jpeg_write_scanlines(cinfo, &row, 1);
        }
        jpeg_finish_compress(cinfo);
        out.append(destination.bytes.data(), int(destination.bytes.size()));
        return true;
    } catch (const ZUString& text) {
        report_program_error(text, "ZJpgDataWriter", 222);
        return false;
    }
}
