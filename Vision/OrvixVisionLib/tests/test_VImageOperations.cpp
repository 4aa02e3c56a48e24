// The byte image's value operations: saturating arithmetic, masks, logical
// and pointwise combinations, blends, statistics and grey and colour
// conversions.

#include "ReportCapture.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace {

VImage single(unsigned char v)
{
    VImage image(1, 1, 1);
    image.set(0, v);
    return image;
}

VImage from_bytes(const std::vector<unsigned char>& bytes, int rows, int cols, int layers)
{
    // The constructor receives a bare pointer, so the vector must hold at least rows * cols *
    // layers bytes.
    return VImage(bytes.data(), rows, cols, layers);
}

} // namespace

// Every rounding and saturation rule of the image arithmetic, one byte at a
// time: above 255 gives 255, 0..255 truncates, anything else (NaN too) 0;
// the byte forms wrap modulo 256.
TEST(VImageOperations, RoundingAndSaturationTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row of the table: the operation runs on a single byte, and the text names the row when
    // it fails.
    struct Case {
        const char* what;
        unsigned char input;
        std::function<VImage(const VImage&)> op;
        unsigned char expected;
    };
    // Byte and integer operands wrap: 250 + 10 = 260 gives 4, and 10 - 20 = -10 gives 246. Double
    // operands saturate instead. Floating arrays are truncated before they are added, which shows
    // in 10 + (-2.9): -2.9 becomes -2 and the result is 8, whereas truncating the sum 7.1 would
    // give 7. The blend at 0.25 is 0.25 * 200 + 0.75 * 100 = 125.
    const std::vector<Case> cases = {
        {"250 + 10.0", 250, [](const VImage& a) { return a + 10.0; }, 255},
        {"3 + 10.0", 3, [](const VImage& a) { return a + 10.0; }, 13},
        {"3 - 10.0", 3, [](const VImage& a) { return a - 10.0; }, 0},
        {"250 + byte 10 wraps", 250, [](const VImage& a) { return a + static_cast<unsigned char>(10); }, 4},
        {"200 * 2.0", 200, [](const VImage& a) { return a * 2.0; }, 255},
        {"200 * 2.5", 200, [](const VImage& a) { return a * 2.5; }, 255},
        {"3 * 0.5", 3, [](const VImage& a) { return a * 0.5; }, 1},
        {"9 * -1.0", 9, [](const VImage& a) { return a * -1.0; }, 0},
        {"9 + NaN", 9, [nan](const VImage& a) { return a + nan; }, 0},
        {"6 / 3.0 divides in integers", 6, [](const VImage& a) { return a / 3.0; }, 2},
        {"6 / 2.5 multiplies by 0.4", 6, [](const VImage& a) { return a / 2.5; }, 2},
        {"255 / 255.0", 255, [](const VImage& a) { return a / 255.0; }, 1},
        {"7 / 0.5", 7, [](const VImage& a) { return a / 0.5; }, 14},
        {"5 / 0.0 saturates", 5, [](const VImage& a) { return a / 0.0; }, 255},
        {"0 / 0.0 gives 0", 0, [](const VImage& a) { return a / 0.0; }, 0},
        {"5 / -1.0", 5, [](const VImage& a) { return a / -1.0; }, 0},
        {"127 > 127.5", 127, [](const VImage& a) { return a.inq_greater_than(127.5); }, 0},
        {"128 > 127.5", 128, [](const VImage& a) { return a.inq_greater_than(127.5); }, 1},
        {"128 >= 128.0", 128, [](const VImage& a) { return a.inq_greater_equal(128.0); }, 1},
        {"3 < 3.0", 3, [](const VImage& a) { return a.inq_less_than(3.0); }, 0},
        {"3 <= 3.0", 3, [](const VImage& a) { return a.inq_less_equal(3.0); }, 1},
        {"3 == 3.0", 3, [](const VImage& a) { return a.inq_equal(3.0); }, 1},
        {"3 != 3.5", 3, [](const VImage& a) { return a.inq_not_equal(3.5); }, 1},
        {"200 + array 100 wraps", 200, [](const VImage& a) { return a + single(100); }, 44},
        {"10 - array 20 wraps", 10, [](const VImage& a) { return a - single(20); }, 246},
        {"10 + float 2.9 truncates", 10, [](const VImage& a) { return a + VArrayF(VArray(1, 1) + 2.9); }, 12},
        {"10 + double -2.9 truncates", 10, [](const VImage& a) { return a + (VArray(1, 1) - 2.9); }, 8},
        {"blend of 200 with 100 at 0.25", 200, [](const VImage& a) { return a.inq_blend(single(100), 0.25); }, 125},
        {"blend at 1.5 is the other", 200, [](const VImage& a) { return a.inq_blend(single(100), 1.5); }, 100},
        {"blend at NaN is this", 200, [nan](const VImage& a) { return a.inq_blend(single(100), nan); }, 200},
        {"inverted", 55, [](const VImage& a) { return a.inq_inverted(); }, 200},
        {"clamped below", 5, [](const VImage& a) { return a.inq_clamped_below(9); }, 9},
        {"clamped above", 50, [](const VImage& a) { return a.inq_clamped_above(9); }, 9},
        {"clamped", 50, [](const VImage& a) { return a.inq_clamped(3, 40); }, 40},
    };
    for (const Case& c : cases) {
        const VImage result = c.op(single(c.input));
        // A refused operation returns an empty image, so the size is asserted before element 0 is
        // read.
        ASSERT_EQ(result.inq_no_elements(), 1) << c.what;
        EXPECT_EQ(result.inq(0), c.expected) << c.what;
    }
}

