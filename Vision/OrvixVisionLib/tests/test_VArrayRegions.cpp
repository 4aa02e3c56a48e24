// Regions of a double array read and written through rectangles, quarter turns,
// resampling, rotation and letterboxing, checked against OpenCV.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// rows x cols x layers holding 100 l + 10 r + c.
VArray numbered(int rows, int cols, int layers)
{
    VArray a(rows, cols, layers);
    // While rows and columns stay below 10, the digits of a value spell its layer, row and column,
    // so a misplaced element shows where it came from: 112 is layer 1, row 1, column 2.
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                a(r, c, l) = 100 * l + 10 * r + c;
    return a;
}

// rows x cols x layers of uniform values in [0, 100).
VArray random_picture(int rows, int cols, int layers, unsigned seed)
{
    // The fixed seed makes the pictures repeat from run to run, so a failure can be reproduced.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(0, 100);
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = uniform(generator);
    return a;
}

// One layer of the array as a double matrix (shares the array's memory).
cv::Mat plane(VArray& a, int layer)
{
    const int rows = a.inq_no_rows(), cols = a.inq_no_cols();
    // The layers lie one after another, each packed row by row, so layer 2 of a 7 x 9 array starts
    // at element 2 * 7 * 9 = 126. The cast comes first so that the whole product is computed as
    // std::size_t. The matrix does not own the memory: the array must outlive it and must not be
    // resized meanwhile.
    return cv::Mat(rows, cols, CV_64F, a.inq_data_ptr() + static_cast<std::size_t>(layer) * rows * cols);
}

// Every layer equal to the matrices, element for element within tolerance.
void expect_layers(VArray a, const std::vector<cv::Mat>& expected, double tolerance)
{
    // The array is taken by value because plane() needs a modifiable one, which lets callers pass
    // const arrays and temporaries. An ASSERT here leaves only this helper, not the calling test.
    // The count is checked before expected[l] is indexed below.
    ASSERT_EQ(a.inq_no_layers(), static_cast<int>(expected.size()));
    for (int l = 0; l < a.inq_no_layers(); ++l) {
        // Shapes are compared first because cv::norm throws on matrices of different sizes.
        ASSERT_EQ(a.inq_no_rows(), expected[l].rows);
        ASSERT_EQ(a.inq_no_cols(), expected[l].cols);
        // NORM_INF of two matrices is the largest absolute difference, so one wrong element is
        // enough to fail and a tolerance of 0 demands equality.
        EXPECT_LE(cv::norm(plane(a, l), expected[l], cv::NORM_INF), tolerance) << "layer " << l;
    }
}

} // namespace

