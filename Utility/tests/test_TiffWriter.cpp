/*
 * Writes small pixel maps through ZTiffImageWriter and checks the resulting files with readers
 * that share no code with the writer: tiffdump for raw tag values, libtiff for samples and
 * embedded blocks, and the exiftool helpers for merged EXIF data. Most tests build a map and a
 * metadata object, hand the metadata to the writer before the write, then reopen the file by path.
 * The row conversion test instead calls convert_tiff_row directly on single pixels. The failure
 * tests look at the folder as well, since a failed write or merge must leave no stray file behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <QFileInfo>

#include <tiffio.h>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageWriteTestSupport.h"

using image_file_test::Bytes;
using image_file_test::TempFolder;
using namespace image_write_test;

namespace {

std::string tiffdump(const std::string& path)
{
    // A failed run is recorded here but does not stop the test; the output may then be empty, and
    // lookups in it give empty strings.
    QByteArray output;
    EXPECT_EQ(image_file_test::run_tool(QStringLiteral("tiffdump"), {QString::fromStdString(path)}, &output), 0);
    return output.toStdString();
}

// The value list tiffdump shows for a tag, e.g. "5" or "2 2"; empty when the tag is absent.
std::string dumped(const std::string& dump, int tag)
{
    // The parentheses around the number keep tag 256 from matching inside a longer number. An
    // entry ending in "(256) SHORT (3) 1<50>" yields "50"; the count before the bracket is matched
    // but not returned.
    const std::regex line("\\(" + std::to_string(tag) + "\\) [A-Z]+ \\(\\d+\\) \\d+<([^>]*)>");
    std::smatch match;
    return std::regex_search(dump, match, line) ? match[1].str() : std::string();
}

// Owns a libtiff handle for one scope. Block pointers that TIFFGetField returns belong to the
// handle, so they must be used before this object goes away.
struct TiffFile
{
    // A failed open leaves tif null, so callers test it before reading and the destructor skips
    // the close.
    explicit TiffFile(const std::string& path) : tif(TIFFOpen(path.c_str(), "r")) {}
    ~TiffFile()
    {
        if (tif != nullptr)
            TIFFClose(tif);
    }
    TIFF* tif;
};

// The words (or bytes) of every row, top row first, read through libtiff.
std::vector<uint16_t> read_samples(const std::string& path, int& samples, int& bits)
{
    TiffFile file(path);
    // ASSERT macros return void and cannot be used in a function with a result, hence the
    // expectation followed by an explicit return. In that case samples and bits keep the caller's
    // values.
    EXPECT_NE(file.tif, nullptr);
    if (file.tif == nullptr)
        return {};
    uint32_t width = 0, height = 0;
    uint16_t spp = 0, bps = 0;
    TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(file.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(file.tif, TIFFTAG_BITSPERSAMPLE, &bps);
    samples = spp;
    bits = bps;
    // The scanline size is in bytes and covers all samples of a row, as they are stored
    // interleaved.
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(file.tif)));
    std::vector<uint16_t> values;
    // Rows are read in ascending order because compressed strips can only be decoded sequentially.
    for (uint32_t y = 0; y < height; ++y) {
        EXPECT_GE(TIFFReadScanline(file.tif, row.data(), y, 0), 0);
        for (size_t i = 0; i < size_t(width) * spp; ++i) {
            if (bps == 16) {
                uint16_t v;
                // Copying the two bytes avoids reading a uint16_t through a byte buffer; libtiff
                // has already put the words in host byte order.
                std::memcpy(&v, row.data() + 2 * i, 2);
                values.push_back(v);
            } else {
                values.push_back(row[i]);
            }
        }
    }
    return values;
}

}  // namespace

// Each case pairs writer settings with the text tiffdump must print, so a changed tag value shows
// up even where a tolerant reader would accept it.
TEST(TiffWriter, WritesTheTagsOfItsConfiguration)
{
    struct Case
    {
        int type;
        bool compress;
        bool keep_alpha;
        // The metadata's own unit code, not the TIFF one: 1 becomes TIFF 2 (inch), 2 becomes 3
        // (centimetre), and the other values tried, 0 and 7, become 1 (no unit).
        int unit;
        const char* bits;
        const char* samples;
        const char* photometric;
        const char* compression;
        // Expected only with LZW (compression 5), where 2 means horizontal differencing; an empty
        // string demands that the tag be absent.
        const char* predictor;
        const char* rows_per_strip;  // null: libtiff's own choice
        const char* extra_samples;
        const char* resolution_unit;
    };
    const Case cases[] = {
        {ZGeneralPixelMap::Alpha16, false, false, 1, "16", "1", "1", "1", "", nullptr, "", "2"},
        {ZGeneralPixelMap::Alpha8, true, false, 2, "8", "1", "1", "5", "2", "45", "", "3"},
        {ZGeneralPixelMap::BGRA8, true, false, 0, "8 8 8", "3", "2", "5", "2", "45", "", "1"},
        {ZGeneralPixelMap::BGRA16, false, true, 7, "16 16 16 16", "4", "2", "1", "", nullptr, "2", "1"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto meta = std::make_shared<ZImageMetaData>();
        // Both resolutions are exact binary fractions, so the dump shows them without rounding,
        // and they differ so that swapped axes would be noticed.
        meta->extra_information = std::make_shared<ZImageExtraInformation>(c.unit, 240.5, 120.25);
        ZTiffImageWriter writer(c.compress);
        writer.keep_alpha = c.keep_alpha;
        writer.set_meta_data(meta);
        const std::string path = folder.path("tags.tif");
        write_pixel_map(writer, ZFilePath(path.c_str()), *make_map(50, 100, c.type));

        const std::string dump = tiffdump(path);
        EXPECT_EQ(dumped(dump, 256), "50");
        EXPECT_EQ(dumped(dump, 257), "100");
        // This entry is matched whole to check its count too: three samples must appear as 3<8 8
        // 8>, one value per sample.
        EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) " + std::string(c.samples) + "<" + c.bits + ">"),
                  std::string::npos)
            << dump;
        EXPECT_EQ(dumped(dump, 277), c.samples);
        EXPECT_EQ(dumped(dump, 262), c.photometric);
        EXPECT_EQ(dumped(dump, 259), c.compression);
        EXPECT_EQ(dumped(dump, 317), c.predictor);
        if (c.rows_per_strip != nullptr) {
            EXPECT_EQ(dumped(dump, 278), c.rows_per_strip);
        }
        EXPECT_EQ(dumped(dump, 338), c.extra_samples);
        // Tag 274 is the orientation, 1 meaning top row first, and 284 the planar configuration, 1
        // meaning interleaved samples.
        EXPECT_EQ(dumped(dump, 274), "1");
        EXPECT_EQ(dumped(dump, 284), "1");
        EXPECT_EQ(dumped(dump, 282), "240.5");
        EXPECT_EQ(dumped(dump, 283), "120.25");
        EXPECT_EQ(dumped(dump, 296), c.resolution_unit);
    }
}

TEST(TiffWriter, PixelsReadBackWordForWordThroughLibtiff)
{
    struct Case
    {
        int type;
        bool compress;
        bool keep_alpha;
        int samples;
        int bits;
    };
    const Case cases[] = {
        {ZGeneralPixelMap::BGRA16, true, false, 3, 16},
        {ZGeneralPixelMap::BGRA16, true, true, 4, 16},
        {ZGeneralPixelMap::BGRA8, false, false, 3, 8},
        {ZGeneralPixelMap::BGRA8, true, true, 4, 8},
        {ZGeneralPixelMap::Alpha16, true, false, 1, 16},
        {ZGeneralPixelMap::Alpha8, false, false, 1, 8},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " compress " << c.compress);
        const auto map = make_map(203, 97, c.type);
        ZTiffImageWriter writer(c.compress);
        writer.keep_alpha = c.keep_alpha;
        const std::string path = folder.path("pixels.tif");
        write_pixel_map(writer, ZFilePath(path.c_str()), *map);
        // Starting from zero makes the two checks below fail if the file cannot be opened.
        int samples = 0, bits = 0;
        const std::vector<uint16_t> values = read_samples(path, samples, bits);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(bits, c.bits);
        EXPECT_TRUE(values == file_samples(*map, c.samples));
    }
}

TEST(TiffWriter, RowConversionRules)
{
    // One pixel B, G, R, A in, the samples out; 8-bit and 16-bit alike.
    struct Case
    {
        int samples;
        int channels;
        std::vector<uint16_t> in;
        std::vector<uint16_t> out;  // empty: no rule
    };
    // Grey from colour weighs B, G, R by 0.1, 0.6, 0.3 and ignores alpha: 10, 20, 30 gives 1 + 12
    // + 9 = 22. Grey to four samples adds an opaque alpha.
    const Case cases[] = {
        {1, 1, {200}, {200}},
        {3, 1, {200}, {200, 200, 200}},
        {4, 1, {200}, {200, 200, 200, 0xFFFF}},
        {3, 4, {1, 2, 3, 4}, {3, 2, 1}},
        {4, 4, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {1, 4, {0, 0, 5, 9}, {1}},   // 0.3 x 5 = 1.5 rounds down
        {1, 4, {15, 0, 0, 9}, {1}},  // 0.1 x 15 = 1.5 rounds down
        {1, 4, {0, 4, 0, 9}, {2}},   // 2.4
        {1, 4, {10, 20, 30, 0}, {22}},
        {3, 3, {1, 2, 3}, {}},
        {2, 4, {1, 2, 3, 4}, {}},
        {4, 2, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        for (const bool sixteen : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.samples << " <- " << c.channels << (sixteen ? " 16-bit" : " 8-bit"));
            std::vector<uint16_t> words(c.in);
            // Every input value fits in a byte, so the narrowing loses nothing and both depths
            // share one table.
            std::vector<uint8_t> bytes(c.in.begin(), c.in.end());
            // The fill pattern shows whether a refused conversion wrote to the output.
            std::vector<uint16_t> out16(8, 0x1234);
            std::vector<uint8_t> out8(8, 0x12);
            const bool converted = sixteen ? convert_tiff_row(out16.data(), words.data(), c.samples, c.channels, 1, true)
                                           : convert_tiff_row(out8.data(), bytes.data(), c.samples, c.channels, 1, false);
            ASSERT_EQ(converted, !c.out.empty());
            for (size_t i = 0; i < c.out.size(); ++i) {
                // Opaque alpha is the one result that depends on the depth: 0xFFFF in the table
                // stands for 0xFF in the 8-bit run.
                const uint16_t want = !sixteen && c.out[i] == 0xFFFF ? 0xFF : c.out[i];
                EXPECT_EQ(sixteen ? out16[i] : out8[i], want) << "sample " << i;
            }
            if (c.out.empty()) {
                EXPECT_EQ(sixteen ? out16[0] : out8[0], sixteen ? 0x1234 : 0x12);
            }
        }
    }
}

TEST(TiffWriter, CarriesTheMetadataAndMergesTheExifData)
{
    TempFolder folder;
    const Bytes icc = large_icc_profile();
    auto meta = photograph_metadata(icc);
    meta->iptc = data_of(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const auto map = make_map(120, 90, ZGeneralPixelMap::BGRA16);
    ZTiffImageWriter writer(true);
    writer.set_meta_data(meta);
    const std::string path = folder.path("export.tif");
    write_pixel_map(writer, ZFilePath(path.c_str()), *map);
    // The EXIF merge must leave no temporary file next to the result.
    EXPECT_EQ(folder_entries(folder.path("")), QStringList{"export.tif"});

    {
        TiffFile file(path);
        ASSERT_NE(file.tif, nullptr);
        uint32_t count = 0;
        void* data = nullptr;
        ASSERT_EQ(TIFFGetField(file.tif, TIFFTAG_ICCPROFILE, &count, &data), 1);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + count), icc);
        ASSERT_EQ(TIFFGetField(file.tif, TIFFTAG_RICHTIFFIPTC, &count, &data), 1);
        // The ten IPTC bytes come back as twelve, zero-filled to a multiple of four.
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + count),
                  (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
        ASSERT_EQ(TIFFGetField(file.tif, TIFFTAG_XMLPACKET, &count, &data), 1);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + count),
                  xmp_packet("Exported from Torvane"));
    }
    int samples = 0, bits = 0;
    // Three samples, since keep_alpha was not set; this also proves that the merge left the pixels
    // intact.
    EXPECT_TRUE(read_samples(path, samples, bits) == file_samples(*map, 3));

    const QJsonObject tags = exiftool_tags(path);
    // Without this check an empty result would let the loop over the keys pass without testing
    // anything.
    ASSERT_FALSE(tags.isEmpty());
    EXPECT_EQ(tags.value("IFD0:Make").toString(), "Korvalin");
    EXPECT_EQ(tags.value("IFD0:Model").toString(), "Model T1");
    EXPECT_EQ(tags.value("IFD0:Orientation").toInt(), 1);  // the written picture's own
    for (const QString& key : tags.keys())
        EXPECT_FALSE(key.contains("MakerNote")) << key.toStdString();
    EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal").toString(), "2017:06:05 14:03:59");
    // EXIF stores angles as degrees, minutes and seconds, so the decimal value is approximate: 48
    // + 51/60 + 30/3600 = 48.858333.
    EXPECT_NEAR(tags.value("GPS:GPSLatitude").toDouble(), 48.858333, 1e-5);
    EXPECT_NEAR(tags.value("GPS:GPSLongitude").toDouble(), 2.294444, 1e-5);
    EXPECT_EQ(tags.value("XMP-dc:Title").toString(), "Exported from Torvane");
    EXPECT_EQ(tags.value("IFD0:ResolutionUnit").toInt(), 2);
    EXPECT_EQ(exiftool_icc(path), icc);
}

TEST(TiffWriter, AFailedMergeKeepsTheFileWithoutExifData)
{
    // A profile too large for the EXIF rewrite to read back makes the merge fail.
    TempFolder folder;
    const Bytes icc(1200000, 0x37);
    auto meta = std::make_shared<ZImageMetaData>();
    meta->icc_profile = icc_of(icc);
    meta->exif = camera_exif();
    const auto map = make_map(30, 20, ZGeneralPixelMap::BGRA8);
    ZTiffImageWriter writer(false);
    writer.set_meta_data(meta);
    const std::string path = folder.path("fallback.tif");
    // The merge failure must not surface as a write error; the picture written before it stays as
    // the result.
    write_pixel_map(writer, ZFilePath(path.c_str()), *map);

    EXPECT_EQ(folder_entries(folder.path("")), QStringList{"fallback.tif"});
    const std::string dump = tiffdump(path);
    EXPECT_EQ(dumped(dump, 271), "");      // no Make
    EXPECT_EQ(dumped(dump, 34853), "");    // no GPS
    int samples = 0, bits = 0;
    EXPECT_TRUE(read_samples(path, samples, bits) == file_samples(*map, 3));
    TiffFile file(path);
    uint32_t count = 0;
    void* data = nullptr;
    ASSERT_EQ(TIFFGetField(file.tif, TIFFTAG_ICCPROFILE, &count, &data), 1);
    // The large profile itself is still embedded; only the EXIF data is given up.
    EXPECT_EQ(count, icc.size());
}

TEST(TiffWriter, GreyPicturesGetNoProfile)
{
    TempFolder folder;
    auto meta = std::make_shared<ZImageMetaData>();
    meta->icc_profile = icc_of(large_icc_profile());
    ZTiffImageWriter writer(false);
    writer.set_meta_data(meta);
    const std::string path = folder.path("grey.tif");
    write_pixel_map(writer, ZFilePath(path.c_str()), *make_map(8, 8, ZGeneralPixelMap::Alpha8));
    // Tag 34675 holds the ICC profile. The metadata supplies one, yet a single-sample picture must
    // be written without it.
    EXPECT_EQ(dumped(tiffdump(path), 34675), "");
}

TEST(TiffWriter, FailuresRaiseTheErrorAndLeaveNoFile)
{
    TempFolder folder;
    const std::string path = folder.path("keep.tif");
    const Bytes original = {'o', 'l', 'd'};
    image_file_test::write_file(path, original);
    // Uncompressed, this needs 300 x 300 x 3 samples x 2 bytes = 540000 bytes, well above the
    // 100000 byte limit set below.
    const auto big = make_map(300, 300, ZGeneralPixelMap::BGRA16);

    // Runs both with and without EXIF data, so that a failure is covered with the merge requested
    // as well.
    for (const bool with_exif : {false, true}) {
        SCOPED_TRACE(with_exif);
        ZTiffImageWriter writer(false);
        if (with_exif) {
            auto meta = std::make_shared<ZImageMetaData>();
            meta->exif = camera_exif();
            writer.set_meta_data(meta);
        }
        FileSizeLimit limit(100000);
        const ZImageRWError e = expect_write_error(writer, ZFilePath(path.c_str()), *big);
        EXPECT_EQ(e.code, 5);
        EXPECT_STREQ(e.text.inq_text(), "File too large");
    }
    // The three old bytes must survive both failed writes, so the target may not be truncated or
    // replaced until the new file is complete.
    EXPECT_EQ(image_file_test::read_file(path), original);
    EXPECT_EQ(folder_entries(folder.path("")), QStringList{"keep.tif"});

    ZTiffImageWriter writer(true);
    {
        const ZImageRWError e = expect_write_error(writer, folder.file("missing/x.tif"), *big);
        // Code 4 is expected when the file cannot be created, here for want of its folder, and
        // code 5 when writing the data fails.
        EXPECT_EQ(e.code, 4);
        EXPECT_STREQ(e.text.inq_text(), "No such file or directory");
    }
    expect_rows_refused(writer, folder, "three.tif", 18);
    // On Linux this device accepts an open but fails each write as if the disk were full; systems
    // without it skip the check.
    if (QFileInfo::exists("/dev/full")) {
        const ZImageRWError e = expect_write_error(writer, ZFilePath("/dev/full"), *big);
        EXPECT_EQ(e.code, 5);
    }
}
