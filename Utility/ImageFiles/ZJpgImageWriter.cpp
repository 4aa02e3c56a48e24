#include "Utility/ImageFiles/ZJpgImageWriter.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZJpgCompressor.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"

namespace {

// Largest payload of one marker segment (the 16-bit length counts itself).
constexpr unsigned kMaxMarkerData = 65533;
// Profile bytes per APP2 segment and the most segments a profile can be split into.
constexpr unsigned kIccBytesPerMarker = 65519;
constexpr unsigned kMaxIccMarkers = 255;
// The namespace signature that opens an XMP APP1 segment, its zero terminator included.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr unsigned kXmpSignatureSize = sizeof kXmpSignature;  // 29
constexpr unsigned kDestinationBufferSize = 65536;

// Compressed bytes go to a ZWFile. A failed write keeps the system's reason and stops
// the codec with its own write error (nothing unwinds through the codec).
struct FileDestination
{
    jpeg_destination_mgr manager;
    ZWFile* file;
    ZString failure;
    std::vector<JOCTET> buffer;
};

void put_bytes(j_compress_ptr cinfo, FileDestination* destination, size_t n)
{
    bool written = false;
    try {
        written = destination->file->write(destination->buffer.data(), int(n));
    } catch (const ZWin32ErrorException& e) {
        destination->failure = ZString(std::generic_category().message(e.code).c_str());
    } catch (const ZException& e) {
        destination->failure = ZString(e.message());
    } catch (...) {
        destination->failure = ZString("Write error");
    }
    if (!written)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

void init_destination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<FileDestination*>(cinfo->dest);
    destination->manager.next_output_byte = destination->buffer.data();
    destination->manager.free_in_buffer = destination->buffer.size();
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<FileDestination*>(cinfo->dest);
    put_bytes(cinfo, destination, destination->buffer.size());
    init_destination(cinfo);
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<FileDestination*>(cinfo->dest);
    const size_t n = destination->buffer.size() - destination->manager.free_in_buffer;
    if (n > 0)
        put_bytes(cinfo, destination, n);
}

// JFIF density from the resolution: whole pixels per unit, exact halves rounded down.
UINT16 density(double resolution)
{
    const int32_t v = round_half_down(resolution);
    return UINT16(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// The metadata to write after the frame header, in this order: the EXIF block (APP1),
// the ICC profile (APP2 chunks; null when none), the IPTC block (APP13) and the XMP
// packet (APP1); an empty payload is left out. Built before the codec starts, so that
// nothing with a destructor is made while it runs.
struct Metadata
{
    std::vector<JOCTET> exif;
    std::shared_ptr<ZICC> icc;
    std::vector<JOCTET> iptc;
    std::vector<JOCTET> xmp;
};

Metadata collect_metadata(const ZJpgImageWriter& writer, int channels)
{
    Metadata out;
    if (const auto exif = writer.inq_exif(); exif && exif->has_directories()) {
        // Only the descriptive tags go out: nothing that describes the old pixels.
        ZExifData pruned(*exif);
        pruned.strip_to_known_tags();
        ZByteBuffer block;
        ZWMemory stream(&block);
        if (pruned.write(stream) && block.size > 0 && unsigned(block.size) + 6 <= kMaxMarkerData) {
            out.exif.resize(6 + size_t(block.size));
            std::memcpy(out.exif.data(), "Exif\0\0", 6);
            std::memcpy(out.exif.data() + 6, block.data, size_t(block.size));
        }
    }
    if (const auto icc = writer.inq_icc_profile(); icc && channels > 2) {
        const ZByteBuffer& bytes = icc->bytes;
        if (bytes.size > 0 && unsigned(bytes.size) <= kIccBytesPerMarker * kMaxIccMarkers)
            out.icc = icc;
    }
    if (const auto iptc = writer.inq_iptc(); iptc) {
        const ZByteBuffer& bytes = iptc->bytes;
        if (bytes.size > 0 && unsigned(bytes.size) <= kMaxMarkerData)
            out.iptc.assign(bytes.data, bytes.data + bytes.size);
    }
    if (const auto xmp = writer.inq_xmp(); xmp) {
        const ZByteBuffer& bytes = xmp->bytes;
        if (bytes.size > 0 && unsigned(bytes.size) + kXmpSignatureSize <= kMaxMarkerData) {
            out.xmp.resize(kXmpSignatureSize + size_t(bytes.size));
            std::memcpy(out.xmp.data(), kXmpSignature, kXmpSignatureSize);
            std::memcpy(out.xmp.data() + kXmpSignatureSize, bytes.data, size_t(bytes.size));
        }
    }
    return out;
}

void write_segment(j_compress_ptr cinfo, int marker, const std::vector<JOCTET>& bytes)
{
    if (!bytes.empty())
        jpeg_write_marker(cinfo, marker, bytes.data(), unsigned(bytes.size()));
}

// The picture to compress: stored rows bottom-up, `stride` bytes apart, of 8-bit samples
// or 16-bit words narrowed through `converted` (one row of the codec's samples).
struct Rows
{
    const uint8_t* data;
    ptrdiff_t stride;
    uint32_t width;
    uint32_t height;
    int channels;
    bool sixteen;
    JSAMPLE* converted;
};

// Writes the metadata and the rows and finishes the file; false after a codec error.
// Holds nothing with a destructor: a codec error jumps back here (ZJpgErrorJump).
bool compress(ZJpgCompressor& compressor, const Metadata& metadata, const Rows& picture)
{
    if (setjmp(compressor.errors.jump))
        return false;
    j_compress_ptr cinfo = &compressor.cinfo;
    jpeg_start_compress(cinfo, TRUE);
    write_segment(cinfo, JPEG_APP0 + 1, metadata.exif);
    if (metadata.icc)
        jpeg_write_icc_profile(cinfo, metadata.icc->bytes.data, unsigned(metadata.icc->bytes.size));
    write_segment(cinfo, JPEG_APP0 + 13, metadata.iptc);
    write_segment(cinfo, JPEG_APP0 + 1, metadata.xmp);

    const uint32_t width = picture.width;
    for (uint32_t r = 0; r < picture.height; ++r) {
        const uint8_t* stored = picture.data + picture.stride * (ptrdiff_t(picture.height) - 1 - ptrdiff_t(r));
        JSAMPROW row;
        if (!picture.sixteen) {
            row = const_cast<JSAMPROW>(stored);  // the codec only reads input rows
        } else {
            const auto* words = reinterpret_cast<const uint16_t*>(stored);
            JSAMPLE* out = picture.converted;
            if (picture.channels == 1) {
                for (uint32_t x = 0; x < width; ++x)
                    out[x] = JSAMPLE(words[x] >> 8);
            } else {
                for (uint32_t x = 0; x < width; ++x, words += 4, out += 3) {
                    out[0] = JSAMPLE(words[2] >> 8);
                    out[1] = JSAMPLE(words[1] >> 8);
                    out[2] = JSAMPLE(words[0] >> 8);
                }
            }
            row = picture.converted;
        }
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

ZJpgImageWriter::ZJpgImageWriter(int quality) : quality(quality) {}

ZJpgImageWriter::~ZJpgImageWriter() = default;

ZString ZJpgImageWriter::inq_format_name() const
{
    return ZString("JPeg");
}

bool ZJpgImageWriter::inq_supports_alpha() const
{
    return false;
}

void ZJpgImageWriter::write(const ZFilePath& path, uint32_t width, uint32_t height, const void* data,
                            int32_t channels, int32_t bits_per_channel, int32_t stride)
{
    if ((bits_per_channel != 8 && bits_per_channel != 16) || (channels != 1 && channels != 4))
        throw ZImageRWError(path, ERROR_UNSUPPORTED);
    const bool sixteen = bits_per_channel == 16;

    ZWFile file;
    open_output(file, path, ERROR_JPEG);
    // From here on an exception leaving this function unwinds past `file`, which then
    // discards the incomplete file instead of putting it in place.
    FileDestination destination;
    destination.file = &file;
    ZJpgCompressor compressor;
    j_compress_ptr cinfo = &compressor.cinfo;

    destination.buffer.resize(kDestinationBufferSize);
    destination.manager.init_destination = init_destination;
    destination.manager.empty_output_buffer = empty_output_buffer;
    destination.manager.term_destination = term_destination;
    bool ok;
    if (channels == 1)
        ok = compressor.set_up(destination.manager, width, height, 1, JCS_GRAYSCALE, quality);
    else if (sixteen)
        ok = compressor.set_up(destination.manager, width, height, 3, JCS_RGB, quality);
    else  // stored B, G, R, A rows go to the codec as they are; it ignores the fourth byte
        ok = compressor.set_up(destination.manager, width, height, 4, JCS_EXT_BGRX, quality);
    if (ok) {
        if (const auto extra = inq_extra_information(); extra) {
            const int unit = extra->resolution_unit;
            cinfo->density_unit = UINT8(unit == 1 || unit == 2 ? unit : 0);
            cinfo->X_density = density(extra->x_resolution);
            cinfo->Y_density = density(extra->y_resolution);
        }
        const Metadata metadata = collect_metadata(*this, channels);
        std::vector<JSAMPLE> converted;
        if (sixteen)
            converted.resize(size_t(width) * (channels == 1 ? 1 : 3));
        const Rows rows{static_cast<const uint8_t*>(data), ptrdiff_t(stride), width, height, channels, sixteen,
                        converted.data()};
        ok = compress(compressor, metadata, rows);
    }
    if (!ok) {
        throw ZImageRWError(path, ERROR_JPEG,
                            destination.failure.inq_length() > 0 ? destination.failure
                                                                 : ZString(compressor.errors.message));
    }
    close_output(file, path, ERROR_JPEG);
}

bool save_jpeg(const char* path, const ZGeneralPixelMap& map, int quality)
{
    try {
        ZJpgImageWriter writer(quality);
        write_pixel_map(writer, ZFilePath(path), map);
    } catch (const ZException&) {
        return false;
    }
    return true;
}