TEST(VImageOperations, ArithmeticMatchesTheRuleOnEveryByte)
{
    // The table-driven loops must agree with the rule for all 256 bytes.
    std::vector<unsigned char> all(256);
    // The 16 x 16 image holds each byte value once, with the element index equal to the value, so
    // e serves as both position and input below.
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    const VImage image = from_bytes(all, 16, 16, 1);
    // Restates the rule independently of the library. NaN fails both comparisons and so falls
    // through to 0.
    const auto saturate = [](double v) { return v > 255 ? 255 : (v >= 0 ? static_cast<int>(v) : 0); };
    // The factors reach both ends of the range: -1.5 sends the products to 0, and 3.0 saturates
    // from 86 on, since 85 * 3 is exactly 255. The summands are -75, 15, 85 and 150.
    for (const double f : {-1.5, 0.3, 1.7, 3.0}) {
        const VImage product = image * f;
        const VImage sum = image + f * 50;
        for (int e = 0; e < 256; ++e) {
            EXPECT_EQ(product.inq(e), saturate(e * f)) << e << " * " << f;
            EXPECT_EQ(sum.inq(e), saturate(e + f * 50)) << e << " + " << f * 50;
        }
    }
    // A whole-number divisor means integer division, so 20 / 7.0 gives 2. Multiplying by a rounded
    // reciprocal could fall just short at exact multiples of 7.
    const VImage quotient = image / 7.0;
    for (int e = 0; e < 256; ++e)
        EXPECT_EQ(quotient.inq(e), e / 7);
}

// The colour format of a result depends on how the operation builds it: some carry over the format
// of the image, others start from a new one.
TEST(VImageOperations, ResultsKeepShapeAndColourFormat)
{
    VImage colour = VImage::colour_image(2, 3, 10, 20, 30);
    EXPECT_EQ((colour * 2.0).inq_colour_format(), 2);
    EXPECT_EQ(colour.inq_greater_than(15.0).inq_colour_format(), 2);
    EXPECT_EQ((colour + colour).inq_colour_format(), 0) << "sums with arrays have no format";
    EXPECT_EQ(colour.inq_equals(colour).inq_colour_format(), 2);
    // Clearing the format exposes the difference. The negation comes back with format 2, which it
    // cannot have taken from its operand, while the conjunction keeps the 0 of the image it
    // copies.
    colour.set_colour_format(0);
    EXPECT_EQ(colour.inq_logical_not().inq_colour_format(), 2) << "built on zeros of the shape";
    EXPECT_EQ(colour.inq_logical_and(colour).inq_colour_format(), 0) << "starts as a copy of this image";

    VImage in_place = colour;
    in_place += VImage::ones_image(2, 3, 3);
    EXPECT_EQ(in_place.inq_colour_format(), 0);
    // Subtracting an array of zeros changes nothing, so the first element remains 10 + 1 = 11.
    in_place -= VArrayInt(2, 3, 3);
    EXPECT_EQ(in_place.inq(0, 0, 0), 11);
}

