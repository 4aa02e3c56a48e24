// Copying a photograph's EXIF and GPS data into a TIFF file: the pixels survive (libtiff
// and our reader check them), exiftool reads the tags, strips come out contiguous after
// the directories, and files without usable strips are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "ImageFileTestSupport.h"
#include "Utility/Core/ZException.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageFileHelpers.h"
#include "Utility/ImageFiles/ZTiffImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace image_file_test;

namespace {

// A little-endian TIFF built field by field: the directory at 8, out-of-line values after
// it, then the given blocks at their fixed offsets.
struct Field
{
    uint16_t tag;
    uint16_t type;
    // Counts values, not bytes. build_tiff writes it as given without comparing it to value, so a
    // test can state a count of its own.
    uint32_t count;
    Bytes value;  // count values in little-endian order
};

// Low byte first: 300, which is 0x12C, becomes 2C 01 00 00.
Bytes le32s(std::initializer_list<uint32_t> values)
{
    Bytes b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

Bytes le16s(std::initializer_list<uint16_t> values)
{
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    return b;
}

// Fields are written in the order given, and TIFF wants tags ascending, so callers must list them
// that way. Blocks are copied over whatever is already at their offset, so each must start beyond
// the directory and its out-of-line values.
Bytes build_tiff(const std::vector<Field>& fields, const std::vector<std::pair<size_t, Bytes>>& blocks)
{
    Bytes f = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    // File offset of the first out-of-line value: header 8, entry count 2, 12 per entry,
    // next-directory offset 4. Eight fields give 8 + 2 + 96 + 4 = 110.
    uint32_t extra = uint32_t(8 + 2 + 12 * fields.size() + 4);
    Bytes values;
    // The entry count is 16 bits wide but its high byte is fixed at zero, so this builder holds at
    // most 255 fields.
    f.push_back(uint8_t(fields.size()));
    f.push_back(0);
    for (const Field& e : fields) {
        const Bytes head = le16s({e.tag, e.type});
        f.insert(f.end(), head.begin(), head.end());
        const Bytes count = le32s({e.count});
        f.insert(f.end(), count.begin(), count.end());
        // TIFF keeps a value of four bytes or fewer inside the entry, left-aligned: le16s({4}) is
        // stored as 04 00 00 00. A longer one is replaced by its file offset.
        if (e.value.size() <= 4) {
            Bytes v = e.value;
            v.resize(4, 0);
            f.insert(f.end(), v.begin(), v.end());
        } else {
            // The offset must be taken before the value is appended, while values.size() still
            // marks where it will begin.
            const Bytes at = le32s({extra + uint32_t(values.size())});
            f.insert(f.end(), at.begin(), at.end());
            values.insert(values.end(), e.value.begin(), e.value.end());
        }
    }
    // A next-directory offset of zero ends the chain.
    f.insert(f.end(), {0, 0, 0, 0});
    f.insert(f.end(), values.begin(), values.end());
    for (const auto& [offset, block] : blocks) {
        // The file grows but never shrinks here, so blocks may come in any order. Gaps are filled
        // with 0xEE, a value absent from the small hand-written strips, so a copy from a wrong
        // offset shows up in the comparison.
        if (f.size() < offset + block.size())
            f.resize(offset + block.size(), 0xEE);
        std::memcpy(&f[offset], block.data(), block.size());
    }
    return f;
}

// 4 x 2 grey pixels in two one-row strips.
std::vector<Field> grey_fields(Bytes offsets, uint16_t offsets_type, Bytes counts, uint16_t counts_type, uint32_t strips = 2)
{
    // Compression and samples per pixel are left out, so the TIFF defaults apply: uncompressed,
    // one sample. strips sets the stated count of both arrays, whatever their byte length. Tests
    // reach the byte counts (279) as element 6, so keep the order.
    return {
        {256, 3, 1, le16s({4})},
        {257, 3, 1, le16s({2})},
        {258, 3, 1, le16s({8})},
        {262, 3, 1, le16s({1})},
        {273, offsets_type, strips, std::move(offsets)},
        {278, 3, 1, le16s({1})},
        {279, counts_type, strips, std::move(counts)},
        {34377, 7, 6, Bytes{'8', 'B', 'I', 'M', 0, 0}},
    };
}

ZExifData photograph_exif()
{
    ZExifData exif;
    exif.ifd0 = std::make_unique<ZExifDirectory>(false);
    exif.ifd0->add(271).set_ascii(ZString("Korvalin"));
    // Orientation and the maker note (37500) are set so that the test can check that they do not
    // reach the target.
    exif.set_orientation(6);
    exif.set_colour_space(1);
    exif.exif_ifd->add(36867).set_ascii(ZString("2019:03:04 05:06:07"));
    ZExifEntry& note = exif.exif_ifd->add(37500);
    note.type = ZExifEntry::UNDEFINED;
    note.count = 8;
    note.data = ZByteBuffer(random_bytes(8, 1).data(), 8);
    exif.gps_ifd = std::make_unique<ZExifDirectory>(false);
    exif.gps_ifd->add(1).set_ascii(ZString("S"));
    ZExifEntry& lat = exif.gps_ifd->add(2);
    lat.type = ZExifEntry::RATIONAL;
    lat.count = 3;
    // Three numerator/denominator pairs: 33/1 degrees, 51/1 minutes, 0/1 seconds. 33 + 51/60 is
    // 33.85, and the reference "S" makes it negative in exiftool's numeric output.
    const Bytes v = le32s({33, 1, 51, 1, 0, 1});
    lat.data = ZByteBuffer(v.data(), int(v.size()));
    return exif;
}

// Gives 0 when nothing is raised and -100 for a ZException of another kind, so an unrelated
// failure cannot pass for an expected code. Exceptions of other types go through to the test
// runner.
int zexif_code_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ZException& e) {
        return std::strcmp(e.kind, "ZEXIF") == 0 ? e.code : -100;
    }
    return 0;
}

}  // namespace

