// EXIF records: byte layout written by hand, round trips in both byte orders, exiftool as
// an independent reader and writer, the JPEG marker scan, hostile directories, byte-order
// conversion, export pruning, merging and capture dates.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ImageFileTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

using namespace image_file_test;

namespace {

// Builds records in memory, serialises them and either compares the bytes directly or writes them
// to a temporary file for ZExifData::load to read back. Input that needs exact control comes from
// two other builders: one assembles a bare TIFF block from raw entries, the other a JPEG from a
// list of marker segments. Directory comparison works on stored bytes, so both sides must use the
// same byte order. The tests build their own records and share only these helpers, except that the
// capture date test also switches the time zone of the whole process and puts it back.
Bytes written(ZExifData& record)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    EXPECT_TRUE(record.write(out));
    return Bytes(buffer.data, buffer.data + buffer.size);
}

void add_ascii(ZExifDirectory& d, int tag, const char* text)
{
    d.add(tag).set_ascii(ZString(text));
}

// Stores the bytes as given, without converting them, so the caller supplies them in the
// directory's own byte order. The count is in units of the type, not in bytes: one RATIONAL has
// count 1 and eight bytes.
void add_raw(ZExifDirectory& d, int tag, int type, uint32_t count, const Bytes& bytes)
{
    ZExifEntry& e = d.add(tag);
    e.type = uint16_t(type);
    e.count = count;
    e.data = ZByteBuffer(bytes.data(), int(bytes.size()));
    // A TIFF entry has a four-byte value field, so a value kept inside it is held at that full
    // size. A SHORT therefore compares as four bytes, two of them padding.
    if (e.fits())
        e.data.resize(4);
}

// A record with entries of several kinds in IFD0, the EXIF and the GPS sub-directory.
ZExifData sample_record(bool big_endian)
{
    ZExifData r;
    // The record and each of its directories carry their own byte-order flag, and here they all
    // have to agree.
    r.big_endian = big_endian ? 1 : 0;
    r.ifd0 = std::make_unique<ZExifDirectory>(big_endian);
    add_ascii(*r.ifd0, 271, "Korvalin Camera Works");
    add_ascii(*r.ifd0, 272, "K1");
    r.set_orientation(6);
    r.exif_ifd = std::make_unique<ZExifDirectory>(big_endian);
    r.set_colour_space(1);
    add_ascii(*r.exif_ifd, 36867, "2017:06:05 14:03:59");
    // Forty bytes cannot fit into the entry, so this value is stored outside it. The export and
    // merge tests also use this tag as one that must disappear.
    add_raw(*r.exif_ifd, 37500, ZExifEntry::UNDEFINED, 40, random_bytes(40, 7));
    r.gps_ifd = std::make_unique<ZExifDirectory>(big_endian);
    add_ascii(*r.gps_ifd, 1, "N");
    // GPSLatitude 52/1 31/1 1234/100 as three RATIONALs in the directory's byte order.
    ZExifEntry& lat = r.gps_ifd->add(2);
    lat.type = ZExifEntry::RATIONAL;
    // A RATIONAL is a numerator and a denominator of 32 bits each, so three of them take the 24
    // bytes allocated below.
    lat.count = 3;
    lat.data = ZByteBuffer(24);
    const uint32_t v[6] = {52, 1, 31, 1, 1234, 100};
    // Puts the highest byte first for big-endian and the lowest first otherwise: 1234 is 0x04D2
    // and becomes 00 00 04 D2 or D2 04 00 00.
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 4; ++b)
            lat.data.data[i * 4 + b] = uint8_t(v[i] >> (8 * (big_endian ? 3 - b : b)));
    add_ascii(*r.gps_ifd, 3, "E");
    return r;
}