TEST(VImageOperations, SecondOperandsThatAreTooSmallAreRefused)
{
    const VImage image(2, 2, 1);
    ReportCapture capture;
    // A 1 x 1 operand cannot cover the four elements of the image. The result is empty and a
    // message is reported, and nothing is read past the operand's end.
    EXPECT_TRUE((image + single(1)).is_empty());
    EXPECT_TRUE(image.inq_less_than(single(1)).is_empty());
    EXPECT_TRUE(image.inq_equals(single(1)).is_empty());
    EXPECT_GE(capture.count(), 3);
}

TEST(VImageOperations, SingleElementAddsAreChecked)
{
    VImage image(2, 3, 1);
    image.set(1, 2, 250);
    // 250 + 10 = 260 is limited to 255, and below 0 + 7.9 is cut to 7, the same rule as for whole
    // images.
    EXPECT_TRUE(image.add(1, 2, 10.0));
    EXPECT_EQ(image.inq(1, 2), 255);
    EXPECT_TRUE(image.add(0, 7.9));
    EXPECT_EQ(image.inq(0), 7);

    ReportCapture capture;
    // Valid rows are 0 and 1 and valid columns 0 to 2, so this is one past the end in both. In the
    // linear form the last valid index is 5, and in the layer form the single layer has index 0.
    EXPECT_FALSE(image.add(2, 3, 10.0));
    EXPECT_EQ(capture.last(), "VImage::add(r,c) - element exceeds size of array\n");
    EXPECT_FALSE(image.add(6, 1.0));
    EXPECT_EQ(capture.last(), "VImage::add -- element exceeds size of array\n");
    EXPECT_FALSE(image.add(-1, 1.0));
    EXPECT_FALSE(image.add(0, 0, 1, 1.0));
    EXPECT_EQ(capture.last(), "VImage::add(r,c,l) - element exceeds size of array\n");
}

TEST(VImageOperations, LogicalAndPointwiseCombinations)
{
    // The four pairs (0, 5), (3, 3), (0, 0) and (9, 1) cover a zero on one side, equal values, two
    // zeros and two different non-zero values.
    const VImage a = from_bytes({0, 3, 0, 9}, 2, 2, 1);
    const VImage b = from_bytes({5, 3, 0, 1}, 2, 2, 1);
    // Widening the bytes to int makes a failed comparison print numbers and not characters.
    auto bytes = [](const VImage& m) { return std::vector<int>(m.inq_data_ptr(), m.inq_data_ptr() + m.inq_no_elements()); };
    EXPECT_EQ(bytes(a.inq_logical_and(b)), (std::vector<int> {0, 1, 0, 1}));
    EXPECT_EQ(bytes(a.inq_logical_or(b)), (std::vector<int> {1, 1, 0, 1}));
    EXPECT_EQ(bytes(a.inq_logical_not()), (std::vector<int> {1, 0, 1, 0}));
    // Compare marks equal elements, including a pair of zeros, which is where it differs from the
    // logical and. Diff is its complement.
    EXPECT_EQ(bytes(a.inq_pointwise_compare(b)), (std::vector<int> {0, 1, 1, 0}));
    EXPECT_EQ(bytes(a.inq_pointwise_diff(b)), (std::vector<int> {1, 0, 0, 1}));
    EXPECT_EQ(bytes(a.inq_equals(b)), (std::vector<int> {0, 1, 1, 0}));
    EXPECT_EQ(bytes(a.inq_differs(b)), (std::vector<int> {1, 0, 0, 1}));
    EXPECT_EQ(bytes(a.inq_less_than(b)), (std::vector<int> {1, 0, 0, 0}));
    EXPECT_EQ(bytes(a.inq_greater_than(b)), (std::vector<int> {0, 0, 0, 1}));
    EXPECT_EQ(bytes(a.inq_pointwise_maximum(b)), (std::vector<int> {5, 3, 0, 9}));
    EXPECT_EQ(bytes(a.inq_pointwise_minimum(b)), (std::vector<int> {0, 3, 0, 1}));
    EXPECT_EQ(bytes(a.inq_pointwise_product(b)), (std::vector<int> {0, 9, 0, 9}));

    // Images that differ only in their layer count.
    const VImage two_layers(2, 2, 2);
    // The operation is stored as a function so that it runs later, inside a capture of its own,
    // and the message read there belongs to it.
    struct Refusal {
        std::function<VImage()> op;
        const char* message;
    };
    const std::vector<Refusal> refusals = {
        {[&] { return a.inq_logical_and(two_layers); }, "VImage::inq_logical_and -- arrays not the same size\n"},
        {[&] { return a.inq_logical_or(two_layers); }, "VImage::inq_logical_or -- arrays not the same size\n"},
        {[&] { return a.inq_pointwise_compare(two_layers); },
         "VImage:: inq_pointwise_compare -- dimensions are not compatible\n"},
        {[&] { return a.inq_pointwise_diff(two_layers); }, "VImage:: inq_pointwise_diff -- dimensions are not compatible\n"},
        {[&] { return a.inq_pointwise_maximum(two_layers); },
         "VImage:: inq_pointwise_maximum -- dimensions are not compatible\n"},
        {[&] { return a.inq_pointwise_minimum(two_layers); },
         "VImage:: inq_pointwise_minimum -- dimensions are not compatible\n"},
        {[&] { return a.inq_blend(two_layers, 0.5); }, "Can only blend images of same size\n"},
    };
    for (const Refusal& r : refusals) {
        ReportCapture capture;
        EXPECT_TRUE(r.op().is_empty()) << r.message;
        EXPECT_EQ(capture.last(), r.message);
    }

    EXPECT_TRUE(a == VImage(a));
    EXPECT_FALSE(a == b);
    // Equality compares the dimensions as well as the content, so a row and a column of four zeros
    // differ.
    EXPECT_FALSE(VImage(1, 4, 1) == VImage(4, 1, 1)) << "same bytes, other dims";
}

