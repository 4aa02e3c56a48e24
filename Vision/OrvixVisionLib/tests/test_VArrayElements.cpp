/*
 * Exercises the operations that change or search array elements in place, for double, float, int
 * and byte arrays. Most tests fill a small array, apply one operation and compare the whole
 * contents, read back as doubles in storage order. That order runs along a row, then row by row,
 * then layer by layer, and the expected lists and flat indices depend on it. Where an operation is
 * refused, a ReportCapture made before the call holds the message, and the array must be left as
 * it was.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace OrvixVisionLib;

TEST(VArrayElements, ZerosAndFirstExtremes)
{
    // The test for zero is exact: -0.0 compares equal to zero and is counted, while 1e-300 is not.
    const VArray a = row({0.0, -0.0, 1e-300, 5});
    EXPECT_EQ(a.inq_no_zeros(), 2);
    EXPECT_EQ(a.inq_no_non_zeros(), 2);
    // On a tie the first position wins: 7 stands at 1 and 2, and the answer is 1.
    EXPECT_EQ(row({3, 7, 7, 1}).inq_arg_max_index(), 1);
    EXPECT_EQ(row({2, 1, 5, 1}).inq_arg_min_index(), 1);
    // An empty array also answers 0, so a caller must check for emptiness before using the index.
    EXPECT_EQ(VArray().inq_arg_max_index(), 0);
    EXPECT_EQ(row({4}).inq_arg_min_index(), 0);
    // The index runs over all layers.
    VImage image(2, 2, 3);
    *(image.inq_ptr(0, 0) + 9) = 200;
    // A 2 x 2 layer holds 4 elements, so 9 = 2 * 4 + 1 lies in the third layer.
    EXPECT_EQ(image.inq_arg_max_index(), 9);
    EXPECT_EQ(image.inq_no_zeros(), 11);
}

TEST(VArrayElements, Clamps)
{
    VArrayInt ints(row({-5, 17, 300}));
    ints.clamp_to_byte_range();
    EXPECT_EQ(elements_of(ints), (std::vector<double> {0, 17, 255}));
    VArray doubles = row({-0.5, 255.5, std::nan("")});
    doubles.clamp_to_byte_range();
    // NaN comes out as the upper bound 255, so no NaN survives this clamp.
    EXPECT_EQ(elements_of(doubles), (std::vector<double> {0, 255, 255}));
    VArray bounded = row({1, 5, 9});
    bounded.clamp(2, 6);
    EXPECT_EQ(elements_of(bounded), (std::vector<double> {2, 5, 6}));
    // Integer bounds are truncated toward zero; byte bounds saturate, so a
    // bound of 300 leaves every byte as it is.
    VArrayInt truncated(row({1, 2, 3}));
    truncated.clamp_above(2.9);
    EXPECT_EQ(elements_of(truncated), (std::vector<double> {1, 2, 2}));
    VImage bytes(row({10, 100, 250}));
    bytes.clamp_above(300);
    EXPECT_EQ(elements_of(bytes), (std::vector<double> {10, 100, 250}));
    // The bound -7 becomes 0. Wrapped to a byte it would be 249 and would raise 10 and 100.
    bytes.clamp_below(-7);
    EXPECT_EQ(elements_of(bytes), (std::vector<double> {10, 100, 250}));
}

TEST(VArrayElements, Mirrors)
{
    struct Case {
        std::vector<double> row;
        std::vector<double> mirrored;
    };
    // An odd count keeps its middle element, an even count has none, and one or no element must
    // pass through unchanged.
    const Case cases[] = {{{1, 2, 3}, {3, 2, 1}}, {{1, 2, 3, 4}, {4, 3, 2, 1}}, {{7}, {7}}, {{}, {}}};
    for (const Case& c : cases) {
        VArray a = row(c.row);
        a.flip_x();
        EXPECT_EQ(elements_of(a), c.mirrored);
        // A flip in y exchanges rows, so an array of a single row must stay as flip_x left it.
        a.flip_y();
        EXPECT_EQ(elements_of(a), c.mirrored);
    }
    // Every layer, byte arrays alike.
    VImage image(3, 2, 2);
    for (int i = 0; i < 12; ++i)
        image.inq_ptr(0, 0)[i] = static_cast<unsigned char>(i);
    // Rows change places inside their own layer: 0 1 / 2 3 / 4 5 becomes 4 5 / 2 3 / 0 1, and 6 to
    // 11 stay in the second layer.
    image.flip_y();
    EXPECT_EQ(elements_of(image), (std::vector<double> {4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7}));
    image.flip_x();
    EXPECT_EQ(elements_of(image), (std::vector<double> {5, 4, 3, 2, 1, 0, 11, 10, 9, 8, 7, 6}));
}

TEST(VArrayElements, RowsColumnsAndPoints)
{
    VArrayInt ints(2, 2);
    // Values are truncated toward zero on their way into an int array, so -2.7 becomes -2 and not
    // -3.
    EXPECT_TRUE(ints.set_row(1, row({2.7, -2.7})));
    EXPECT_EQ(elements_of(ints), (std::vector<double> {0, 0, 2, -2}));
    ints.set_col(0, VArray(std::vector<double> {9, 8}));
    EXPECT_EQ(elements_of(ints), (std::vector<double> {9, 0, 8, -2}));

    // The vector is read in storage order whatever its shape; a vector that is
    // too short is refused and nothing changes.
    VArray a(2, 3);
    // A column of three fits a row of three columns, since only the number of elements counts.
    a.set_row(0, VArray(3, 1));
    ReportCapture capture;
    EXPECT_FALSE(a.set_row(1, row({1, 2})));
    EXPECT_EQ(capture.last(), "VArrayBase::set_row -- the vector holds fewer elements than the array has columns\n");
    a.set_col(2, row({5}));
    EXPECT_EQ(capture.last(), "VArrayBase::set_col -- the vector holds fewer elements than the array has rows\n");
    EXPECT_EQ(elements_of(a), std::vector<double>(6, 0.0));

    VArray points(2, 3);
    // A point fills one column, with x in row 0 and y in row 1.
    points.set_point(1, VPoint2D(1.5, -2.5));
    EXPECT_EQ(points(0, 1), 1.5);
    EXPECT_EQ(points(1, 1), -2.5);
    VArrayInt int_points(2, 3);
    int_points.set_point(2, VPoint2D(1.5, -2.5));
    EXPECT_EQ(int_points.inq(2), 1);
    // Column 2 of row 1 is flat element 1 * 3 + 2 = 5.
    EXPECT_EQ(int_points.inq(5), -2);
    VImage byte_points(2, 3, 1);
    byte_points.set_point(0, VPoint2D(9, 9));
    // On a byte array the point is not stored: the element keeps its 0.
    EXPECT_EQ(*byte_points.inq_ptr(0, 0), 0);
}

TEST(VArrayElements, ScaledImagesAndColumnRanges)
{
    VImage image(2, 3, 1);
    for (int i = 0; i < 6; ++i)
        image.inq_ptr(0, 0)[i] = static_cast<unsigned char>(100 + i);
    VArray empty;
    // An empty array takes on the shape of the image.
    empty.set_from_image(image, 2);
    EXPECT_EQ(elements_of(empty), (std::vector<double> {200, 202, 204, 206, 208, 210}));

    VArray larger = VArray::ones_array(3, 4, 1);
    // An array that is already larger keeps its size. Only the 2 x 3 corner at the origin is
    // overwritten, and the ones outside it remain.
    larger.set_from_image(image, 0.5);
    EXPECT_EQ(larger.inq_no_rows(), 3);
    EXPECT_EQ(larger(0, 0), 50);
    EXPECT_EQ(larger(1, 2), 52.5);
    EXPECT_EQ(larger(0, 3), 1);
    EXPECT_EQ(larger(2, 0), 1);

    VArrayInt ints;
    ints.set_from_image(image, 2.9);
    // The factor is truncated to 2 before the product: 105 * 2 = 210, where 105 * 2.9 would have
    // given 304.
    EXPECT_EQ(ints.inq(5), 210);
    VImage bytes;
    bytes.set_from_image(image, 3);
    EXPECT_EQ(*bytes.inq_ptr(0, 0), 255);

    VArray a(3, 4, 3);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = i;
    a.cols(1, 2);
    EXPECT_EQ(a.inq_no_rows(), 3);
    EXPECT_EQ(a.inq_no_cols(), 2);
    EXPECT_EQ(a.inq_no_layers(), 3);
    // Both column bounds are inclusive, so new column 0 is old column 1. With 12 elements a layer,
    // the value here is 24 + 8 + 1 = 33.
    EXPECT_EQ(a(2, 0, 2), 2 * 12 + 2 * 4 + 1);
    EXPECT_EQ(a(0, 1, 1), 12 + 2);
    VImage picture(2, 3, 1);
    picture.inq_ptr(0, 0)[2] = 9;
    picture.cols(2, 2);
    EXPECT_EQ(picture.inq_no_cols(), 1);
    EXPECT_EQ(*picture.inq_ptr(0, 0), 9);
}

TEST(VArrayElements, PointwiseProductsAndFill)
{
    VImage image(1, 2, 1);
    image.fill(200);
    image.pointwise_multiply(row({2, 0.5}));
    // 400 saturates; 0.5 is truncated to 0 before the integer product.
    EXPECT_EQ(elements_of(image), (std::vector<double> {255, 0}));

    VArrayF f(VArray(row({1.5, 2})));
    f.pointwise_multiply(row({0.1, 3}));
    EXPECT_EQ(f(0), 1.5f * 0.1f);
    VArray d = row({1.5, 2});
    // A longer operand is accepted and its surplus element, here the 5, is ignored. A shorter one
    // is refused below.
    d.pointwise_multiply(VImage(row({3, 4, 5})));
    EXPECT_EQ(elements_of(d), (std::vector<double> {4.5, 8}));

    ReportCapture capture;
    d.pointwise_multiply(row({10}));
    EXPECT_EQ(capture.last(), "VArrayBase::pointwise_multiply -- the other array holds fewer elements than this one\n");
    EXPECT_EQ(elements_of(d), (std::vector<double> {4.5, 8}));

    VArrayInt ints(1, 2);
    ints.fill(-3.9);
    EXPECT_EQ(elements_of(ints), (std::vector<double> {-3, -3}));
}
