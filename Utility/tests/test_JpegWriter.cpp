/*
 * Writes small pixel maps as JPEG files through ZJpgImageWriter and save_jpeg, then examines what
 * landed on disk. Two kinds of reading do the checking: segments_of walks the marker segments
 * ahead of the picture data, and the djpeg tool decodes the picture for comparison with
 * expected_samples. Metadata is handed to a writer with set_meta_data before write_pixel_map, and
 * the tests then look for it in the segments or among the tags read back. Failure tests also check
 * the error that is raised and what remains in the folder. Each test works in its own TempFolder,
 * so file names can repeat between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QFileInfo>

#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageWriteTestSupport.h"

using image_file_test::Bytes;
using image_file_test::TempFolder;
using namespace image_write_test;

namespace {

// The marker is the byte that follows 0xFF, and the payload leaves out the two length bytes, so
// offsets into it start at the segment's signature.
struct Segment
{
    int marker;
    Bytes payload;
};

// The marker segments of a JPEG file before its first scan.
std::vector<Segment> segments_of(const Bytes& file)
{
    std::vector<Segment> segments;
    // The first two bytes are the start-of-image marker, which has no length field and so can't be
    // walked like the segments after it.
    size_t p = 2;
    // Four bytes must remain, because the marker and the length are both read before anything is
    // known about the payload.
    while (p + 4 <= file.size() && file[p] == 0xFF) {
        const int marker = file[p + 1];
        // The length is big-endian and counts its own two bytes but not the marker. Bytes 00 10
        // mean 16: a payload of 14 bytes, with the next marker 18 bytes after this one.
        const size_t length = size_t(file[p + 2]) << 8 | file[p + 3];
        if (p + 2 + length > file.size())
            break;
        segments.push_back({marker, Bytes(file.begin() + long(p + 4), file.begin() + long(p + 2 + length))});
        // Compressed data without a length follows the start-of-scan header, so the walk ends
        // here. The scan header itself is already in the list.
        if (marker == 0xDA)
            break;
        p += 2 + length;
    }
    return segments;
}

// The length is passed explicitly because signatures such as "Exif\0\0" contain zero bytes, where
// a string function would stop. The size test comes first so that a short payload is never read
// past its end.
bool starts_with(const Bytes& bytes, const char* text, size_t n)
{
    return bytes.size() >= n && std::equal(text, text + n, bytes.begin());
}

// Marker and signature must both match, since Exif and XMP blocks share marker 0xE1 and differ
// only in how their payloads begin.
int count_segments(const std::vector<Segment>& segments, int marker, const char* signature, size_t n)
{
    int count = 0;
    for (const Segment& s : segments)
        if (s.marker == marker && starts_with(s.payload, signature, n))
            ++count;
    return count;
}

// Failures are recorded with EXPECT because an ASSERT can't be used in a function that returns a
// value. The caller still gets a picture after a failure, so it should check the dimensions before
// it uses the pixels.
image_file_test::Pnm djpeg(const std::string& path)
{
    QByteArray output;
    image_file_test::Pnm pnm;
    EXPECT_EQ(image_file_test::run_tool(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), QString::fromStdString(path)},
                                        &output),
              0);
    EXPECT_TRUE(image_file_test::parse_pnm(output, pnm));
    return pnm;
}

// The 8-bit samples a JPEG of the map should hold, top row first: grey, or R, G, B.
Bytes expected_samples(const ZGeneralPixelMap& map)
{
    const int channels = map.inq_channel_count();
    const bool sixteen = map.inq_bytes_per_channel() == 2;
    Bytes out;
    for (int y = 0; y < map.height; ++y) {
        // The map keeps its bottom row first while the decoded picture starts at the top. With a
        // height of 37, y = 0 reads row 36.
        const uint8_t* row = map.row(map.height - 1 - y);
        for (int x = 0; x < map.width; ++x) {
            // Colour pixels are stored blue, green, red, alpha, so channels 2, 1, 0 give R, G, B
            // and the alpha at index 3 is never read.
            const int order[3] = {2, 1, 0};
            for (int k = 0; k < (channels == 1 ? 1 : 3); ++k) {
                const int c = channels == 1 ? 0 : order[k];
                const size_t i = size_t(x) * channels + c;
                // A 16-bit sample is cut to its second byte, the high one in little-endian order,
                // without rounding: 0x12FF, stored as FF 12, gives 0x12.
                out.push_back(sixteen ? row[2 * i + 1] : row[i]);
            }
        }
    }
    return out;
}

}  // namespace

TEST(JpegWriter, DecodesToThePictureWithinTheQualityTolerance)
{
    struct Case
    {
        int type;
        int components;
    };
    const Case cases[] = {
        {ZGeneralPixelMap::Alpha8, 1},
        {ZGeneralPixelMap::BGRA8, 3},
        {ZGeneralPixelMap::Alpha16, 1},
        {ZGeneralPixelMap::BGRA16, 3},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Neither 61 nor 37 is a multiple of 8, so the last blocks of each row and column are only
        // partly covered by the picture.
        const auto map = make_map(61, 37, c.type);
        const std::string path = folder.path("picture.jpg");
        ZJpgImageWriter writer(95);
        write_pixel_map(writer, ZFilePath(path.c_str()), *map);

        const image_file_test::Pnm pnm = djpeg(path);
        ASSERT_EQ(pnm.width, 61);
        ASSERT_EQ(pnm.height, 37);
        ASSERT_EQ(pnm.components, c.components);
        const Bytes expected = expected_samples(*map);
        ASSERT_EQ(pnm.pixels.size(), expected.size());
        double total = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            total += std::abs(int(pnm.pixels[i]) - int(expected[i]));
        // This is the mean absolute difference over all samples, so single samples may be further
        // off than 3 levels.
        EXPECT_LT(total / double(expected.size()), 3.0);

        // libjpeg's own encoding of the expected samples decodes to exactly the same pixels.
        const std::string reference = folder.path("reference.jpg");
        // The quality must equal the writer's, because other quantisation tables would decode to
        // other pixels and the exact comparison below would fail.
        image_file_test::JpegOptions options;
        options.quality = 95;
        image_file_test::write_file(reference, image_file_test::encode_jpeg(expected, 61, 37, c.components, options));
        EXPECT_EQ(djpeg(reference).pixels, pnm.pixels);
    }
}

TEST(JpegWriter, AlphaHasNoInfluenceAndNoMetadataWithoutARecord)
{
    TempFolder folder;
    auto map = make_map(20, 10, ZGeneralPixelMap::BGRA8);
    ZJpgImageWriter writer(80);
    write_pixel_map(writer, folder.file("a.jpg"), *map);
    // Only byte 3 of each pixel changes, with values from 0 up to 19 * 7 + 9 = 142, so any
    // difference between the two files could come only from alpha.
    for (int y = 0; y < map->height; ++y)
        for (int x = 0; x < map->width; ++x)
            map->row(y)[4 * x + 3] = uint8_t(x * 7 + y);
    write_pixel_map(writer, folder.file("b.jpg"), *map);
    const Bytes a = image_file_test::read_file(folder.path("a.jpg"));
    EXPECT_EQ(a, image_file_test::read_file(folder.path("b.jpg")));

    const std::vector<Segment> segments = segments_of(a);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments[0].marker, 0xE0);
    // Markers 0xE1 to 0xEF are the application segments that can carry metadata. 0xE0 is exempt
    // because it holds the JFIF header.
    for (const Segment& s : segments)
        EXPECT_TRUE(s.marker < 0xE1 || s.marker > 0xEF) << "marker " << std::hex << s.marker;
}

TEST(JpegWriter, CarriesTheMetadataOfThePhotograph)
{
    TempFolder folder;
    const Bytes icc = large_icc_profile();
    ASSERT_GT(icc.size(), 200000u);
    const auto meta = photograph_metadata(icc);
    const auto map = make_map(40, 30, ZGeneralPixelMap::BGRA8);
    ZJpgImageWriter writer(90);
    writer.set_meta_data(meta);
    const std::string path = folder.path("export.jpg");
    write_pixel_map(writer, ZFilePath(path.c_str()), *map);

    const std::vector<Segment> segments = segments_of(image_file_test::read_file(path));
    ASSERT_GE(segments.size(), 2u);
    EXPECT_TRUE(segments[0].marker == 0xE0 && starts_with(segments[0].payload, "JFIF\0", 5));
    EXPECT_TRUE(segments[1].marker == 0xE1 && starts_with(segments[1].payload, "Exif\0\0", 6));
    // A segment holds at most 65533 payload bytes, and the signature with its two numbering bytes
    // takes 14, which leaves 65519 for the profile. Three segments reach only 196557 bytes, less
    // than the 200000 asserted above, so a fourth is needed.
    EXPECT_EQ(count_segments(segments, 0xE2, "ICC_PROFILE\0", 12), 4);
    EXPECT_EQ(count_segments(segments, 0xED, "Photoshop 3.0\0", 14), 1);
    EXPECT_EQ(count_segments(segments, 0xE1, "http://ns.adobe.com/xap/1.0/\0", 29), 1);

    const QJsonObject tags = exiftool_tags(path);
    ASSERT_FALSE(tags.isEmpty());
    EXPECT_EQ(tags.value("IFD0:Make").toString(), "Korvalin");
    EXPECT_EQ(tags.value("IFD0:Model").toString(), "Model T1");
    // The source record has orientation 6 and a maker note, yet neither may reach the file. The
    // checks at the end of the test show that they are dropped from the output and not from the
    // shared record.
    EXPECT_FALSE(tags.contains("IFD0:Orientation"));
    for (const QString& key : tags.keys())
        EXPECT_FALSE(key.contains("MakerNote")) << key.toStdString();
    EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal").toString(), "2017:06:05 14:03:59");
    EXPECT_NEAR(tags.value("GPS:GPSLatitude").toDouble(), 48.858333, 1e-5);
    EXPECT_NEAR(tags.value("GPS:GPSLongitude").toDouble(), 2.294444, 1e-5);
    EXPECT_EQ(tags.value("IPTC:ObjectName").toString(), "Torvane portrait");
    EXPECT_EQ(tags.value("XMP-dc:Title").toString(), "Exported from Torvane");
    EXPECT_EQ(tags.value("JFIF:XResolution").toInt(), 300);
    EXPECT_EQ(tags.value("JFIF:ResolutionUnit").toInt(), 1);
    EXPECT_EQ(exiftool_icc(path), icc);

    // The photograph's own record keeps everything it had.
    EXPECT_EQ(meta->exif->inq_orientation(), 6);
    EXPECT_NE(meta->exif->exif_ifd->find(37500), nullptr);
}

TEST(JpegWriter, BlocksTooLargeForOneSegmentAreLeftOut)
{
    struct Case
    {
        size_t iptc;
        size_t xmp;
        bool iptc_written;
        bool xmp_written;
    };
    // The two-byte length field allows 65535, itself included, so 65533 bytes are left for a
    // payload. The IPTC block may fill all of that, while the XMP block shares it with a 29-byte
    // signature: 65533 - 29 = 65504. The second case is one byte over in both.
    const Case cases[] = {
        {65533, 65504, true, true},
        {65534, 65505, false, false},
    };
    TempFolder folder;
    const auto map = make_map(16, 16, ZGeneralPixelMap::BGRA8);
    for (const Case& c : cases) {
        auto meta = std::make_shared<ZImageMetaData>();
        meta->iptc = data_of(Bytes(c.iptc, 0x41));
        meta->xmp = data_of(Bytes(c.xmp, 0x20));
        ZJpgImageWriter writer(75);
        writer.set_meta_data(meta);
        const std::string path = folder.path("sizes.jpg");
        write_pixel_map(writer, ZFilePath(path.c_str()), *map);
        const std::vector<Segment> segments = segments_of(image_file_test::read_file(path));
        // The block is filled with 0x41, the letter A, so this match shows that the IPTC bytes are
        // written as given, with no signature put in front.
        EXPECT_EQ(count_segments(segments, 0xED, "AAAA", 4), c.iptc_written ? 1 : 0) << c.iptc;
        EXPECT_EQ(count_segments(segments, 0xE1, "http://ns.adobe.com/xap/1.0/\0", 29), c.xmp_written ? 1 : 0)
            << c.xmp;
        EXPECT_EQ(djpeg(path).width, 16);
    }
}

TEST(JpegWriter, SaveJpegAnswersInsteadOfRaising)
{
    TempFolder folder;
    // A BGRX8 map is refused with a plain false, and the check after it makes sure that no empty
    // file was created on the way.
    EXPECT_FALSE(save_jpeg(folder.path("x.jpg").c_str(), ZGeneralPixelMap(4, 4, ZGeneralPixelMap::BGRX8), 90));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.path("x.jpg"))));
    EXPECT_TRUE(save_jpeg(folder.path("y.jpg").c_str(), *make_map(4, 4, ZGeneralPixelMap::BGRA8), 90));
    EXPECT_EQ(djpeg(folder.path("y.jpg")).width, 4);
}

TEST(JpegWriter, GreyPicturesGetNoProfile)
{
    TempFolder folder;
    auto meta = std::make_shared<ZImageMetaData>();
    meta->icc_profile = icc_of(large_icc_profile());
    ZJpgImageWriter writer(75);
    writer.set_meta_data(meta);
    const std::string path = folder.path("grey.jpg");
    write_pixel_map(writer, ZFilePath(path.c_str()), *make_map(8, 8, ZGeneralPixelMap::Alpha16));
    // The signature is given here without its closing zero, so any segment that begins with the
    // name counts against the expected 0.
    EXPECT_EQ(count_segments(segments_of(image_file_test::read_file(path)), 0xE2, "ICC_PROFILE", 11), 0);
}

TEST(JpegWriter, DensityIsRoundedWithHalvesDown)
{
    struct Case
    {
        int unit;
        double x;
        double y;
        int stored_unit;
        int stored_x;
        int stored_y;
    };
    // A half goes down (72.5 to 72, 0.5 to 0), anything above it goes up (72.6 to 73), and the
    // unknown unit 7 is stored as 0 with its densities kept.
    const Case cases[] = {
        {1, 72.5, 72.6, 1, 72, 73},
        {2, 118.11, 0.5, 2, 118, 0},
        {7, 300.0, 300.0, 0, 300, 300},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        auto meta = std::make_shared<ZImageMetaData>();
        meta->extra_information = std::make_shared<ZImageExtraInformation>(c.unit, c.x, c.y);
        ZJpgImageWriter writer(75);
        writer.set_meta_data(meta);
        const std::string path = folder.path("density.jpg");
        write_pixel_map(writer, ZFilePath(path.c_str()), *make_map(8, 8, ZGeneralPixelMap::Alpha8));
        const Bytes jfif = segments_of(image_file_test::read_file(path)).at(0).payload;
        ASSERT_GE(jfif.size(), 12u);
        // The JFIF payload starts with a 5-byte identifier and a 2-byte version, so the unit is at
        // 7 and the big-endian densities are at 8 and 10. A density of 300 is stored as 01 2C.
        EXPECT_EQ(jfif[7], c.stored_unit);
        EXPECT_EQ(jfif[8] << 8 | jfif[9], c.stored_x);
        EXPECT_EQ(jfif[10] << 8 | jfif[11], c.stored_y);
    }
}

TEST(JpegWriter, FailuresRaiseTheErrorAndLeaveNoFile)
{
    TempFolder folder;
    const std::string path = folder.path("keep.jpg");
    const Bytes original = {'o', 'l', 'd'};
    // An earlier file already has the target name, so the test can tell whether a failed write
    // damages or replaces it.
    image_file_test::write_file(path, original);
    ZJpgImageWriter writer(100);

    {
        // The codec refuses a picture wider than JPEG allows, after the file was opened.
        const ZGeneralPixelMap wide(70000, 1, ZGeneralPixelMap::Alpha8);
        const ZImageRWError e = expect_write_error(writer, ZFilePath(path.c_str()), wide);
        EXPECT_EQ(e.code, 13);
        // libjpeg's own size limit of 65500 appears in the text, which shows that the codec's
        // message is passed on to the caller.
        EXPECT_NE(std::string(e.text.inq_text()).find("65500"), std::string::npos) << e.text.inq_text();
    }
    {
        // The disk fills up part way through the file.
        const auto big = make_map(400, 400, ZGeneralPixelMap::BGRA8);
        // The limit object lives only in this block, so the read and the folder listing that
        // follow happen after it is gone.
        FileSizeLimit limit(20000);
        const ZImageRWError e = expect_write_error(writer, ZFilePath(path.c_str()), *big);
        EXPECT_EQ(e.code, 13);
        EXPECT_STREQ(e.text.inq_text(), "File too large");
    }
    EXPECT_EQ(image_file_test::read_file(path), original);
    // The listing must hold just the old file, so a partly written file under any other name would
    // also fail the test.
    EXPECT_EQ(folder_entries(folder.path("")), QStringList{"keep.jpg"});

    {
        const ZImageRWError e =
            expect_write_error(writer, folder.file("missing/x.jpg"), *make_map(4, 4, ZGeneralPixelMap::Alpha8));
        EXPECT_EQ(e.code, 13);
        EXPECT_STREQ(e.text.inq_text(), "No such file or directory");
        EXPECT_NE(e.message().to_qstring().indexOf("missing/x.jpg"), -1);
    }
    // The device exists only on some systems, hence the guard. Opening it succeeds and writing to
    // it fails for lack of space, so the error has to come from the write or the close.
    if (QFileInfo::exists("/dev/full")) {
        const ZImageRWError e =
            expect_write_error(writer, ZFilePath("/dev/full"), *make_map(64, 64, ZGeneralPixelMap::BGRA8));
        EXPECT_EQ(e.code, 13);
        EXPECT_STREQ(e.text.inq_text(), "No space left on device");
    }
}
