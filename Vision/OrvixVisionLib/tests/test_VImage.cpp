// The byte image itself: shape and colour format, element access, index
// conversions, the OpenCV and Qt conversions and the stream and file forms.

#include "ReportCapture.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <vector>

using namespace OrvixVisionLib;

namespace {

std::vector<unsigned char> bytes_of(const VImage& image)
{
    const unsigned char* p = image.inq_data_ptr();
    return std::vector<unsigned char>(p, p + image.inq_no_elements());
}

// Element i holds (i * 7 + 3) modulo 256: 36 gives 255 and 37 wraps to 6. As 7 and 256 share no
// factor, the first 256 elements all differ, so swapped rows, columns or layers show up in a
// comparison.
VImage ramp(int rows, int cols, int layers)
{
    VImage image(rows, cols, layers);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image.set(i, static_cast<unsigned char>(i * 7 + 3));
    return image;
}

// Puts the image through write_to_stream into memory, so that the tests can look at the exact
// bytes or read them back.
ZByteBuffer stream_form(const VImage& image)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    image.write_to_stream(out);
    return buffer;
}

} // namespace

TEST(VImage, EmptyStatesAndColourFormatRules)
{
    VImage image;
    EXPECT_EQ(image.inq_no_cols(), 0);
    EXPECT_EQ(image.inq_no_rows(), 0);
    EXPECT_EQ(image.inq_no_layers(), 0);
    EXPECT_EQ(image.inq_colour_format(), 0);
    EXPECT_EQ(image.inq_data(), nullptr);

    image.zeros(2, 3, 1);
    EXPECT_EQ(image.inq_no_rows(), 2);
    EXPECT_EQ(image.inq_no_cols(), 3);
    EXPECT_EQ(image.inq_colour_format(), 1);
    // The 1 left by the previous call stays. A fresh two-layer image made from an array has 0
    // instead, as checked below, so for two layers the format depends on what the image was
    // before.
    image.zeros(2, 3, 2);
    EXPECT_EQ(image.inq_colour_format(), 1) << "two layers keep the format";
    image.ones(2, 3, 3);
    EXPECT_EQ(image.inq_colour_format(), 2);
    EXPECT_EQ(image.inq(5), 1);

    EXPECT_EQ(VImage(4, 5, 3).inq_colour_format(), 2);
    EXPECT_EQ(VImage(4, 5, 4).inq_colour_format(), 0);
    EXPECT_EQ(VImage(4, 5).inq_colour_format(), 1);

    // Copies carry the format, moves empty the source completely.
    VImage four(2, 2, 4);
    const VImage copy(four);
    EXPECT_EQ(copy.inq_colour_format(), 0);
    VImage grey(2, 2, 1);
    // Reading `grey` after the move is intended: extents and format must all be back at zero, not
    // only the data pointer.
    VImage moved(std::move(grey));
    EXPECT_EQ(moved.inq_colour_format(), 1);
    EXPECT_EQ(grey.inq_no_cols(), 0);
    EXPECT_EQ(grey.inq_no_rows(), 0);
    EXPECT_EQ(grey.inq_no_layers(), 0);
    EXPECT_EQ(grey.inq_colour_format(), 0);

    // From another array the format follows the layer count.
    EXPECT_EQ(VImage(VArray(2, 2, 3)).inq_colour_format(), 2);
    EXPECT_EQ(VImage(VArray(2, 2, 2)).inq_colour_format(), 0);
    EXPECT_EQ(VImage(VArray(2, 2, 1)).inq_colour_format(), 1);

    image.clear();
    EXPECT_EQ(image.inq_colour_format(), 0);
    EXPECT_EQ(image.inq_no_elements(), 0);
}

TEST(VImage, NegativeOrOverflowingSizesGiveTheEmptyImage)
{
    EXPECT_TRUE(VImage(-1, 3, 1).is_empty());
    // 70000 * 70000 * 3 is 14,700,000,000, far beyond a 32-bit int. A wrapped product could look
    // like a valid small size.
    EXPECT_TRUE(VImage(70000, 70000, 3).is_empty());
    VImage image(2, 2, 1);
    // A refused size also drops the old content, so the image does not keep its former 2 by 2
    // shape.
    EXPECT_FALSE(image.zeros(3, -2, 1));
    EXPECT_TRUE(image.is_empty());
}

