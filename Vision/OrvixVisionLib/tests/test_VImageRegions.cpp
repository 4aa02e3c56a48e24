// The byte image's regions and geometry, checked against OpenCV where it
// does the same job.

#include "ReportCapture.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// A picture with structure in every layer: neighbouring pixels differ.
VImage test_picture(int rows, int cols, int layers)
{
    // Each value follows from row, column and layer alone, so pictures of different sizes agree
    // wherever their pixels overlap. Row 1, column 2 of layer 0 is 37 + 22 + 2 = 61, and layer 1
    // adds 71 to give 132, so a swapped axis or layer shows up as a wrong value.
    VImage image(rows, cols, layers);
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                image.set(r, c, l, static_cast<unsigned char>((r * 37 + c * 11 + l * 71 + (r * c) % 13) % 256));
    return image;
}

// Layer l of the image as an owning OpenCV matrix.
cv::Mat layer_mat(const VImage& image, int l)
{
    // The clone gives the caller pixels that depend neither on the image's storage nor on the list
    // of layer matrices.
    return image.inq_layer_mats()[static_cast<std::size_t>(l)].clone();
}

// The ASSERT checks return from this helper only. The calling test carries on after such a
// failure, so what is the label that tells which call went wrong.
void expect_layers_equal(const VImage& image, const std::vector<cv::Mat>& expected, const char* what)
{
    // The layer count has to match before the loop, because layer_mat indexes the image's layers
    // by the expected count without a bounds check.
    ASSERT_EQ(image.inq_no_layers(), static_cast<int>(expected.size())) << what;
    for (std::size_t l = 0; l < expected.size(); ++l) {
        const cv::Mat ours = layer_mat(image, static_cast<int>(l));
        // cv::norm throws on matrices of different sizes, so a size mismatch must end the helper
        // first.
        ASSERT_EQ(ours.size(), expected[l].size()) << what << " layer " << l;
        // NORM_INF is the largest absolute difference of any pixel, so 0.0 demands an exact match.
        EXPECT_EQ(cv::norm(ours, expected[l], cv::NORM_INF), 0.0) << what << " layer " << l;
    }
}

} // namespace

TEST(VImageRegions, SubArraysAndTheirRefusals)
{
    const VImage image = test_picture(4, 5, 3);
    const VImage all = image.inq_sub_array(0, 3, 0, 4);
    EXPECT_EQ(all, image);
    // Bounds are first row, last row, first column, last column, with both ends included: rows
    // 1..2 and columns 2..4 give a 2 x 3 block, whose pixel (1, 2) is pixel (2, 4) of the source.
    const VImage block = image.inq_sub_array(1, 2, 2, 4);
    EXPECT_EQ(block.inq_no_rows(), 2);
    EXPECT_EQ(block.inq_no_cols(), 3);
    EXPECT_EQ(block.inq(1, 2, 2), image.inq(2, 4, 2));
    // Cropping by 1 takes one pixel off every side, so 4 x 5 leaves rows 1..2 and columns 1..3.
    EXPECT_EQ(image.inq_cropped(1), image.inq_sub_array(1, 2, 1, 3));

    // In turn: rows in reverse order, a negative row, row 4 of a four-row image and column 5 of a
    // five-column image. As the bounds are inclusive, an index equal to the size is already
    // outside.
    for (const auto& args : std::vector<std::vector<int>> {{2, 1, 0, 0}, {-1, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0, 5}}) {
        ReportCapture capture;
        EXPECT_TRUE(image.inq_sub_array(args[0], args[1], args[2], args[3]).is_empty());
        EXPECT_EQ(capture.last(), "VImage::inq_sub_array - input arguments are invalid\n");
    }

    // The arguments are width then height. A 5 x 4 patch fits in one position only, so the random
    // choice has a single possible result and can be compared exactly.
    EXPECT_EQ(image.inq_sub_image_random(5, 4), image) << "a patch of the whole size is the image";
    // This patch can lie in several places, so only its shape is checked: width 2 and height 3
    // give 3 rows and 2 columns.
    const VImage patch = image.inq_sub_image_random(2, 3);
    EXPECT_EQ(patch.inq_no_rows(), 3);
    EXPECT_EQ(patch.inq_no_cols(), 2);
    ReportCapture capture;
    EXPECT_TRUE(image.inq_sub_image_random(6, 1).is_empty());
    EXPECT_EQ(capture.last(), "VImage::inq_sub_image_random -- image not big enought to choose patch\n");
}