TEST(VImageOperations, MirroredCopies)
{
    // The rows are 1 2 3 and 4 5 6. Flipping x reverses the columns, giving 3 2 1 and 6 5 4;
    // flipping y swaps the rows, giving 4 5 6 and 1 2 3.
    const VImage image = from_bytes({1, 2, 3, 4, 5, 6}, 2, 3, 1);
    const VImage x = image.inq_flipped_x();
    const VImage y = image.inq_flipped_y();
    EXPECT_EQ(x.inq(0, 0), 3);
    EXPECT_EQ(x.inq(1, 2), 4);
    EXPECT_EQ(y.inq(0, 0), 4);
    VImage inverted = image;
    inverted.invert();
    // Element 5 holds 6, and inverting takes it to 255 - 6 = 249.
    EXPECT_EQ(inverted.inq(5), 249);
}

TEST(VImageOperations, StatisticsAndPositions)
{
    const VImage image = from_bytes({5, 9, 9, 1, 0, 2}, 2, 3, 1);
    EXPECT_EQ(image.inq_max(), 9);
    EXPECT_EQ(image.inq_min(), 0);
    EXPECT_EQ(image.inq_sum(), 26);
    // Positions come back as points, with the column in x and the row in y. The 9 found first is
    // in column 1 of row 0, and the 0 is in column 1 of row 1.
    const VPoint2D max = image.inq_max_position();
    EXPECT_TRUE(max.valid);
    EXPECT_EQ(max.x, 1.0) << "the first of two maxima";
    EXPECT_EQ(max.y, 0.0);
    const VPoint2D min = image.inq_min_position();
    EXPECT_EQ(min.x, 1.0);
    EXPECT_EQ(min.y, 1.0);

    // Argument 0 collapses the rows and leaves one maximum per column: 5, 9, 9. Argument 1
    // collapses the columns, so the row minima are 1 per row, with 0 for the second. There is no
    // dimension 3, and asking for it yields an empty image.
    const VImage over_rows = image.inq_max(0);
    EXPECT_EQ(over_rows.inq_no_rows(), 1);
    EXPECT_EQ(over_rows.inq(0, 0), 5);
    EXPECT_EQ(over_rows.inq(0, 1), 9);
    EXPECT_EQ(image.inq_min(1).inq(1, 0), 0);
    EXPECT_TRUE(image.inq_max(3).is_empty());
    // The row sums are 5 + 9 + 9 = 23 and 1 + 0 + 2 = 3. An integer array holds them because sums
    // can exceed a byte.
    const VArrayInt sums = image.inq_sum(1);
    EXPECT_EQ(sums.inq(0), 23);
    EXPECT_EQ(sums.inq(1), 3);

    ReportCapture capture;
    // An empty image has no position to give, so the point is marked invalid. Callers must look at
    // valid before using the coordinates.
    EXPECT_FALSE(VImage().inq_max_position().valid);
    EXPECT_EQ(capture.last(), "VImage::inq_max_position -- no data to take max of\n");
    EXPECT_FALSE(VImage().inq_min_position().valid);
    EXPECT_EQ(capture.last(), "VImage::inq_min_position -- no data to take min of\n");
    EXPECT_EQ(VImage().inq_max(), 0);

    // A later layer's index gives y beyond the rows.
    VImage layers(2, 2, 2);
    layers.set(1, 1, 1, 7);
    // The layers are counted as if stacked below one another: row 1 of layer 1 with 2 rows per
    // layer gives 1 * 2 + 1 = 3.
    EXPECT_EQ(layers.inq_max_position().y, 3.0);
}