// Two absent directories count as equal. A failed ASSERT leaves only this helper, so the calling
// test carries on with its next directory.
void expect_same_directory(const ZExifDirectory* a, const ZExifDirectory* b, const char* name)
{
    SCOPED_TRACE(name);
    // Fails when just one side is missing, so past the null check on a, b is known to exist as
    // well.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr)
        return;
    // With equal counts, looking up each tag of a in b is enough; a second walk over b for extra
    // tags is not needed.
    ASSERT_EQ(a->inq_count(), b->inq_count());
    for (const auto& [tag, e] : a->entries) {
        const ZExifEntry* f = b->find(tag);
        ASSERT_NE(f, nullptr) << tag;
        EXPECT_EQ(e->type, f->type) << tag;
        EXPECT_EQ(e->count, f->count) << tag;
        EXPECT_TRUE(e->data == f->data) << tag;
    }
}

// A little-endian TIFF-shaped block: header, then one directory of raw entries at 8.
struct RawEntry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// With n entries the directory ends at 8 + 2 + 12n + 4, so for a single entry the tail starts at
// offset 26. Offsets and counts are written unchecked, which lets a test claim values that the
// block does not hold.
Bytes raw_block(const std::vector<RawEntry>& entries, size_t tail = 0)
{
    Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    // Shifting writes the low byte first whatever the byte order of the machine running the test.
    auto put16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(uint32_t(entries.size()));
    for (const RawEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        put32(e.value);
    }
    // A next-directory offset of zero ends the chain.
    put32(0);
    b.resize(b.size() + tail, 0x5A);
    return b;
}

// Produces just enough JPEG for a marker scan, not a picture that can be decoded. A payload may
// have at most 65533 bytes, because the length field has 16 bits and a larger size would lose its
// upper bits here.
Bytes jpeg_with_segments(const std::vector<std::pair<int, Bytes>>& segments)
{
    Bytes b = {0xFF, 0xD8};
    for (const auto& [marker, payload] : segments) {
        b.push_back(0xFF);
        b.push_back(uint8_t(marker));
        // A segment length includes its own two bytes and is stored high byte first: a 14-byte
        // payload gives 00 10.
        const size_t n = payload.size() + 2;
        b.push_back(uint8_t(n >> 8));
        b.push_back(uint8_t(n));
        b.insert(b.end(), payload.begin(), payload.end());
    }
    // Start of scan with the minimum length of 2, two bytes in the place of compressed data, then
    // the end-of-image marker.
    const Bytes sos = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
    b.insert(b.end(), sos.begin(), sos.end());
    return b;
}

// The six-byte signature precedes the TIFF block. Offsets inside the block count from its own
// header, so it can be embedded here unchanged.
Bytes exif_segment(ZExifData& record)
{
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes block = written(record);
    payload.insert(payload.end(), block.begin(), block.end());
    return payload;
}

}  // namespace

TEST(ExifData, WritesTheLayoutByHand)
{
    // "Ab" (count 3) fits into its entry; "Abcd" (count 5) goes after the directory.
    // IFD0 also receives the empty ImageDescription that export always carries.
    ZExifData r;
    r.ifd0 = std::make_unique<ZExifDirectory>(false);
    add_ascii(*r.ifd0, 271, "Ab");
    add_ascii(*r.ifd0, 272, "Abcd");
    const Bytes expected = {
        'I', 'I', 0x2A, 0, 8, 0, 0, 0,                 // header
        3, 0,                                          // three entries
        0x0E, 0x01, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0,      // 270 ASCII 1 ""
        0x0F, 0x01, 2, 0, 3, 0, 0, 0, 'A', 'b', 0, 0,  // 271 ASCII 3 "Ab"
        0x10, 0x01, 2, 0, 5, 0, 0, 0, 50, 0, 0, 0,     // 272 ASCII 5 at 8 + 2 + 36 + 4 = 50
        0, 0, 0, 0,                                    // no next directory
        'A', 'b', 'c', 'd', 0,
    };
    EXPECT_EQ(written(r), expected);
    // The size reported after writing has to match the output: 50 bytes up to the value area plus
    // 5 for "Abcd" and its terminator, 55 in all.
    EXPECT_EQ(r.inq_byte_size(), expected.size());
}