TEST(VImageRegions, SubImagesUnderRectangles)
{
    const VImage image = test_picture(6, 6, 1);
    // Half outside: the full size comes back, zero where it misses.
    const VImage half = image.inq_sub_image(VRect(VPoint2D(0.0, 2.0), 4.0, 2.0, 0.0));
    // The rectangle spans x from -2 to 2 and y from 1 to 3. Result columns 0 and 1 lie left of the
    // image, column 2 is image column 0, and result row 0 is image row 1.
    ASSERT_EQ(half.inq_no_rows(), 2);
    ASSERT_EQ(half.inq_no_cols(), 4);
    EXPECT_EQ(half.inq(0, 0), 0);
    EXPECT_EQ(half.inq(0, 1), 0);
    EXPECT_EQ(half.inq(0, 2), image.inq(1, 0));
    EXPECT_EQ(half.inq(1, 3), image.inq(2, 1));

    // A quarter-turned rectangle comes out upright and the right way round.
    const VImage turned = image.inq_sub_image(VRect(VPoint2D(3.0, 3.0), 4.0, 2.0, M_PI / 2));
    // The result takes the rectangle's own width and height, 4 and 2, and not those of the upright
    // box around the turned shape, which would be 2 and 4.
    EXPECT_EQ(turned.inq_no_rows(), 2);
    EXPECT_EQ(turned.inq_no_cols(), 4);

    // crop changes the image in place, so it works on a copy. The rectangle spans 2 to 4 on both
    // axes, which is pixels 2 and 3.
    VImage cropped = image;
    cropped.crop(VRect(VPoint2D(3.0, 3.0), 2.0, 2.0, 0.0));
    EXPECT_EQ(cropped, image.inq_sub_array(2, 3, 2, 3));

    // Rectangles from damaged data give empty or zero images, never a crash.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(image.inq_sub_image(VRect(VPoint2D(1e15, 3.0), 1e12, 2.0, 0.0)).is_empty());
    // A NaN centre leaves the size usable, so the check is on the content: no pixel may be above
    // zero.
    EXPECT_TRUE(image.inq_sub_image(VRect(VPoint2D(nan, 3.0), 4.0, 2.0, 0.0)).inq_max() == 0);
    EXPECT_TRUE(image.inq_sub_image(VRect(VPoint2D(3.0, 3.0), 1e12, 1e12, 0.5)).is_empty());
    // A write whose target lies far outside the image has to report failure through its return
    // value.
    EXPECT_FALSE(cropped.set_sub_array(VRect(VPoint2D(-1e300, 0.0), 1.0, 1.0, 0.0), image));
}

TEST(VImageRegions, ReflectedBlocksRepeatTheEdgePixel)
{
    VImage column(3, 1, 1);
    column.set(0, 10);
    column.set(1, 20);
    column.set(2, 30);
    // Rows -2 .. 6 of a three-row image.
    const VImage block = column.inq_sub_image_reflected(VRect(VPoint2D(0.5, 2.5), 1.0, 9.0, 0.0));
    // Only the first nine rows are compared, so a block with further rows is accepted too.
    ASSERT_GE(block.inq_no_rows(), 9);
    // The edge pixel is repeated at each reflection, so the pattern has a period of 6 rows. Row -1
    // reads row 0 and row -2 reads row 1; rows 3, 4 and 5 read 2, 1 and 0, and row 6 starts again
    // at row 0.
    const int expected[9] = {20, 10, 10, 20, 30, 30, 20, 10, 10};
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(block.inq(r, 0), expected[r]) << r;
}