TEST(VImage, ConversionFromOtherArraysRoundsAndSaturates)
{
    // Halves go up, so 2.5 becomes 3 and -0.5 becomes 0. Values outside 0 to 255 stop at the
    // nearest limit instead of wrapping: 300 gives 255 and -7 gives 0.
    const double values[] = {2.5, -0.5, 254.6, 300.0, -7.0, 127.49};
    const VImage image(VArray(values, 1, 6));
    EXPECT_EQ(bytes_of(image), (std::vector<unsigned char> {3, 0, 255, 255, 0, 127}));
}

TEST(VImage, ElementAccessIsPlanar)
{
    VImage image = ramp(2, 3, 3);
    EXPECT_EQ(image.inq(1, 2), image.inq(5));
    // The index is column + columns * (row + rows * layer), here 2 + 3 * (1 + 2 * 2) = 17. Row 1,
    // column 0, layer 1 gives 3 * (1 + 2) = 9 in the next check.
    EXPECT_EQ(image.inq(1, 2, 2), image.inq(2 + 3 * (1 + 2 * 2)));
    EXPECT_EQ(*image.inq_ptr(1, 0, 1), image.inq(9));

    image.set_colour(1, 1, VColorRGB(10, 20, 30));
    EXPECT_EQ(image.inq(1, 1, 0), 10);
    EXPECT_EQ(image.inq(1, 1, 1), 20);
    EXPECT_EQ(image.inq(1, 1, 2), 30);
    // Position 4 is row 1, column 1 within one layer; the green byte lies one layer of 6 elements
    // further on, at 10.
    EXPECT_EQ(image.inq_green(4), 20);
    const VColorRGB c = image.inq_colour(4);
    EXPECT_EQ(c.inq_blue(), 30);

    const VArray values = image.inq_pixel_values(1, 1);
    EXPECT_EQ(values.inq_no_rows(), 3);
    EXPECT_EQ(values(2), 30.0);
}

TEST(VImage, BilinearValuesAndClamping)
{
    VImage image(2, 2, 1);
    image.set(0, 0, 0);
    image.set(0, 1, 100);
    image.set(1, 0, 50);
    image.set(1, 1, 150);
    // In the middle all four pixels weigh the same: (0 + 100 + 50 + 150) / 4 = 75. The point's x
    // is the column and its y the row.
    EXPECT_DOUBLE_EQ(image.inq_value(VPoint2D(0.5, 0.5)), 75.0);
    EXPECT_DOUBLE_EQ(image.inq_value(VPoint2D(1.0, 0.0)), 100.0);
    // The point is pulled to the nearest pixel, here x = 7 to 1 and y = -3 to 0. An empty image
    // has no nearest pixel and gives 0.
    EXPECT_DOUBLE_EQ(image.inq_value_clamped(VPoint2D(7.0, -3.0)), 100.0);
    EXPECT_DOUBLE_EQ(image.inq_value_clamped(5.0, 5.0), 150.0);
    EXPECT_EQ(VImage().inq_value_clamped(1.0, 1.0), 0.0);
}

TEST(VImage, IndexConversionsRoundTrip)
{
    const VImage image(4, 5, 1);
    // The subscripts come column first: 7 = 2 + 5 * 1 is column 2, row 1.
    EXPECT_EQ(image.inq_ind_to_sub(7), (std::vector<int> {2, 1}));
    EXPECT_EQ(image.inq_sub_to_ind({2, 1}), 7);
    const VPoint2D p = image.inq_ind_to_point(7);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.x, 2.0);
    EXPECT_EQ(p.y, 1.0);

    const VImage colour(4, 5, 3);
    // These include the first and last element of the image and both sides of the step from layer
    // 0 to layer 1. For 33, 13 remain within layer 1, which is column 3, row 2.
    for (const int n : {0, 19, 20, 33, 59}) {
        const std::vector<int> sub = colour.inq_ind_to_sub(n);
        ASSERT_EQ(sub.size(), 3u);
        EXPECT_EQ(colour.inq_sub_to_ind(sub), n);
        // The form with three separate numbers takes the row first, unlike the vector form, hence
        // the swapped order.
        EXPECT_EQ(colour.inq_sub_to_ind(sub[1], sub[0], sub[2]), n);
    }

    ReportCapture capture;
    // The 0 returned on failure is a valid index as well, so only the report tells the two apart.
    EXPECT_EQ(colour.inq_sub_to_ind({1, 1, 1, 1}), 0);
    EXPECT_EQ(capture.last(), "VImage::inq_sub_to_ind -- images cannot be more than three dimensions\n");
}