TEST(VArrayRegions, MirroredReadReflectsWithTheEdgeRepeated)
{
    // A 5-row column read from row -1: rows 0, 0, 1, 2, 3, 4, 4, 3. Sizes are rounded
    // to even numbers, so two columns come out, both the column itself.
    const VArray rows = column({0, 1, 2, 3, 4});
    // The corners span 1 x 8; the width 1 becomes 2 while the height 8 is already even.
    const VArray read = rows.inq_sub_array_mirrored(VRect(VPoint2D(0, -1), VPoint2D(1, 7)));
    const VArray expected_rows = column({0, 0, 1, 2, 3, 4, 4, 3});
    EXPECT_TRUE(read.is_equal_within(expected_rows.inq_concat_right(expected_rows), 0));

    // Both axes and every layer agree with OpenCV's reflecting border.
    VArray source = numbered(5, 5, 2);
    // This region is 10 wide and 8 high, both even, so no rounding disturbs the comparison.
    VArray block = source.inq_sub_array_mirrored(VRect(VPoint2D(-2, -1), VPoint2D(8, 7)));
    std::vector<cv::Mat> expected(2);
    // The borders are top 1, bottom 2, left 2, right 3: rows 1 + 5 + 2 = 8 and columns 2 + 5 + 3 =
    // 10. BORDER_REFLECT repeats the edge pixel, unlike BORDER_REFLECT_101, which would skip it.
    for (int l = 0; l < 2; ++l)
        cv::copyMakeBorder(plane(source, l), expected[l], 1, 2, 2, 3, cv::BORDER_REFLECT);
    expect_layers(block, expected, 0);

    // The form that changes its own array must give the same block as the one that returns a new
    // array.
    VArray in_place(source);
    in_place.sub_array_mirrored(VRect(VPoint2D(-2, -1), VPoint2D(8, 7)));
    EXPECT_TRUE(in_place.is_equal_within(block, 0));
    EXPECT_TRUE(VArray().inq_sub_array_mirrored(VRect(4, 4)).is_empty());
    ReportCapture capture;
    // A region of 1e6 x 1e6 would hold 1e12 elements, more than an int can count, so it must be
    // refused with a report and an empty result.
    EXPECT_TRUE(source.inq_sub_array_mirrored(VRect(1e6, 1e6)).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_sub_array_mirrored -- the region is too large\n");
}

TEST(VArrayRegions, BlockWrittenThroughARectangle)
{
    // The first two rectangles name the same block: 1.7, 0.2, 3.9 and 2.99 truncate to 1, 0, 3 and
    // 2, which is rows 0 to 1 and columns 1 to 2 with the far edges left out. The edge at 1e12
    // does not fit an int, so it has to be refused as outside the array and not wrapped into it. A
    // null message means that no report is expected.
    const struct
    {
        const char* name;
        VRect rect;
        bool written;
        const char* message;
    } cases[] = {
        {"inside", VRect(VPoint2D(1, 0), VPoint2D(3, 2)), true, nullptr},
        {"fractional edges truncated", VRect(VPoint2D(1.7, 0.2), VPoint2D(3.9, 2.99)), true, nullptr},
        {"rotated", VRect(VPoint2D(2, 1), 2, 2, 0.3), false, "VArray::set_sub_array -- rectangle is not axis aligned\n"},
        {"past the edge", VRect(VPoint2D(3, 0), VPoint2D(5, 2)), false,
         "VArray::set_sub_array - trying to write outside the image region\n"},
        {"huge", VRect(VPoint2D(0, 0), VPoint2D(1e12, 2)), false,
         "VArray::set_sub_array - trying to write outside the image region\n"},
    };
    const VArray block = VArray(2, 2) + 7.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case keeps a report from an earlier rectangle out of the comparison
        // at the end of the loop.
        ReportCapture capture;
        VArray target(3, 4);
        EXPECT_EQ(target.set_sub_array(c.rect, block), c.written);
        // For a refused rectangle the expected array stays as constructed, so the check also
        // catches a block that was partly written before the refusal.
        VArray expected(3, 4);
        if (c.written)
            expected.set_sub_array(0, 1, 1, 2, block);
        EXPECT_TRUE(target.is_equal_within(expected, 0));
        EXPECT_EQ(capture.last(), c.message ? QString(c.message) : QString());
    }
}

TEST(VArrayRegions, ResizeAndRotateMatchAnAffineWarpOfEveryLayer)
{
    // 7 rows x 9 columns x 3 layers; rotations turn about (4.5, 3.5).
    const VArray source = random_picture(7, 9, 3, 44);
    const double a = 0.3, c = std::cos(a), s = std::sin(a);
    // The upright box around the turned 9 x 7 picture is about 10.67 x 9.35 and shares its centre,
    // so its top-left corner lies near (-0.83, -1.17). The whole picture therefore needs 11
    // columns and 10 rows.
    const double turned_width = 9 * c + 7 * s, turned_height = 9 * s + 7 * c;
    const double left = 4.5 - turned_width / 2, top = 3.5 - turned_height / 2;
    // Each m is the 2 x 3 matrix from source to result, which warpAffine inverts itself. Result
    // sizes round up: 9 * 1.5 = 13.5 gives 14 columns and 7 * 1.5 = 10.5 gives 11 rows. The scale
    // follows the requested size and not the rounded one, so 3.2 rows use 3.2 / 7 although 4 rows
    // come out. The rotation offsets keep (4.5, 3.5) in place; the whole-picture case then
    // subtracts left and top to bring the box's corner to the origin.
    const struct
    {
        const char* name;
        std::function<void(VArray&)> change;
        double m[6];
        int cols, rows;
    } cases[] = {
        {"scale 1.5", [](VArray& x) { x.resize(1.5); }, {1.5, 0, 0, 0, 1.5, 0}, 14, 11},
        {"scale 0.5", [](VArray& x) { x = x.inq_resize(0.5); }, {0.5, 0, 0, 0, 0.5, 0}, 5, 4},
        {"to 12 x 5", [](VArray& x) { x.resize(12.0, 5.0); }, {12.0 / 9, 0, 0, 0, 5.0 / 7, 0}, 12, 5},
        {"to 4.5 x 3.2", [](VArray& x) { x = x.inq_resize(4.5, 3.2); }, {0.5, 0, 0, 0, 3.2 / 7, 0}, 5, 4},
        {"rotate in place", [a](VArray& x) { x.rotate(a, 0); },
         {c, -s, 4.5 - c * 4.5 + s * 3.5, s, c, 3.5 - s * 4.5 - c * 3.5}, 9, 7},
        {"rotate whole", [a](VArray& x) { x = x.inq_rotate(a, 1); },
         {c, -s, 4.5 - c * 4.5 + s * 3.5 - left, s, c, 3.5 - s * 4.5 - c * 3.5 - top},
         static_cast<int>(std::ceil(turned_width)), static_cast<int>(std::ceil(turned_height))},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case changes its own copy, so the cases do not build on one another.
        VArray ours(source);
        k.change(ours);
        VArray input(source);
        std::vector<cv::Mat> expected(3);
        // The matrix header needs a non-const pointer, but the warp only reads the six numbers.
        const cv::Mat m(2, 3, CV_64F, const_cast<double*>(k.m));
        for (int l = 0; l < 3; ++l)
            cv::warpAffine(plane(input, l), expected[l], m, cv::Size(k.cols, k.rows), cv::INTER_LINEAR,
                           cv::BORDER_CONSTANT, cv::Scalar(0));
        // With values up to 100, a tolerance of 1e-9 covers little more than floating point noise,
        // so sample positions, weights and the zero border must all agree with warpAffine.
        expect_layers(ours, expected, 1e-9);
    }
    VArray same(source);
    // A scale of 1 must return the elements unchanged, hence the tolerance of 0.
    same.resize(1.0);
    EXPECT_TRUE(same.is_equal_within(source, 0));
}

