// Compressed byte masks: compression, queries, combination, the file and
// stream forms, and masks from damaged files.

#include "ReportCapture.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Axis-aligned rectangle over columns left .. left + width - 1 and rows
// top .. top + height - 1.
VRect block(double left, double top, double width, double height)
{
    VRect r;
    // The rectangle's centre is derived from the corner, half the width and half the height away:
    // block(2, 3, 4, 2) has its centre at (4, 4) and covers columns 2 to 5 and rows 3 to 4.
    r.set_from_top_left(VPoint2D(left, top), width, height, 0.0);
    return r;
}

ZByteBuffer stream_form(const VCharCompressedArray& mask)
{
    ZByteBuffer buffer;
    // The writer is given the address of buffer, so buffer is declared first and is destroyed
    // after the writer.
    ZWMemory out(&buffer);
    mask.write(out);
    return buffer;
}

// The four checks are EXPECT, so one wrong edge does not hide the others. A failure is located in
// this helper and not in the calling test, which is why what has to name the case.
void expect_rect(const VRect& r, double left, double top, double width, double height, const char* what)
{
    EXPECT_DOUBLE_EQ(r.inq_leftmost(), left) << what;
    EXPECT_DOUBLE_EQ(r.inq_topmost(), top) << what;
    EXPECT_DOUBLE_EQ(r.width, width) << what;
    EXPECT_DOUBLE_EQ(r.height, height) << what;
}

} // namespace

TEST(VCharCompressedArray, CompressingMasks)
{
    const VCharCompressedArray empty_mask{VImage(6, 8, 1)};
    // A mask without content still keeps one stored byte at the top left corner, so the cropped
    // data is not empty after compressing.
    expect_rect(empty_mask.inq_roi(), 0, 0, 1, 1, "all zero: 1 x 1 at the corner");
    EXPECT_EQ(empty_mask.inq_cropped_data().inq_no_elements(), 1);
    EXPECT_EQ(empty_mask.inq(0, 0, 0), 0);

    VImage image(10, 10, 1);
    // Elements are addressed as row then column, rectangles as x then y. The pixel at row 5,
    // column 7 gives an ROI with left 6 and top 4, that is columns 6 to 7 and rows 4 to 5: one
    // spare column and row come before the pixel.
    image.set(5, 7, 200);
    const VCharCompressedArray one(image);
    expect_rect(one.inq_roi(), 6, 4, 2, 2, "one pixel");
    expect_rect(one.inq_original_box(), 0, 0, 10, 10, "original");
    EXPECT_EQ(one.inq(5, 7, 0), 200);
    // Two different zeros: column 8 lies past the ROI and has no byte, while (4, 6) is inside the
    // ROI and reads a stored 0.
    EXPECT_EQ(one.inq(5, 8, 0), 0);
    EXPECT_EQ(one.inq(4, 6, 0), 0);
    // The area is that of the whole 10 x 10 picture, not of the 2 x 2 ROI.
    EXPECT_EQ(one.inq_original_area(), 100);
    EXPECT_TRUE(one.is_original_size(image));
    const VPoint2D corner = one.inq_roi_top_left();
    EXPECT_EQ(corner.x, 6.0);
    EXPECT_EQ(corner.y, 4.0);
}