TEST(VImage, BulkCopiesCheckPointersAndSizes)
{
    VImage image(2, 3, 1);
    const unsigned char src[7] = {1, 2, 3, 4, 5, 6, 7};
    ReportCapture capture;
    // Seven bytes do not fit into six elements, and the call refuses them all instead of copying
    // the first six.
    EXPECT_FALSE(image.set_data(src, 7));
    EXPECT_EQ(capture.last(), "VImage::set_data -- too much data to fit in array\n");
    EXPECT_EQ(image.inq(0), 0) << "nothing is copied";
    // A smaller count is allowed: it fills the front and leaves the rest as it was.
    EXPECT_TRUE(image.set_data(src, 2));
    EXPECT_EQ(image.inq(1), 2);
    EXPECT_EQ(image.inq(2), 0);
    // Without a count the image takes as many bytes as it has elements, so the source must hold at
    // least six.
    EXPECT_TRUE(image.set_data(src));
    unsigned char out[6] = {};
    EXPECT_TRUE(image.copy_data(out));
    EXPECT_EQ(out[5], 6);

    EXPECT_FALSE(image.set_data(nullptr));
    EXPECT_EQ(capture.last(), "VImage::set_data -- pointer is nullptr\n");
    EXPECT_FALSE(image.copy_data(nullptr));
    EXPECT_EQ(capture.last(), "VImage::copy_data -- array to copy to is nullptr\n");
    EXPECT_FALSE(VImage().copy_data(out));
    EXPECT_EQ(capture.last(), "VImage::copy_data -- this array is empty\n");
}