TEST(VImageRegions, ResamplingThroughOpenCvEqualsCvResizePerPlane)
{
    const VImage image = test_picture(23, 31, 3);
    struct Size {
        double width;
        double height;
    };
    // From 31 wide by 23 high: a reduction, an exact doubling, a fractional size and a single
    // pixel. The fractional 31.9 x 5.2 is cut to 31 x 5, so the width stays as it was while the
    // height shrinks.
    for (const Size s : {Size {17.0, 11.0}, Size {62.0, 46.0}, Size {31.9, 5.2}, Size {1.0, 1.0}}) {
        const VImage resized = image.inq_resized_cv(s.width, s.height);
        EXPECT_EQ(resized.inq_colour_format(), 2);
        std::vector<cv::Mat> expected;
        for (int l = 0; l < 3; ++l) {
            cv::Mat out;
            // The casts drop the fraction, which is the rounding that inq_resized_cv has to share
            // for the sizes to agree.
            cv::resize(layer_mat(image, l), out, cv::Size(static_cast<int>(s.width), static_cast<int>(s.height)), 0, 0,
                       cv::INTER_LINEAR);
            expected.push_back(out);
        }
        expect_layers_equal(resized, expected, "inq_resized_cv");

        const VImage nearest = image.inq_resized_nearest(static_cast<int>(s.width), static_cast<int>(s.height));
        std::vector<cv::Mat> expected_nearest;
        for (int l = 0; l < 3; ++l) {
            cv::Mat out;
            cv::resize(layer_mat(image, l), out, cv::Size(static_cast<int>(s.width), static_cast<int>(s.height)), 0, 0,
                       cv::INTER_NEAREST);
            expected_nearest.push_back(out);
        }
        expect_layers_equal(nearest, expected_nearest, "inq_resized_nearest");
    }

    // resample_into writes at the output's own size.
    VImage out(9, 14, 3);
    image.resample_into(out);
    // The constructor takes rows first and inq_resized_cv takes width first, so an output of 9
    // rows and 14 columns corresponds to (14, 9).
    EXPECT_EQ(out, image.inq_resized_cv(14, 9));
    ReportCapture capture;
    VImage too_few(9, 14, 1);
    image.resample_into(too_few);
    // One output layer cannot take three source layers, and the mismatch must give exactly one
    // report. The count is read before the zero-width call below, so that call cannot affect it.
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(image.inq_resized_cv(0.0, 5.0).is_empty());
}

TEST(VImageRegions, AffineResizeSizes)
{
    const VImage image = test_picture(101, 101, 1);
    const VImage half = image.inq_scaled(0.5);
    // Half of 101 is 50.5, which becomes 51. With corners mapped onto corners the step is 100 / 50
    // = 2, so output pixel (10, 10) falls exactly on source pixel (20, 20).
    EXPECT_EQ(half.inq_no_rows(), 51);
    EXPECT_EQ(half.inq_no_cols(), 51);
    EXPECT_EQ(half.inq(10, 10), image.inq(20, 20)) << "corner-to-corner scaling samples whole pixels here";
    VImage same = image;
    same.scale(1.0);
    EXPECT_EQ(same, image);
    EXPECT_EQ(image.inq_scaled_to_height(20.0).inq_no_rows(), 20);
    EXPECT_EQ(image.inq_scaled_to_size(10.0).inq_no_cols(), 10);
    // A fractional target width is cut, not rounded: 7.9 gives 7 columns.
    EXPECT_EQ(image.inq_resized(VPoint2D(7.9, 3.2)).inq_no_cols(), 7);
    // Doubling a picture keeps the original pixels at even positions.
    const VImage small = test_picture(4, 4, 1);
    const VImage doubled = small.inq_resized(8.0, 8.0);
    // The step here is 4 / 8 = 0.5, so (2, 4) reads (1, 2) exactly. Corner-to-corner scaling would
    // step by 3 / 7 and fall between pixels.
    EXPECT_EQ(doubled.inq(2, 4), small.inq(1, 2));
}