TEST(ExifData, EmptyRecordWritesHeaderAndEmptyDirectory)
{
    ZExifData r;
    // Header 8, entry count 2 and next offset 4 make 14 bytes. Without an IFD0 there is no place
    // for the empty ImageDescription, so the count stays zero.
    const Bytes expected = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(written(r), expected);
    ZExifData b;
    // No directory exists to supply a byte order, so the record's own flag alone decides the
    // header.
    b.big_endian = 1;
    const Bytes big = {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(written(b), big);
}

TEST(ExifData, RoundTripsThroughAFileInBothByteOrders)
{
    TempFolder folder;
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "MM" : "II");
        ZExifData r = sample_record(big_endian);
        write_file(folder.path("exif.tif"), written(r));
        const auto back = ZExifData::load(folder.file("exif.tif"));
        EXPECT_EQ(back->big_endian, r.big_endian);
        // The comparison uses the record as write() left it, so entries that writing puts into the
        // directories are part of what must come back.
        expect_same_directory(r.ifd0.get(), back->ifd0.get(), "IFD0");
        expect_same_directory(r.exif_ifd.get(), back->exif_ifd.get(), "EXIF");
        expect_same_directory(r.gps_ifd.get(), back->gps_ifd.get(), "GPS");
        EXPECT_EQ(back->inq_orientation(), 6);
        EXPECT_EQ(back->inq_colour_space(), 1);
        EXPECT_TRUE(back->has_directories());
        double lat = 0;
        EXPECT_TRUE(back->gps_ifd->get_rational(2, lat));
        // get_rational gives the first of the three values, the whole degrees; minutes and seconds
        // are not added in.
        EXPECT_DOUBLE_EQ(lat, 52.0);
        // Byte 16 starts the fifth 32-bit word, the numerator of the seconds.
        EXPECT_EQ(back->gps_ifd->find(2)->get32(16), 1234u);
    }
}

TEST(ExifData, ExiftoolReadsWhatWeWriteIntoAJpeg)
{
    TempFolder folder;
    for (bool big_endian : {false, true}) {
        ZExifData r = sample_record(big_endian);
        JpegOptions options;
        options.markers = {{JPEG_APP0 + 1, exif_segment(r)}};
        const Bytes jpeg = encode_jpeg(test_picture(16, 8, 3), 16, 8, 3, options);
        write_file(folder.path("tagged.jpg"), jpeg);
        QByteArray out;
        // With -s3 exiftool prints bare values, one per line in the order requested, and -n keeps
        // them numeric. The checks below therefore go by position, and a missing tag would shift
        // them, which is why the line count is asserted first.
        ASSERT_EQ(run_tool("exiftool", {"-n", "-s3", "-Make", "-Orientation", "-ColorSpace", "-GPSLatitude",
                                        "-GPSLongitudeRef", "-DateTimeOriginal", QString::fromStdString(folder.path("tagged.jpg"))},
                           &out),
                  0);
        const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 6) << out.toStdString();
        EXPECT_EQ(lines[0], "Korvalin Camera Works");
        EXPECT_EQ(lines[1], "6");
        EXPECT_EQ(lines[2], "1");
        // exiftool joins the three rationals into one number: 52 degrees, 31 minutes and 1234/100
        // = 12.34 seconds come to about 52.5201.
        EXPECT_NEAR(lines[3].toDouble(), 52.0 + 31.0 / 60 + 12.34 / 3600, 1e-9);
        EXPECT_EQ(lines[4], "E");
        EXPECT_EQ(lines[5], "2017:06:05 14:03:59");
    }
}

