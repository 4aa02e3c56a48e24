/*
 * Checks how VArray passes to and from other forms: the binary stream, delimited text, float
 * files, JPEG pictures, and the matrix, colour, quad and image types of this library, OpenCV and
 * Qt. The stream tests share stream_form and read_stream, which write to and read from memory,
 * with matrix_2x3 as the common sample. Exact bytes are pinned first, then round trips, then
 * damaged streams made by altering good bytes. The file tests use a fixture and write their input
 * before loading it. Refusals are observed through ReportCapture.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VSparseMatrix.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

QByteArray stream_form(const VArray& a)
{
    // The inner block ends the writer's life before the buffer it points to is turned into bytes.
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        a.Write(out);
    }
    return buffer.to_qbytearray();
}

// Reads the stream form from the bytes into the array; the read's answer.
bool read_stream(VArray& a, const QByteArray& bytes)
{
    // The reader works on a pointer to this local buffer, so the buffer is declared first and
    // outlives it. The array may be changed even when the answer is false.
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    return a.Read(in);
}

VArray matrix_2x3()
{
    VArray a(2, 3);
    // Six different values in linear order make a swapped or missing element visible.
    for (int i = 0; i < 6; ++i)
        a(i) = i + 1;
    return a;
}

} // namespace

TEST(VArrayStreams, TwoByThreeHasTheExactBigEndianBytes)
{
    // Big-endian 32-bit words: the number of dimensions, 5, then the five extents with the 3
    // columns before the 2 rows, then 1 to 6 as IEEE floats. That is 6 * 4 + 6 * 4 = 48 bytes.
    const QByteArray expected = QByteArray::fromHex("00000005"
                                                    "00000003"
                                                    "00000002"
                                                    "00000001"
                                                    "00000001"
                                                    "00000001"
                                                    "3F800000"
                                                    "40000000"
                                                    "40400000"
                                                    "40800000"
                                                    "40A00000"
                                                    "40C00000");
    EXPECT_EQ(stream_form(matrix_2x3()), expected);

    VArray back;
    // Reading the literal bytes, not the writer's output, keeps matching mistakes in Write and
    // Read from cancelling out.
    EXPECT_TRUE(read_stream(back, expected));
    EXPECT_TRUE(back == matrix_2x3());
}

TEST(VArrayStreams, RoundTripsGoThroughTheNearestFloat)
{
    VArray tenth(1, 1);
    // A double 0.1 is not representable as a float, so the round trip returns the nearest float
    // widened again, not the original value.
    tenth(0) = 0.1;
    VArray back;
    ASSERT_TRUE(read_stream(back, stream_form(tenth)));
    EXPECT_EQ(back(0), static_cast<double>(0.1f));
    EXPECT_NE(back(0), 0.1);

    // The default empty state is 24 bytes and reads back with dims [0, 1, 1, 1, 1].
    const QByteArray empty = stream_form(VArray());
    EXPECT_EQ(empty, QByteArray::fromHex("00000005000000000000000100000001" "0000000100000001"));
    // The target starts full, so the read has to replace the old extents and not just add nothing.
    VArray e = matrix_2x3();
    ASSERT_TRUE(read_stream(e, empty));
    EXPECT_EQ(e.inq_length(), 0);
    EXPECT_EQ(e.inq_dim(0), 0);
    EXPECT_EQ(e.inq_dim(1), 1);

    // Three layers keep their planes.
    VArray cube(2, 2, 3);
    // Steps of a half from -3 to 2.5 are exact as floats, so the arrays can be compared for
    // equality.
    for (int i = 0; i < cube.inq_length(); ++i)
        cube(i) = i * 0.5 - 3;
    VArray cube_back;
    ASSERT_TRUE(read_stream(cube_back, stream_form(cube)));
    EXPECT_TRUE(cube_back == cube);
}

TEST(VArrayStreams, UntrustedStreamsAreRefused)
{
    const QByteArray good = stream_form(matrix_2x3());
    QByteArray three = good;
    // Byte 3 is the low byte of the first big-endian word, so the count of dimensions becomes 3
    // instead of 5.
    three[3] = 3;
    QByteArray negative = good;
    negative.replace(4, 4, QByteArray::fromHex("FFFFFFFF"));
    QByteArray huge = good;
    // Both leading extents become 2147483647, whose product is far beyond a 32-bit count.
    huge.replace(4, 8, QByteArray::fromHex("7FFFFFFF7FFFFFFF"));

    struct Case {
        const char* what;
        QByteArray bytes;
        // Tells how far the read got before it failed. A missing or wrong first word leaves the
        // old contents alone, while a failure in the extents or elements leaves the array empty.
        // Cutting the 48 bytes to 10 ends inside the second extent, and cutting them to 46 ends
        // inside the last float.
        bool keeps_contents;
    };
    const Case cases[] = {
        {"first word 3", three, true},
        {"negative dims", negative, false},
        {"dims overflowing the count", huge, false},
        {"truncated elements", good.left(good.size() - 2), false},
        {"truncated dims", good.left(10), false},
        {"nothing at all", QByteArray(), true},
    };
    for (const Case& c : cases) {
        // Each case needs a freshly filled array, since some of the reads empty it.
        VArray a = matrix_2x3();
        ReportCapture reports;
        EXPECT_FALSE(read_stream(a, c.bytes)) << c.what;
        EXPECT_GE(reports.count(), 1) << c.what;
        if (c.keeps_contents)
            EXPECT_TRUE(a == matrix_2x3()) << c.what;
        else
            EXPECT_TRUE(a.is_empty()) << c.what;
    }
    VArray a = matrix_2x3();
    ReportCapture reports;
    read_stream(a, three);
    EXPECT_EQ(reports.last(), "VArray::Read - maximum number of dimensions does not agree\n");
}

class VArrayTextFiles : public TemporaryFolderTest
{
};

TEST_F(VArrayTextFiles, DelimitedText)
{
    struct Case {
        const char* what;
        const char* text;
        const char* separator;
        int rows;
        int cols;
        // Expected elements row by row. A line with fewer fields is filled up with 0, and text
        // that is not a number reads as 0. Dropping an empty field moves later ones left, so the 2
        // of "1,,2" lands in column 1.
        std::vector<double> values;
    };
    const Case cases[] = {
        {"short second line", "1,2,3\n4,5\n", ",", 2, 3, {1, 2, 3, 4, 5, 0}},
        {"blank lines", "\n1,2,3\n\n\n4,5\n\n", ",", 2, 3, {1, 2, 3, 4, 5, 0}},
        {"carriage returns", "1,2,3\r\n4,5\r\n", ",", 2, 3, {1, 2, 3, 4, 5, 0}},
        {"not a number", "a,1", ",", 1, 2, {0, 1}},
        {"tab separated decimals", "0.5\t-2e3\n", "\t", 1, 2, {0.5, -2000}},
        {"empty fields dropped", "1,,2\n", ",", 1, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        const VString name = path("data.txt");
        put_bytes(name, c.text);
        const VArray a = VArray::dlmread(name, c.separator, true);
        // The shape is asserted first because the loop uses the array's length to index the
        // expected values.
        ASSERT_EQ(a.inq_no_rows(), c.rows) << c.what;
        ASSERT_EQ(a.inq_no_cols(), c.cols) << c.what;
        for (int i = 0; i < a.inq_length(); ++i)
            EXPECT_EQ(a(i), c.values[static_cast<std::size_t>(i)]) << c.what << " element " << i;
    }

    ReportCapture reports;
    put_bytes(path("empty.txt"), "");
    EXPECT_TRUE(VArray::dlmread(path("empty.txt"), ",", true).is_empty());
    // This must come before the next call, which adds a report for the missing file.
    EXPECT_EQ(reports.count(), 0);
    EXPECT_TRUE(VArray::dlmread(path("missing.txt"), ",", true).is_empty());
    EXPECT_EQ(reports.last(), "VArray::dlmread -- the file does not exist\n");
}

TEST_F(VArrayTextFiles, FloatFileFormIsTheStreamFormInHostOrder)
{
    const VString name = path("float.bin");
    {
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(file.write_as_float(matrix_2x3()));
    }
    QByteArray reversed;
    const QByteArray big = stream_form(matrix_2x3());
    // Each four-byte word is turned round, 00 00 00 05 becoming 05 00 00 00. The expected bytes
    // are therefore little-endian, and the comparison holds on a little-endian host.
    for (int i = 0; i < big.size(); i += 4)
        for (int k = 3; k >= 0; --k)
            reversed.append(big[i + k]);
    EXPECT_EQ(bytes_of(name), reversed);
}

TEST_F(VArrayTextFiles, JpegLoaderChecksTheExtensionAndMatchesOpenCV)
{
    cv::Mat bgr(6, 8, CV_8UC3);
    // Blue rises with the column and green with the row, so a mirrored, flipped or channel-swapped
    // picture shows. The largest values, 140 and 150, still fit a byte.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            bgr.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(20 * c), uchar(30 * r), 128);
    const VString jpeg = path("picture.JPEG");
    ASSERT_TRUE(cv::imwrite(jpeg.to_std_string(), bgr, {cv::IMWRITE_JPEG_QUALITY, 100}));
    VArray loaded;
    ASSERT_TRUE(loaded.load_jpg_image_z(jpeg));
    // JPEG is lossy, so the loaded picture is compared with OpenCV's decoding of the same file,
    // not with the source pixels. OpenCV keeps blue first and the array red first, hence the index
    // 2 - l below.
    const cv::Mat decoded = cv::imread(jpeg.to_std_string(), cv::IMREAD_COLOR);
    ASSERT_EQ(loaded.inq_no_rows(), 6);
    ASSERT_EQ(loaded.inq_no_cols(), 8);
    ASSERT_EQ(loaded.inq_no_layers(), 3);
    // The reader's rasters are bottom-up; the flip puts the picture's top row first.
    int worst = 0;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            for (int l = 0; l < 3; ++l)
                worst = std::max(worst, std::abs(int(loaded(r, c, l)) - decoded.at<cv::Vec3b>(r, c)[2 - l]));
    EXPECT_LE(worst, 2);

    ReportCapture reports;
    put_bytes(path("picture.png"), "x");
    EXPECT_FALSE(loaded.load_jpg_image_z(path("picture.png")));
    EXPECT_TRUE(reports.last().endsWith("picture.png is not a .jpg file\n"));
    // The percent sign must reach the report unchanged, so the name may not be used as a format
    // string.
    EXPECT_FALSE(loaded.load_jpg_image_z(path("missing%s.jpg")));
    EXPECT_TRUE(reports.last().endsWith("missing%s.jpg"));
    put_bytes(path("broken.jpg"), "not a jpeg");
    EXPECT_FALSE(loaded.load_jpg_image_z(path("broken.jpg")));
}

TEST(VArrayStreams, MatricesOfOtherLibraries)
{
    // OpenCV: a 3-channel matrix read in and written back is unchanged.
    cv::Mat bgr(3, 4, CV_8UC3);
    // The upper bound is exclusive, so the bytes cover 0 to 255.
    cv::randu(bgr, 0, 256);
    const cv::Mat back = VArray(bgr).to_cv_mat_uchar();
    ASSERT_EQ(back.type(), CV_8UC3);
    // This norm is the largest absolute difference, so 0 means that no byte changed.
    EXPECT_EQ(cv::norm(back, bgr, cv::NORM_INF), 0.0);

    VArray odd(1, 2);
    odd(0) = 300.7;
    odd(1) = -1.5;
    const cv::Mat bytes = odd.to_cv_mat_uchar();
    // The fraction is cut off and the rest wraps modulo 256: 300.7 gives 300 - 256 = 44 and -1.5
    // gives -1, stored as 255. The VImage conversion below clamps to 0 and 255 instead.
    EXPECT_EQ(bytes.at<uchar>(0, 0), 44);
    EXPECT_EQ(bytes.at<uchar>(0, 1), 255);
    const VImage image = odd.to_vimage();
    EXPECT_EQ(image.inq(0, 0, 0), 255);
    EXPECT_EQ(image.inq(0, 1, 0), 0);
    VArray one(1, 1);
    one(0) = 1.0;
    const cv::Mat words = one.to_cv_mat_ushort();
    ASSERT_EQ(words.type(), CV_16UC1);
    // The factor 257 is 65535 / 255, so it stretches the byte range over the full 16-bit range.
    EXPECT_EQ(words.at<std::uint16_t>(0, 0), 257);
    {
        ReportCapture reports;
        EXPECT_TRUE(VArray(2, 2, 2).to_cv_mat_uchar().empty());
        EXPECT_EQ(reports.last(), "VArray::to_cv_mat_uchar -- size of the image is not appropriate\n");
        EXPECT_TRUE(VArray(2, 2, 4).to_cv_mat_ushort().empty());
    }

    // ZMatrix both ways; a row vector is not two-dimensional.
    const double values[6] = {1, 2, 3, 4, 5, 6};
    const ZMatrix z(2, 3, values);
    const VArray from_z(z);
    EXPECT_TRUE(from_z == matrix_2x3());
    const ZMatrix z_back = from_z.to_z_mat();
    ASSERT_EQ(z_back.inq_rows(), 2);
    ASSERT_EQ(z_back.inq_columns(), 3);
    EXPECT_EQ(z_back(1, 2), 6.0);
    // A single column is accepted although a single row is refused, so the two vector shapes are
    // not interchangeable here.
    EXPECT_EQ(VArray(5, 1).to_z_mat().inq_rows(), 5);
    {
        ReportCapture reports;
        EXPECT_EQ(VArray(1, 5).to_z_mat().inq_rows(), 0);
        EXPECT_EQ(reports.last(), "VArray::to_z_mat -- the matrix must be two dimensional\n");
    }

    // Sparse entries: a later entry for the same place wins.
    VSparseMatrix sparse(2, 3);
    sparse.set(0, 1, 4.0);
    sparse.set(1, 2, 5.0);
    sparse.set(0, 1, 7.0);
    const VArray dense(sparse);
    ASSERT_EQ(dense.inq_no_rows(), 2);
    ASSERT_EQ(dense.inq_no_cols(), 3);
    EXPECT_EQ(dense(0, 1), 7.0);
    EXPECT_EQ(dense(1, 2), 5.0);
    EXPECT_EQ(dense(0, 0), 0.0);
}

TEST(VArrayStreams, ColoursQuadsAndPictures)
{
    const unsigned char rgb[3] = {10, 20, 30};
    EXPECT_TRUE(VArray(rgb) == column({10, 20, 30}));

    const VArray colours(std::vector<VColorRGB>{VColorRGB(1, 2, 3), VColorRGB(4, 5, 6)});
    ASSERT_EQ(colours.inq_no_rows(), 3);
    ASSERT_EQ(colours.inq_no_cols(), 2);
    EXPECT_EQ(colours(0, 1), 4.0);
    EXPECT_EQ(colours(2, 0), 3.0);
    // Braces are needed: with parentheses this line would declare a function. Without colours the
    // array still has three rows, but no columns.
    const VArray none{std::vector<VColorRGB>()};
    EXPECT_EQ(none.inq_no_rows(), 3);
    EXPECT_EQ(none.inq_no_cols(), 0);

    const VQuad quad(VPoint2D(0, 1), VPoint2D(2, 3), VPoint2D(4, 5), VPoint2D(6, 7));
    const VArray corners(quad);
    ASSERT_EQ(corners.inq_no_rows(), 2);
    ASSERT_EQ(corners.inq_no_cols(), 4);
    // Each corner takes one column, x above y. Corner k was built as (2k, 2k + 1), so corner 2 is
    // (4, 5).
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(corners(0, k), 2 * k);
        EXPECT_EQ(corners(1, k), 2 * k + 1);
    }

    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(200, 100, 50));
    const VArray from_picture(picture);
    ASSERT_EQ(from_picture.inq_no_layers(), 3);
    // Layers run red, green, blue, so the 200 is in layer 0 and the 50 in layer 2.
    EXPECT_EQ(from_picture(1, 2, 0), 200.0);
    EXPECT_EQ(from_picture(1, 2, 2), 50.0);
    ReportCapture reports;
    const VArray refused(QImage(2, 2, QImage::Format_Mono));
    EXPECT_TRUE(refused.is_empty());
    EXPECT_EQ(reports.last(), "VArray::VArray - could not initialize image\n");
}