TEST(ImageFileHelpers, CopiesExifIntoALibtiffFile)
{
    TempFolder folder;
    const int w = 53, h = 41;
    const Bytes pixels = test_picture(w, h, 3, 6);
    {
        TIFF* tif = TIFFOpen(folder.path("plain.tif").c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // 41 rows at 5 per strip make nine strips, the last with a single row. LZW lengths depend
        // on the content, so the copy has to follow the stored offsets and byte counts.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5u);
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(tif, const_cast<uint8_t*>(&pixels[size_t(y) * w * 3]), uint32_t(y), 0);
        // libtiff writes the directory on closing, so the file must be closed before it is copied.
        TIFFClose(tif);
    }
    const ZExifData exif = photograph_exif();
    copy_exif_block(folder.file("plain.tif"), folder.file("tagged.tif"), exif);

    // libtiff reads the same pixels.
    TIFF* tif = TIFFOpen(folder.path("tagged.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    Bytes line(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, line.data(), uint32_t(y), 0), 1);
        ASSERT_EQ(std::memcmp(line.data(), &pixels[size_t(y) * w * 3], line.size()), 0) << y;
    }
    TIFFClose(tif);

    // exiftool reads the photograph's tags; orientation and the maker note stay behind.
    QByteArray out;
    ASSERT_EQ(run_tool("exiftool", {"-n", "-s3", "-Make", "-ColorSpace", "-DateTimeOriginal", "-GPSLatitudeRef",
                                    "-GPSLatitude", QString::fromStdString(folder.path("tagged.tif"))},
                       &out),
              0);
    // -s3 prints bare values, one per line in the order asked; -n keeps them numeric.
    EXPECT_EQ(out.toStdString(), "Korvalin\n1\n2019:03:04 05:06:07\nS\n-33.85\n");
    const auto back = ZExifData::load(folder.file("tagged.tif"));
    EXPECT_EQ(back->inq_orientation(), 0);
    EXPECT_EQ(back->exif_ifd->find(37500), nullptr);
    ASSERT_TRUE(back->gps_ifd);
    EXPECT_TRUE(back->gps_ifd->find(2)->data == exif.gps_ifd->find(2)->data);
}

TEST(ImageFileHelpers, StripsFollowTheDirectoriesInOrder)
{
    // Strip 1 is stored before strip 0, with gaps; the byte counts are SHORT, as libtiff
    // writes small ones.
    const Bytes row0 = {10, 20, 30, 40};
    const Bytes row1 = {50, 60, 70, 80};
    TempFolder folder;
    // Strip 0 lies at 300 and strip 1 at 260, so the bytes between them and before 260 must not
    // reach the target.
    write_file(folder.path("scattered.tif"),
               build_tiff(grey_fields(le32s({300, 260}), 4, le16s({4, 4}), 3), {{260, row1}, {300, row0}}));
    copy_exif_block(folder.file("scattered.tif"), folder.file("tidy.tif"), ZExifData());

    ZExifData copied;
    {
        const auto loaded = ZExifData::load(folder.file("tidy.tif"));
        copied = *loaded;
    }
    ASSERT_TRUE(copied.ifd0);
    EXPECT_EQ(copied.ifd0->find(34377), nullptr);  // Photoshop resources dropped
    const ZExifEntry* offsets = copied.inq_strip_offsets();
    ASSERT_NE(offsets, nullptr);
    EXPECT_EQ(offsets->type, ZExifEntry::LONG);
    const std::vector<uint32_t> at = offsets->inq_long_array();
    // layout() runs before the size is asked for; that size is where the first strip must begin,
    // with the second 4 bytes later.
    copied.layout();
    const uint32_t start = copied.inq_byte_size();
    EXPECT_EQ(at, (std::vector<uint32_t>{start, start + 4}));
    const Bytes tidy = read_file(folder.path("tidy.tif"));
    // Exactly 8 bytes after the directories: no gap before, between or after the two strips.
    ASSERT_EQ(tidy.size(), size_t(start) + 8);
    EXPECT_EQ(Bytes(tidy.end() - 8, tidy.end()), (Bytes{10, 20, 30, 40, 50, 60, 70, 80}));

    ZTiffImageReader reader(folder.file("tidy.tif"));
    const auto map = reader.read_pixel_map(0, 0);
    ASSERT_TRUE(map);
    // Pixel map rows run bottom-up, so row 1 of two is the picture's top line, which is strip 0.
    EXPECT_EQ(map->row(1)[0], 10);
    EXPECT_EQ(map->row(0)[3], 80);
}

TEST(ImageFileHelpers, CopiesLargeStripsWhole)
{
    // One strip of 10 MiB goes across in several pieces.
    const int w = 2048, h = 1280;
    // 2048 x 1280 x 4 is 10,485,760 bytes. Random content makes a lost, repeated or swapped piece
    // visible.
    const Bytes data = random_bytes(size_t(w) * h * 4, 12);
    TempFolder folder;
    write_file(folder.path("big.tif"),
               build_tiff({{256, 3, 1, le16s({uint16_t(w)})},
                           {257, 3, 1, le16s({uint16_t(h)})},
                           {258, 3, 4, le16s({8, 8, 8, 8})},
                           {262, 3, 1, le16s({2})},
                           {273, 4, 1, le32s({512})},
                           {277, 3, 1, le16s({4})},
                           {278, 3, 1, le16s({uint16_t(h)})},
                           {279, 4, 1, le32s({uint32_t(data.size())})}},
                          {{512, data}}));
    copy_exif_block(folder.file("big.tif"), folder.file("copy.tif"), photograph_exif());
    const Bytes copy = read_file(folder.path("copy.tif"));
    // Checked with ASSERT because the next line steps back data.size() bytes from the end, which
    // would leave the buffer if the copy were shorter.
    ASSERT_GT(copy.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), copy.end() - long(data.size())));
}

