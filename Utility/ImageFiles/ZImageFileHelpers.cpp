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

// The values of a strip entry, SHORT or LONG (libtiff writes byte counts that fit in 16
// bits as SHORT); false for any other type or too few bytes.
bool strip_values(const ZExifEntry* entry, std::vector<uint32_t>& values)
{
    if (entry == nullptr)
        return false;
    if (entry->type == ZExifEntry::LONG) {
        values = entry->inq_long_array();
    } else if (entry->type == ZExifEntry::SHORT && uint64_t(entry->count) * 2 <= uint64_t(entry->data.size)) {
        values.resize(entry->count);
        for (uint32_t i = 0; i < entry->count; ++i)
            values[i] = entry->get16(uint64_t(i) * 2);
    } else {
        return false;
    }
    return values.size() == entry->count;
}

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

bool copy_exif_block(const ZFilePath& source, const ZFilePath& target, const ZExifData& exif,
                     const std::function<bool()>& may_replace)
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
    std::vector<uint32_t> old_offsets;
    std::vector<uint32_t> byte_counts;
    if (!strip_values(offsets_entry, old_offsets) || !strip_values(counts_entry, byte_counts) ||
        old_offsets.size() != byte_counts.size())
        throw ZException("ZEXIF", EXIF_CODE_STRIPS);
    // The new offsets are written as LONG whatever they were: they move behind the new
    // directories and need not fit 16 bits. The entry's size is settled before the layout.
    offsets_entry->type = ZExifEntry::LONG;
    offsets_entry->data = ZByteBuffer(int(std::max<size_t>(4, old_offsets.size() * 4)));
    offsets_entry->data.zero();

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
    const bool replaced = out.close_replacing_if(may_replace);
    in.close();
    return replaced;
}