TEST(VImageRegions, QuarterTurnsEqualCvRotate)
{
    const VImage image = test_picture(5, 8, 3);
    struct Turn {
        double degrees;
        int code;
    };
    // Positive angles turn clockwise, and angles a full turn apart are equal, so -270 matches 90.
    // The fraction of a degree is dropped towards zero: -90.7 counts as -90 and takes the
    // quarter-turn path.
    for (const Turn t : {Turn {90, cv::ROTATE_90_CLOCKWISE}, Turn {-270, cv::ROTATE_90_CLOCKWISE},
                         Turn {270, cv::ROTATE_90_COUNTERCLOCKWISE}, Turn {-90.7, cv::ROTATE_90_COUNTERCLOCKWISE},
                         Turn {180, cv::ROTATE_180}, Turn {-180, cv::ROTATE_180}}) {
        const VImage turned = image.inq_rotated_degrees(t.degrees);
        std::vector<cv::Mat> expected;
        for (int l = 0; l < 3; ++l) {
            cv::Mat out;
            cv::rotate(layer_mat(image, l), out, t.code);
            expected.push_back(out);
        }
        expect_layers_equal(turned, expected, "rotate_degrees");
        EXPECT_EQ(turned.inq_colour_format(), 2);
    }
    // 0.9 degrees is cut to 0, so the image comes back unchanged.
    EXPECT_EQ(image.inq_rotated_degrees(0.9), image);

    // A 2 x 3 picture turned clockwise: its first row is the first column
    // read bottom to top.
    const VImage small = test_picture(2, 3, 1);
    // The source rows are 0, 11, 22 and 37, 49, 61. Turned clockwise they become the rows (37, 0),
    // (49, 11) and (61, 22).
    const VImage turned = small.inq_rotated_degrees(90);
    ASSERT_EQ(turned.inq_no_rows(), 3);
    ASSERT_EQ(turned.inq_no_cols(), 2);
    EXPECT_EQ(turned.inq(0, 0), small.inq(1, 0));
    EXPECT_EQ(turned.inq(0, 1), small.inq(0, 0));
}

TEST(VImageRegions, GeneralRotationsKeepTheCentre)
{
    const VImage image = test_picture(21, 21, 2);
    // A quarter turn about the centre (10.5, 10.5) through the general path:
    // pixel (row y, col x) lands on (row x, col 21 - y); column 0 (and a
    // row 21, where the whole turned picture rounds up to 22) samples outside
    // the picture.
    const auto expect_quarter_turn = [&image](const VImage& turned, int size, const char* what) {
        ASSERT_EQ(turned.inq_no_rows(), size) << what;
        ASSERT_EQ(turned.inq_no_cols(), size) << what;
        ASSERT_EQ(turned.inq_no_layers(), 2) << what;
        // The expected value is found backwards: output (r, c) comes from source row 21 - c and
        // column r. Column 0 would need source row 21, which does not exist, so it is zero; column
        // 1 reads source row 20.
        for (int l = 0; l < 2; ++l)
            for (int r = 0; r < size; ++r)
                for (int c = 0; c < size; ++c)
                    ASSERT_EQ(turned.inq(r, c, l), c == 0 || c > 21 || r > 20 ? 0 : image.inq(21 - c, r, l))
                        << what << " layer " << l << " row " << r << " col " << c;
    };
    // With 0 as second argument the result keeps the 21 x 21 size, so source row 0, which belongs
    // in column 21, falls off the edge.
    expect_quarter_turn(image.inq_rotated(M_PI / 2, 0), 21, "inq_rotated");
    VImage general = image;
    // 450 degrees is a full turn plus 90, yet the expected result is that of the general path, 22
    // pixels wide with a zero first column, and not the exact 21 x 21 quarter turn.
    general.rotate_degrees(450.0);
    expect_quarter_turn(general, 22, "rotate_degrees(450)");
    const VImage whole = image.inq_rotated(M_PI / 4, 1);
    // With 1 as second argument the result holds the whole turned picture: the diagonal is 21 *
    // 1.4142 = 29.7, so 30 columns. Subtracting 1e-9 keeps rounding noise from lifting a whole
    // number to the next one.
    EXPECT_EQ(whole.inq_no_cols(), static_cast<int>(std::ceil(21 * std::sqrt(2.0) - 1e-9)));
}