TEST(VCharCompressedArray, DecompressingGivesTheMaskBack)
{
    // The fixed seed repeats the same draws on each run, so a failing trial number can be
    // replayed.
    std::mt19937 generator(7);
    for (int trial = 0; trial < 20; ++trial) {
        const int rows = 5 + static_cast<int>(generator() % 20);
        const int cols = 5 + static_cast<int>(generator() % 20);
        const int layers = trial % 3 == 0 ? 3 : 1;
        VImage mask(rows, cols, layers);
        // A blob somewhere, reaching the image edge now and then.
        const int r0 = static_cast<int>(generator() % rows);
        const int c0 = static_cast<int>(generator() % cols);
        // The blob is 1 to 6 rows high and is cut at the last row; the column limit below works
        // the same way. With 10 rows, r0 = 8 and a draw of 5, r1 is 9 and not 13.
        const int r1 = std::min(rows - 1, r0 + static_cast<int>(generator() % 6));
        const int c1 = std::min(cols - 1, c0 + static_cast<int>(generator() % 6));
        // About a third of the positions stay 0, so the blob can have holes and ragged or blank
        // edges. A chosen position gets 1 to 255, never 0, so it counts as content.
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (generator() % 3)
                    mask.set(r, c, static_cast<int>(generator() % layers), static_cast<unsigned char>(1 + generator() % 255));
        const VCharCompressedArray compressed(mask);
        EXPECT_EQ(compressed.decompress_to_image(), mask) << "trial " << trial;
        // The second route decompresses to a double array and converts that to bytes, so both
        // routes must agree with the mask.
        EXPECT_EQ(VImage(compressed.decompress()), mask) << "trial " << trial;

        // A double mask compresses to the same bytes.
        const VCharCompressedArray from_array{VArray(mask)};
        EXPECT_EQ(from_array.decompress_to_image(), mask) << "trial " << trial;

        // Fitting to the content keeps every non-zero byte, its last row and
        // column included.
        VCharCompressedArray fitted = compressed;
        fitted.fit_roi_to_content();
        EXPECT_EQ(fitted.decompress_to_image(), mask) << "trial " << trial;
        // Fitting may drop the spare row and column that compressing leaves before the content,
        // but must not enlarge the ROI. Equal areas are allowed because there may be nothing to
        // drop.
        EXPECT_LE(fitted.inq_roi().width * fitted.inq_roi().height,
                  compressed.inq_roi().width * compressed.inq_roi().height);
    }
}

TEST(VCharCompressedArray, FitToContentOfAnEmptyMaskKeepsNothing)
{
    // The ROI is given here, so the mask starts with 2 x 2 stored zeros. Fitting shrinks it to
    // width 0, unlike compressing an all-zero image, which keeps a 1 x 1 ROI.
    VCharCompressedArray mask(VImage(4, 4, 1), block(1, 1, 2, 2));
    mask.fit_roi_to_content();
    EXPECT_EQ(mask.inq_roi().width, 0.0);
    EXPECT_EQ(mask.inq(1, 1, 0), 0);
    // The original box does not depend on the ROI, so an empty ROI still decompresses to the full
    // 4 x 4 picture of zeros.
    EXPECT_EQ(mask.decompress_to_image(), VImage(4, 4, 1).inq_layers(0, 0));
}

TEST(VCharCompressedArray, SettingInsideAndOutsideTheRoi)
{
    VCharCompressedArray mask(VImage(10, 10, 1), block(2, 3, 4, 2));
    // The ROI covers columns 2 to 5 and rows 3 to 4, so row 4, column 5 is its last element: an
    // end that is off by one would lose this write.
    mask.set(4, 5, 7, true);
    EXPECT_EQ(mask.inq(4, 5, 0), 7);
    ReportCapture capture;
    // The last argument only decides whether a miss is reported. With false the value is dropped
    // silently, with true it is dropped with one report; neither call grows the ROI to take the
    // point in. (0, 0) is inside the 10 x 10 picture but outside the ROI, and that is what counts.
    mask.set(0, 0, 9, false);
    EXPECT_EQ(capture.count(), 0);
    mask.set(0, 0, 9, true);
    EXPECT_EQ(capture.last(), "VCharCompressedArray::set: Point outside of image");
    EXPECT_EQ(mask.inq(0, 0, 0), 0);
    // This overload takes the layer before the value: layer 3, value 1. The position is inside the
    // ROI, so only the layer can make the call fail.
    mask.set(4, 5, 3, 1, true);
    EXPECT_EQ(capture.count(), 2) << "a layer the mask does not have is outside";
}

