#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImageChecksum.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "Utility/Colour/ZColourManagement.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"
#include "Utility/Files/ZTmpPath.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/ImageFileTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QDir>
#include <zlib.h>
#include <QFile>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int BLOCK = 40;

// The colour of the test pattern at a picture position: flat blocks of
// BLOCK x BLOCK pixels, every block its own colour, so that JPEG keeps the
// block middles close and any turn or mirror of the picture shows.
int pattern_value(int row, int col, int layer)
{
    const int by = row / BLOCK;
    const int bx = col / BLOCK;
    const int values[3] = {(bx * 53 + by * 11) % 200 + 20, (by * 71 + bx * 7) % 200 + 20, ((bx + 2 * by) * 37) % 200 + 20};
    return values[layer];
}

VImage pattern(int rows, int cols)
{
    VImage image(rows, cols, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                image.set(r, c, l, static_cast<unsigned char>(pattern_value(r, c, l)));
    return image;
}

// A position at least `margin` pixels inside its pattern block.
bool inside_block(int row, int col, int margin)
{
    const int r = row % BLOCK;
    const int c = col % BLOCK;
    return r >= margin && r < BLOCK - margin && c >= margin && c < BLOCK - margin;
}

// JPEG file bytes of a one- or three-layer image, made by libjpeg itself;
// `app1`, when given, goes into an APP1 segment right after the JFIF header,
// `icc` into the colour-profile segments.
QByteArray jpeg_bytes(const VImage& image, int quality, const QByteArray& app1 = QByteArray(),
                      const image_file_test::Bytes& icc = {})
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int layers = image.inq_no_layers();
    image_file_test::Bytes pixels(size_t(rows) * cols * layers);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < layers; ++l)
                pixels[(size_t(r) * cols + c) * layers + l] = image.inq(r, c, l);
    image_file_test::JpegOptions options;
    options.quality = quality;
    if (!app1.isEmpty())
        options.markers.push_back({JPEG_APP0 + 1, image_file_test::Bytes(app1.begin(), app1.end())});
    options.icc = icc;
    const image_file_test::Bytes bytes = image_file_test::encode_jpeg(pixels, cols, rows, layers, options);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// The APP1 payload of an EXIF block holding only the orientation, written by
// the EXIF record's own writer.
QByteArray exif_app1(int orientation)
{
    ZExifData exif;
    exif.set_orientation(orientation);
    ZByteBuffer block;
    ZWMemory stream(&block);
    EXPECT_TRUE(exif.write(stream));
    return QByteArray("Exif\0\0", 6) + QByteArray(reinterpret_cast<const char*>(block.data), block.size);
}

void fill_bytes(ZGeneralPixelMap& map, int value)
{
    for (int y = 0; y < map.height; ++y)
        std::memset(map.row(y), value, size_t(map.width) * size_t(map.bytes_per_pixel));
}

ZByteBuffer buffer_of(const QByteArray& bytes)
{
    return ZByteBuffer(bytes.constData(), bytes.size());
}

// The files named "QZB-..." in the process's private temporary folder.
int stored_photo_files()
{
    const QString folder = VString(ZTmpFile::private_folder().inq_full_path()).to_qstring();
    return QDir(folder).entryList({"QZB-*"}, QDir::Files).size();
}

class ProjectImageTest : public TemporaryFolderTest
{
protected:
    // A JPEG of the pattern in the test folder; returns its path.
    VString write_jpeg(const char* name, int rows, int cols, const QByteArray& app1 = QByteArray())
    {
        const VString p = path(name);
        put_bytes(p, jpeg_bytes(pattern(rows, cols), 95, app1));
        return p;
    }

    ScopedDataFolder data_folder{dir.path()};
};

// Both record states that a failed load leaves: nothing of any photograph.
void expect_no_photograph(const BodyModelProjectImage& image)
{
    EXPECT_FALSE(image.has_image());
    EXPECT_EQ(image.inq_original_image(), nullptr);
    EXPECT_EQ(image.inq_image_pyramid(), nullptr);
    EXPECT_EQ(image.inq_metadata(), nullptr);
    EXPECT_EQ(image.inq_8bit_image(), nullptr);
    EXPECT_TRUE(image.inq_file_name().is_empty());
    EXPECT_EQ(image.inq_longest_side(), 0);
    EXPECT_TRUE(image.inq_working_vimage().is_empty());
}

} // namespace

TEST_F(ProjectImageTest, LoadCodesAndWhatAFailedLoadLeaves)
{
    const VString good = write_jpeg("good.jpg", 300, 400);
    const QByteArray good_bytes = bytes_of(good);
    put_bytes(path("capital.JPG"), good_bytes);
    put_bytes(path("named.bmp"), good_bytes);
    put_bytes(path("cut.jpg"), good_bytes.left(good_bytes.size() / 2));
    put_bytes(path("noise.png"), QByteArray(4000, '\x5a'));
    write_jpeg("tall.jpg", 4000, 299);
    write_jpeg("flat.jpg", 299, 500);

    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"capital.JPG", 0}, {"tall.jpg", 6}, {"flat.jpg", 6}, {"named.bmp", 5},
        {"missing.jpg", 2}, {"", 2},         {"cut.jpg", 3},  {"noise.png", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BodyModelProjectImage image(nullptr);
        ASSERT_EQ(image.load_image(good), 0);
        const VString p = *c.name ? path(c.name) : VString();
        EXPECT_EQ(image.load_image(p), c.code);
        if (c.code == 0) {
            EXPECT_TRUE(image.has_image());
            EXPECT_EQ(image.inq_image_width(), 400);
            EXPECT_EQ(image.inq_image_height(), 300);
            EXPECT_EQ(image.inq_file_name(), p);
            EXPECT_EQ(image.inq_file_bytes().size, good_bytes.size());
        } else {
            // A failed load keeps the photograph that was there, whole.
            EXPECT_TRUE(image.has_image());
            EXPECT_NE(image.inq_image_pyramid(), nullptr);
            EXPECT_EQ(image.inq_image_width(), 400);
            EXPECT_EQ(image.inq_image_height(), 300);
            EXPECT_EQ(image.inq_file_name(), good);
            EXPECT_EQ(image.inq_file_bytes().size, good_bytes.size());
        }
    }
    // Without a photograph before, a failed load leaves none.
    BodyModelProjectImage empty(nullptr);
    EXPECT_EQ(empty.load_image(path("cut.jpg")), 3);
    expect_no_photograph(empty);
}