TEST(VImageRegions, PaddingAndConcatenation)
{
    const VImage image = test_picture(2, 3, 1);
    // The first argument is the total width wanted, not the number of columns to add; columns 3
    // and 4 are new and hold the fill value 7.
    const VImage padded = image.inq_padded_cols(5, 7);
    ASSERT_EQ(padded.inq_no_cols(), 5);
    EXPECT_EQ(padded.inq(1, 3), 7);
    EXPECT_EQ(padded.inq(0, 4), 7);
    EXPECT_EQ(padded.inq(1, 2), image.inq(1, 2));
    EXPECT_EQ(image.inq_padded_cols(3, 7), image);
    EXPECT_EQ(image.inq_padded_rows(4, 9).inq(3, 0), 9);

    // The argument goes underneath, so row 2 of the result is row 0 of the inverted image.
    // Inverting makes the two halves distinguishable, which a plain copy would not.
    const VImage below = image.inq_concat_below(image.inq_inverted());
    EXPECT_EQ(below.inq_no_rows(), 4);
    EXPECT_EQ(below.inq(2, 1), 255 - image.inq(0, 1));
    EXPECT_EQ(below.inq_colour_format(), 0);
    EXPECT_EQ(image.inq_concat_above(image.inq_inverted()).inq(0, 1), 255 - image.inq(0, 1));
    EXPECT_EQ(image.inq_concat_right(image).inq_no_cols(), 6);
    EXPECT_EQ(image.inq_concat_left(image.inq_inverted()).inq(0, 0), 255 - image.inq(0, 0));
    EXPECT_EQ(VImage().inq_concat_below(image), image) << "an empty image gives a copy of the other";
    const VImage layered = image.inq_concat_layers(image);
    EXPECT_EQ(layered.inq_no_layers(), 2);
    EXPECT_EQ(layered.inq(1, 2, 1), image.inq(1, 2));

    ReportCapture capture;
    // Stacking needs equal column counts; 3 against 4 gives an empty result and a report.
    EXPECT_TRUE(image.inq_concat_below(test_picture(2, 4, 1)).is_empty());
    EXPECT_EQ(capture.last(), "VArrayBinaryFunctions::concat_below - dimensions not compatible\n");
}

TEST(VImageRegions, Extraction)
{
    const VImage image = test_picture(3, 4, 3);
    // A single row or column is read with one index: along a row it counts columns, along a column
    // it counts rows.
    EXPECT_EQ(image.inq_row(1).inq(2), image.inq(1, 2));
    EXPECT_EQ(image.inq_col(3).inq(2), image.inq(2, 3));
    // Ranges include both ends and the result is numbered from zero, so row 0 here is source row
    // 1.
    EXPECT_EQ(image.inq_rows(1, 2).inq(0, 0, 2), image.inq(1, 0, 2));
    EXPECT_EQ(image.inq_cols(1, 2).inq(2, 1, 1), image.inq(2, 2, 1));
    EXPECT_EQ(image.inq_layer(2).inq(2, 3), image.inq(2, 3, 2));
    EXPECT_EQ(image.inq_layers(1, 2).inq_no_layers(), 2);
    EXPECT_EQ(image.inq_layers_vector().size(), 3u);
    // The mask has one entry per column, and non-zero entries choose the columns to keep. Columns
    // 1 and 3 are kept in order, so result column 1 is source column 3.
    VImage mask(1, 4, 1);
    mask.set(1, 1);
    mask.set(3, 1);
    const VImage picked = image.inq_cols(mask);
    EXPECT_EQ(picked.inq_no_cols(), 2);
    EXPECT_EQ(picked.inq(2, 1), image.inq(2, 3));
    EXPECT_TRUE(image.inq_same_dims(test_picture(3, 4, 3)));
    EXPECT_FALSE(image.inq_same_dims(test_picture(3, 4, 1)));
}

