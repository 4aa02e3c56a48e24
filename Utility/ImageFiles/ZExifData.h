#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"

class ZExifDirectory;
class ZFilePath;
class ZRStream;
class ZWStream;

// One tagged field of an EXIF directory, kept as raw bytes in its directory's byte order.
// Values of at most four bytes are stored inside the entry: `data` then holds exactly the
// four raw bytes of the entry's value field. Larger values live outside the directory at
// `value_offset` (counted from the TIFF header) and `data` holds size x count bytes.
class ZExifEntry
{
public:
    // TIFF 6.0 field types.
    enum Type : uint16_t {
        BYTE = 1,
        ASCII = 2,
        SHORT = 3,
        LONG = 4,
        RATIONAL = 5,
        SBYTE = 6,
        UNDEFINED = 7,
        SSHORT = 8,
        SLONG = 9,
        SRATIONAL = 10,
        FLOAT = 11,
        DOUBLE = 12,
    };

    // An empty entry (type 0, count 0, no bytes) of the directory, whose byte order applies.
    ZExifEntry(ZExifDirectory* directory, int tag);

    // Bytes of one value of a type: 1, 2, 4 or 8; 0 for an unknown type.
    static int inq_type_size(int type);
    // size x count, in 64 bits: a count read from a file can be anything.
    uint64_t inq_value_bytes() const { return uint64_t(inq_type_size(type)) * count; }
    // The values fit into the entry's own four bytes.
    bool fits() const { return inq_value_bytes() < 5; }
    bool is_big_endian() const;

    // Replace the entry by one value: SHORT or LONG (count 1, four bytes), or an ASCII text
    // with its terminating zero (count = length + 1, at least four bytes, zero-filled).
    void set_short(int value);
    void set_long(uint32_t value);
    void set_ascii(const ZString& text);
    // The values of a LONG entry (empty for any other type).
    std::vector<uint32_t> inq_long_array() const;
    // Replaces the values of a LONG entry; false (and nothing changed) for another type or
    // when the number of values differs from `count`.
    bool set_long_array(const std::vector<uint32_t>& values);

    // First values, read in the directory's byte order; 0 where the bytes are missing.
    int inq_byte() const;
    int inq_short() const;
    uint32_t inq_long() const;
    uint32_t inq_numerator() const;
    uint32_t inq_denominator() const;
    // RATIONAL or SRATIONAL as a double; 0 when the denominator is 0 or for other types.
    double inq_rational() const;

    // A copy (tag, type, count, bytes) that belongs to `target`; when the two byte orders
    // differ the values are converted unit by unit.
    std::unique_ptr<ZExifEntry> clone_into(ZExifDirectory* target) const;

    // Unsigned 16- and 32-bit values at a byte offset of `data` in this entry's byte order;
    // 0 when the bytes are not there.
    uint32_t get16(uint64_t offset) const;
    uint32_t get32(uint64_t offset) const;

    ZExifDirectory* directory;
    int32_t tag;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value_offset = 0;
    ZByteBuffer data;
};

// One image file directory: at most one entry per tag, kept in ascending tag order.
class ZExifDirectory
{
public:
    explicit ZExifDirectory(bool big_endian);
    ZExifDirectory(const ZExifDirectory& other);             // deep copy
    ZExifDirectory& operator=(const ZExifDirectory& other);  // deep copy

    ZExifEntry* find(int tag) const;
    // Takes the entry; an entry with the same tag is deleted first.
    void insert(std::unique_ptr<ZExifEntry> entry);
    // A fresh empty entry for the tag, replacing any old one.
    ZExifEntry& add(int tag);
    void remove(int tag);
    // Deletes every entry whose tag is not listed (an empty list deletes all).
    void keep_only(std::span<const int> tags);
    // Clones every entry of `other` (or only the listed ones) into this directory,
    // replacing entries with the same tags.
    void copy_from(const ZExifDirectory& other);
    void copy_from(const ZExifDirectory& other, std::span<const int> tags);

    // Typed reads of a tag's first value; false when the entry is missing or of another
    // type. get_int takes SHORT or LONG; get_rational gives 0.0 for a zero denominator;
    // get_string reads up to the first zero byte.
    bool get_short(int tag, int& value) const;
    bool get_int(int tag, uint32_t& value) const;
    bool get_rational(int tag, double& value) const;
    bool get_string(int tag, ZString& value) const;

    // Reading from a stream at the directory's position: the entry table, then every
    // out-of-line value (at `base_offset` + its offset). Values must have a non-zero
    // offset, be smaller than 1 MiB and fit into what is left of `budget`, which every
    // value read uses up; so a small file cannot make the reader allocate without bound.
    bool read_entries(ZRStream& in);
    bool read_values(ZRStream& in, int64_t base_offset, uint64_t& budget);

    // Gives each out-of-line value its offset, the directory starting at `offset`;
    // returns the offset after the directory and its values.
    uint32_t layout(uint32_t offset);
    // 2 + 12 per entry + out-of-line value bytes + 4.
    uint32_t byte_size() const;
    // Entry count, entries, a zero link, then the out-of-line values, in the byte order.
    bool write(ZWStream& out) const;

    int inq_count() const { return int(entries.size()); }

    std::map<int, std::unique_ptr<ZExifEntry>> entries;
    int32_t big_endian;
};