// A photograph with more pixels than the cap is refused with its own code before it is
// decoded, also when its header names billions of pixels over a few bytes; the photograph
// that was there stays. The cap follows the machine's memory, up to 250 megapixels.
TEST_F(ProjectImageTest, PhotographAboveThePixelCapIsRefused)
{
    EXPECT_GT(BodyModelProjectImage::inq_max_pixels(), 1000000);
    EXPECT_LE(BodyModelProjectImage::inq_max_pixels(), 250000000);

    // A PNG whose header says 60000 x 60000, written byte by byte: the header chunk, the
    // start of the pixel data and the end chunk.
    const auto big_endian = [](QByteArray& out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    const auto chunk = [&big_endian](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type) + data;
        QByteArray out;
        big_endian(out, quint32(data.size()));
        out.append(body);
        big_endian(out, quint32(::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
        return out;
    };
    QByteArray header;
    big_endian(header, 60000);
    big_endian(header, 60000);
    header.append(QByteArray("\x08\x02\x00\x00\x00", 5));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append(chunk("IHDR", header));
    png.append(chunk("IDAT", QByteArray("\x78\x9c\x03\x00", 4)));
    png.append(chunk("IEND", QByteArray()));
    put_bytes(path("huge.png"), png);

    const VString good = write_jpeg("good.jpg", 300, 400);
    BodyModelProjectImage image(nullptr);
    ASSERT_EQ(image.load_image(good), 0);
    EXPECT_EQ(image.load_image(path("huge.png")), BodyModelProjectImage::LOAD_TOO_LARGE);
    EXPECT_EQ(image.inq_image_width(), 400);

    // A cap below the photograph's 120000 pixels refuses it; one at it takes it.
    const VString other = write_jpeg("other.jpg", 300, 400);
    BodyModelProjectImage::set_max_pixels(119999);
    EXPECT_EQ(image.load_image(other), BodyModelProjectImage::LOAD_TOO_LARGE);
    EXPECT_EQ(image.inq_file_name(), good);
    BodyModelProjectImage::set_max_pixels(120000);
    EXPECT_EQ(image.load_image(other), 0);
    BodyModelProjectImage::set_max_pixels(0);
    EXPECT_GT(BodyModelProjectImage::inq_max_pixels(), 1000000);
}

// Camera RAW files go through the RAW helper program, stood in for here by shell scripts in
// <folder>/rexamo/rexamo: one that copies a prepared TIFF to the output path (the third
// argument, base64 with line breaks), one that fails as the helper does for an unreadable
// RAW file, and none at all.
TEST_F(ProjectImageTest, RawFilesOpenThroughTheRawHelper)
{
    ZGeneralPixelMap converted(330, 305, ZGeneralPixelMap::BGRA16);
    for (int y = 0; y < converted.height; ++y) {
        auto* p = reinterpret_cast<uint16_t*>(converted.row(y));
        for (int x = 0; x < converted.width; ++x)
            for (int ch = 0; ch < 4; ++ch)
                p[4 * x + ch] = ch == 3 ? 65535 : static_cast<uint16_t>((x * 131 + y * 71 + ch * 7001) % 65536);
    }
    ZTiffImageWriter tiff(false);
    write_pixel_map(tiff, path("converted.tif").to_z_path(), converted);
    put_bytes(path("shot.NEF"), QByteArray("not really raw"));
    put_bytes(path("shot.cr2"), QByteArray("not really raw"));

    const QString helpers = dir.path() + "/helpers";
    const auto install = [&](const QString& name, const QString& script) {
        QDir(helpers).mkpath(name + "/rexamo");
        QFile file(helpers + "/" + name + "/rexamo/rexamo");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + script).toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    install("copies", "out=$(printf '%s' \"$3\" | tr -d '\\r\\n' | base64 -d)\ncp '" +
                          path("converted.tif").to_qstring() + "' \"$out\"\n");
    install("fails", "exit 11\n");
    QDir(helpers).mkpath("none");

    const ZFilePath previous = ZFilePath::application_folder();
    const int files_before = stored_photo_files();
    const struct {
        const char* helper;
        const char* name;
        int code;
    } cases[] = {
        {"copies", "shot.NEF", 0},
        {"copies", "shot.cr2", 0},
        {"copies", "gone.dng", 2},
        {"fails", "shot.cr2", 4},
        {"none", "shot.cr2", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.helper) + " " + c.name);
        ZFilePath::set_application_folder(ZFilePath(helpers + "/" + c.helper, true));
        ReportCapture quiet;
        BodyModelProjectImage image(nullptr);
        EXPECT_EQ(image.load_image(path(c.name)), c.code);
        EXPECT_EQ(stored_photo_files(), files_before);
        if (c.code != 0) {
            expect_no_photograph(image);
            continue;
        }
        const ZGeneralPixelMap* original = image.inq_original_image();
        ASSERT_NE(original, nullptr);
        ASSERT_EQ(original->type, ZGeneralPixelMap::BGRA16);
        ASSERT_EQ(original->width, converted.width);
        ASSERT_EQ(original->height, converted.height);
        EXPECT_EQ(std::memcmp(original->row(0), converted.row(0), size_t(converted.width) * 8), 0);
        EXPECT_EQ(std::memcmp(original->row(converted.height - 1), converted.row(converted.height - 1),
                              size_t(converted.width) * 8),
                  0);
        EXPECT_EQ(image.inq_file_name(), path(c.name));
        // The bytes kept for a project are the helper's TIFF, which a project
        // reads back without the helper; the camera file's would not load.
        EXPECT_EQ(image.inq_file_extension(), VString("tiff"));
        EXPECT_EQ(image.inq_file_bytes().to_qbytearray(), bytes_of(path("converted.tif")));
        BodyModelProjectImage stored(nullptr);
        ASSERT_EQ(stored.load_image_from_bytes(image.inq_file_bytes(), image.inq_file_extension()), 0);
        ASSERT_EQ(stored.inq_original_image()->type, ZGeneralPixelMap::BGRA16);
        EXPECT_EQ(std::memcmp(stored.inq_original_image()->row(7), original->row(7), size_t(converted.width) * 8), 0);
    }
    ZFilePath::set_application_folder(previous);
}

TEST_F(ProjectImageTest, WorkingLevelAroundEightHundredRootTwo)
{
    const struct {
        int cols, rows, level;
        bool file;
    } cases[] = {
        {1600, 1200, 1, true}, {1100, 800, 0, true}, {1131, 300, 0, false},
        {1132, 300, 1, false}, {300, 2262, 1, false}, {300, 2263, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        BodyModelProjectImage image(nullptr);
        if (c.file)
            ASSERT_EQ(image.load_image(write_jpeg("level.jpg", c.rows, c.cols)), 0);
        else
            image.set_image(VImage(c.rows, c.cols, 3));
        EXPECT_EQ(image.inq_working_level(), c.level);
        EXPECT_EQ(image.inq_working_level_scale(), double(1 << c.level));
        // Level k of the pyramid is ceil(side / 2^k).
        const int k = 1 << c.level;
        EXPECT_EQ(image.inq_working_image_width(), (c.cols + k - 1) / k);
        EXPECT_EQ(image.inq_working_image_height(), (c.rows + k - 1) / k);
        const VImage working = image.inq_working_vimage();
        EXPECT_EQ(working.inq_no_cols(), (c.cols + k - 1) / k);
        EXPECT_EQ(working.inq_no_rows(), (c.rows + k - 1) / k);
        // Every level is there before anyone asks for it.
        const ZPixelMapPyramid* pyramid = image.inq_image_pyramid();
        ASSERT_NE(pyramid, nullptr);
        for (int level = 0; level < pyramid->inq_level_count(); ++level)
            EXPECT_TRUE(pyramid->inq_is_built(level));
    }
}

TEST_F(ProjectImageTest, SixteenBitPhotographGetsItsOwnEightBitCopy)
{
    // A 16-bit TIFF: the copy keeps each sample's high byte and has its own pyramid.
    ZGeneralPixelMap deep(320, 310, ZGeneralPixelMap::BGRA16);
    for (int y = 0; y < deep.height; ++y) {
        auto* p = reinterpret_cast<uint16_t*>(deep.row(y));
        for (int x = 0; x < deep.width; ++x)
            for (int ch = 0; ch < 4; ++ch)
                p[4 * x + ch] = ch == 3 ? 65535 : static_cast<uint16_t>((x * 211 + y * 97 + ch * 5003) % 65536);
    }
    ZTiffImageWriter tiff(false);
    write_pixel_map(tiff, path("deep.tif").to_z_path(), deep);

    BodyModelProjectImage image(nullptr);
    ASSERT_EQ(image.load_image(path("deep.tif")), 0);
    const ZGeneralPixelMap* original = image.inq_original_image();
    ASSERT_EQ(original->type, ZGeneralPixelMap::BGRA16);
    const ZGeneralPixelMap* copy = image.inq_8bit_image();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, original);
    ASSERT_EQ(copy->type, ZGeneralPixelMap::BGRA8);
    int wrong = 0;
    for (int y = 0; y < deep.height; ++y) {
        const auto* want = reinterpret_cast<const uint16_t*>(deep.row(y));
        const uint8_t* got = copy->row(y);
        for (int x = 0; x < 4 * deep.width; ++x)
            wrong += got[x] != (want[x] >> 8);
    }
    EXPECT_EQ(wrong, 0);
    ZPixelMapPyramid* eight = image.inq_8bit_pyramid();
    ASSERT_NE(eight, nullptr);
    EXPECT_NE(eight, image.inq_image_pyramid());
    EXPECT_EQ(eight->inq_level_count(), image.inq_image_pyramid()->inq_level_count());
    EXPECT_TRUE(eight->inq_is_built(eight->inq_level_count() - 1));

    // Mirroring keeps the 16 bits; the file no longer shows the picture.
    image.mirror();
    original = image.inq_original_image();
    ASSERT_EQ(original->type, ZGeneralPixelMap::BGRA16);
    copy = image.inq_8bit_image();
    wrong = 0;
    for (int y = 0; y < deep.height; ++y)
        for (int x = 0; x < deep.width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                const uint16_t want = reinterpret_cast<const uint16_t*>(deep.row(y))[4 * (deep.width - 1 - x) + ch];
                wrong += reinterpret_cast<const uint16_t*>(original->row(y))[4 * x + ch] != want;
                wrong += copy->row(y)[4 * x + ch] != (want >> 8);
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(image.inq_file_name().is_empty());
    EXPECT_TRUE(image.inq_8bit_pyramid()->inq_is_built(1));

    // An 8-bit JPEG afterwards is its own 8-bit view; the old copy goes.
    ASSERT_EQ(image.load_image(write_jpeg("flat.jpg", 300, 300)), 0);
    EXPECT_EQ(image.inq_8bit_image(), image.inq_original_image());
    EXPECT_EQ(image.inq_8bit_pyramid(), image.inq_image_pyramid());
}

// The checksum a project stores with the photograph's bytes is worked out where they are
// loaded and kept with them: a save takes it from there; other bytes, or the same bytes
// once let go, are not taken for them.
TEST_F(ProjectImageTest, FileBytesChecksumIsWorkedOutWhereThePhotographIsLoaded)
{
    BodyModelProjectImage image(nullptr);
    ASSERT_EQ(image.load_image(write_jpeg("sum.jpg", 300, 400)), 0);
    const std::shared_ptr<const ZByteBuffer> bytes = image.inq_shared_file_bytes();
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(BodyModelProjectImageChecksum::is_kept_for(bytes));
    EXPECT_EQ(BodyModelProjectImageChecksum::of(bytes), BodyModelProjectStreamRead::image_checksum(*bytes));
    // A copy of the same bytes in other memory is other bytes.
    auto copy = std::make_shared<ZByteBuffer>();
    ASSERT_TRUE(copy->resize(bytes->size));
    std::memcpy(copy->data, bytes->data, size_t(bytes->size));
    EXPECT_FALSE(BodyModelProjectImageChecksum::is_kept_for(copy));
    EXPECT_EQ(BodyModelProjectImageChecksum::of(copy), BodyModelProjectStreamRead::image_checksum(*bytes));
    EXPECT_FALSE(BodyModelProjectImageChecksum::is_kept_for(bytes));
}

TEST_F(ProjectImageTest, GreyExpandsToFourChannelsAndAlphaBecomesOpaque)
{
    const struct {
        const char* name;
        int type_written;
        int type_read;
    } cases[] = {
        {"grey8.png", ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::BGRA8},
        {"grey16.png", ZGeneralPixelMap::Alpha16, ZGeneralPixelMap::BGRA16},
        {"alpha.png", ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZGeneralPixelMap written(310, 305, c.type_written);
        const int samples = written.inq_channel_count();
        const bool wide = written.inq_bytes_per_channel() == 2;
        auto sample = [&](int x, int y, int ch) { return (x * 7 + y * 13 + ch * 61) % (wide ? 65536 : 256); };
        for (int y = 0; y < written.height; ++y)
            for (int x = 0; x < written.width; ++x)
                for (int ch = 0; ch < samples; ++ch) {
                    if (wide)
                        reinterpret_cast<uint16_t*>(written.row(y))[samples * x + ch] = uint16_t(sample(x, y, ch));
                    else
                        written.row(y)[samples * x + ch] = uint8_t(sample(x, y, ch));
                }
        ZPngImageWriter png;
        png.keep_alpha = true;
        write_pixel_map(png, path(c.name).to_z_path(), written);

        BodyModelProjectImage image(nullptr);
        ASSERT_EQ(image.load_image(path(c.name)), 0);
        const ZGeneralPixelMap* got = image.inq_original_image();
        ASSERT_EQ(got->type, c.type_read);
        ASSERT_EQ(got->width, written.width);
        ASSERT_EQ(got->height, written.height);
        const int full = wide ? 65535 : 255;
        int wrong = 0;
        for (int y = 0; y < got->height; ++y)
            for (int x = 0; x < got->width; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int value = wide ? reinterpret_cast<const uint16_t*>(got->row(y))[4 * x + ch]
                                           : got->row(y)[4 * x + ch];
                    const int want = ch == 3 ? full : sample(x, y, samples == 1 ? 0 : ch);
                    wrong += value != want;
                }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ProjectImageTest, ExifOrientationTurnsThePictureUpright)
{
    // The stored picture is 320 rows x 400 columns; each orientation names
    // where upright pixel (r, c) lies in it.
    const int rows = 320;
    const int cols = 400;
    const struct {
        int orientation;
        bool swapped;
    } cases[] = {{1, false}, {2, false}, {3, false}, {4, false}, {5, true}, {6, true}, {7, true}, {8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const VString p = write_jpeg("turned.jpg", rows, cols, exif_app1(c.orientation));
        BodyModelProjectImage image(nullptr);
        ASSERT_EQ(image.load_image(p), 0);
        ASSERT_NE(image.inq_metadata(), nullptr);
        const VImage upright = image.inq_original_vimage();
        ASSERT_EQ(upright.inq_no_rows(), c.swapped ? cols : rows);
        ASSERT_EQ(upright.inq_no_cols(), c.swapped ? rows : cols);
        int compared = 0;
        int wrong = 0;
        for (int r = 0; r < upright.inq_no_rows(); r += 3)
            for (int col = 0; col < upright.inq_no_cols(); col += 3) {
                const int ur = upright.inq_no_rows() - 1 - r;
                const int uc = upright.inq_no_cols() - 1 - col;
                int sr = 0;
                int sc = 0;
                switch (c.orientation) {
                case 1: sr = r; sc = col; break;
                case 2: sr = r; sc = uc; break;
                case 3: sr = ur; sc = uc; break;
                case 4: sr = ur; sc = col; break;
                case 5: sr = col; sc = r; break;
                case 6: sr = uc; sc = r; break;
                case 7: sr = uc; sc = ur; break;
                case 8: sr = col; sc = ur; break;
                }
                if (!inside_block(sr, sc, 4))
                    continue;
                ++compared;
                for (int l = 0; l < 3; ++l)
                    wrong += std::abs(int(upright.inq(r, col, l)) - pattern_value(sr, sc, l)) > 12;
            }
        EXPECT_GT(compared, 5000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ProjectImageTest, StoredBytesLiveInOneTemporaryFileAsLongAsTheRecord)
{
    const QByteArray jpeg = jpeg_bytes(pattern(300, 360), 90);
    const int before = stored_photo_files();
    {
        BodyModelProjectImage image(nullptr);
        ASSERT_EQ(image.load_image_from_bytes(buffer_of(jpeg), "jpg"), 0);
        ASSERT_EQ(image.load_image_from_bytes(buffer_of(jpeg), "JPG"), 0);
        EXPECT_EQ(stored_photo_files(), before + 1);
        ASSERT_NE(image.inq_temp_file(), nullptr);
        EXPECT_TRUE(image.inq_file_name().contains("QZB-"));
        EXPECT_EQ(VString(image.inq_temp_file()->inq_path().inq_extension()), VString(".jpg"));
        const ZByteBuffer stored = image.inq_file_bytes();
        ASSERT_EQ(stored.size, jpeg.size());
        EXPECT_EQ(std::memcmp(stored.data, jpeg.constData(), size_t(jpeg.size())), 0);
        EXPECT_EQ(image.inq_image_width(), 360);

        // A copy shares the file; it goes with the last holder.
        auto copy = std::make_unique<BodyModelProjectImage>(image, nullptr);
        EXPECT_EQ(copy->inq_temp_file(), image.inq_temp_file());
        EXPECT_EQ(copy->inq_file_name(), image.inq_file_name());
        copy.reset();
        EXPECT_EQ(stored_photo_files(), before + 1);
    }
    EXPECT_EQ(stored_photo_files(), before);

    // Bytes that do not decode fail the load and leave no file behind.
    {
        BodyModelProjectImage image(nullptr);
        EXPECT_EQ(image.load_image_from_bytes(buffer_of(jpeg.left(jpeg.size() / 3)), "jpeg"), 3);
        expect_no_photograph(image);
        EXPECT_EQ(image.inq_temp_file(), nullptr);
        EXPECT_EQ(stored_photo_files(), before);
    }
    // After a stored photograph, bad bytes keep it and its file.
    {
        BodyModelProjectImage image(nullptr);
        ASSERT_EQ(image.load_image_from_bytes(buffer_of(jpeg), "jpg"), 0);
        const std::shared_ptr<ZTmpPath> kept = image.inq_temp_file();
        const VString name = image.inq_file_name();
        EXPECT_EQ(image.load_image_from_bytes(buffer_of(jpeg.left(jpeg.size() / 3)), "png"), 3);
        EXPECT_EQ(image.inq_temp_file(), kept);
        EXPECT_EQ(image.inq_file_name(), name);
        EXPECT_EQ(image.inq_image_width(), 360);
        EXPECT_EQ(image.inq_file_bytes().size, jpeg.size());
        EXPECT_EQ(stored_photo_files(), before + 1);
    }
    EXPECT_EQ(stored_photo_files(), before);
}

// The bytes are kept from the moment the photograph is read: the file may go,
// copies share them, and pixels that no longer show them drop them.
TEST_F(ProjectImageTest, FileBytesAreKeptFromTheLoad)
{
    const VString photo = write_jpeg("kept.JPG", 320, 340);
    const QByteArray bytes = bytes_of(photo);
    BodyModelProjectImage image(nullptr);
    ASSERT_EQ(image.load_image(photo), 0);
    ASSERT_TRUE(QFile::remove(photo.to_qstring()));
    EXPECT_EQ(image.inq_file_bytes().to_qbytearray(), bytes);
    EXPECT_EQ(image.inq_file_extension(), VString("jpg"));

    BodyModelProjectImage copy(image, nullptr);
    EXPECT_EQ(copy.inq_file_bytes().data, image.inq_file_bytes().data);
    EXPECT_EQ(copy.inq_file_extension(), VString("jpg"));

    copy.mirror();
    EXPECT_EQ(copy.inq_file_bytes().size, 0);
    EXPECT_TRUE(copy.inq_file_extension().is_empty());
    EXPECT_EQ(image.inq_file_bytes().to_qbytearray(), bytes);

    image.set_image(VImage(300, 300, 3));
    EXPECT_EQ(image.inq_file_bytes().size, 0);
}

TEST_F(ProjectImageTest, StoredBytesNeedABarePhotoExtension)
{
    const QByteArray jpeg = jpeg_bytes(pattern(300, 300), 90);
    const int before = stored_photo_files();
    for (const char* extension : {"bmp", "", "../x.jpg", "jpg/..", "a/b", ".jpg", "jpg.exe", "kzb"}) {
        SCOPED_TRACE(extension);
        BodyModelProjectImage image(nullptr);
        ReportCapture capture;
        EXPECT_EQ(image.load_image_from_bytes(buffer_of(jpeg), extension), 5);
        EXPECT_TRUE(capture.inq_messages().join("\n").contains("is not a photo extension"));
        EXPECT_FALSE(image.has_image());
        EXPECT_EQ(image.inq_temp_file(), nullptr);
        EXPECT_EQ(stored_photo_files(), before);
    }
}

TEST_F(ProjectImageTest, DisplayBuffersAreRemadeOnlyWhenTheirSizeChanges)
{
    BodyModelProjectImage image(nullptr);
    EXPECT_EQ(image.inq_display_image(), nullptr);
    EXPECT_EQ(image.inq_display_image2(), nullptr);
    EXPECT_EQ(image.inq_display_image3(), nullptr);
    EXPECT_EQ(image.inq_device_pixel_ratio(), 1.0);
    image.set_image(pattern(300, 400));

    // 300 x 200 at ratio 1.5: 450 x 300.
    image.set_display_size(VRect(300, 200), 1.5);
    EXPECT_EQ(image.inq_device_pixel_ratio(), 1.5);
    ZGeneralPixelMap* first = image.inq_display_image();
    ZGeneralPixelMap* second = image.inq_display_image2();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->width, 450);
    EXPECT_EQ(first->height, 300);
    EXPECT_EQ(first->type, ZGeneralPixelMap::BGRA8);
    EXPECT_EQ(second->width, 450);
    EXPECT_EQ(image.inq_display_image3(), nullptr);
    fill_bytes(*first, 0x11);
    fill_bytes(*second, 0x22);

    image.set_display_size(VRect(300, 200), 1.5);
    ASSERT_EQ(image.inq_display_image(), first);
    ASSERT_EQ(image.inq_display_image2(), second);
    EXPECT_EQ(first->row(150)[4 * 200], 0x11);
    EXPECT_EQ(second->row(299)[4 * 449 + 3], 0x22);

    // Sizes are rounded to even numbers of pixels: 200.8 -> 200, 100.5 -> 100.
    image.set_display_size(VRect(100.4, 50.25), 2.0);
    EXPECT_EQ(image.inq_display_image()->width, 200);
    EXPECT_EQ(image.inq_display_image()->height, 100);
    image.set_display_size3(VRect(60, 40));
    ASSERT_NE(image.inq_display_image3(), nullptr);
    EXPECT_EQ(image.inq_display_image3()->width, 120);
    EXPECT_EQ(image.inq_display_image3()->height, 80);
    EXPECT_EQ(image.inq_device_pixel_ratio(), 2.0);
}

TEST_F(ProjectImageTest, DisplayRectAndPyramidLevelOfAView)
{
    BodyModelProjectImage image(nullptr);
    image.set_image(VImage(1200, 1600, 3));
    EXPECT_TRUE(image.inq_display_rect(VRect(1600, 1200), false).is_empty());
    image.set_display_size(VRect(400, 300), 1.0);

    // The view's scale is min(400 / view width, 300 / view height); the image
    // then spans its size times that scale.
    const struct {
        VRect view;
        double left, top, width, height;
        int level;
    } cases[] = {
        {VRect(1600, 1200), 0, 0, 400, 300, 2},
        {VRect(VPoint2D(800, 600), 800, 600, 0), -200, -150, 800, 600, 1},
        {VRect(VPoint2D(800, 600), 3200, 1200, 0), 100, 75, 200, 150, 3},
        {VRect(VPoint2D(800, 600), 100, 75, 0), -3000, -2250, 6400, 4800, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const VRect shown = image.inq_display_rect(c.view, false);
        EXPECT_NEAR(shown.inq_leftmost(), std::trunc(c.left), 1.0);
        EXPECT_NEAR(shown.inq_topmost(), std::trunc(c.top), 1.0);
        EXPECT_NEAR(shown.width, c.width, 1e-6);
        EXPECT_NEAR(shown.height, c.height, 1e-6);
        EXPECT_EQ(image.inq_pyramid_level(c.view), c.level);
    }
}

TEST_F(ProjectImageTest, RegionsAreCutOutThroughTheQuadWarp)
{
    BodyModelProjectImage image(nullptr);
    EXPECT_TRUE(image.render_region(VRect(10, 10), VRect(10, 10)).is_empty());
    const VImage picture = pattern(300, 400);
    image.set_image(picture);

    // An upright region at its own size is the pixels under it.
    const VImage cut = image.render_region(VRect(120, 80), VRect(VPoint2D(150, 100), 120, 80, 0));
    EXPECT_TRUE(cut == picture.inq_sub_array(60, 139, 90, 209));

    // A turned, reduced region equals the quad warp drawn directly.
    const VRect region(VPoint2D(200, 150), 100, 60, 0.4);
    ZGeneralPixelMap base(*image.inq_original_image());
    ZPixelMapPyramid pyramid(base, true, false);
    pyramid.build_all_levels();
    ZGeneralPixelMap direct(50, 30, ZGeneralPixelMap::BGRA8);
    direct.clear();
    VWarpImage::render_quad(pyramid, direct, VQuad(region));
    const VImage turned = image.render_region(VRect(50, 30), region);
    ASSERT_EQ(turned.inq_no_cols(), 50);
    ASSERT_EQ(turned.inq_no_rows(), 30);
    EXPECT_TRUE(turned == VImage(direct));
}

// A quadrilateral four times the output's size a side is drawn from pyramid
// level 2; on a photograph whose red and green rise linearly along x and y,
// every output pixel shows the value at the point where OpenCV's homography
// of the rectangle's pixel centres onto the quad puts it. No photograph, no
// size or a quad without area gives nothing.
TEST_F(ProjectImageTest, WarpedQuadSamplesTheMatchingPyramidLevel)
{
    BodyModelProjectImage image(nullptr);
    const VQuad quad(VPoint2D(300, 200), VPoint2D(700, 260), VPoint2D(640, 660), VPoint2D(240, 600));
    {
        ReportCapture capture;
        EXPECT_TRUE(image.inq_warped_quad(quad, VRect(100, 100)).is_empty());
        EXPECT_EQ(capture.count(), 1);
    }
    VImage picture(800, 1200, 3);
    for (int r = 0; r < 800; ++r)
        for (int c = 0; c < 1200; ++c) {
            *picture.inq_ptr(r, c, 0) = static_cast<unsigned char>(c / 5);
            *picture.inq_ptr(r, c, 1) = static_cast<unsigned char>(r / 4);
            *picture.inq_ptr(r, c, 2) = 100;
        }
    image.set_image(picture);
    {
        ReportCapture capture;
        EXPECT_TRUE(image.inq_warped_quad(quad, VRect(0, 10)).is_empty());
        EXPECT_TRUE(image.inq_warped_quad(VQuad(VPoint2D(5, 5), VPoint2D(50, 50), VPoint2D(100, 100),
                                                VPoint2D(20, 20)),
                                          VRect(10, 10))
                        .is_empty());
        EXPECT_EQ(capture.count(), 2);
    }

    const VImage warped = image.inq_warped_quad(quad, VRect(100, 100));
    ASSERT_EQ(warped.inq_no_rows(), 100);
    ASSERT_EQ(warped.inq_no_cols(), 100);
    ASSERT_EQ(warped.inq_no_layers(), 3);
    const cv::Point2f rect[4] = {{0.0f, 0.0f}, {100.0f, 0.0f}, {100.0f, 100.0f}, {0.0f, 100.0f}};
    cv::Point2f corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = cv::Point2f(float(quad.inq_points()[i].x), float(quad.inq_points()[i].y));
    const cv::Mat homography = cv::getPerspectiveTransform(rect, corners);
    std::vector<cv::Point2d> centres, points;
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            centres.emplace_back(c + 0.5, r + 0.5);
    cv::perspectiveTransform(centres, points, homography);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) {
            const cv::Point2d p = points[static_cast<std::size_t>(r * 100 + c)];
            ASSERT_NEAR(warped.inq(r, c, 0), p.x / 5.0, 2.0) << r << ", " << c;
            ASSERT_NEAR(warped.inq(r, c, 1), p.y / 4.0, 2.0) << r << ", " << c;
            ASSERT_EQ(warped.inq(r, c, 2), 100) << r << ", " << c;
        }
}

TEST_F(ProjectImageTest, ThumbnailSquareFollowsTheFirstPerson)
{
    ReportCapture quiet;
    {
        BodyModelProject empty{VImage()};
        EXPECT_EQ(empty.inq_status(), 1);
        EXPECT_FALSE(empty.inq_image()->has_image());
        EXPECT_EQ(empty.inq_image()->make_thumbnail(false), nullptr);
    }

    // The upright figure spans x 140..260 and y 50..650; with 10% more it is
    // 132 x 660 about (200, 350). Its square of side 660 sticks out of a
    // 400-wide picture, so it shrinks by 0.9 about the face (200, 75) until
    // narrower than 400 (five times), then lies against the right border.
    BodyModelProject project{pattern(720, 400)};
    EXPECT_EQ(project.inq_status(), 0);
    EXPECT_EQ(project.inq_image()->inq_project(), &project);
    BodyModelProjectImage& image = *project.inq_image();
    BodyModels people;
    people.add_body_model(fitted_model());
    project.set_body_models(people);
    project.inq_body_model(0)->inq_face()->set_face_rect(VRect(VPoint2D(200, 75), 50, 50, 0));

    const double shrink = std::pow(0.9, 5);
    const double side = 660 * shrink;
    const struct {
        bool lite;
        double x, y, side;
    } cases[] = {
        {false, 400 - side / 2, 75 + 275 * shrink, side},
        {true, 200, 360, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lite);
        const VRect square = image.inq_thumbnail_square(c.lite);
        EXPECT_NEAR(square.centre.x, c.x, 1e-6);
        EXPECT_NEAR(square.centre.y, c.y, 1e-6);
        EXPECT_NEAR(square.width, c.side, 1e-6);
        EXPECT_NEAR(square.height, c.side, 1e-6);
        EXPECT_EQ(square.angle, 0.0);
    }

    // Moved 150 to the left, the figure's box is cut at x = 0 to 0..116; its
    // square of side 660 about (58, 350) then lies against the left border.
    BodySculpting::Skeleton moved = upright_skeleton();
    moved.translate_positions(VPoint2D(-150, 0));
    BodyModelProject beside{pattern(1000, 1000)};
    BodyModels person;
    person.add_body_model(fitted_model(moved));
    beside.set_body_models(person);
    const VRect square = beside.inq_image()->inq_thumbnail_square(false);
    EXPECT_NEAR(square.centre.x, 330, 1e-6);
    EXPECT_NEAR(square.centre.y, 350, 1e-6);
    EXPECT_NEAR(square.width, 660, 1e-6);

    // The thumbnail shows that square: pixel (i, j) is the picture at
    // (left + (j + 0.5) s, top + (i + 0.5) s), s = 660 / 256.
    const std::unique_ptr<ZGeneralPixelMap> thumbnail = beside.inq_image()->make_thumbnail(false);
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_EQ(thumbnail->width, 256);
    ASSERT_EQ(thumbnail->height, 256);
    ASSERT_EQ(thumbnail->type, ZGeneralPixelMap::BGRA8);
    const VImage shown(*thumbnail);
    const double s = 660.0 / 256.0;
    int compared = 0;
    int wrong = 0;
    for (int i = 0; i < 256; i += 2)
        for (int j = 0; j < 256; j += 2) {
            const int row = int(20 + (i + 0.5) * s);
            const int col = int(0 + (j + 0.5) * s);
            if (!inside_block(row, col, 8))
                continue;
            ++compared;
            for (int l = 0; l < 3; ++l)
                wrong += std::abs(int(shown.inq(i, j, l)) - pattern_value(row, col, l)) > 2;
        }
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ProjectImageTest, CopyIsDeepAndAdjustedImageHasItsPyramid)
{
    BodyModelProjectImage image(nullptr);
    const VImage picture = pattern(300, 400);
    image.set_image(picture);
    image.set_adjusted_image(*image.inq_original_image());
    image.set_display_size(VRect(100, 80), 1.0);
    ASSERT_NE(image.inq_adjusted_pyramid(), nullptr);
    EXPECT_TRUE(image.inq_adjusted_vimage() == picture);

    // Pixels changed in place reach the pyramid after a rebuild.
    fill_bytes(*image.inq_adjusted_image(), 0x40);
    image.rebuild_adjusted_pyramid();
    EXPECT_EQ(image.inq_adjusted_pyramid()->inq_level(2).row(10)[4 * 10], 0x40);

    BodyModelProjectImage copy(image, nullptr);
    EXPECT_TRUE(copy.inq_original_vimage() == picture);
    EXPECT_NE(copy.inq_original_image(), image.inq_original_image());
    EXPECT_NE(copy.inq_adjusted_image(), image.inq_adjusted_image());
    EXPECT_EQ(copy.inq_adjusted_image()->row(5)[0], 0x40);
    ASSERT_NE(copy.inq_image_pyramid(), nullptr);
    EXPECT_TRUE(copy.inq_image_pyramid()->inq_is_built(copy.inq_image_pyramid()->inq_level_count() - 1));
    EXPECT_EQ(copy.inq_working_level(), image.inq_working_level());
    ASSERT_NE(copy.inq_display_image2(), nullptr);
    EXPECT_EQ(copy.inq_display_image2()->width, 100);
    EXPECT_EQ(copy.inq_8bit_image(), copy.inq_original_image());
}

namespace {

// Records the conversions asked of it and marks the converted map.
class MarkingEngine : public ZColourEngine
{
public:
    explicit MarkingEngine(std::vector<std::shared_ptr<ZICC>>& sources) : sources(sources) {}
    bool query(int, int) override { return true; }
    void convert_other(void*, const std::shared_ptr<ZICC>&, const std::shared_ptr<ZICC>&) override {}
    void convert_colour(ZFloatColour&, const std::shared_ptr<ZICC>&, const std::shared_ptr<ZICC>&) override {}
    void convert_pixel_map(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from,
                           const std::shared_ptr<ZICC>&) override
    {
        sources.push_back(from);
        map.row(0)[0] = 7;
    }

private:
    std::vector<std::shared_ptr<ZICC>>& sources;
};

// Installs an engine for one test and removes it however the test ends.
struct ScopedColourEngine
{
    explicit ScopedColourEngine(std::unique_ptr<ZColourEngine> engine) { install_colour_engine(std::move(engine)); }
    ~ScopedColourEngine() { install_colour_engine(nullptr); }
};

} // namespace

TEST_F(ProjectImageTest, ThumbnailLeavesTheEmbeddedProfileForTheStandardOne)
{
    // The profile's bytes travel verbatim from the file into the metadata.
    const image_file_test::Bytes profile(300, 0x5c);
    put_bytes(path("profiled.jpg"), jpeg_bytes(pattern(320, 320), 90, QByteArray(), profile));

    std::vector<std::shared_ptr<ZICC>> sources;
    ScopedColourEngine engine(std::make_unique<MarkingEngine>(sources));
    BodyModelProjectImage image(nullptr);
    ASSERT_EQ(image.load_image(path("profiled.jpg")), 0);
    ASSERT_NE(image.inq_metadata(), nullptr);
    const std::shared_ptr<ZICC> embedded = image.inq_metadata()->icc_profile;
    ASSERT_NE(embedded, nullptr);
    ASSERT_EQ(embedded->bytes.size, int(profile.size()));
    EXPECT_EQ(std::memcmp(embedded->bytes.data, profile.data(), profile.size()), 0);

    const std::unique_ptr<ZGeneralPixelMap> thumbnail = image.make_thumbnail(true);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0], embedded);
    EXPECT_EQ(thumbnail->row(0)[0], 7);

    // Without a profile nothing is converted.
    ASSERT_EQ(image.load_image(write_jpeg("plain.jpg", 320, 320)), 0);
    image.make_thumbnail(true);
    EXPECT_EQ(sources.size(), 1u);
}