TEST(VImageOperations, BoundingRectOfNonZeroPixels)
{
    VImage image(6, 8, 2);
    image.set(2, 3, 0, 1);
    // Extents run from pixel centre to pixel centre, so a lone pixel has width 0. An image with no
    // set pixels also has width 0, which means the width alone does not tell the two cases apart.
    VRect single_pixel = image.inq_bounding_rect();
    EXPECT_EQ(single_pixel.width, 0.0);
    EXPECT_EQ(single_pixel.centre.x, 3.0);
    EXPECT_EQ(single_pixel.centre.y, 2.0);
    // This pixel is in the second layer, yet it widens the rectangle to columns 3 to 6 and rows 2
    // to 4: the box covers all layers together.
    image.set(4, 6, 1, 9);
    const VRect both = image.inq_bounding_rect();
    EXPECT_EQ(both.inq_leftmost(), 3.0);
    EXPECT_EQ(both.inq_rightmost(), 6.0);
    EXPECT_EQ(both.inq_topmost(), 2.0);
    EXPECT_EQ(both.inq_bottommost(), 4.0);
    const VRect none = VImage(3, 3, 1).inq_bounding_rect();
    EXPECT_EQ(none.width, 0.0);
    EXPECT_EQ(none.centre.x, 0.0);
}

TEST(VImageOperations, ColourTestsAndLayerIndices)
{
    VImage grey_in_colour(4, 4, 3);
    VImage colourful(4, 4, 3);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The values reach at most 16 * 3 + 40 * 3 = 168, so 200 - v below stays positive.
            const int v = 16 * r + 40 * c;
            grey_in_colour.set_colour(r, c, VColorRGB(v, v, v));
            colourful.set_colour(r, c, VColorRGB(v, 200 - v, (r * 50) % 256));
        }
    }
    // Three layers are not enough to count as colour; the layers must also differ. A single-layer
    // image is not colour either.
    EXPECT_FALSE(grey_in_colour.is_colour());
    EXPECT_TRUE(colourful.is_colour());
    EXPECT_FALSE(VImage(4, 4, 1).is_colour());

    VImage pixel(1, 2, 3);
    // Layers 1 and 2 tie at 200, and the result is 1. The second pixel has its largest value, 9,
    // in layer 2.
    pixel.set_colour(0, VColorRGB(10, 200, 200));
    pixel.set_colour(1, VColorRGB(5, 4, 9));
    const VImage index = pixel.inq_max_layer_index();
    EXPECT_EQ(index.inq_colour_format(), 1);
    EXPECT_EQ(index.inq(0), 1) << "ties keep the lower layer";
    EXPECT_EQ(index.inq(1), 2);

    // The repeated 7 and 3 collapse, leaving the four values 0, 3, 7 and 200 in one column, with
    // 200 last.
    const VImage unique = from_bytes({7, 3, 7, 0, 3, 200}, 2, 3, 1).inq_unique_values();
    EXPECT_EQ(unique.inq_no_rows(), 4);
    EXPECT_EQ(unique.inq_no_cols(), 1);
    EXPECT_EQ(unique.inq(3), 200);
}

