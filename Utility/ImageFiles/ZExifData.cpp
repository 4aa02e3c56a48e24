/*
 * Reads EXIF tag tables, from a file that starts with the TIFF header or from a JPEG segment, lets
 * callers query, edit and merge them, and writes them back as one block. An entry keeps its value
 * as raw bytes in the byte order of its directory, and the accessors convert on each use. Reading
 * goes from header to table to the values stored elsewhere. Writing needs the reverse preparation:
 * layout() must fix every offset before the bytes go out, and both must visit directories and
 * entries in the same order. The interoperability directory is read but not written.
 */
#include "Utility/ImageFiles/ZExifData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

// Values of one entry may not reach 1 MiB.
constexpr uint64_t MAX_ENTRY_BYTES = 1u << 20;

// Tags that stripping and merging keep in the first directory. Their order is free, since listed()
// searches from end to end, but the size must match the list: std::array would pad a shorter one
// with tag 0.
constexpr std::array<int, 14> IFD0_EXPORT_TAGS = {
    269, 270, 271, 272, 285, 282, 283, 296, 297, 305, 306, 315, 33432, 316,
};

// The same kind of list for the EXIF sub-directory; the GPS directory has none and is merged
// whole.
constexpr std::array<int, 53> EXIF_EXPORT_TAGS = {
    33434, 33437, 34850, 34852, 34855, 34856, 36864, 36867, 36868, 37122, 37377,
    37378, 37379, 37380, 37381, 37382, 37383, 37384, 37385, 37386, 37396, 37510,
    37520, 37521, 37522, 40961, 40964, 41483, 41484, 41486, 41487, 41488, 41492,
    41493, 41495, 41728, 41729, 41730, 41985, 41986, 41987, 41988, 41989, 41990,
    41995, 41996, 42016, 42032, 42033, 42034, 42035, 42036, 42037,
};

// A malformed EXIF segment in a JPEG file; load() catches it.
constexpr int EXIF_CODE_MALFORMED = 2;

// Works byte by byte, so p needs no alignment. The bytes 00 2A in big-endian and 2A 00 in
// little-endian order both give 42.
uint32_t load16(const uint8_t* p, bool big_endian)
{
    return big_endian ? (uint32_t(p[0]) << 8) | p[1] : (uint32_t(p[1]) << 8) | p[0];
}