TEST(ExifData, ReadsWhatExiftoolWritesIntoAJpeg)
{
    TempFolder folder;
    write_file(folder.path("plain.jpg"), encode_jpeg(test_picture(16, 8, 3), 16, 8, 3));
    ASSERT_EQ(run_tool("exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=8", "-Make=Oracle",
                                    "-ColorSpace=65535", "-InteropIndex=R03", "-GPSLatitude=48.5",
                                    "-GPSLatitudeRef=S", "-DateTimeOriginal=2020:01:02 03:04:05",
                                    QString::fromStdString(folder.path("plain.jpg"))}),
              0);
    const auto r = ZExifData::load(folder.file("plain.jpg"));
    ASSERT_TRUE(r->has_directories());
    EXPECT_EQ(r->inq_orientation(), 8);
    EXPECT_EQ(r->inq_colour_space(), 0xFFFF);
    // This value lies in the interoperability directory, which is reached through a pointer in the
    // EXIF directory, so it also checks the second level of nesting.
    EXPECT_STREQ(r->inq_interop_index().inq_text(), "R03");
    ZString text;
    ASSERT_TRUE(r->ifd0->get_string(271, text));
    EXPECT_STREQ(text.inq_text(), "Oracle");
    ASSERT_TRUE(r->gps_ifd);
    ASSERT_TRUE(r->gps_ifd->get_string(1, text));
    EXPECT_STREQ(text.inq_text(), "S");
    double degrees = 0;
    ASSERT_TRUE(r->gps_ifd->get_rational(2, degrees));
    // 48.5 degrees is stored as 48 degrees and 30 minutes, and only the first rational is read
    // here.
    EXPECT_DOUBLE_EQ(degrees, 48.0);
}

// The first APP1 segment decides the result. If it holds something other than EXIF the scan ends
// there, even when a real EXIF segment follows.
TEST(ExifData, JpegScanStopsAtTheFirstApp1)
{
    ZExifData tagged = sample_record(false);
    const Bytes exif = exif_segment(tagged);
    const Bytes xmp = [] {
        const char ns[] = "http://ns.adobe.com/xap/1.0/";
        // sizeof includes the terminating zero, which belongs to the signature of an XMP segment.
        Bytes b(ns, ns + sizeof ns);
        b.push_back('<');
        return b;
    }();
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, Bytes>> segments;
        // Zero means that no record was found. The tagged sample has orientation 6, so this one
        // number also tells whether directories are expected.
        int orientation;
    };
    const Case cases[] = {
        {"exif after other segments", {{0xE0, Bytes(14, 1)}, {0xFE, Bytes(5, 'c')}, {0xE2, Bytes(20, 2)}, {0xE1, exif}}, 6},
        {"xmp before exif", {{0xE1, xmp}, {0xE1, exif}}, 0},
        {"no app1", {{0xE0, Bytes(14, 1)}, {0xDB, Bytes(65, 3)}}, 0},
        {"short app1", {{0xE1, Bytes(3, 'E')}}, 0},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder.path("scan.jpg"), jpeg_with_segments(c.segments));
        const auto r = ZExifData::load(folder.file("scan.jpg"));
        EXPECT_EQ(r->inq_orientation(), c.orientation);
        EXPECT_EQ(r->has_directories(), c.orientation != 0);
    }
}

TEST(ExifData, DamagedJpegSegmentsEndTheScanQuietly)
{
    ZExifData tagged = sample_record(true);
    Bytes exif = exif_segment(tagged);
    TempFolder folder;
    // Cut inside the EXIF directories, inside a segment length, and a zero length.
    Bytes cut = jpeg_with_segments({{0xE1, exif}});
    // SOI, marker, length and signature take 12 bytes, which leaves 28 of the TIFF block: the
    // header, the entry count, one whole entry and half of the next. The segment length still
    // announces the full size.
    cut.resize(40);
    Bytes in_length = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
    // A length counts its own two bytes, so no valid segment has a value below 2.
    Bytes zero_length = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x00};
    for (const Bytes* file : {&cut, &in_length, &zero_length}) {
        write_file(folder.path("damaged.jpg"), *file);
        const auto r = ZExifData::load(folder.file("damaged.jpg"));
        EXPECT_EQ(r->inq_orientation(), 0);
        EXPECT_EQ(r->exif_ifd, nullptr);
    }
    // A missing file gives an empty record too.
    EXPECT_FALSE(ZExifData::load(folder.file("missing.jpg"))->has_directories());
}