TEST(VCharCompressedArray, AddingUnitesTheRegions)
{
    VImage left(10, 30, 1);
    left.set(5, 5, 200);
    left.set(5, 9, 200);
    VImage right(10, 30, 1);
    right.set(5, 25, 100);
    // This constructor takes the full picture and cuts the ROI out of it. The one with a third
    // argument, used further down, takes data that is already cropped.
    VCharCompressedArray a(left, block(0, 0, 10, 10));
    VCharCompressedArray b(right, block(20, 0, 10, 10));
    VCharCompressedArray overlap(VImage::ones_image(10, 30, 1) * 100.0, block(5, 0, 10, 10));

    // The result covers the bounding rectangle of columns 0 to 9 and 20 to 29, so the gap from 10
    // to 19 becomes part of the ROI and must be filled with 0.
    a += b;
    expect_rect(a.inq_roi(), 0, 0, 30, 10, "union");
    EXPECT_EQ(a.inq(5, 15, 0), 0);
    EXPECT_EQ(a.inq(5, 25, 0), 100);
    a += overlap;
    EXPECT_EQ(a.inq(5, 9, 0), 255) << "200 + 100 saturates";
    EXPECT_EQ(a.inq(5, 12, 0), 100);

    // Without extending, the union is clipped to this original box.
    VCharCompressedArray small(VImage(10, 10, 1), block(0, 0, 4, 4));
    VCharCompressedArray far(VImage::ones_image(10, 30, 1), block(8, 0, 20, 5));
    // The ROIs span columns 0 to 3 and 8 to 27, with a union of 0 to 27. The original box of small
    // is 10 wide, so the ROI stops at width 10; its height of 5 comes from far.
    small.add(far, false);
    expect_rect(small.inq_roi(), 0, 0, 10, 5, "clipped union");
    expect_rect(small.inq_original_box(), 0, 0, 10, 10, "original kept");
    small.add(far, true);
    expect_rect(small.inq_original_box(), 0, 0, 30, 10, "original extended");

    ReportCapture capture;
    VCharCompressedArray grey(VImage::ones_image(4, 4, 1), block(0, 0, 2, 2));
    // Differing layer counts are reported, yet the sum is still made with the larger count. At (1,
    // 1) both masks hold 1 in layer 0, which gives 2.
    grey += VCharCompressedArray(VImage::ones_image(4, 4, 3), block(1, 1, 2, 2));
    EXPECT_EQ(capture.last(), "VCharCompressedArray::operator+= -- number of layers both positive yet do not match");
    EXPECT_EQ(grey.inq_no_layers(), 3);
    EXPECT_EQ(grey.inq(0, 0, 2), 0) << "a missing layer counts as 0";
    EXPECT_EQ(grey.inq(1, 1, 0), 2);
}