TEST(VImageRegions, WritingIntoRegions)
{
    VImage image(4, 4, 3);
    const VImage block = test_picture(2, 2, 3);
    // The rectangle spans 1 to 3 on both axes. Writing a block covers pixels 1 and 2 only,
    // matching its 2 x 2 size, whereas filling with a single value also includes the far edge.
    EXPECT_TRUE(image.set_sub_array(VRect(VPoint2D(2.0, 2.0), 2.0, 2.0, 0.0), block));
    EXPECT_EQ(image.inq(1, 1, 2), block.inq(0, 0, 2));
    EXPECT_EQ(image.inq(2, 2, 0), block.inq(1, 1, 0));
    EXPECT_EQ(image.inq(3, 3, 0), 0);

    struct Refusal {
        // The call is stored and run later, so that it happens while a ReportCapture is alive in
        // the loop. The lambdas hold image and block by reference, so both must outlive the list.
        std::function<bool()> op;
        const char* message;
    };
    const std::vector<Refusal> refusals = {
        {[&] { return image.set_sub_array(3, 4, 0, 1, block); },
         "VImage::set_sub_array - trying to write outside the image region\n"},
        {[&] { return image.set_sub_array(-1, 0, 0, 1, block); },
         "VImage::set_sub_array - trying to write outside the image region\n"},
        {[&] { return image.set_sub_array(0, 2, 0, 1, block); },
         "VImage::set_sub_array -- input must be vector with same number of layers as array or matrix the same "
         "size as missing region\n"},
        {[&] { return image.set_sub_array(VRect(VPoint2D(2.0, 2.0), 2.0, 2.0, 0.1), block); },
         "VImage::set_sub_array -- rectangle is not axis aligned\n"},
        {[&] { return image.set_sub_array(2, 1, 0, 0, static_cast<unsigned char>(1)); },
         "VImage::set_sub_array - range of arguments is zero\n"},
        {[&] { return VImage(2, 2, 1).set_sub_array(0, 1, 0, 1, VColorRGB(1, 2, 3)); },
         "VImage::set_sub_array -- input array must have three layers\n"},
        {[&] { return VImage(2, 2, 1).set_layer(1, static_cast<unsigned char>(3)); },
         "VImage::set_layer -- the input argument n_layer is invalid\n"},
        {[&] { return image.set_layer(0, VImage(3, 4, 1)); }, "VImage::set_layer -- the input arguments are invalid\n"},
        {[&] { return VImage(2, 2, 1).set_top_boundary(1, VColorRGB(1, 2, 3)); },
         "VImage::set_top_boundary -- image must be 3 channel color\n"},
        {[&] { return image.set_left_boundary(5, VColorRGB(1, 2, 3)); },
         "VImage::set_left_boundary -- image not large enough\n"},
        {[&] { return VImage(3, 3, 1).set_boundary(4, VColorRGB(1, 2, 3)); },
         "VImage::set_boundary -- image not large enough\n"},
    };
    for (const Refusal& r : refusals) {
        ReportCapture capture;
        EXPECT_FALSE(r.op()) << r.message;
        EXPECT_EQ(capture.last(), r.message);
    }

    // The colour is given as three integers and stored as bytes: 300 wraps to 300 - 256 = 44.
    EXPECT_TRUE(image.set_sub_array(0, 0, 0, 3, 10, 20, 300));
    EXPECT_EQ(image.inq(0, 3, 2), 300 % 256);
    EXPECT_TRUE(image.set_layer(1, static_cast<unsigned char>(5)));
    EXPECT_EQ(image.inq(3, 3, 1), 5);
    EXPECT_TRUE(image.set_layer(0, test_picture(4, 4, 1)));
    EXPECT_EQ(image.inq(3, 2, 0), test_picture(4, 4, 1).inq(3, 2));
}

TEST(VImageRegions, FillingUnderRectangles)
{
    VImage image(6, 6, 2);
    // Axis-aligned: the right and bottom edges are included.
    EXPECT_TRUE(image.set_sub_array(VRect(VPoint2D(2.0, 2.0), 2.0, 2.0, 0.0), static_cast<unsigned char>(9)));
    EXPECT_EQ(image.inq(1, 1, 1), 9);
    EXPECT_EQ(image.inq(3, 3, 0), 9);
    EXPECT_EQ(image.inq(4, 3, 0), 0);
    // Pixels 1 to 3 on each axis make 9 pixels, each holding 9 in two layers: 162 in all.
    EXPECT_EQ(image.inq_sum(), 9 * 9 * 2);
    // Clipped to the image.
    VImage clipped(3, 3, 1);
    // The rectangle spans -5 to 5 and covers the whole 3 x 3 image, so a partly outside fill
    // succeeds and sets all 9 pixels, unlike the index-based writes, which refuse.
    EXPECT_TRUE(clipped.set_sub_array(VRect(VPoint2D(0.0, 0.0), 10.0, 10.0, 0.0), static_cast<unsigned char>(1)));
    EXPECT_EQ(clipped.inq_sum(), 9);
    // Rotated: a diamond around the centre.
    VImage diamond(9, 9, 1);
    // A square of side 4 turned by 45 degrees reaches 2 * 1.414 = 2.83 from its centre along the
    // axes. Row 2 is 2 away and is filled; row 1 is 3 away and is not.
    EXPECT_TRUE(diamond.set_sub_array(VRect(VPoint2D(4.0, 4.0), 4.0, 4.0, M_PI / 4), static_cast<unsigned char>(1)));
    EXPECT_EQ(diamond.inq(4, 4), 1);
    EXPECT_EQ(diamond.inq(2, 4), 1);
    EXPECT_EQ(diamond.inq(1, 4), 0);
    EXPECT_EQ(diamond.inq(1, 1), 0);
}