uint32_t load32(const uint8_t* p, bool big_endian)
{
    return big_endian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                      : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void store16(uint8_t* p, uint32_t v, bool big_endian)
{
    if (big_endian) {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}

void store32(uint8_t* p, uint32_t v, bool big_endian)
{
    // i counts from the low byte of v. 0x01020304 becomes 01 02 03 04 in big-endian order and 04
    // 03 02 01 otherwise.
    for (int i = 0; i < 4; ++i)
        p[big_endian ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// Numbers of the stream, which reads big-endian, in the given byte order.
bool read16(ZRStream& in, bool big_endian, uint32_t& value)
{
    uint16_t v = 0;
    if (!in.read_uint16(v))
        return false;
    // For little-endian data the two bytes arrive the wrong way round: 2A 00 is read as 0x2A00 and
    // swapped to 0x002A.
    value = big_endian ? v : uint32_t(((v & 0xFF) << 8) | (v >> 8));
    return true;
}

bool read32(ZRStream& in, bool big_endian, uint32_t& value)
{
    uint8_t b[4];
    if (!in.read(b, 4))
        return false;
    value = load32(b, big_endian);
    return true;
}

bool seek_to(ZRStream& in, int64_t position)
{
    // Landing anywhere but on the exact position counts as failure, so a seek that stops early is
    // not taken for success.
    return position >= 0 && in.seek(position) == position;
}

bool listed(std::span<const int> tags, int tag)
{
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

// ---- ZExifEntry ---------------------------------------------------------------------

ZExifEntry::ZExifEntry(ZExifDirectory* directory, int tag) : directory(directory), tag(tag)
{
}

int ZExifEntry::inq_type_size(int type)
{
    switch (type) {
    case BYTE:
    case ASCII:
    case SBYTE:
    case UNDEFINED:
        return 1;
    case SHORT:
    case SSHORT:
        return 2;
    case LONG:
    case SLONG:
    case FLOAT:
        return 4;
    case RATIONAL:
    case SRATIONAL:
    case DOUBLE:
        return 8;
    // Size 0 stands for a type code that is not in the list.
    default:
        return 0;
    }
}

// An entry without a directory counts as little-endian.
bool ZExifEntry::is_big_endian() const
{
    return directory != nullptr && directory->big_endian != 0;
}

// Only the low 16 bits are kept: 65537 is stored as 1. The buffer has the four bytes of a table
// value field, with the number in the first two and zeros behind it in either byte order.
void ZExifEntry::set_short(int value)
{
    type = SHORT;
    count = 1;
    value_offset = 0;
    data = ZByteBuffer(4);
    data.zero();
    store16(data.data, uint32_t(value), is_big_endian());
}

void ZExifEntry::set_long(uint32_t value)
{
    type = LONG;
    count = 1;
    value_offset = 0;
    data = ZByteBuffer(4);
    store32(data.data, value, is_big_endian());
}

void ZExifEntry::set_ascii(const ZString& text)
{
    const int n = text.inq_length();
    type = ASCII;
    // The count includes the closing zero byte: "ab" has count 3 in a buffer of 4, and "abcd" has
    // count 5 in a buffer of 5.
    count = uint32_t(n) + 1;
    value_offset = 0;
    data = ZByteBuffer(std::max(4, n + 1));
    data.zero();
    if (n > 0)
        std::memcpy(data.data, text.inq_text(), size_t(n));
}

uint32_t ZExifEntry::get16(uint64_t offset) const
{
    // A value that does not lie wholly inside the buffer reads as 0, so the accessors built on
    // this need no check of their own.
    if (offset + 2 > uint64_t(data.size))
        return 0;
    return load16(data.data + offset, is_big_endian());
}

uint32_t ZExifEntry::get32(uint64_t offset) const
{
    if (offset + 4 > uint64_t(data.size))
        return 0;
    return load32(data.data + offset, is_big_endian());
}

std::vector<uint32_t> ZExifEntry::inq_long_array() const
{
    std::vector<uint32_t> values;
    // All or nothing: a buffer shorter than the count gives an empty list. The product is taken in
    // 64 bits, because a count of 0x40000001 times 4 would wrap to 4 in 32 bits and pass.
    if (type != LONG || uint64_t(count) * 4 > uint64_t(data.size))
        return values;
    values.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = get32(uint64_t(i) * 4);
    return values;
}

bool ZExifEntry::set_long_array(const std::vector<uint32_t>& values)
{
    // Overwrites in place only. Type, count and buffer length stay the same, so offsets already
    // given out by layout() still hold.
    if (type != LONG || values.size() != count || uint64_t(count) * 4 > uint64_t(data.size))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        store32(data.data + uint64_t(i) * 4, values[i], is_big_endian());
    return true;
}

int ZExifEntry::inq_byte() const
{
    return data.size > 0 ? data.data[0] : 0;
}

int ZExifEntry::inq_short() const
{
    return int(get16(0));
}

uint32_t ZExifEntry::inq_long() const
{
    return get32(0);
}

uint32_t ZExifEntry::inq_numerator() const
{
    return get32(0);
}

uint32_t ZExifEntry::inq_denominator() const
{
    return get32(4);
}

double ZExifEntry::inq_rational() const
{
    // Numerator first, denominator four bytes on. A zero denominator gives 0.0 instead of a
    // division by zero.
    if (type == RATIONAL) {
        const uint32_t d = inq_denominator();
        return d == 0 ? 0.0 : double(inq_numerator()) / double(d);
    }
    // The same bytes read as signed numbers: 0xFFFFFFFF over 2 is -0.5.
    if (type == SRATIONAL) {
        const int32_t d = int32_t(inq_denominator());
        return d == 0 ? 0.0 : double(int32_t(inq_numerator())) / double(d);
    }
    return 0.0;
}

std::unique_ptr<ZExifEntry> ZExifEntry::clone_into(ZExifDirectory* target) const
{
    auto copy = std::make_unique<ZExifEntry>(target, tag);
    copy->type = type;
    copy->count = count;
    copy->value_offset = value_offset;
    copy->data = data;
    // With equal byte order, or no target to match, the bytes can stay as they are.
    if (target == nullptr || is_big_endian() == (target->big_endian != 0))
        return copy;
    // Turn every value unit around; single bytes and texts stay as they are.
    int unit = 0;
    // The unit is what gets reversed, not the size of one value. A rational is two 4-byte numbers;
    // reversing all eight bytes would also exchange numerator and denominator.
    switch (type) {
    case SHORT:
    case SSHORT:
        unit = 2;
        break;
    case LONG:
    case SLONG:
    case FLOAT:
    case RATIONAL:
    case SRATIONAL:
        unit = 4;
        break;
    case DOUBLE:
        unit = 8;
        break;
    default:
        break;
    }
    if (unit > 0) {
        uint8_t* p = copy->data.data;
        // A tail shorter than one unit is left as it is.
        for (int32_t i = 0; i + unit <= copy->data.size; i += unit)
            std::reverse(p + i, p + i + unit);
    }
    return copy;
}

// ---- ZExifDirectory -----------------------------------------------------------------

ZExifDirectory::ZExifDirectory(bool big_endian) : big_endian(big_endian ? 1 : 0)
{
}

// The byte order is set before the entries come in, so clone_into() finds equal orders and turns
// nothing. Each clone is bound to this directory, not to the one it came from.
ZExifDirectory::ZExifDirectory(const ZExifDirectory& other) : big_endian(other.big_endian)
{
    copy_from(other);
}

ZExifDirectory& ZExifDirectory::operator=(const ZExifDirectory& other)
{
    // Without this test a self-assignment would clear the entries it is about to copy.
    if (this != &other) {
        entries.clear();
        big_endian = other.big_endian;
        copy_from(other);
    }
    return *this;
}

// The directory keeps ownership. The pointer is good until the entry is removed or replaced, which
// add() and insert() do for a tag that already exists.
ZExifEntry* ZExifDirectory::find(int tag) const
{
    const auto it = entries.find(tag);
    return it == entries.end() ? nullptr : it->second.get();
}

// Takes ownership, replaces an entry with the same tag and ignores null. The bytes are not
// converted, so they must already be in this directory's byte order; clone_into() sees to that for
// entries from elsewhere.
void ZExifDirectory::insert(std::unique_ptr<ZExifEntry> entry)
{
    if (!entry)
        return;
    entry->directory = this;
    const int tag = entry->tag;
    entries[tag] = std::move(entry);
}

// Always starts from a blank entry: an existing one with this tag is destroyed, value included.
// The caller fills in type and value with one of the setters.
ZExifEntry& ZExifDirectory::add(int tag)
{
    auto entry = std::make_unique<ZExifEntry>(this, tag);
    // Refers to the entry itself, not to the owning pointer, so it outlives the move into the map.
    ZExifEntry& result = *entry;
    entries[tag] = std::move(entry);
    return result;
}

void ZExifDirectory::remove(int tag)
{
    entries.erase(tag);
}

void ZExifDirectory::keep_only(std::span<const int> tags)
{
    // erase() returns the following position; the iterator of the erased entry must not be
    // advanced.
    for (auto it = entries.begin(); it != entries.end();) {
        if (listed(tags, it->first))
            ++it;
        else
            it = entries.erase(it);
    }
}

// Adds to what is there: an entry with the same tag is replaced and the others stay.
void ZExifDirectory::copy_from(const ZExifDirectory& other)
{
    for (const auto& [tag, entry] : other.entries)
        insert(entry->clone_into(this));
}

void ZExifDirectory::copy_from(const ZExifDirectory& other, std::span<const int> tags)
{
    for (const auto& [tag, entry] : other.entries)
        if (listed(tags, tag))
            insert(entry->clone_into(this));
}

// Like the other getters, leaves value untouched when it returns false, so callers can preset a
// default.
bool ZExifDirectory::get_short(int tag, int& value) const
{
    const ZExifEntry* e = find(tag);
    if (e == nullptr || e->type != ZExifEntry::SHORT)
        return false;
    value = e->inq_short();
    return true;
}

// Takes either width, for tags that may be stored as SHORT or LONG.
bool ZExifDirectory::get_int(int tag, uint32_t& value) const
{
    const ZExifEntry* e = find(tag);
    if (e == nullptr)
        return false;
    if (e->type == ZExifEntry::SHORT)
        value = uint32_t(e->inq_short());
    else if (e->type == ZExifEntry::LONG)
        value = e->inq_long();
    else
        return false;
    return true;
}

bool ZExifDirectory::get_rational(int tag, double& value) const
{
    const ZExifEntry* e = find(tag);
    if (e == nullptr || e->type != ZExifEntry::RATIONAL)
        return false;
    value = e->inq_rational();
    return true;
}

bool ZExifDirectory::get_string(int tag, ZString& value) const
{
    const ZExifEntry* e = find(tag);
    if (e == nullptr || e->type != ZExifEntry::ASCII)
        return false;
    // Never past the bytes that are there, whatever the count says.
    const uint64_t n = std::min<uint64_t>(e->count, uint64_t(e->data.size));
    value = ZString(e->data.data, int(n));
    return true;
}

// Reads the count and the 12-byte records: tag, type, count and a four-byte field. It stops at the
// first record that is cut short and keeps those before it. When a tag occurs twice, the later
// record wins.
bool ZExifDirectory::read_entries(ZRStream& in)
{
    const bool be = big_endian != 0;
    uint32_t n = 0;
    if (!read16(in, be, n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t tag = 0;
        uint32_t type = 0;
        uint32_t count = 0;
        if (!read16(in, be, tag) || !read16(in, be, type) || !read32(in, be, count))
            return false;
        auto entry = std::make_unique<ZExifEntry>(this, int(tag));
        entry->type = uint16_t(type);
        entry->count = count;
        // A small value sits in the field itself and is kept as raw bytes, which are already in
        // directory order. Otherwise the field is a number, the offset of the value, and
        // read_values() fetches the bytes later.
        if (entry->fits()) {
            entry->data = ZByteBuffer(4);
            if (!in.read(entry->data.data, 4))
                return false;
        } else if (!read32(in, be, entry->value_offset)) {
            return false;
        }
        insert(std::move(entry));
    }
    return true;
}

// A second pass, because seeking to a value while the table is being read would lose the place in
// it. One bad entry makes the result false, but the others are still read.
bool ZExifDirectory::read_values(ZRStream& in, int64_t base_offset, uint64_t& budget)
{
    bool ok = true;
    for (auto& [tag, entry] : entries) {
        if (entry->fits())
            continue;
        const uint64_t bytes = entry->inq_value_bytes();
        // Sizes come from the file, so they are checked before any memory is taken. The budget is
        // shared by the directories of one record, which bounds the total as well as the single
        // entry.
        if (entry->value_offset == 0 || bytes >= MAX_ENTRY_BYTES || bytes > budget) {
            ok = false;
            continue;
        }
        budget -= bytes;
        entry->data = ZByteBuffer(int(bytes));
        if (!seek_to(in, base_offset + int64_t(entry->value_offset)) || !in.read(entry->data.data, int(bytes))) {
            // Drops a partly filled buffer, so the accessors see no value instead of half of one.
            entry->data.reset();
            ok = false;
        }
    }
    return ok;
}

uint32_t ZExifDirectory::layout(uint32_t offset)
{
    // Entry count, 12 bytes per entry and the closing four-byte link come first, then the values.
    // Three entries at offset 8 take 42 bytes, so the first value lies at 50. The return value is
    // the first offset after this directory.
    offset += 2 + 12 * uint32_t(entries.size()) + 4;
    for (auto& [tag, entry] : entries) {
        if (entry->fits())
            continue;
        entry->value_offset = offset;
        offset += uint32_t(entry->inq_value_bytes());
    }
    return offset;
}

// The same sum as layout(), but without changing any entry.
uint32_t ZExifDirectory::byte_size() const
{
    uint64_t size = 2 + 4;
    for (const auto& [tag, entry] : entries)
        size += 12 + (entry->fits() ? 0 : entry->inq_value_bytes());
    return uint32_t(size);
}

// Relies on the offsets set by layout(). Adding, removing or resizing an entry in between would
// make them point to the wrong bytes.
bool ZExifDirectory::write(ZWStream& out) const
{
    const bool be = big_endian != 0;
    ZByteBuffer table(int(2 + 12 * entries.size() + 4));
    uint8_t* p = table.data;
    store16(p, uint32_t(entries.size()), be);
    p += 2;
    for (const auto& [tag, entry] : entries) {
        store16(p, uint32_t(tag), be);
        store16(p + 2, entry->type, be);
        store32(p + 4, entry->count, be);
        if (entry->fits()) {
            // Clears the field first, so a value shorter than four bytes is followed by zeros.
            std::memset(p + 8, 0, 4);
            std::memcpy(p + 8, entry->data.data, size_t(std::min(4, entry->data.size)));
        } else {
            store32(p + 8, entry->value_offset, be);
        }
        p += 12;
    }
    // A zero link says that no further directory is chained to this one.
    store32(p, 0, be);
    table.size = table.capacity;
    if (!out.write(table.data, table.size))
        return false;
    // Out-of-line values exactly as long as the layout made room for.
    for (const auto& [tag, entry] : entries) {
        if (entry->fits())
            continue;
        const uint64_t bytes = entry->inq_value_bytes();
        // The buffer can be shorter than the count claims. The gap is filled with zeros, since a
        // shorter output would shift everything behind it away from its offset.
        const uint64_t have = std::min<uint64_t>(bytes, uint64_t(entry->data.size));
        if (have > 0 && !out.write(entry->data.data, int(have)))
            return false;
        static const uint8_t zeros[256] = {};
        // Goes out in blocks of at most 256: 600 missing bytes are written as 256, 256 and 88.
        for (uint64_t left = bytes - have; left > 0;) {
            const int k = int(std::min<uint64_t>(left, sizeof zeros));
            if (!out.write(zeros, k))
                return false;
            left -= uint64_t(k);
        }
    }
    return true;
}

// ---- ZExifData ----------------------------------------------------------------------

namespace {

// A directory that is absent stays absent in the copy.
std::unique_ptr<ZExifDirectory> clone_directory(const std::unique_ptr<ZExifDirectory>& d)
{
    return d ? std::make_unique<ZExifDirectory>(*d) : nullptr;
}

}  // namespace

ZExifData::ZExifData(const ZExifData& other)
    : big_endian(other.big_endian),
      base_offset(other.base_offset),
      ifd0(clone_directory(other.ifd0)),
      exif_ifd(clone_directory(other.exif_ifd)),
      gps_ifd(clone_directory(other.gps_ifd)),
      interop_ifd(clone_directory(other.interop_ifd))
{
}

ZExifData& ZExifData::operator=(const ZExifData& other)
{
    if (this != &other) {
        big_endian = other.big_endian;
        base_offset = other.base_offset;
        ifd0 = clone_directory(other.ifd0);
        exif_ifd = clone_directory(other.exif_ifd);
        gps_ifd = clone_directory(other.gps_ifd);
        interop_ifd = clone_directory(other.interop_ifd);
    }
    return *this;
}

std::span<const int> ZExifData::ifd0_export_tags()
{
    return IFD0_EXPORT_TAGS;
}

std::span<const int> ZExifData::exif_export_tags()
{
    return EXIF_EXPORT_TAGS;
}

// The result is never null. The record is made outside the try block, so directories read before a
// failure survive; has_directories() tells whether there are any.
std::shared_ptr<ZExifData> ZExifData::load(const ZFilePath& path)
{
    auto record = std::make_shared<ZExifData>();
    try {
        ZRFile file;
        file.open(path);
        char signature[2] = {0, 0};
        // The signature comes back even when the header is refused, so a JPEG file can be
        // recognised by it and scanned from the byte after it. The casts matter where char is
        // signed and 0xFF would compare as -1.
        if (record->read_header(file, signature))
            record->read_directories(file);
        else if (uint8_t(signature[0]) == 0xFF && uint8_t(signature[1]) == 0xD8)
            record->scan_jpeg(file);
    } catch (const ZException&) {
        // An unreadable or malformed file leaves what was read so far.
    }
    return record;
}

// Resets the record, finds the byte order and moves the stream to the first directory. The
// directories from an earlier read are gone even when it fails.
bool ZExifData::read_header(ZRStream& in, char signature[2])
{
    ifd0.reset();
    exif_ifd.reset();
    gps_ifd.reset();
    interop_ifd.reset();
    value_budget = MAX_VALUE_BYTES;
    // Must be taken before the signature is read: offsets in the block count from its first byte.
    // With the block at position 12, offset 8 means position 20.
    base_offset = in.inq_consumed();
    signature[0] = signature[1] = 0;
    if (!in.read(signature, 2))
        return false;
    if (signature[0] == 'I' && signature[1] == 'I')
        big_endian = 0;
    else if (signature[0] == 'M' && signature[1] == 'M')
        big_endian = 1;
    else
        return false;
    uint32_t magic = 0;
    uint32_t offset = 0;
    // Read in the byte order just found, so 42 also confirms that order.
    if (!read16(in, big_endian != 0, magic) || magic != 42 || !read32(in, big_endian != 0, offset))
        return false;
    return seek_to(in, base_offset + int64_t(offset));
}

bool ZExifData::read_directory(ZRStream& in, std::unique_ptr<ZExifDirectory>& directory)
{
    directory = std::make_unique<ZExifDirectory>(big_endian != 0);
    // A directory is kept whole or not at all: one failed entry or value drops it.
    if (directory->read_entries(in) && directory->read_values(in, base_offset, value_budget))
        return true;
    directory.reset();
    return false;
}

bool ZExifData::read_sub_directory(ZRStream& in, const ZExifDirectory& parent, int pointer_tag,
                                   std::unique_ptr<ZExifDirectory>& directory)
{
    const ZExifEntry* pointer = parent.find(pointer_tag);
    // No usable pointer means there is nothing to read, which is success with the directory left
    // null. Only a pointer that leads nowhere, or to a broken directory, is a failure.
    if (pointer == nullptr || pointer->type != ZExifEntry::LONG || pointer->inq_long() == 0)
        return true;
    if (!seek_to(in, base_offset + int64_t(pointer->inq_long())))
        return false;
    return read_directory(in, directory);
}

// The first directory holds the EXIF and GPS pointers, and the EXIF directory holds the
// interoperability pointer, hence the order. A failure stops here, but the directories already
// read remain.
bool ZExifData::read_directories(ZRStream& in)
{
    if (!read_directory(in, ifd0))
        return false;
    if (!read_sub_directory(in, *ifd0, TAG_EXIF_IFD, exif_ifd))
        return false;
    if (exif_ifd && !read_sub_directory(in, *exif_ifd, TAG_INTEROP_IFD, interop_ifd))
        return false;
    return read_sub_directory(in, *ifd0, TAG_GPS_IFD, gps_ifd);
}

// Walks the segments up to the first 0xE1 one and reads it if it holds EXIF data. Running out of
// bytes between segments ends the search quietly; a bad length or a broken EXIF block throws.
void ZExifData::scan_jpeg(ZRStream& in)
{
    for (;;) {
        int c;
        do {
            c = in.get();
            if (c < 0)
                return;
        } while (c != 0xFF);
        // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its
        // code.
        do {
            c = in.get();
            if (c < 0)
                return;
        } while (c == 0xFF);
        const int marker = c;
        // These codes have no length field, so reading one would swallow the bytes that follow.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9))
            continue;
        const bool skipped = (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDB && marker <= 0xDD) ||
                             marker == 0xE0 || (marker >= 0xE2 && marker <= 0xEF) || marker == 0xFE;
        if (skipped || marker == 0xE1) {
            uint16_t length = 0;
            // The length counts its own two bytes.
            if (!in.read_uint16(length) || length < 2)
                throw ZException("ZEXIF", EXIF_CODE_MALFORMED);
            if (skipped) {
                // The two length bytes are already consumed: a length of 16 leaves 14 to skip.
                if (!in.skip(length - 2))
                    return;
                continue;
            }
            char id[6];
            // 8 is the length field plus the six identifier bytes; a shorter segment cannot hold
            // them. Whatever the identifier says, this segment ends the search.
            if (length >= 8 && in.read(id, 6) && std::memcmp(id, "Exif\0\0", 6) == 0) {
                // The stream now stands on the TIFF header, which read_header() takes as its base.
                // id merely serves again as the signature buffer.
                if (!read_header(in, id) || !read_directories(in))
                    throw ZException("ZEXIF", EXIF_CODE_MALFORMED);
            }
            return;
        }
        // Start of scan and every other marker end the search.
        return;
    }
}

bool ZExifData::has_directories() const
{
    return (ifd0 && ifd0->inq_count() > 0) || (exif_ifd && exif_ifd->inq_count() > 0) ||
           (gps_ifd && gps_ifd->inq_count() > 0);
}

// 0 also covers a tag that is missing or not stored as SHORT.
int ZExifData::inq_orientation() const
{
    int v = 0;
    return ifd0 && ifd0->get_short(TAG_ORIENTATION, v) ? v : 0;
}

int ZExifData::inq_colour_space() const
{
    int v = 0;
    return exif_ifd && exif_ifd->get_short(TAG_COLOR_SPACE, v) ? v : 0;
}

ZString ZExifData::inq_interop_index() const
{
    ZString text;
    if (!interop_ifd || !interop_ifd->get_string(TAG_INTEROP_INDEX, text))
        return ZString();
    return text;
}

namespace {

// "YYYY:MM:DD HH:MM:SS" as local time; 0 when a field is not a number.
int64_t parse_exif_date(const ZString& text)
{
    // Each offset steps over one separator, as in 5 = 4 digits + 1. The separators themselves are
    // not looked at.
    static const int offsets[6] = {0, 5, 8, 11, 14, 17};
    static const int lengths[6] = {4, 2, 2, 2, 2, 2};
    int v[6];
    for (int i = 0; i < 6; ++i)
        if (!text.mid(offsets[i], lengths[i]).to_int(v[i]))
            return 0;
    std::tm t{};
    // std::tm counts years from 1900 and months from 0: year 2000 is 100 and month 12 is 11.
    t.tm_year = v[0] - 1900;
    t.tm_mon = v[1] - 1;
    t.tm_mday = v[2];
    t.tm_hour = v[3];
    t.tm_min = v[4];
    t.tm_sec = v[5];
    // The camera wrote the wall-clock time; whether summer time applied is for the
    // C library to work out from the date.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    // mktime reports failure as -1; it becomes 0, the value for no date used by inq_date_time().
    return seconds == std::time_t(-1) ? 0 : int64_t(seconds);
}

}  // namespace

int64_t ZExifData::inq_date_time() const
{
    if (!ifd0)
        return 0;
    ZString text;
    // The original date goes first. Once it has the full 19 characters it decides the result, and
    // the date in the first directory is not tried.
    if (exif_ifd && exif_ifd->get_string(TAG_DATE_TIME_ORIGINAL, text) && text.inq_length() == 19)
        return parse_exif_date(text);
    if (ifd0->get_string(TAG_DATE_TIME, text) && text.inq_length() == 19)
        return parse_exif_date(text);
    return 0;
}

ZExifEntry* ZExifData::inq_strip_offsets() const
{
    return ifd0 ? ifd0->find(TAG_STRIP_OFFSETS) : nullptr;
}

ZExifEntry* ZExifData::inq_strip_byte_counts() const
{
    return ifd0 ? ifd0->find(TAG_STRIP_BYTE_COUNTS) : nullptr;
}

// The 8 header bytes and the three directories that write() puts out. layout() can add or remove
// entries, so the figure matches the output only once that has run.
uint32_t ZExifData::inq_byte_size() const
{
    uint32_t size = 8;
    for (const auto* d : {ifd0.get(), exif_ifd.get(), gps_ifd.get()})
        if (d != nullptr)
            size += d->byte_size();
    return size;
}

void ZExifData::set_orientation(int orientation)
{
    // A directory made here takes the record's byte order, which is also the one the written
    // header announces.
    if (!ifd0)
        ifd0 = std::make_unique<ZExifDirectory>(big_endian != 0);
    ifd0->add(TAG_ORIENTATION).set_short(orientation);
}

void ZExifData::set_colour_space(int colour_space)
{
    if (!exif_ifd)
        exif_ifd = std::make_unique<ZExifDirectory>(big_endian != 0);
    exif_ifd->add(TAG_COLOR_SPACE).set_short(colour_space);
}

void ZExifData::set_software(const ZString& text)
{
    if (!ifd0)
        ifd0 = std::make_unique<ZExifDirectory>(big_endian != 0);
    ifd0->add(TAG_SOFTWARE).set_ascii(text);
}

void ZExifData::ensure_image_description()
{
    if (ifd0 && ifd0->find(TAG_IMAGE_DESCRIPTION) == nullptr)
        ifd0->add(TAG_IMAGE_DESCRIPTION).set_ascii(ZString(""));
}

// Pointer tags need no special care here, since layout() puts back those that are needed.
void ZExifData::strip_to_known_tags()
{
    if (ifd0)
        ifd0->keep_only(ifd0_export_tags());
    if (exif_ifd)
        exif_ifd->keep_only(exif_export_tags());
}

void ZExifData::remove_photoshop_resources()
{
    if (ifd0)
        ifd0->remove(TAG_PHOTOSHOP);
}

// Listed tags of the other record replace those in the first directory, while its remaining tags
// stay. EXIF and GPS directories are replaced outright, even by nothing. other must be a different
// record, because its directories are read after these have been dropped.
void ZExifData::merge_from(const ZExifData& other)
{
    if (!ifd0)
        ifd0 = std::make_unique<ZExifDirectory>(big_endian != 0);
    ifd0->remove(TAG_EXIF_IFD);
    ifd0->remove(TAG_GPS_IFD);
    exif_ifd.reset();
    gps_ifd.reset();
    if (other.ifd0)
        ifd0->copy_from(*other.ifd0, ifd0_export_tags());
    // The new directories follow the byte order of the first one, not that of the source;
    // clone_into() turns the values where the two differ.
    const bool be = ifd0->big_endian != 0;
    if (other.exif_ifd) {
        exif_ifd = std::make_unique<ZExifDirectory>(be);
        exif_ifd->copy_from(*other.exif_ifd, exif_export_tags());
        // If the list let nothing through, neither the directory nor its pointer is kept.
        if (exif_ifd->inq_count() == 0)
            exif_ifd.reset();
        else
            ifd0->add(TAG_EXIF_IFD).set_long(0);
    }
    if (other.gps_ifd) {
        gps_ifd = std::make_unique<ZExifDirectory>(be);
        // The 0 written to the pointer tag below only holds its place in the table until layout()
        // knows the offset.
        gps_ifd->copy_from(*other.gps_ifd);
        if (gps_ifd->inq_count() == 0)
            gps_ifd.reset();
        else
            ifd0->add(TAG_GPS_IFD).set_long(0);
    }
}

// Two stages: first settle which entries exist, then hand out offsets. Each pointer takes 12 bytes
// in the first table, so adding one after ifd0->layout() would move everything behind it.
void ZExifData::layout()
{
    ensure_image_description();
    if (!ifd0)
        ifd0 = std::make_unique<ZExifDirectory>(big_endian != 0);
    // Pointer tags exist exactly for the sub-directories that are written; one left
    // from the file the record was read from would point into the wrong file. The
    // interoperability directory is never written, so its pointer goes too.
    if (exif_ifd) {
        ifd0->add(TAG_EXIF_IFD).set_long(0);
        exif_ifd->remove(TAG_INTEROP_IFD);
    } else {
        ifd0->remove(TAG_EXIF_IFD);
    }
    if (gps_ifd)
        ifd0->add(TAG_GPS_IFD).set_long(0);
    else
        ifd0->remove(TAG_GPS_IFD);
    // Starts right after the 8-byte header. With two entries that fit in their fields the
    // directory ends at 8 + 2 + 24 + 4 = 38, where the next one begins.
    uint32_t offset = ifd0->layout(8);
    if (exif_ifd) {
        // Only the value of an existing entry changes, so the offsets just computed remain right.
        ifd0->find(TAG_EXIF_IFD)->set_long(offset);
        offset = exif_ifd->layout(offset);
    }
    if (gps_ifd) {
        ifd0->find(TAG_GPS_IFD)->set_long(offset);
        gps_ifd->layout(offset);
    }
}

bool ZExifData::write(ZWStream& out)
{
    // Run on every write, so edits made since the last one are covered; this is why the method is
    // not const.
    layout();
    // Both headers carry the 42 that read_header() checks and the offset 8, which is where
    // layout() places the first directory.
    static const uint8_t big[8] = {'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
    static const uint8_t little[8] = {'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
    if (!out.write(big_endian ? big : little, 8))
        return false;
    // Must be the order in which layout() gave out the offsets.
    for (const auto* d : {ifd0.get(), exif_ifd.get(), gps_ifd.get()})
        if (d != nullptr && !d->write(out))
            return false;
    return true;
}
