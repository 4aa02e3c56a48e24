// Double arrays stored over a region of interest: addressing, decompression,
// refused data and the file form.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VCompressedArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <random>

using namespace OrvixVisionLib;

namespace {

// The 4 x 5 ROI with top-left (10, 20) in a 100 x 80 image, data 0, 1, 2, ...
VCompressedArray addressing_example()
{
    VArray data(4, 5);
    for (int i = 0; i < data.inq_length(); ++i)
        data(i) = i;
    // Corners are (x, y) points and the second one lies just past the last pixel: 15 - 10 = 5
    // columns and 24 - 20 = 4 rows, which matches the 4 x 5 data.
    return VCompressedArray(data, VRect(VPoint2D(10, 20), VPoint2D(15, 24)), VRect(100, 80));
}

} // namespace

TEST(VCompressedArray, Addressing)
{
    VCompressedArray a = addressing_example();
    // Positions are row, column, layer in the coordinates of the whole image, not of the ROI. (21,
    // 12) is ROI row 1, column 2, so it reads element 1 * 5 + 2 = 7.
    EXPECT_EQ(a.inq(20, 10, 0), 0.0);
    EXPECT_EQ(a.inq(23, 14, 0), 19.0);
    EXPECT_EQ(a.inq(21, 12, 0), 7.0);
    struct Outside {
        unsigned row, col, layer;
    };
    // One step past the bottom, right, top and left sides of the ROI in turn, then a layer that
    // the array does not have.
    for (const Outside& o : {Outside{24, 10, 0}, Outside{20, 15, 0}, Outside{19, 10, 0}, Outside{20, 9, 0},
                             Outside{20, 10, 1}}) {
        ReportCapture capture;
        EXPECT_EQ(a.inq(o.row, o.col, o.layer), 0.0);
        EXPECT_EQ(capture.last(), "VCompressedArray::inq: index outside of ROI");
    }
    a.set(22, 11, 5.5);
    EXPECT_EQ(a.inq(22, 11, 0), 5.5);
    {
        ReportCapture capture;
        a.set(24, 11, 1.0);
        EXPECT_EQ(capture.last(), "VCompressedArray::set: Point outside of image");
    }
    const VRect box = a.inq_roi_box();
    EXPECT_EQ(box.inq_top_left(), VPoint2D(10, 20));
    // The box names its last pixel as the bottom-right corner, (14, 23), although the constructor
    // was given (15, 24).
    EXPECT_EQ(box.inq_bottom_right(), VPoint2D(14, 23));
    EXPECT_EQ(a.inq_roi_origin(), VPoint2D(10, 20));
}

TEST(VCompressedArray, RectangleChecks)
{
    {
        ReportCapture capture;
        // Columns 97 to 101 run past the image width of 100. This is reported, but the ROI and its
        // 20 data elements are kept as given.
        const VCompressedArray a(VArray(4, 5), VRect(VPoint2D(97, 20), VPoint2D(102, 24)), VRect(100, 80));
        EXPECT_EQ(capture.last(), "VCompressedArray::VCompressedArray: roi bounding box not included by original box");
        EXPECT_EQ(a.inq_roi().width, 5.0);
        EXPECT_EQ(a.inq_cropped_data().inq_length(), 20);
    }
    {
        ReportCapture capture;
        const VCompressedArray a(VArray(4, 5), VRect(VPoint2D(30, 30), 5, 4, 0.5), VRect(100, 80));
        EXPECT_TRUE(capture.inq_messages().contains("VCompressedArray::VCompressedArray: bounding box has a non-zero angle"));
    }
}

TEST(VCompressedArray, DataOfAnotherSizeThanTheRoiAreRefused)
{
    ReportCapture capture;
    // The ROI needs 4 x 5 = 20 elements and the data hold 15. The mismatch drops the data, while
    // the object can still be queried.
    VCompressedArray a(VArray(3, 5), VRect(VPoint2D(10, 20), VPoint2D(15, 24)), VRect(100, 80));
    EXPECT_TRUE(capture.inq_messages().contains("VCompressedArray::VCompressedArray: data size does not match the roi"));
    EXPECT_TRUE(a.inq_cropped_data().is_empty());
    // Every position of the ROI now reads 0 and writes nothing.
    EXPECT_EQ(a.inq(23, 14, 0), 0.0);
    a.set(23, 14, 2.0);
    EXPECT_EQ(a.inq(23, 14, 0), 0.0);
}

TEST(VCompressedArray, DecompressGivesTheFullArray)
{
    std::mt19937 rng(5);
    VArray full(100, 80);
    for (int i = 0; i < full.inq_length(); ++i)
        full(i) = static_cast<double>(rng() % 1000);
    // Covers columns 7 to 39 and rows 31 to 76. The position test in the loop below treats both
    // upper corners as excluded in the same way.
    const VRect roi(VPoint2D(7, 31), VPoint2D(40, 77));
    const VCompressedArray a(full, roi);
    // VRect takes width then height, so an array of 100 rows and 80 columns has the rectangle (80,
    // 100).
    EXPECT_EQ(a.inq_original_rect(), VRect(80, 100));
    const VArray back = a.decompress();
    ASSERT_EQ(back.inq_no_rows(), 100);
    ASSERT_EQ(back.inq_no_cols(), 80);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 80; ++c) {
            const bool inside = r >= 31 && r < 77 && c >= 7 && c < 40;
            ASSERT_EQ(back(r, c), inside ? full(r, c) : 0.0);
        }
    EXPECT_TRUE(VCompressedArray().decompress().is_empty());
}

class VCompressedArrayFile : public TemporaryFolderTest
{
};

TEST_F(VCompressedArrayFile, WriteReadRoundTripAndRefusedData)
{
    const VCompressedArray a = addressing_example();
    {
        // The block ends the writer's life before the same path is opened for reading.
        VFile file(path("a.bin"), VFile::binary_write);
        ASSERT_TRUE(a.write(file));
    }
    VCompressedArray b;
    {
        VFile file(path("a.bin"), VFile::binary_read);
        ASSERT_TRUE(b.read(file));
    }
    EXPECT_EQ(b.inq_roi(), a.inq_roi());
    EXPECT_EQ(b.inq_original_rect(), a.inq_original_rect());
    EXPECT_TRUE(b.inq_cropped_data().is_equal_within(a.inq_cropped_data(), 0.0));

    // A record whose data disagree with its ROI, and a truncated one.
    {
        VFile file(path("bad.bin"), VFile::binary_write);
        // A record built by hand in the order image rectangle, ROI, data. Its 7 x 9 = 63 elements
        // cannot fill the ROI's 20.
        ASSERT_TRUE(file.write(VRect(100, 80)));
        ASSERT_TRUE(file.write(VRect(VPoint2D(10, 20), VPoint2D(15, 24))));
        ASSERT_TRUE(VArray(7, 9).Write(file));
    }
    {
        ReportCapture capture;
        VFile file(path("bad.bin"), VFile::binary_read);
        // b still holds the data of the good read here, so the empty check shows that a failed
        // read discards earlier contents.
        EXPECT_FALSE(b.read(file));
        EXPECT_TRUE(b.inq_cropped_data().is_empty());
    }
    const QByteArray whole = bytes_of(path("a.bin"));
    put_bytes(path("short.bin"), whole.left(whole.size() - 9));
    {
        VFile file(path("short.bin"), VFile::binary_read);
        EXPECT_FALSE(b.read(file));
        EXPECT_TRUE(b.inq_cropped_data().is_empty());
    }
}