// The sum's cropped byte at image position (row, col) is the saturating sum
// of what the two sources read there, for whole and fractional ROIs, data
// smaller than the ROI and layer counts that differ.
TEST(VCharCompressedArray, AddingMatchesTheSourcesPositionByPosition)
{
    // One step in row, column or layer changes the value by 37, 11 or 101 modulo 256, so data
    // added at a shifted position gives a different sum. With seed 3, row 1, column 2 and layer 0
    // the value is 3 + 37 + 22 = 62.
    const auto patterned = [](int rows, int cols, int layers, int seed) {
        VImage image(rows, cols, layers);
        for (int q = 0; q < layers; ++q)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    image.set(r, c, q, static_cast<unsigned char>((seed + 37 * r + 11 * c + 101 * q) % 256));
        return image;
    };
    struct Case {
        const char* name;
        VCharCompressedArray a, b;
    };
    // Started before the cases are built, because constructing the mask with 3 x 4 data under an 8
    // x 6 ROI already raises a report.
    ReportCapture capture;
    // The shared original box is larger than every union below, whose farthest right edge is 6.75
    // + 9 = 15.75. Adding without extension therefore clips nothing.
    const VRect box = block(0, 0, 40, 30);
    const std::vector<Case> cases = {
        {"whole ROIs", VCharCompressedArray(patterned(6, 8, 1, 3), block(2, 3, 8, 6), box),
         VCharCompressedArray(patterned(5, 9, 1, 90), block(6, 5, 9, 5), box)},
        {"fractional ROIs", VCharCompressedArray(patterned(6, 8, 1, 7), block(2.5, 3.25, 8, 6), box),
         VCharCompressedArray(patterned(5, 9, 1, 200), block(6.75, 4.5, 9, 5), box)},
        {"data smaller than the ROI", VCharCompressedArray(patterned(3, 4, 1, 5), block(1, 1, 8, 6), box),
         VCharCompressedArray(patterned(5, 9, 1, 60), block(4, 2, 9, 5), box)},
        {"layers differ", VCharCompressedArray(patterned(6, 8, 1, 9), block(2, 3, 8, 6), box),
         VCharCompressedArray(patterned(5, 9, 3, 40), block(6, 5, 9, 5), box)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sum is made in a copy, since the untouched sources are read again below for the
        // expected values.
        VCharCompressedArray sum = c.a;
        sum.add(c.b, false);
        const VRect& roi = sum.inq_roi();
        // Truncation gives the image position of the first cropped byte. In the fractional case
        // the union runs from 2.5 to 15.75 and from 3.25 to 9.5, so l = 2 and t = 3, and the
        // limits below come to 15 - 2 = 13 columns and 9 - 3 = 6 rows.
        const int t = static_cast<int>(roi.inq_topmost()), l = static_cast<int>(roi.inq_leftmost());
        const VImage& data = sum.inq_cropped_data();
        ASSERT_EQ(data.inq_no_layers(), std::max(c.a.inq_no_layers(), c.b.inq_no_layers()));
        // Image rows and columns up to the ROI's truncated bottom and right
        // are summed; a byte past them (a fractional ROI's rounded-up data)
        // stays 0.
        const int rows = std::min(data.inq_no_rows(), static_cast<int>(roi.inq_bottommost()) - t);
        const int cols = std::min(data.inq_no_cols(), static_cast<int>(roi.inq_rightmost()) - l);
        for (int q = 0; q < data.inq_no_layers(); ++q)
            for (int r = 0; r < data.inq_no_rows(); ++r)
                for (int k = 0; k < data.inq_no_cols(); ++k) {
                    if (r >= rows || k >= cols) {
                        // ASSERT ends the test at the first wrong byte; EXPECT would print a
                        // failure for each byte of a misplaced sum.
                        ASSERT_EQ(*data.inq_ptr(r, k, q), 0);
                        continue;
                    }
                    const unsigned row = static_cast<unsigned>(r + t), col = static_cast<unsigned>(k + l);
                    // A source reads 0 outside its ROI, past its data and in a layer it lacks, so
                    // one formula covers overlap, gap and missing layers. The addition is done in
                    // int, so 200 + 100 reaches min as 300 and has not wrapped.
                    const int expected = std::min(255, c.a.inq(row, col, q) + c.b.inq(row, col, q));
                    ASSERT_EQ(*data.inq_ptr(r, k, q), expected) << q << " " << row << " " << col;
                }
    }
}

TEST(VCharCompressedArray, SubtractingWhereTheRegionsOverlap)
{
    VCharCompressedArray a(VImage::ones_image(10, 10, 1) * 100.0, block(0, 0, 4, 4));
    const VCharCompressedArray disjoint(VImage::ones_image(10, 10, 1) * 50.0, block(5, 5, 4, 4));
    const VCharCompressedArray before = a;
    // Columns 0 to 3 and 5 to 8 do not meet, so the bytes and the ROI must both stay as they were.
    // Addition would have joined the two regions.
    a -= disjoint;
    EXPECT_EQ(a, before);
    // Only rows and columns 2 to 3 are shared. (1, 1) lies outside the subtracted ROI and keeps
    // its 100.
    a -= VCharCompressedArray(VImage::ones_image(10, 10, 1) * 200.0, block(2, 2, 4, 4));
    EXPECT_EQ(a.inq(3, 3, 0), 0) << "100 - 200 gives 0";
    EXPECT_EQ(a.inq(1, 1, 0), 100);
    a -= VCharCompressedArray(VImage::ones_image(10, 10, 1) * 30.0, block(0, 0, 2, 2));
    EXPECT_EQ(a.inq(1, 1, 0), 70);
    expect_rect(a.inq_roi(), 0, 0, 4, 4, "ROI kept");
}

TEST(VCharCompressedArray, ExtendingTheRoi)
{
    VImage image(10, 10, 1);
    image.set(4, 4, 9);
    VCharCompressedArray mask(image, block(3, 3, 3, 3));
    const VCharCompressedArray before = mask;
    mask.extend_roi(block(4, 4, 1, 1));
    EXPECT_EQ(mask, before) << "a rectangle inside the ROI changes nothing";
    // The union would run from 3 to 17 on both axes. The original box ends it at 10, which leaves
    // a width and height of 7.
    mask.extend_roi(block(7, 7, 10, 10));
    expect_rect(mask.inq_roi(), 3, 3, 7, 7, "grown up to the original box");
    // The stored bytes have to be laid out again for the larger ROI; the pixel must still be found
    // at its image position.
    EXPECT_EQ(mask.inq(4, 4, 0), 9);
    EXPECT_EQ(mask.inq(9, 9, 0), 0);
    // A write outside the ROI is dropped, so reading the 5 back shows that storage grew together
    // with the rectangle.
    mask.set(9, 9, 5, true);
    EXPECT_EQ(mask.inq(9, 9, 0), 5);
}

TEST(VCharCompressedArray, CopyingAnotherMaskAndNewRois)
{
    VImage image(8, 8, 1);
    image.set_sub_array(2, 5, 2, 5, static_cast<unsigned char>(4));
    const VCharCompressedArray source(image, block(2, 2, 4, 4));
    VCharCompressedArray target(VImage(8, 8, 1), block(0, 0, 4, 4));
    // Only the positions both ROIs cover are copied, here rows and columns 2 to 3. The target
    // keeps its own ROI, and (1, 1), which the source does not cover, keeps its value.
    target.set(source);
    EXPECT_EQ(target.inq(3, 3, 0), 4);
    EXPECT_EQ(target.inq(1, 1, 0), 0);

    // The content at rows and columns 4 to 5 is carried over, 6 to 7 is new and reads 0, and (3,
    // 3) is no longer covered, so its 4 is gone from the result.
    const VCharCompressedArray moved = source.inq_with_roi(block(4, 4, 4, 4));
    expect_rect(moved.inq_roi(), 4, 4, 4, 4, "new ROI");
    EXPECT_EQ(moved.inq(5, 5, 0), 4);
    EXPECT_EQ(moved.inq(6, 6, 0), 0);
    EXPECT_EQ(moved.inq(3, 3, 0), 0);

    VCharCompressedArray zeroed = source;
    // Clearing overwrites the bytes but keeps the storage and its 4 x 4 size.
    zeroed.zero_data();
    EXPECT_EQ(zeroed.inq(3, 3, 0), 0);
    EXPECT_EQ(zeroed.inq_cropped_data().inq_no_rows(), 4);
}

TEST(VCharCompressedArray, DecompressingEmptyAndRoiLessMasks)
{
    EXPECT_TRUE(VCharCompressedArray().decompress().is_empty());
    EXPECT_TRUE(VCharCompressedArray().decompress_to_image().is_empty());
    // The rectangle is given as width and height, so it becomes 50 rows of 100 columns. There is
    // no data to take a layer count from, and the result has one layer.
    const VCharCompressedArray no_roi(VRect(100.0, 50.0));
    const VArray full = no_roi.decompress();
    EXPECT_EQ(full.inq_no_rows(), 50);
    EXPECT_EQ(full.inq_no_cols(), 100);
    EXPECT_EQ(full.inq_no_layers(), 1);
    EXPECT_EQ(full.inq_sum(), 0.0);
}

TEST(VCharCompressedArray, MainConstructorReportsButAccepts)
{
    ReportCapture capture;
    // The ROI breaks three rules at once: centred at 1 with width 3 it starts left of the box, at
    // about x = -0.5 before rotation; its angle is 0.2; and its width of 3 does not match 2 data
    // columns. Each is reported, and the mask is built with the ROI as given.
    const VCharCompressedArray odd(VImage(2, 2, 1), VRect(VPoint2D(1.0, 1.0), 3.0, 2.0, 0.2), VRect(2.0, 2.0));
    const QStringList messages = capture.inq_messages();
    // ASSERT, because the list is indexed below.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0], "VCharCompressedArray::VCharCompressedArray: roi bounding box not included by original box");
    EXPECT_EQ(messages[1], "VCharCompressedArray::VCharCompressedArray: bounding box has a non-zero angle");
    EXPECT_EQ(messages[2],
              "VCharCompressedArray::VCharCompressedArray: bounding box dimensions from cropped_data dimensions");
    EXPECT_EQ(odd.inq_roi().width, 3.0);
}

TEST(VCharCompressedArray, StreamFormBytes)
{
    VImage image(10, 10, 1);
    image.set(5, 7, 200);
    const VCharCompressedArray mask(image);
    const ZByteBuffer buffer = stream_form(mask);
    // Numbers are stored high byte first: 0x41200000 is the float 10. Each box takes 21 bytes,
    // five floats and a flag, so the ROI starts at 21 and the image header at 42. After four
    // 4-byte integers the pixels start at 58, for 62 bytes in all. The pixel at row 5, column 7 is
    // the last of the 2 x 2 bytes. The patch offsets in the damaged stream test rely on this
    // layout.
    const std::vector<unsigned char> expected = {
        // original box: width 10, height 10, angle 0, centre (5, 5), valid
        0x41, 0x20, 0, 0, 0x41, 0x20, 0, 0, 0, 0, 0, 0, 0x40, 0xA0, 0, 0, 0x40, 0xA0, 0, 0, 1,
        // ROI: width 2, height 2, angle 0, centre (7, 5), valid
        0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xE0, 0, 0, 0x40, 0xA0, 0, 0, 1,
        // cropped data: grey, 2 x 2 x 1, rows 4..5 and columns 6..7
        0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 200};
    ASSERT_EQ(buffer.size, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<unsigned char>(buffer.data, buffer.data + buffer.size), expected);

    ZByteBuffer input(buffer);
    ZRMemory in(&input);
    VCharCompressedArray back;
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back, mask);
}

