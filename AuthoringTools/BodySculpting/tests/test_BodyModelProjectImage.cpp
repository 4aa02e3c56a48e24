#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"
#include "Utility/Files/ZTmpPath.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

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
// `app1`, when given, goes into an APP1 segment right after the JFIF header.
QByteArray jpeg_bytes(const VImage& image, int quality, const QByteArray& app1 = QByteArray())
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int layers = image.inq_no_layers();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(cols);
    cinfo.image_height = static_cast<JDIMENSION>(rows);
    cinfo.input_components = layers;
    cinfo.in_color_space = layers == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (!app1.isEmpty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                          static_cast<unsigned>(app1.size()));
    std::vector<JSAMPLE> line(static_cast<size_t>(cols) * layers);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < layers; ++l)
                line[static_cast<size_t>(c) * layers + l] = image.inq(r, c, l);
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<int>(size));
    std::free(out);
    return bytes;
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
            expect_no_photograph(image);
            EXPECT_EQ(image.inq_file_bytes().size, 0);
        }
    }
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

    // An 8-bit JPEG afterwards is its own 8-bit view; the old copy goes.
    ASSERT_EQ(image.load_image(write_jpeg("flat.jpg", 300, 300)), 0);
    EXPECT_EQ(image.inq_8bit_image(), image.inq_original_image());
    EXPECT_EQ(image.inq_8bit_pyramid(), image.inq_image_pyramid());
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