TEST(VArrayRegions, QuarterTurnsAreExactOnEveryLayer)
{
    // The small offsets reveal any loss of precision. 0.125 is exact in binary but vanishes if
    // values are rounded to integers, and 10 + 1e-9 would collapse to 10 in single precision.
    VArray two_by_three = numbered(2, 3, 1) + 0.125;
    VArray layered = numbered(2, 3, 3) + 1e-9;
    // Positive angles turn clockwise, and 270 must equal -90. OpenCV's rotation codes start at 0,
    // so -1 is free to mark the case with no turn.
    const struct
    {
        double degrees;
        int code;
    } cases[] = {
        {90, cv::ROTATE_90_CLOCKWISE},         {-90, cv::ROTATE_90_COUNTERCLOCKWISE},
        {270, cv::ROTATE_90_COUNTERCLOCKWISE}, {180, cv::ROTATE_180},
        {-180, cv::ROTATE_180},                {0, -1},
    };
    for (VArray* source : {&two_by_three, &layered})
        for (const auto& k : cases) {
            SCOPED_TRACE(k.degrees);
            std::vector<cv::Mat> expected(static_cast<std::size_t>(source->inq_no_layers()));
            for (int l = 0; l < source->inq_no_layers(); ++l) {
                if (k.code < 0)
                    expected[l] = plane(*source, l).clone();
                else
                    cv::rotate(plane(*source, l), expected[l], k.code);
            }
            expect_layers(source->inq_rotate_degrees(k.degrees), expected, 0);
            // The in-place turn must also swap the array's rows and columns, which the shape
            // checks in expect_layers() cover.
            VArray in_place(*source);
            in_place.rotate_degrees(k.degrees);
            expect_layers(in_place, expected, 0);
        }
    // The first row of the clockwise turn is the first column read bottom to top.
    const VArray clockwise = two_by_three.inq_rotate_degrees(90);
    // Column 0 holds 0.125 above 10.125, so the turned row starts with 10.125. These literals pin
    // the direction independently of OpenCV.
    EXPECT_EQ(clockwise(0, 0), 10.125);
    EXPECT_EQ(clockwise(0, 1), 0.125);

    // Other angles (a fraction of a degree included) keep the whole rotated picture.
    const struct
    {
        double degrees;
        int rows, cols;
    } turns[] = {{45, 4, 4}, {0.5, 3, 4}, {90.5, 4, 3}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.degrees);
        const VArray turned = two_by_three.inq_rotate_degrees(t.degrees);
        EXPECT_EQ(turned.inq_no_rows(), t.rows);
        EXPECT_EQ(turned.inq_no_cols(), t.cols);
        // The tolerance of 0 requires 90.5 degrees to go through the same resampling as the call
        // in radians, without snapping to the nearby quarter turn.
        EXPECT_TRUE(turned.is_equal_within(two_by_three.inq_rotate(t.degrees * std::numbers::pi / 180, 1), 0));
    }
}