TEST(ExifData, RefusesHostileDirectoriesWithoutAllocating)
{
    struct Case
    {
        const char* name;
        Bytes file;
        // Tells whether IFD0 survives. A refused entry in it leaves no IFD0 at all, while a bad
        // EXIF pointer costs only the sub-directory.
        bool readable;
    };
    std::vector<RawEntry> many_large;
    // Every entry points at offset 8, so the values overlap and a file of about 1 MiB claims
    // nearly 70 MiB. Each value alone stays just below 1 MiB and lies inside the file, so only a
    // limit on the sum can refuse them.
    for (int i = 0; i < 70; ++i)
        many_large.push_back({uint16_t(1000 + i), ZExifEntry::UNDEFINED, (1u << 20) - 1, 8});
    // Three such values, almost 3 MiB together, must still load, which keeps the limit on the sum
    // from being set too tight.
    std::vector<RawEntry> few_large(many_large.begin(), many_large.begin() + 3);
    // In the first case 0xFFFFFFFF LONGs need four times as many bytes, which cut to 32 bits would
    // be 0xFFFFFFFC, so the size needs wider arithmetic. In the second the 2 MiB of values really
    // are in the file, so it is their size that gets them refused, not a missing end.
    const Case cases[] = {
        {"huge count", raw_block({{271, ZExifEntry::LONG, 0xFFFFFFFFu, 8}}), false},
        {"two MiB of values", raw_block({{271, ZExifEntry::BYTE, 2u << 20, 8}}, 2u << 20), false},
        {"zero value offset", raw_block({{271, ZExifEntry::ASCII, 10, 0}}, 16), false},
        {"values past the end", raw_block({{271, ZExifEntry::ASCII, 10, 0xFFFFFFF0u}}), false},
        {"entries past the end", Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0xFF, 0xFF, 1, 2}, false},
        {"directory offset past the end", Bytes{'I', 'I', 0x2A, 0, 0xFF, 0xFF, 0xFF, 0x7F}, false},
        {"exif pointer into nowhere", raw_block({{34665, ZExifEntry::LONG, 1, 0x7FFFFFF0u}}), true},
        {"a few values near the limit", raw_block(few_large, 1u << 20), true},
        {"more values than a record may hold", raw_block(many_large, 1u << 20), false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder.path("hostile.tif"), c.file);
        const auto r = ZExifData::load(folder.file("hostile.tif"));
        EXPECT_EQ(r->ifd0 != nullptr, c.readable);
        EXPECT_EQ(r->exif_ifd, nullptr);
    }
}