// The EXIF block of a photograph: a small in-memory TIFF structure of the main directory
// (IFD0) and the EXIF, GPS and interoperability sub-directories. Only a handful of tags
// are interpreted (orientation, colour space, dates, strips); every other entry is carried
// as bytes and written back.
//
// Loaded from JPEG or TIFF files, which are outside input: every size is computed in 64
// bits and checked before anything is allocated or copied.
class ZExifData
{
public:
    // Tags.
    static constexpr int TAG_IMAGE_DESCRIPTION = 270;
    static constexpr int TAG_STRIP_OFFSETS = 273;
    static constexpr int TAG_ORIENTATION = 274;
    static constexpr int TAG_STRIP_BYTE_COUNTS = 279;
    static constexpr int TAG_SOFTWARE = 305;
    static constexpr int TAG_DATE_TIME = 306;
    static constexpr int TAG_PHOTOSHOP = 34377;
    static constexpr int TAG_EXIF_IFD = 34665;
    static constexpr int TAG_GPS_IFD = 34853;
    static constexpr int TAG_DATE_TIME_ORIGINAL = 36867;
    static constexpr int TAG_COLOR_SPACE = 40961;
    static constexpr int TAG_INTEROP_IFD = 40965;
    static constexpr int TAG_INTEROP_INDEX = 1;
    // Out-of-line bytes one record may read from a file in all.
    static constexpr uint64_t MAX_VALUE_BYTES = 64u << 20;

    // Little-endian, offset 0, no directories.
    ZExifData() = default;
    ZExifData(const ZExifData& other);             // deep copy
    ZExifData& operator=(const ZExifData& other);  // deep copy

    // The tags kept when a photograph is exported: of IFD0 and of the EXIF sub-directory.
    static std::span<const int> ifd0_export_tags();
    static std::span<const int> exif_export_tags();

    // A new record filled as far as the file allows: a TIFF file's own directories, or a
    // JPEG file's EXIF segment (the first APP1 segment, when it is one). Never null; every
    // failure on the way leaves the record with what was read before it.
    static std::shared_ptr<ZExifData> load(const ZFilePath& path);
    // Deletes all directories, takes the stream position as `base_offset`, reads the byte
    // order into `signature` ("II" or "MM"), the magic 42 and the offset of IFD0, and moves
    // to IFD0. False for another signature (right after reading it) or a failed read.
    bool read_header(ZRStream& in, char signature[2]);
    // IFD0, then the EXIF (and its interoperability) and the GPS sub-directories it points
    // at. The link to a following directory (the thumbnail) is not followed. A directory
    // that fails to read is deleted and the reading stops (false).
    bool read_directories(ZRStream& in);

    // IFD0, the EXIF or the GPS sub-directory holds at least one entry.
    bool has_directories() const;
    // IFD0 Orientation as SHORT; 0 when absent.
    int inq_orientation() const;
    // EXIF ColorSpace as SHORT; 0 when absent.
    int inq_colour_space() const;
    // Interoperability index ("R98", "R03", ...); empty when absent.
    ZString inq_interop_index() const;
    // Seconds since 1970 of the capture date (EXIF DateTimeOriginal, else IFD0 DateTime,
    // each only when 19 characters long), read as local time; 0 when there is none.
    int64_t inq_date_time() const;
    // IFD0's strip entries (null when absent).
    ZExifEntry* inq_strip_offsets() const;
    ZExifEntry* inq_strip_byte_counts() const;
    // 8 + the written sizes of IFD0, the EXIF and the GPS sub-directory (call after layout).
    uint32_t inq_byte_size() const;

    void set_orientation(int orientation);     // IFD0 (created when absent)
    void set_colour_space(int colour_space);   // EXIF sub-directory (created when absent)
    void set_software(const ZString& text);    // IFD0 (created when absent)
    // When IFD0 exists without an ImageDescription, adds the empty text.
    void ensure_image_description();
    // Keeps only the export tags in IFD0 and the EXIF sub-directory.
    void strip_to_known_tags();
    void remove_photoshop_resources();
    // Replaces this record's EXIF and GPS data, and its IFD0 export tags, by `other`'s:
    // the export tags of other's IFD0 and EXIF sub-directory and all of its GPS
    // sub-directory, converted to this record's byte order. IFD0 is created when absent.
    void merge_from(const ZExifData& other);
    // Offsets of the directories and their values for writing: IFD0 at 8, then the EXIF
    // and the GPS sub-directory. Pointer tags follow the sub-directories that exist.
    void layout();
    // layout, then the TIFF header and the directories; false when a write failed.
    bool write(ZWStream& out);

    int32_t big_endian = 0;   // 0 for "II", 1 for "MM"
    int64_t base_offset = 0;  // stream position of the TIFF header
    std::unique_ptr<ZExifDirectory> ifd0;
    std::unique_ptr<ZExifDirectory> exif_ifd;
    std::unique_ptr<ZExifDirectory> gps_ifd;
    std::unique_ptr<ZExifDirectory> interop_ifd;

private:
    bool read_directory(ZRStream& in, std::unique_ptr<ZExifDirectory>& directory);
    bool read_sub_directory(ZRStream& in, const ZExifDirectory& parent, int pointer_tag,
                            std::unique_ptr<ZExifDirectory>& directory);
    // Walks the markers of a JPEG file (after its SOI) up to its first APP1 segment.
    void scan_jpeg(ZRStream& in);

    uint64_t value_budget = MAX_VALUE_BYTES;
};