TEST(VArrayRegions, SubImagesCutAndStraightened)
{
    // Adding 1 makes every element nonzero, so the corner element cannot be mistaken for the 0
    // used outside the array.
    VArray source = numbered(3, 4, 2) + 1.0;
    // Upright rectangles cut whole pixels, 0 outside the array.
    const struct
    {
        const char* name;
        VRect rect;
        int top, left, rows, cols;
    } cuts[] = {
        {"inside", VRect(VPoint2D(1, 1), VPoint2D(3, 3)), 1, 1, 2, 2},
        {"past the bottom right", VRect(VPoint2D(2, 1), VPoint2D(6, 4)), 1, 2, 3, 4},
        {"before the top left", VRect(VPoint2D(-1.5, -1), VPoint2D(2, 2)), -1, -1, 3, 3},
        {"fractions truncated", VRect(VPoint2D(0.9, 0.2), VPoint2D(2.7, 2.99)), 0, 0, 2, 2},
        {"outside", VRect(VPoint2D(10, 10), VPoint2D(12, 11)), 10, 10, 1, 2},
    };
    for (const auto& k : cuts) {
        SCOPED_TRACE(k.name);
        std::vector<cv::Mat> expected(2);
        for (int l = 0; l < 2; ++l) {
            cv::Mat padded;
            // The margin of 20 zeros turns positions outside the array into valid ones: column -1
            // becomes 19. It must stay wider than the farthest any case reaches past the array.
            cv::copyMakeBorder(plane(source, l), padded, 20, 20, 20, 20, cv::BORDER_CONSTANT, cv::Scalar(0));
            expected[l] = padded(cv::Rect(k.left + 20, k.top + 20, k.cols, k.rows)).clone();
        }
        expect_layers(source.inq_sub_image(k.rect), expected, 0);
    }
    ReportCapture capture;
    EXPECT_TRUE(source.inq_sub_image(VRect(1e6, 1e6)).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_sub_image -- the region is too large\n");

    // A rotated rectangle is straightened: its top-left corner goes to the origin.
    VArray picture = random_picture(12, 14, 3, 45);
    const double a = 0.4, c = std::cos(a), s = std::sin(a);
    const VRect region(VPoint2D(7, 6), 6, 4, a);
    const VPoint2D corner = region.inq_top_left();
    // The matrix turns by -a and then subtracts the turned corner, so the corner itself lands on
    // (0, 0). The result has the rectangle's own size, 6 columns by 4 rows.
    const double m[6] = {c, s, -(c * corner.x + s * corner.y), -s, c, -(-s * corner.x + c * corner.y)};
    std::vector<cv::Mat> expected(3);
    for (int l = 0; l < 3; ++l)
        cv::warpAffine(plane(picture, l), expected[l], cv::Mat(2, 3, CV_64F, const_cast<double*>(m)), cv::Size(6, 4),
                       cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    {
        SCOPED_TRACE("rotated rectangle");
        expect_layers(picture.inq_sub_image(region), expected, 1e-9);
    }

    // A quad's corners, in order, go to the corners of the upright result. Corners off
    // whole pixels keep the sample positions away from the warp's rounding steps.
    const cv::Point2f from[4] = {{1.25f, 0.75f}, {12.125f, 0.375f}, {12.875f, 10.25f}, {0.625f, 9.125f}};
    // The far corners map to 8 and 6, not to the last pixel indices 7 and 5.
    const cv::Point2f to[4] = {{0, 0}, {8, 0}, {8, 6}, {0, 6}};
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    const VQuad quad(VPoint2D(1.25, 0.75), VPoint2D(12.125, 0.375), VPoint2D(12.875, 10.25), VPoint2D(0.625, 9.125));
    // The matrices still hold the 4 x 6 results from above; the warp reallocates them to 6 x 8.
    for (int l = 0; l < 3; ++l)
        cv::warpPerspective(plane(picture, l), expected[l], h, cv::Size(8, 6), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(0));
    {
        SCOPED_TRACE("quad");
        expect_layers(picture.inq_sub_image(quad, 8, 6), expected, 1e-9);
    }
}

TEST(VArrayRegions, ClippingToTheAlignedFormOfARectangle)
{
    VArray picture = random_picture(10, 12, 3, 46);
    const VRect rect(VPoint2D(6.5, 4.5), 5, 3, 0.4);
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const VRect aligned = rect.inq_aligned_rect(type);
        // Clipping is a plain shift, but the aligned edges need not fall on whole pixels, so the
        // shifted picture is interpolated.
        const double m[6] = {1, 0, -aligned.inq_leftmost(), 0, 1, -aligned.inq_topmost()};
        // A partly covered last column or row still gets a pixel, so the size rounds up.
        const cv::Size size(static_cast<int>(std::ceil(aligned.width)), static_cast<int>(std::ceil(aligned.height)));
        std::vector<cv::Mat> expected(3);
        for (int l = 0; l < 3; ++l)
            cv::warpAffine(plane(picture, l), expected[l], cv::Mat(2, 3, CV_64F, const_cast<double*>(m)), size,
                           cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        expect_layers(picture.inq_clip_to_rect(rect, type), expected, 1e-9);
    }
    ReportCapture capture;
    // Type 0 must be refused with an empty result and a report.
    EXPECT_TRUE(picture.inq_clip_to_rect(rect, 0).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_clip_to_rect -- makes no sense to clip to the original\n");
}

TEST(VArrayRegions, LetterboxingCentresThePictureOnTheColour)
{
    const VColorRGB colour(9, 20, 30);
    const VArray grey = numbered(2, 2, 1) + 1.0;
    const VArray wide = numbered(2, 4, 1) + 1.0;
    const VArray rgb = numbered(2, 2, 3) + 1.0;
    const VArray strip = VArray(1, 25) + 50.0;
    // The scale is the smaller of the two ratios, so the picture fits both ways: 2 x 2 into 8 x 4
    // gives min(4, 2) = 2, a 4 x 4 picture. The spare space is split evenly, here (8 - 4) / 2 = 2
    // columns on the left.
    const struct
    {
        const char* name;
        VArray source;
        int width, height;
        // The picture's scale, its position and size; the rest holds the colour.
        double scale;
        int top, left, rows, cols;
    } cases[] = {
        {"pillarbox", grey, 4, 2, 1, 0, 1, 2, 2},
        {"letterbox", wide, 4, 4, 1, 1, 0, 2, 4},
        {"colour layers", rgb, 4, 2, 1, 0, 1, 2, 2},
        {"scaled up", grey, 8, 4, 2, 0, 2, 4, 4},
        // 25 * (7 / 25.0) rounds up to 8 columns: the picture is cut to the background.
        {"rounded past the edge", strip, 7, 1, 7 / 25.0, 0, 0, 1, 7},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const VArray boxed = k.source.inq_resize(k.width, k.height, colour);
        const int layers = k.source.inq_no_layers();
        ASSERT_EQ(boxed.inq_no_rows(), k.height);
        ASSERT_EQ(boxed.inq_no_cols(), k.width);
        ASSERT_EQ(boxed.inq_no_layers(), layers);
        // The picture part must equal a plain resize by the same scale. For the strip this array
        // has 8 columns, of which only the first 7 are looked up.
        const VArray scaled = k.source.inq_resize(k.scale);
        for (int l = 0; l < layers; ++l)
            for (int r = 0; r < k.height; ++r)
                for (int c = 0; c < k.width; ++c) {
                    const bool inside = r >= k.top && r < k.top + k.rows && c >= k.left && c < k.left + k.cols;
                    // Layer l outside the picture takes channel l of the colour, so a one-layer
                    // array is filled with the first channel, 9.
                    const double want =
                        inside ? scaled(r - k.top, c - k.left, l) : static_cast<double>(colour.inq_channel(l));
                    EXPECT_EQ(boxed(r, c, l), want) << r << ", " << c << ", " << l;
                }
    }
    VArray in_place(grey);
    in_place.resize(4, 2, colour);
    EXPECT_TRUE(in_place.is_equal_within(grey.inq_resize(4, 2, colour), 0));
    ReportCapture capture;
    // Two layers are neither grey nor colour, so the call is refused.
    EXPECT_TRUE(VArray(2, 2, 2).inq_resize(4, 2, colour).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_resize -- the input array is not an image");
    // Zero and negative sizes are refused, and so is 100000 x 100000, whose 1e10 elements exceed
    // the range of int.
    for (const auto& [width, height] : {std::pair{0, 2}, std::pair{4, -1}, std::pair{100000, 100000}}) {
        EXPECT_TRUE(grey.inq_resize(width, height, colour).is_empty());
        EXPECT_EQ(capture.last(), "VArray::inq_resize -- the output size is not usable\n");
    }
}