TEST(VCharCompressedArray, FileFormRoundTrip)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("mask.bin");
    VImage image(12, 9, 3);
    image.set(3, 4, 2, 17);
    image.set(8, 6, 0, 5);
    const VCharCompressedArray mask(image);
    {
        // The inner block ends the writing object before the size is taken and the file is opened
        // again.
        VFile file(VString(name.toUtf8().constData()), VFile::binary_write);
        ASSERT_TRUE(mask.write(file));
    }
    // The file form has a 96-byte header, unlike the 58 bytes of the stream form, followed by one
    // byte per cropped element.
    EXPECT_EQ(QFileInfo(name).size(), 96 + mask.inq_cropped_data().inq_no_elements());
    VFile file(VString(name.toUtf8().constData()), VFile::binary_read);
    VCharCompressedArray back;
    ASSERT_TRUE(back.read(file));
    EXPECT_EQ(back, mask);
    EXPECT_EQ(back.decompress_to_image(), image);
}

TEST(VCharCompressedArray, DamagedStreamsAreRefusedOrHarmless)
{
    VImage image(10, 10, 1);
    image.set(5, 7, 200);
    const ZByteBuffer good = stream_form(VCharCompressedArray(image));
    // Overwrites bytes in a copy of the valid stream. The memcpy has no bounds check, so offset
    // plus the number of bytes must stay within the 62 bytes. Offset 0 is the original width, 21
    // the ROI width, 33 the x of the ROI centre and 46 the column count of the data, followed by
    // rows and layers.
    const auto patched = [&](int offset, std::vector<unsigned char> bytes) {
        ZByteBuffer b(good);
        std::memcpy(b.data + offset, bytes.data(), bytes.size());
        return b;
    };
    struct Case {
        const char* what;
        ZByteBuffer bytes;
    };
    std::vector<Case> refused;
    refused.push_back({"NaN original width", patched(0, {0x7F, 0xC0, 0, 0})});
    refused.push_back({"infinite ROI centre", patched(33, {0x7F, 0x80, 0, 0})});
    refused.push_back({"original box of 1e30 pixels", patched(0, {0x71, 0x49, 0xF2, 0xCA})});
    refused.push_back({"truncated data", ZByteBuffer(good, 0, good.size - 1)});
    refused.push_back({"truncated box", ZByteBuffer(good, 0, 10)});
    refused.push_back({"image dims beyond the data", patched(46, {0x7F, 0, 0, 0})});
    // A mask of a few bytes claiming a 46,340 x 46,340 picture: decompressing
    // it would take 2 GB.
    refused.push_back({"original box past 2^30 pixels", patched(0, {0x47, 0x35, 0x04, 0x00, 0x47, 0x35, 0x04, 0x00})});
    // No columns under 2^31 - 1 rows and layers: no bytes, endless loops.
    refused.push_back(
        {"no columns, huge rows and layers", patched(46, {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF})});
    for (Case& c : refused) {
        ZRMemory in(&c.bytes);
        // The mask starts with content, so the check for empty data shows that a failed read also
        // discards what was there before.
        VCharCompressedArray mask(image);
        EXPECT_FALSE(mask.read(in)) << c.what;
        EXPECT_TRUE(mask.inq_cropped_data().is_empty()) << c.what;
    }

    // A ROI that disagrees with its data (twice its size, placed off the
    // original box) is read as given but never reaches outside the data.
    ZByteBuffer skewed = patched(21, {0x41, 0x20, 0, 0, 0x41, 0x20, 0, 0});
    ZRMemory in(&skewed);
    VCharCompressedArray mask;
    ASSERT_TRUE(mask.read(in));
    // The loops run past the ROI's bottom and right edges. Most writes find no byte, so reporting
    // is off, and the count below shows that none of them added storage.
    for (unsigned r = 0; r < 12; ++r)
        for (unsigned c = 0; c < 14; ++c)
            mask.set(r, c, 1, false);
    EXPECT_EQ(mask.inq_cropped_data().inq_no_elements(), 4);
    EXPECT_EQ(mask.inq(9, 11, 0), 0);
    const VArray full = mask.decompress();
    EXPECT_EQ(full.inq_no_rows(), 10);
    // Growing and adding must also cope with an ROI larger than its data. The original box holds
    // the final width at 10, although the ROI read from the stream reached column 12.
    mask.extend_roi(block(0, 0, 10, 10));
    mask += VCharCompressedArray(image);
    EXPECT_EQ(mask.inq_roi().width, 10.0);
}

