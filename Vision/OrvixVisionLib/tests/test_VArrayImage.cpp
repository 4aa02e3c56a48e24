/*
 * Checks loading and saving of arrays as pictures, and their conversion to raster buffers and
 * pixel maps. JPEG loading is compared with the output of the command line tools cjpeg and djpeg,
 * which exchange pictures with the tests through small PNM files. PNG, BMP, TIFF and binary array
 * files are written and read back through save_image, save_binary and load_image. What matters
 * throughout is that row 0 is the top of the picture and that values outside the range of the file
 * format are saturated. All files live in the temporary folder of the fixture.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/ImageFiles/ZTiffImageReader.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

using namespace OrvixVisionLib;

namespace {

class VArrayImageTest : public TemporaryFolderTest
{
protected:

    // Runs a libjpeg-turbo tool with an argument list; true when it exits with 0.
    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // waitForFinished returns false when the tool cannot be started or needs more than 30
        // seconds. The exit status is tested before the exit code because the code means nothing
        // after a crash.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // Writes a binary PPM (P6) or PGM (P5) of the picture: rows top first.
    static void write_pnm(const VString& name, const VArray& picture)
    {
        const int rows = picture.inq_no_rows();
        const int cols = picture.inq_no_cols();
        const int layers = picture.inq_no_layers();
        QByteArray bytes = QByteArray(layers == 3 ? "P6\n" : "P5\n") + QByteArray::number(cols) + " " +
                           QByteArray::number(rows) + "\n255\n";
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int l = 0; l < layers; ++l)
                    bytes.append(static_cast<char>(static_cast<unsigned char>(picture(r, c, l))));
        QFile file(name.to_qstring());
        // An ASSERT leaves only this helper, not the test that called it, so a test goes on after
        // a failure here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Reads a binary PPM or PGM as djpeg writes it into an array, rows top first.
    static VArray read_pnm(const VString& name)
    {
        QFile file(name.to_qstring());
        if (!file.open(QIODevice::ReadOnly))
            return VArray();
        const QByteArray bytes = file.readAll();
        // The first 64 bytes are enough for the magic, the width and the height. simplified turns
        // the line breaks into single spaces, so a split gives these as the first three parts; a
        // comment in the header would upset this.
        const QList<QByteArray> header = bytes.left(64).simplified().split(' ');
        const int layers = header[0] == "P6" ? 3 : 1;
        const int cols = header[1].toInt();
        const int rows = header[2].toInt();
        const int size = rows * cols * layers;
        // Counting back from the end of the file finds the pixels without knowing the length of
        // the header.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + bytes.size() - size;
        VArray picture(rows, cols, layers);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int l = 0; l < layers; ++l)
                    picture(r, c, l) = p[(r * cols + c) * layers + l];
        return picture;
    }

    // A picture whose rows, columns and channels all differ.
    static VArray test_picture(int rows, int cols, int layers)
    {
        VArray picture(rows, cols, layers);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int l = 0; l < layers; ++l)
                    picture(r, c, l) = (r * 9 + c * 4 + l * 80) % 256;
        return picture;
    }
};

} // namespace

TEST_F(VArrayImageTest, JpegPixelsAreThoseOfDjpegWithRowZeroAtTheTop)
{
    for (int layers : {3, 1}) {
        const VArray picture = test_picture(24, 37, layers);
        write_pnm(path("in.pnm"), picture);
        // The two names also cover an upper case extension and the longer spelling.
        const VString jpeg = path(layers == 3 ? "photo.JPG" : "grey.jpeg");
        QStringList arguments {"-quality", "90", "-outfile", jpeg.to_qstring(), path("in.pnm").to_qstring()};
        if (layers == 1)
            arguments.prepend("-grayscale");
        ASSERT_TRUE(run("cjpeg", arguments));
        ASSERT_TRUE(run("djpeg", {"-pnm", "-outfile", path("out.pnm").to_qstring(), jpeg.to_qstring()}));
        // JPEG loses detail, so the exact comparison is made with the pixels djpeg decodes and not
        // with the original picture.
        const VArray expected = read_pnm(path("out.pnm"));
        ASSERT_EQ(expected.inq_no_layers(), layers);

        VArray loaded;
        ASSERT_TRUE(loaded.load_image(jpeg));
        EXPECT_EQ(loaded.inq_no_rows(), 24);
        EXPECT_EQ(loaded.inq_no_cols(), 37);
        EXPECT_EQ(loaded.inq_no_layers(), layers);
        EXPECT_TRUE(loaded == expected) << layers << " layers";
        // The top row of the picture stays on top: near the original, far from the bottom row.
        EXPECT_NEAR(loaded(0, 5, 0), picture(0, 5, 0), 12);
        VImage bytes;
        ASSERT_TRUE(bytes.load_image(jpeg));
        EXPECT_TRUE(VArray(bytes) == expected);
    }
}

TEST_F(VArrayImageTest, PngAndBinaryRoundTrips)
{
    VArray values(2, 3);
    const double v[] = {-20, 0, 100, 255, 256, 300};
    values.set_data(v);
    // Without stretching, values are cut to 0 to 255: -20 becomes 0, and both 256 and 300 become
    // 255.
    ASSERT_TRUE(values.save_image(path("a.png"), false));
    VArray clamped;
    ASSERT_TRUE(clamped.load_image(path("a.png")));
    EXPECT_EQ(clamped(0, 0), 0);
    EXPECT_EQ(clamped(0, 2), 100);
    EXPECT_EQ(clamped(1, 2), 255);
    // The minimum is -20 and the maximum 300, so 0 is stored as 20 * 255 / 300 = 17. The division
    // is by the maximum and not by the range, which takes 300 itself to 272 and makes the
    // saturation necessary.
    ASSERT_TRUE(values.save_image(path("b.png"), true));
    VArray stretched;
    ASSERT_TRUE(stretched.load_image(path("b.png")));
    // (v - min) * 255 / max, saturated.
    EXPECT_EQ(stretched(0, 0), 0);
    EXPECT_EQ(stretched(0, 1), 17);
    EXPECT_EQ(stretched(1, 2), 255);

    const VArray colour = test_picture(5, 4, 3);
    ASSERT_TRUE(colour.save_image(path("c.png"), false));
    VArrayInt back;
    ASSERT_TRUE(back.load_image(path("c.png")));
    EXPECT_TRUE(VArray(back) == colour);

    // Binary array files by their exact extension; other spellings go to QImage.
    ASSERT_TRUE(colour.save_binary(path("model.DAT"), false));
    VArray binary;
    EXPECT_TRUE(binary.load_image(path("model.DAT")));
    EXPECT_TRUE(binary == colour);
    ASSERT_TRUE(colour.save_binary(path("model.Dat"), false));
    ReportCapture capture;
    EXPECT_FALSE(binary.load_image(path("model.Dat")));
    EXPECT_EQ(capture.last(), "VArrayBase::load_image - could not load image\n");

    // Other extensions through QImage.
    ASSERT_TRUE(colour.save_image(path("c.bmp"), true));
    VArray bmp;
    ASSERT_TRUE(bmp.load_image(path("c.bmp")));
    EXPECT_TRUE(bmp == colour);
}

TEST_F(VArrayImageTest, SixteenBitTiff)
{
    VArray deep(3, 2);
    const double v[] = {0, 257, 1000, 65535, 70000, -5};
    deep.set_data(v);
    // A TIFF keeps 16 bits per value, so 257 and 1000 survive, while 70000 is cut to 65535 and -5
    // to 0.
    ASSERT_TRUE(deep.save_image(path("d.tiff"), false));
    {
        // The inner scope destroys the reader before the same file is loaded below.
        ZTiffImageReader reader(path("d.tiff").to_z_path());
        const std::unique_ptr<ZGeneralPixelMap> map = reader.read_pixel_map(0, 0);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->type, ZGeneralPixelMap::Alpha16);
    }
    VArrayInt ints;
    ASSERT_TRUE(ints.load_image(path("d.tiff")));
    EXPECT_EQ(ints.inq(1), 257);
    EXPECT_EQ(ints.inq(3), 65535);
    EXPECT_EQ(ints.inq(4), 65535);
    EXPECT_EQ(ints.inq(5), 0);
    VImage bytes;
    ASSERT_TRUE(bytes.load_image(path("d.tiff")));
    // Loading into bytes divides by 257, which maps 65535 exactly to 255; 1000 gives 3.
    EXPECT_EQ(bytes.inq_ptr(0, 0)[2], 1000 / 257);
    EXPECT_EQ(bytes.inq_ptr(0, 0)[3], 255);
}

TEST_F(VArrayImageTest, Refusals)
{
    ReportCapture capture;
    // Pictures need one or three layers. The refusal must come before the file is created, so that
    // nothing is left behind.
    for (int layers : {2, 4}) {
        EXPECT_FALSE(VArray(2, 2, layers).save_image(path("x.png"), false));
        EXPECT_EQ(capture.last(), "VArrayBase::save_image - array is not suitably dimensioned for saving\n");
        EXPECT_FALSE(file_exists(path("x.png")));
    }
    VArray kept(1, 2);
    EXPECT_FALSE(kept.load_image(path("missing.png")));
    EXPECT_EQ(capture.last(), QString("VArrayBase::load_image - cannot read file %1\n").arg(dir.filePath("missing.png")));
    // A file that cannot be read leaves the array as it was.
    EXPECT_EQ(kept.inq_no_cols(), 2);

    EXPECT_FALSE(VArray(2, 2).save_image(path("no/such/folder/x.bmp"), false));
    EXPECT_EQ(capture.last(), QString("VArrayBase::save_image - failed to save image: %1\n")
                                  .arg(dir.filePath("no/such/folder/x.bmp")));

    // Raster conversions: a colour raster in and out, rows flipped both ways.
    const VArray colour = test_picture(3, 4, 3);
    ZRasterHandle raster = colour.convert_to_raster_buffer(false, true);
    ASSERT_FALSE(raster.is_null());
    EXPECT_TRUE(raster->format.has_colour);
    // With three rows, row 0 of the array is row 2 of the raster. Channel 0 sits at byte 2 of a
    // pixel because the colours are stored in the order blue, green, red.
    EXPECT_EQ(raster->data[raster->stride * 2 + 2], colour(0, 0, 0));
    VArray back;
    EXPECT_TRUE(back.convert_from_raster_buffer(raster, true));
    EXPECT_TRUE(back == colour);
    // A null handle is refused by the return value and need not be checked by the caller.
    EXPECT_FALSE(back.convert_from_raster_buffer(ZRasterHandle(), true));
    const ZGeneralPixelMap map = colour.convert_to_z_general_pixel_map(false, true);
    EXPECT_EQ(map.type, ZGeneralPixelMap::BGRA8);
    EXPECT_EQ(map.row(2)[2], colour(0, 0, 0));
}