TEST(VImage, OpenCvMatricesRoundTrip)
{
    const VImage red = VImage::red_image(2, 2);
    // With true the channels come out blue, green, red, so pure red has its 255 last; with false
    // the order of the layers is kept.
    const cv::Mat bgr = red.to_cv_mat_uchar(true);
    ASSERT_EQ(bgr.type(), CV_8UC3);
    EXPECT_EQ(bgr.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(red.to_cv_mat_uchar(false).at<cv::Vec3b>(0, 1), cv::Vec3b(255, 0, 0));

    // Back through the constructor with the same channel order.
    const VImage image = ramp(3, 4, 3);
    // The same flag must be given in both directions; mixed flags would swap red and blue.
    for (const bool reverse : {true, false}) {
        const VImage back(image.to_cv_mat_uchar(reverse), reverse);
        EXPECT_EQ(bytes_of(back), bytes_of(image));
        EXPECT_EQ(back.inq_colour_format(), 2);
    }

    VImage words(1, 2, 1);
    words.set(0, 1);
    words.set(1, 255);
    const cv::Mat ushort = words.to_cv_mat_ushort();
    // Bytes are widened by 257 and not by 256, so 1 becomes 257 and 255 reaches the full 65535.
    ASSERT_EQ(ushort.type(), CV_16UC1);
    EXPECT_EQ(ushort.at<unsigned short>(0, 0), 257);
    EXPECT_EQ(ushort.at<unsigned short>(0, 1), 65535);
    const cv::Mat ushort3 = VImage::blue_image(1, 1).to_cv_mat_ushort();
    EXPECT_EQ(ushort3.at<cv::Vec3w>(0, 0), cv::Vec3w(65535, 0, 0)) << "always blue, green, red";

    ReportCapture capture;
    EXPECT_TRUE(VImage(2, 2, 2).to_cv_mat_uchar(true).empty());
    EXPECT_EQ(capture.last(), "VImage::to_cv_mat_uchar -- size of the image is not appropriate\n");

    // A one-channel matrix gives the grey format; the layer views share bytes.
    const cv::Mat grey = (cv::Mat_<unsigned char>(2, 2) << 1, 2, 3, 4);
    VImage from_grey(grey, true);
    EXPECT_EQ(from_grey.inq_colour_format(), 1);
    EXPECT_EQ(from_grey.inq(1, 0), 3);
    // The matrices are views on the image's own memory: writing through one changes the image, and
    // they must not be used after it is gone.
    std::vector<cv::Mat> layers = from_grey.inq_layer_mats();
    layers[0].at<unsigned char>(0, 1) = 99;
    EXPECT_EQ(from_grey.inq(0, 1), 99);
}

TEST(VImage, PixelMapRowsAreTakenBottomUp)
{
    ZGeneralPixelMap map(2, 2, ZGeneralPixelMap::BGRA8);
    // Stored row 0 is the picture's bottom row.
    const unsigned char pixels[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    // Each row is two pixels of four bytes, and goes in through its own row pointer.
    for (int y = 0; y < 2; ++y)
        std::memcpy(map.row(y), pixels + 8 * y, 8);
    const cv::Mat mat = VImage::z_general_pixel_map_to_cv_mat_uchar(map);
    ASSERT_EQ(mat.type(), CV_8UC3);
    // The picture's top row is stored row 1, so its first pixel is 7, 8, 9. The fourth byte of
    // each pixel is left out of the three-channel result.
    EXPECT_EQ(mat.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 8, 9));
    EXPECT_EQ(mat.at<cv::Vec3b>(1, 1), cv::Vec3b(4, 5, 6));

    const VImage image(map);
    ASSERT_EQ(image.inq_no_layers(), 3);
    // Taken from a pixel map, three layers leave the format at 0, while VImage(rows, cols, 3) sets
    // 2. Code that asks for the format must not expect the two to agree.
    EXPECT_EQ(image.inq_colour_format(), 0);
    EXPECT_EQ(image.inq(0, 0, 0), 9) << "layer 0 is red, byte 2 of the top row's pixel";
    EXPECT_EQ(image.inq(1, 1, 2), 4);

    ReportCapture capture;
    EXPECT_TRUE(VImage::z_general_pixel_map_to_cv_mat_uchar(ZGeneralPixelMap(2, 2, ZGeneralPixelMap::Alpha16)).empty());
    EXPECT_EQ(capture.last(), "VImage::z_general_pixel_map_to_cv_mat_uchar -- size of the image is not appropriate\n");
}

TEST(VImage, RastersAreTakenBottomUp)
{
    // Two rows of one colour pixel: stored row 0 is the picture's bottom.
    ZRasterHandle raster(ZRasterFormat(1, 2, true));
    const unsigned char pixels[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    std::memcpy(raster->data, pixels, 4);
    // The second row begins one stride after the first, which need not be the width of the pixels.
    std::memcpy(raster->data + raster->stride, pixels + 4, 4);
    const VImage image(raster);
    ASSERT_EQ(image.inq_no_layers(), 3);
    EXPECT_EQ(image.inq_colour_format(), 0);
    // The top row comes from the second stored pixel, 4, 5, 6, whose red is byte 2; the bottom
    // row's blue is byte 0 of the first.
    EXPECT_EQ(image.inq_colour(0, 0).inq_red(), 6);
    EXPECT_EQ(image.inq_colour(1, 0).inq_blue(), 1);
    EXPECT_TRUE(VImage(ZRasterHandle()).is_empty());
}

TEST(VImage, QImageConversions)
{
    QImage rgb(3, 2, QImage::Format_RGB32);
    rgb.fill(QColor(10, 20, 30));
    // Qt takes x before y, so this pixel is row 1, column 2 of the image.
    rgb.setPixel(2, 1, qRgb(200, 100, 50));
    const VImage image(rgb);
    ASSERT_EQ(image.inq_no_layers(), 3);
    EXPECT_EQ(image.inq_colour_format(), 2);
    EXPECT_EQ(image.inq_colour(1, 2).inq_red(), 200);
    EXPECT_EQ(image.inq(0, 0, 2), 30);

    const QImage back = image.convert_to_q_image(false);
    // Only the lower 24 bits are compared, which leaves the alpha byte out.
    EXPECT_EQ(back.pixel(2, 1) & 0xFFFFFF, qRgb(200, 100, 50) & 0xFFFFFF);

    QImage grey(2, 2, QImage::Format_Grayscale8);
    grey.fill(77);
    const VImage from_grey(grey);
    EXPECT_EQ(from_grey.inq_colour_format(), 1);
    EXPECT_EQ(from_grey.inq_no_layers(), 1);

    ReportCapture capture;
    // One bit per pixel is not among the accepted formats: the image stays empty and a report is
    // made.
    const VImage refused(QImage(2, 2, QImage::Format_Mono));
    EXPECT_TRUE(refused.is_empty());
    EXPECT_EQ(refused.inq_no_layers(), 0);
    EXPECT_EQ(capture.last(), "VImage::VImage - could not initialize image\n");
}

TEST(VImage, ClockImageReadsTenthsOfHoursAroundTheCentre)
{
    const VImage clock = VImage::clock_image(100, 100, VRect(100.0, 100.0));
    EXPECT_EQ(clock.inq_colour_format(), 1);
    // The dial has 120 steps of 3 degrees and its centre is at (50,50). A pixel to the right of it
    // is at three o'clock, or 30 tenths; below gives 60 and to the left 90.
    EXPECT_EQ(clock.inq(50, 70), 30);
    EXPECT_EQ(clock.inq(70, 50), 60);
    EXPECT_EQ(clock.inq(50, 30), 90);
    // Straight up is the seam where 119 meets 0, and a tiny rounding difference decides between
    // them, so both are accepted.
    const int above = clock.inq(30, 50);
    EXPECT_TRUE(above == 0 || above == 119) << above;
    EXPECT_EQ(VImage::clock_image(3, 4, VRect(0.0, 10.0)).inq_max(), 0) << "a rectangle without area";
}

// ---- stream and file forms ---------------------------------------------------------------

TEST(VImage, StreamFormBytesOfASmallGreyImage)
{
    VImage image(2, 3, 1);
    for (int i = 0; i < 6; ++i)
        image.set(i, static_cast<unsigned char>(10 + i));
    const ZByteBuffer buffer = stream_form(image);
    // The header is four big-endian 32-bit integers: colour format, columns, rows, layers. The
    // pixels follow row by row, one byte each.
    const std::vector<unsigned char> expected = {0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1,
                                                 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(buffer.size, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<unsigned char>(buffer.data, buffer.data + buffer.size), expected);

    ZByteBuffer input(buffer);
    ZRMemory in(&input);
    // A different shape and layer count beforehand show that reading replaces both, and the format
    // with them.
    VImage back(5, 5, 3);
    ASSERT_TRUE(back.read_from_stream(in));
    EXPECT_EQ(back, image);
    EXPECT_EQ(back.inq_colour_format(), 1);
    EXPECT_EQ(back.inq_no_rows(), 2);
}

TEST(VImage, StreamFormRoundTripsColourAndEmptyImages)
{
    for (const VImage& image : {ramp(3, 4, 3), VImage(), ramp(1, 1, 4)}) {
        ZByteBuffer buffer = stream_form(image);
        ZRMemory in(&buffer);
        // The target starts with content, so reading the empty image has to clear it.
        VImage back(2, 2, 1);
        ASSERT_TRUE(back.read_from_stream(in));
        EXPECT_EQ(back, image);
        EXPECT_EQ(back.inq_colour_format(), image.inq_colour_format());
    }
}

TEST(VImage, CorruptStreamsAreRejectedBeforeAllocating)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // Each entry fails at a different check. In the huge image 16384 * 16384 * 3 = 805,306,368
    // still fits an int, so only a comparison with the bytes that are left can refuse it. The
    // short one announces 3 * 2 * 1 = 6 bytes and has 3.
    const std::vector<Case> cases = {
        {"negative cols", {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 0, 0, 1}},
        {"count overflows", {0, 0, 0, 2, 0x7F, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 3}},
        {"huge image, few bytes", {0, 0, 0, 2, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 3, 1, 2, 3}},
        {"short pixel data", {0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 3}},
        {"truncated header", {0, 0, 0, 1, 0, 0, 0, 3, 0, 0}},
        // No bytes, yet extents that loops over rows and layers would walk.
        {"no columns, 2^31 - 1 rows and layers", {0, 0, 0, 1, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"no rows, 70,000 columns", {0, 0, 0, 1, 0, 1, 0x11, 0x70, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        ZByteBuffer buffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
        ZRMemory in(&buffer);
        // Starting with content shows that a failed read leaves the empty image, neither the old
        // pixels nor a half-read header.
        VImage image = ramp(2, 2, 1);
        EXPECT_FALSE(image.read_from_stream(in)) << c.what;
        EXPECT_TRUE(image.is_empty()) << c.what;
        EXPECT_EQ(image.inq_colour_format(), 0) << c.what;
    }
}

TEST(VImage, FileFormPutsTheColourFormatLast)
{
    QTemporaryDir dir;
    const VString path(dir.filePath("image.bin").toUtf8().constData());
    const VImage image = ramp(2, 3, 3);
    {
        // The block ends the writer's life before the file is opened for reading; until then some
        // bytes might not be on disk.
        VFile file(path, VFile::binary_write);
        ASSERT_TRUE(image.Write(file));
    }
    QFile raw(dir.filePath("image.bin"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // Three 32-bit extents, 2 * 3 * 3 pixel bytes, then the format, which therefore begins at 12 +
    // 18 = 30. The stream form has it first, so the two forms cannot be read in place of each
    // other.
    ASSERT_EQ(bytes.size(), 12 + 18 + 4);
    std::int32_t dims[3];
    std::memcpy(dims, bytes.constData(), 12);
    EXPECT_EQ(dims[0], 3);
    EXPECT_EQ(dims[1], 2);
    EXPECT_EQ(dims[2], 3);
    std::int32_t format = 0;
    std::memcpy(&format, bytes.constData() + 30, 4);
    EXPECT_EQ(format, 2);

    VFile file(path, VFile::binary_read);
    VImage back;
    ASSERT_TRUE(back.Read(file));
    EXPECT_EQ(back, image);
    EXPECT_EQ(back.inq_colour_format(), 2);
}

TEST(VImage, FileFormRefusesDimsTheFileCannotHold)
{
    QTemporaryDir dir;
    const VString path(dir.filePath("bad.bin").toUtf8().constData());
    {
        VFile file(path, VFile::binary_write);
        // The product 48,000,000 is a valid int, so the extents alone look fine; only the five
        // bytes that follow give the file away.
        const std::int32_t dims[3] = {4000, 4000, 3};
        ASSERT_TRUE(file.write(dims, 4, 3));
        const unsigned char few[5] = {1, 2, 3, 4, 5};
        ASSERT_TRUE(file.write(few, 1, 5));
    }
    VFile file(path, VFile::binary_read);
    VImage image = ramp(2, 2, 1);
    EXPECT_FALSE(image.Read(file));
    EXPECT_TRUE(image.is_empty());
}

TEST(VImage, ImageFilesRoundTrip)
{
    QTemporaryDir dir;
    const VImage colour = ramp(5, 7, 3);
    const VImage grey = ramp(4, 6, 1);
    // Both formats are written without loss, so the loaded image can be compared byte for byte.
    for (const char* name : {"picture.png", "picture.tiff"}) {
        const VString path(dir.filePath(name).toUtf8().constData());
        ASSERT_TRUE(colour.save(path)) << name;
        EXPECT_EQ(VImage(path), colour) << name;
        VImage loaded;
        EXPECT_TRUE(loaded.load(path)) << name;
        EXPECT_EQ(loaded, colour) << name;
    }
    const VString grey_path(dir.filePath("grey.png").toUtf8().constData());
    ASSERT_TRUE(grey.save(grey_path));
    const VImage grey_back(grey_path);
    ASSERT_EQ(grey_back.inq_no_rows(), 4);
    // Only the first layer is compared, so the test does not depend on how many layers a grey
    // picture gets when loaded.
    EXPECT_EQ(grey_back.inq_layer(0), grey);

    ReportCapture capture;
    const VImage missing(VString(dir.filePath("missing.png").toUtf8().constData()));
    EXPECT_TRUE(missing.is_empty());
    EXPECT_GE(capture.count(), 1);
}

TEST(VImage, DamagedImageFilesGiveTheEmptyImageAndAReport)
{
    QTemporaryDir dir;
    const VString good_jpeg(dir.filePath("good.jpg").toUtf8().constData());
    ASSERT_TRUE(ramp(16, 16, 3).save(good_jpeg));
    QFile good(good_jpeg.to_qstring());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray jpeg = good.readAll();
    QByteArray scrambled = jpeg;
    // The first 20 bytes and the last two stay, so the file still looks like a JPEG at both ends
    // while everything between is noise made from the position.
    for (int i = 20; i < scrambled.size() - 2; ++i)
        scrambled[i] = static_cast<char>(0xA5 ^ i);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"scrambled.jpg", scrambled},
        {"marker_only.jpg", QByteArray("\xFF\xD8\xFF", 3)},
        {"empty.png", QByteArray()},
        {"signature_only.png", QByteArray("\x89PNG\r\n\x1A\n", 8)},
        {"bad_ifd.tiff", QByteArray("II*\0\xFF\xFF\xFF\x7F", 8)},
        {"text.bmp", QByteArray("not a picture")},
        {"huge.dat", QByteArray("\x05\0\0\0\x40\x1F\0\0\x40\x1F\0\0\x01\0\0\0", 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing writes out what is buffered, so the image is loaded from the complete bytes.
        file.close();
        // A new capture for each file makes sure that the count below belongs to this file and not
        // to an earlier one.
        ReportCapture capture;
        VImage image = ramp(2, 2, 1);
        // Decoder errors must not get out as exceptions. The old 2 by 2 content has to be replaced
        // by the empty image.
        EXPECT_NO_THROW(image = VImage(VString(dir.filePath(c.name).toUtf8().constData())));
        EXPECT_TRUE(image.is_empty());
        EXPECT_GE(capture.count(), 1);
    }
}