TEST(ImageFileHelpers, RefusesFilesWithoutUsableStrips)
{
    TempFolder folder;
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        const char* name;
        Bytes file;
        int code;
    };
    std::vector<Field> no_counts = grey_fields(le32s({200, 204}), 4, le32s({4, 4}), 4);
    // Element 6 is tag 279, the strip byte counts.
    no_counts.erase(no_counts.begin() + 6);
    // Code 1 goes with a bad header, code 3 with unusable strips. In the last case the file ends
    // at 200 + 8 = 208, so strip 0 fits while strip 1 at 90000 lies outside.
    const Case cases[] = {
        {"not a TIFF", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, 1},
        {"bad magic", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}, 1},
        {"no byte counts", build_tiff(no_counts, {{200, rows}}), 3},
        {"three offsets, two counts", build_tiff([&] {
             auto f = grey_fields(le32s({200, 204, 208}), 4, le32s({4, 4}), 4, 3);
             // grey_fields stated three for both arrays; the eight bytes of counts hold two LONGs,
             // so their count is set to match.
             f[6].count = 2;
             return f;
         }(), {{200, rows}}), 3},
        {"byte offsets", build_tiff(grey_fields(Bytes{200, 204}, 1, le32s({4, 4}), 4), {{200, rows}}), 3},
        {"strip past the end", build_tiff(grey_fields(le32s({200, 90000}), 4, le32s({4, 4}), 4), {{200, rows}}), 3},
    };
    for (const Case& c : cases) {
        write_file(folder.path("source.tif"), c.file);
        EXPECT_EQ(zexif_code_of([&] { copy_exif_block(folder.file("source.tif"), folder.file("target.tif"), photograph_exif()); }), c.code)
            << c.name;
        // The folder is shared by all cases, so a target left by one would also fail those after
        // it.
        EXPECT_FALSE(folder.file("target.tif").exists()) << c.name;  // nothing half-written is left
    }
}