TEST(VImageRegions, BoundariesAndBorders)
{
    VImage image(3, 3, 3);
    // Strips two pixels wide from opposite sides overlap in a 3 x 3 image, so the boundary covers
    // every pixel, the centre included.
    EXPECT_TRUE(image.set_boundary(2, VColorRGB(1, 2, 3)));
    EXPECT_EQ(image.inq_colours().size(), 9u);
    for (const VColorRGB& c : image.inq_colours())
        EXPECT_EQ(c.inq_green(), 2);

    VImage wide(4, 5, 3);
    EXPECT_TRUE(wide.set_bottom_boundary(1, VColorRGB(9, 9, 9)));
    // A right boundary of 2 covers columns 3 and 4 of five, and column 2 keeps its zero.
    EXPECT_TRUE(wide.set_right_boundary(2, VColorRGB(7, 7, 7)));
    EXPECT_EQ(wide.inq(3, 0, 0), 9);
    EXPECT_EQ(wide.inq(0, 3, 1), 7);
    EXPECT_EQ(wide.inq(0, 2, 1), 0);

    const VImage framed = VImage::colour_image(4, 5, 1, 1, 1).inq_with_border(9);
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(framed.inq(0, 2, l), 9);
        EXPECT_EQ(framed.inq(3, 4, l), 9);
        EXPECT_EQ(framed.inq(2, 0, l), 9);
        EXPECT_EQ(framed.inq(2, 2, l), 1);
    }
}

TEST(VImageRegions, RectifiedQuadsAndInsertedPictures)
{
    const VImage image = test_picture(20, 20, 1);
    // The quad of a whole-pixel block maps onto it exactly.
    const VQuad quad(VPoint2D(4, 6), VPoint2D(12, 6), VPoint2D(12, 14), VPoint2D(4, 14));
    // The corners run from the top left through top right and bottom right to bottom left. The
    // quad is 8 x 8 pixels, as is the output, so output (3, 5) reads row 6 + 3 and column 4 + 5.
    const VImage rectified = image.inq_rectified(quad, 8, 8);
    ASSERT_EQ(rectified.inq_no_rows(), 8);
    EXPECT_EQ(rectified.inq(0, 0), image.inq(6, 4));
    EXPECT_EQ(rectified.inq(3, 5), image.inq(9, 9));

    // A uniform picture gives 200 at the centre however the insertion interpolates.
    const VImage picture = VImage::ones_image(4, 4, 1) * 200.0;
    const VImage inserted = image.inq_with_inserted_image(VRect(VPoint2D(10.0, 10.0), 4.0, 4.0, 0.0), picture);
    EXPECT_EQ(inserted.inq(10, 10), 200);
    EXPECT_EQ(inserted.inq(2, 2), image.inq(2, 2));
    ReportCapture capture;
    // A refused insertion hands back the original image, not an empty one.
    EXPECT_EQ(image.inq_with_inserted_image(VRect(VPoint2D(10.0, 10.0), 4.0, 4.0, 0.0), VImage(4, 4, 3)), image);
    EXPECT_EQ(capture.last(), "VWarpImage::insert_quad_into_image -- the images have different numbers of channels\n");
}

TEST(VImageRegions, ColoursUnderRegions)
{
    VImage image(4, 4, 3);
    image.fill_colour(VColorRGB(1, 2, 3));
    // The rectangle spans 0 to 2, and the far edge is not counted, so it holds 2 x 2 pixels.
    EXPECT_EQ(image.inq_colours(VRect(VPoint2D(1.0, 1.0), 2.0, 2.0, 0.0)).size(), 4u);
    // This one spans -2 to 0 in x and only touches the image's left edge, which yields no pixels.
    EXPECT_EQ(image.inq_colours(VRect(VPoint2D(-1.0, 1.0), 2.0, 2.0, 0.0)).size(), 0u) << "misses the image";
    EXPECT_EQ(image.inq_colours(VRect(VPoint2D(0.0, 0.0), 4.0, 4.0, 0.0)).size(), 4u) << "clipped";
    VImage labels(4, 4, 1);
    labels.set(1, 1, 5);
    // The rectangle covers the whole image, but only pixels whose label equals 5 count, and there
    // is one.
    EXPECT_EQ(image.inq_colours(VRect(VPoint2D(2.0, 2.0), 4.0, 4.0, 0.0), labels, 5).size(), 1u);
    EXPECT_FALSE(image.inq_colours(VCircle(VPoint2D(2.0, 2.0), 1.5)).empty());
}