TEST(VCharCompressedArray, LoopsFollowTheBytesPresent)
{
    // Data without columns under 2^31 - 1 rows and layers hold no byte: every
    // operation returns at once instead of walking the empty rows.
    const VImage hollow = VImage::zeros_image(std::numeric_limits<int>::max(), 0, std::numeric_limits<int>::max());
    ASSERT_EQ(hollow.inq_no_elements(), 0);
    ReportCapture capture;
    VCharCompressedArray a(hollow, block(0, 0, 0, 1e6), block(0, 0, 100, 1e6));
    a.fit_roi_to_content();
    EXPECT_TRUE(a.inq_cropped_data().is_empty());
    // These two ROIs are one column wide and coincide, so their overlap is not empty. Only the
    // absence of bytes can keep the subtraction and the copy from walking a million rows in each
    // layer.
    VCharCompressedArray b(hollow, block(0, 0, 1, 1e6), block(0, 0, 100, 1e6));
    VCharCompressedArray c(hollow, block(0, 0, 1, 1e6), block(0, 0, 100, 1e6));
    b -= c;
    b.set(c);
    EXPECT_EQ(b.decompress().inq_no_elements(), 0); // 1e8 x INT_MAX layers: refused
    // The counterpart: a tall picture of 2 x 1,000,000 elements is allowed, even though only 2 x 2
    // bytes of it are stored.
    EXPECT_EQ(VCharCompressedArray(VImage(2, 2, 1), block(0, 0, 2, 1e6), block(0, 0, 2, 1e6)).decompress().inq_no_rows(),
              1000000);
}