// Conversion goes by the unit of each type: two bytes for SHORT, four for each half of a RATIONAL,
// eight for DOUBLE, and none for ASCII and UNDEFINED.
TEST(ExifData, CloningIntoTheOtherByteOrderTurnsValueUnits)
{
    ZExifDirectory little(false);
    ZExifDirectory big(true);
    add_raw(little, 1, ZExifEntry::SHORT, 1, {0x02, 0x01, 0, 0});
    add_ascii(little, 2, "abc");
    add_raw(little, 3, ZExifEntry::RATIONAL, 1, {1, 0, 0, 0, 2, 0, 0, 0});
    add_raw(little, 4, ZExifEntry::DOUBLE, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    add_raw(little, 5, ZExifEntry::UNDEFINED, 6, {1, 2, 3, 4, 5, 6});
    big.copy_from(little);
    // Expects the tag to be present, since the entry is used without a null check.
    const auto bytes = [&](int tag) { const ZExifEntry* e = big.find(tag); return Bytes(e->data.data, e->data.data + e->data.size); };
    // Only the two bytes of the SHORT are swapped and the padding stays behind them. Reversing the
    // whole field would give 0, 0, 1, 2.
    EXPECT_EQ(bytes(1), (Bytes{0x01, 0x02, 0, 0}));
    EXPECT_EQ(big.find(1)->inq_short(), 0x0102);
    EXPECT_EQ(bytes(2), (Bytes{'a', 'b', 'c', 0}));
    // Swapped as two separate words. Turning all eight bytes at once would exchange numerator and
    // denominator and give 2 instead of 0.5.
    EXPECT_EQ(bytes(3), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_DOUBLE_EQ(big.find(3)->inq_rational(), 0.5);
    EXPECT_EQ(bytes(4), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(bytes(5), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(ExifData, ExportKeepsDescriptiveTagsAndGps)
{
    ZExifData r = sample_record(false);
    r.strip_to_known_tags();
    TempFolder folder;
    write_file(folder.path("export.tif"), written(r));
    const auto back = ZExifData::load(folder.file("export.tif"));
    ASSERT_TRUE(back->ifd0);
    ZString text;
    EXPECT_TRUE(back->ifd0->get_string(271, text));
    EXPECT_TRUE(back->ifd0->get_string(272, text));
    // The sample never sets a description, so finding an empty one here shows that it was added on
    // the way out.
    ASSERT_TRUE(back->ifd0->get_string(270, text));
    EXPECT_EQ(text.inq_length(), 0);
    EXPECT_EQ(back->ifd0->find(274), nullptr);  // orientation describes the old pixels
    ASSERT_TRUE(back->exif_ifd);
    EXPECT_EQ(back->exif_ifd->find(37500), nullptr);  // maker note
    EXPECT_EQ(back->inq_colour_space(), 1);
    expect_same_directory(r.gps_ifd.get(), back->gps_ifd.get(), "GPS");
}

TEST(ExifData, MergeTakesExportTagsInTheTargetByteOrder)
{
    ZExifData target;
    target.big_endian = 1;
    target.ifd0 = std::make_unique<ZExifDirectory>(true);
    add_ascii(*target.ifd0, 271, "Old");
    // Written in big-endian order already, because add_raw does not convert.
    add_raw(*target.ifd0, 273, ZExifEntry::LONG, 1, {0, 0, 0, 8});
    target.exif_ifd = std::make_unique<ZExifDirectory>(true);
    // The source has no such tag. An old value must go instead of remaining beside the merged
    // ones.
    add_ascii(*target.exif_ifd, 42016, "stale");
    const ZExifData source = sample_record(false);

    target.merge_from(source);
    ZString text;
    ASSERT_TRUE(target.ifd0->get_string(271, text));
    EXPECT_STREQ(text.inq_text(), "Korvalin Camera Works");
    EXPECT_NE(target.ifd0->find(273), nullptr);     // the target's own strips stay
    EXPECT_EQ(target.ifd0->find(274), nullptr);     // orientation is not exported
    EXPECT_EQ(target.exif_ifd->find(42016), nullptr);
    EXPECT_EQ(target.exif_ifd->find(37500), nullptr);
    EXPECT_EQ(target.inq_colour_space(), 1);
    EXPECT_EQ(target.exif_ifd->big_endian, 1);
    // get32 reads in the order of its directory, so little-endian bytes copied unchanged would
    // give 0xD2040000.
    EXPECT_EQ(target.gps_ifd->find(2)->get32(16), 1234u);  // converted to big-endian words
    // The pointer entries exist right after merging, before anything is written.
    EXPECT_NE(target.ifd0->find(ZExifData::TAG_EXIF_IFD), nullptr);
    EXPECT_NE(target.ifd0->find(ZExifData::TAG_GPS_IFD), nullptr);

    // A source without sub-directories leaves none and no pointers behind.
    ZExifData bare;
    bare.ifd0 = std::make_unique<ZExifDirectory>(false);
    // Merges over the result of the first merge, so the directories that came from the sample have
    // to be cleared again.
    target.merge_from(bare);
    EXPECT_EQ(target.exif_ifd, nullptr);
    EXPECT_EQ(target.gps_ifd, nullptr);
    EXPECT_EQ(target.ifd0->find(ZExifData::TAG_EXIF_IFD), nullptr);
}

TEST(ExifData, LayoutDropsPointersToDirectoriesThatAreNotWritten)
{
    ZExifData r = sample_record(false);
    // A pointer with no interoperability directory behind it in the record. Left in the output,
    // 1234 would be taken for an offset.
    r.exif_ifd->add(ZExifData::TAG_INTEROP_IFD).set_long(1234);
    r.gps_ifd.reset();
    TempFolder folder;
    write_file(folder.path("pointers.tif"), written(r));
    const auto back = ZExifData::load(folder.file("pointers.tif"));
    EXPECT_EQ(back->gps_ifd, nullptr);
    EXPECT_EQ(back->ifd0->find(ZExifData::TAG_GPS_IFD), nullptr);
    EXPECT_EQ(back->exif_ifd->find(ZExifData::TAG_INTEROP_IFD), nullptr);
    EXPECT_EQ(back->inq_colour_space(), 1);
}

TEST(ExifData, CaptureDateIsLocalTime)
{
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text that getenv returned. Afterwards old
    // only tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the changed variable.
    tzset();
    struct Case
    {
        const char* original;  // DateTimeOriginal, or null
        const char* date_time; // IFD0 DateTime, or null
        int64_t expected;
    };
    // The third pair differs by one second, so the result shows which tag was used: a valid date
    // has exactly 19 characters, and the trailing space makes the original unusable. A non-digit
    // in the month gives 0, the same as no date.
    const Case cases[] = {
        {"2017:06:05 14:03:59", nullptr, 1496664239},        // summer time: 12:03:59 UTC
        {"2017:01:05 14:03:59", nullptr, 1483621439},        // winter: 13:03:59 UTC
        {"2017:06:05 14:03:59 ", "2017:06:05 14:04:00", 1496664240},  // 20 characters: fall back
        {nullptr, "2017:0x:05 14:03:59", 0},
        {nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        ZExifData r;
        r.ifd0 = std::make_unique<ZExifDirectory>(false);
        r.exif_ifd = std::make_unique<ZExifDirectory>(false);
        if (c.original)
            add_ascii(*r.exif_ifd, 36867, c.original);
        if (c.date_time)
            add_ascii(*r.ifd0, 306, c.date_time);
        // EXPECT instead of ASSERT, so that a failing case still reaches the code that restores
        // the time zone.
        EXPECT_EQ(r.inq_date_time(), c.expected) << (c.original ? c.original : "-");
    }
    // Unset and empty are different settings, so a variable that was not there is removed instead
    // of being set to an empty text.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ExifData, SettersCreateTheirDirectories)
{
    ZExifData r;
    EXPECT_EQ(r.inq_orientation(), 0);
    EXPECT_EQ(r.inq_colour_space(), 0);
    // No directory exists yet. The colour space goes into the EXIF directory, orientation and
    // software into IFD0.
    r.set_colour_space(2);
    r.set_orientation(3);
    r.set_software(ZString("Torvane"));
    EXPECT_EQ(r.inq_colour_space(), 2);
    EXPECT_EQ(r.inq_orientation(), 3);
    ZString text;
    ASSERT_TRUE(r.ifd0->get_string(305, text));
    EXPECT_STREQ(text.inq_text(), "Torvane");
    // There are no such resources in this record; the call must cope with that and leave the other
    // tags alone.
    r.remove_photoshop_resources();
    ZExifData copy(r);
    copy.set_orientation(1);
    EXPECT_EQ(r.inq_orientation(), 3);  // copies are deep
}