TEST(VImageOperations, GreyAndColourConversions)
{
    const VImage white = VImage::colour_image(1, 1, 255, 255, 255);
    // The integer weights 76, 150 and 29 add up to 255, while the shift divides by 256. White
    // therefore becomes 65025 >> 8 = 254, whereas the simple version keeps 255.
    EXPECT_EQ(white.inq_gray().inq(0), 254);
    EXPECT_EQ(white.inq_gray_simple().inq(0), 255);
    EXPECT_EQ(white.inq_gray().inq_colour_format(), 1);
    const VImage pixel = VImage::colour_image(1, 1, 100, 50, 200);
    // The sum is 7600 + 7500 + 5800 = 20900, and shifting it right by 8 gives 81.
    EXPECT_EQ(pixel.inq_gray().inq(0), (76 * 100 + 150 * 50 + 29 * 200) >> 8);

    VImage to_grey = pixel;
    EXPECT_TRUE(to_grey.to_gray());
    EXPECT_EQ(to_grey.inq_no_layers(), 1);

    VImage grey(2, 2, 1);
    grey.set(3, 77);
    const VImage rgb = grey.gray_to_rgb();
    EXPECT_EQ(rgb.inq_no_layers(), 3);
    EXPECT_EQ(rgb.inq_colour_format(), 2);
    EXPECT_EQ(rgb.inq(1, 1, 2), 77);
    ReportCapture capture;
    VImage two(2, 2, 2);
    // The return value is inverted compared with to_gray, where true means success. On failure the
    // image is also emptied, so its old content is lost.
    EXPECT_TRUE(two.convert_gray_to_rgb()) << "true reports the failure";
    EXPECT_TRUE(two.is_empty());
    EXPECT_EQ(capture.last(), "VImage::gray to rgb - can only convert grayscale arrays\n");
}

TEST(VImageOperations, MeanShiftAndColourLists)
{
    VImage image(1, 2, 3);
    image.set(0, 0, 0, 90);
    image.set(0, 1, 0, 110);
    image.set(0, 0, 1, 240);
    image.set(0, 1, 1, 250);
    // Each layer is shifted by the target minus its present mean. Layer 0 has mean 100 and target
    // 128, so 90 and 110 become 118 and 138. Layer 1 has mean 245 and target 250, which moves 250
    // to 255. Layer 2 is zero already and stays so.
    image.set_mean(VColorRGB(128, 250, 0));
    EXPECT_EQ(image.inq(0, 0, 0), 118);
    EXPECT_EQ(image.inq(0, 1, 0), 138);
    EXPECT_EQ(image.inq(0, 1, 1), 255) << "saturated";
    EXPECT_EQ(image.inq(0, 0, 2), 0);

    ReportCapture capture;
    VImage grey(2, 2, 1);
    grey.set_mean(VColorRGB(1, 1, 1));
    EXPECT_EQ(capture.last(), "VImage::set_mean -- image must be rgb");

    const VImage blue = VImage::blue_image(2, 2);
    const std::vector<VColorRGB> colours = blue.inq_colours();
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours[3].inq_red(), 0);
    EXPECT_EQ(colours[3].inq_blue(), 255);

    VArray weights(2, 2);
    // One of the four weights is non-zero, so one colour is returned, while the call without
    // weights lists one per pixel.
    weights(1, 0) = 0.5;
    EXPECT_EQ(blue.inq_colours(weights).size(), 1u);

    VImage mask(2, 2, 1);
    // A mask value of 3 selects its pixel just as 1 does. Two pixels are selected, so the results
    // have 3 rows, one per layer, and 2 columns, one per pixel.
    mask.set(0, 1, 3);
    mask.set(1, 1, 1);
    const VArray under = blue.inq_colours_array(mask);
    EXPECT_EQ(under.inq_no_rows(), 3);
    EXPECT_EQ(under.inq_no_cols(), 2);
    // Row 2 is the blue layer and column 1 the second selected pixel, hence 255.
    EXPECT_EQ(under(2, 1), 255.0);
    const VArray values = blue.inq_values_under_mask(VArray(mask));
    EXPECT_EQ(values.inq_no_rows(), 3);
    EXPECT_EQ(values.inq_no_cols(), 2);
}