TEST(VCharCompressedArray, DamagedFilesAreRefused)
{
    QTemporaryDir dir;
    const VString name(dir.filePath("bad.bin").toUtf8().constData());
    {
        VFile file(name, VFile::binary_write);
        // Two boxes of five doubles, the first with a NaN as its third value. The three dimensions
        // that follow are plausible.
        const double boxes[10] = {5, 5, std::numeric_limits<double>::quiet_NaN(), 10, 0, 5, 5, 2, 2, 0};
        ASSERT_TRUE(file.write(boxes, 8, 10));
        const std::int32_t dims[3] = {2, 2, 1};
        ASSERT_TRUE(file.write(dims, 4, 3));
    }
    VFile file(name, VFile::binary_read);
    VCharCompressedArray mask;
    ReportCapture capture;
    EXPECT_FALSE(mask.read(file));
    EXPECT_TRUE(mask.inq_cropped_data().is_empty());
}

TEST(VCharCompressedArray, AddsIntoADoubleArrayOnlyWhereItFits)
{
    VImage image(10, 10, 1);
    image.set(5, 7, 200);
    image.set(9, 9, 50);
    const VCharCompressedArray mask(image);
    VArray sum(10, 10, 1);
    sum += mask;
    EXPECT_EQ(sum(5, 7, 0), 200.0);
    EXPECT_EQ(sum(9, 9, 0), 50.0);
    EXPECT_EQ(sum(0, 0, 0), 0.0);
    // A smaller array takes what lies inside it and nothing more.
    VArray small(6, 8, 1);
    small += mask;
    EXPECT_EQ(small(5, 7, 0), 200.0);
}

TEST(VCharCompressedArray, MatrixArraysAreMadeByElementTypeName)
{
    // The object returned by create lives until the end of the full expression, so the raw pointer
    // is still valid when it is compared.
    EXPECT_NE(dynamic_cast<VArray*>(VArrayMatrixBase::create("double").get()), nullptr);
    EXPECT_NE(dynamic_cast<VArrayF*>(VArrayMatrixBase::create("Float").get()), nullptr);
    // An unsupported element type gives null and not a default type, so callers have to check the
    // result.
    EXPECT_EQ(VArrayMatrixBase::create("int"), nullptr);
    const auto made = VArrayMatrixBase::create("double", 2, 3, 4);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->inq_no_rows(), 2);
    EXPECT_EQ(made->inq_no_cols(), 3);
    EXPECT_EQ(made->inq_no_layers(), 4);
}
