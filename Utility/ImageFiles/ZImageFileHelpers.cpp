#include "Utility/ImageFiles/ZImageFileHelpers.h"

#include <algorithm>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZWFile.h"

namespace {

constexpr int EXIF_CODE_NOT_TIFF = 1;
constexpr int EXIF_CODE_STRIPS = 3;
constexpr int PIECE_BYTES = 4 << 20;

}  // namespace

bool copy_strips(ZRStream& source, ZWStream& target, int count, const uint32_t* offsets,
                 const uint32_t* byte_counts)
{
    ZByteBuffer piece;
    for (int i = 0; i < count; ++i) {
        if (source.seek(int64_t(offsets[i])) != int64_t(offsets[i]))
            return false;
        for (uint64_t left = byte_counts[i]; left > 0;) {
            const int n = int(std::min<uint64_t>(left, PIECE_BYTES));
            if (piece.capacity < n)
                piece = ZByteBuffer(n);
            if (!source.read(piece.data, n) || !target.write(piece.data, n))
                return false;
            left -= uint64_t(n);
        }
    }
    return true;
}

void copy_exif_block(const ZFilePath& source, const ZFilePath& target, const ZExifData& exif)
{
    ZRFile in;
    in.open(source);
    ZExifData directories;
    char signature[2];
    if (!directories.read_header(in, signature) || !directories.read_directories(in))
        throw ZException("ZEXIF", EXIF_CODE_NOT_TIFF);
    directories.merge_from(exif);
    directories.remove_photoshop_resources();

    ZExifEntry* offsets_entry = directories.inq_strip_offsets();
    ZExifEntry* counts_entry = directories.inq_strip_byte_counts();
    if (offsets_entry == nullptr || counts_entry == nullptr || offsets_entry->type != ZExifEntry::LONG ||
        counts_entry->type != ZExifEntry::LONG || offsets_entry->count != counts_entry->count)
        throw ZException("ZEXIF", EXIF_CODE_STRIPS);
    const std::vector<uint32_t> old_offsets = offsets_entry->inq_long_array();
    const std::vector<uint32_t> byte_counts = counts_entry->inq_long_array();
    if (old_offsets.size() != offsets_entry->count || byte_counts.size() != counts_entry->count)
        throw ZException("ZEXIF", EXIF_CODE_STRIPS);

    directories.layout();
    // The strips follow the directories back to back; every offset must stay 32-bit.
    std::vector<uint32_t> new_offsets(old_offsets.size());
    uint64_t at = directories.inq_byte_size();
    for (size_t i = 0; i < new_offsets.size(); ++i) {
        if (at > 0xFFFFFFFFu)
            throw ZException("ZEXIF", EXIF_CODE_STRIPS);
        new_offsets[i] = uint32_t(at);
        at += byte_counts[i];
    }
    offsets_entry->set_long_array(new_offsets);

    ZWFile out;
    out.open(target);
    if (!directories.write(out))
        throw ZException("ZEXIF", EXIF_CODE_STRIPS);
    if (!copy_strips(in, out, int(old_offsets.size()), old_offsets.data(), byte_counts.data()))
        throw ZException("ZEXIF", EXIF_CODE_STRIPS);
    out.close();
    in.close();
}
