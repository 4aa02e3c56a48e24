/*
 * Checks the signal and image routines of the double array: extremes and their sub-pixel
 * refinement, running sums, histograms, correlation, grouping by label, colour conversion, local
 * maxima and Cholesky factors. Expected values are worked out by hand on tiny arrays or come from
 * OpenCV and Eigen on seeded random data. Points are given as x for the column and y for the row,
 * the reverse of element access. Refused input is checked twice, by the value returned and by the
 * last captured report, so a capture has to exist before the call it observes.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// rows x cols of zeros with the listed (row, col, value) pixels set.
VArray picture(int rows, int cols, std::initializer_list<std::tuple<int, int, double>> pixels)
{
    VArray a(rows, cols);
    // Entries are applied in order, so a pixel listed twice keeps the later value.
    for (const auto& [r, c, v] : pixels)
        a(r, c) = v;
    return a;
}

} // namespace

TEST(VArraySignal, ExtremesAndSubPixelPeaks)
{
    const VArray a = matrix(2, 3, {1, 5, 2, 4, 0, 6});
    const VPoint2D most = a.inq_max_position();
    EXPECT_TRUE(most.valid);
    // The largest value, 6, is element 5, at row 1 and column 2, so x is 2 and y is 1.
    EXPECT_EQ(most.x, 2);
    EXPECT_EQ(most.y, 1);
    // Of two equal minima the first is reported.
    EXPECT_EQ(row({2, 1, 1}).inq_min_position().x, 1);
    EXPECT_EQ(a.inq_index_to_point(5).x, 2);
    EXPECT_EQ(a.inq_index_to_point(5).y, 1);
    ReportCapture capture;
    EXPECT_FALSE(VArray().inq_max_position().valid);
    EXPECT_EQ(capture.last(), "VArray::inq_max_position -- no data to take max of\n");

    // The peak is the vertex of the parabola through a sample and its two neighbours, offset by
    // (left - right) / (2 (left - 2 mid + right)). For 0, 2, 1 that is -1 / -6 = 1/6. Three equal
    // samples make the divisor 0, and the position then stays at the sample.
    const struct
    {
        VArray signal;
        double peak;
    } peaks[] = {{row({0, 2, 1}), 1 + 1.0 / 6}, {row({1, 2, 2}), 1.5}, {row({2, 2, 1}), 0.5}, {row({2, 2, 2}), 1}};
    for (const auto& p : peaks)
        EXPECT_NEAR(p.signal.inq_peak_sub_pixel(1), p.peak, 1e-15);
    // An extreme at either end lacks a neighbour on one side, so its whole index is returned.
    EXPECT_EQ(row({5, 1, 0}).inq_arg_max_index_sub_pixel(), 0);
    EXPECT_EQ(row({0, 1, 5}).inq_arg_max_index_sub_pixel(), 2);
    EXPECT_NEAR(row({3, 1, 2}).inq_arg_min_index_sub_pixel(), 1 + 0.5 / 3, 1e-15);
    // An index along a line has no meaning for a 2 x 2 array, so -1 marks the refusal.
    EXPECT_EQ(matrix(2, 2, {1, 2, 3, 4}).inq_arg_max_index_sub_pixel(), -1);
    EXPECT_EQ(capture.last(), "VArray::inq_arg_max_index_sub_pixel -- only suitable for use on a vector\n");
    EXPECT_EQ(a.inq_bilinear(VPoint2D(0.5, 0.5), 0), (1 + 5 + 4 + 0) / 4.0);
    // Clamping moves (-3, 9) to the nearest element, column 0 of row 1, which holds 4.
    EXPECT_EQ(a.inq_bilinear_clamped(VPoint2D(-3, 9), 0), 4.0);
    // Points off the array and missing layers are refused rather than read.
    const struct
    {
        VPoint2D p;
        int layer;
    } outside[] = {{VPoint2D(2.5, 0), 0}, {VPoint2D(0, -0.1), 0}, {VPoint2D(0, 0), 1},
                   {VPoint2D(std::nan(""), 0), 0}};
    for (const auto& o : outside) {
        EXPECT_EQ(a.inq_bilinear(o.p, o.layer), 0.0);
        EXPECT_EQ(capture.last(), "VArray::inq_bilinear -- point outside the array\n");
    }
    EXPECT_EQ(VArray().inq_bilinear_clamped(VPoint2D(0, 0), 0), 0.0);
    EXPECT_EQ(capture.last(), "VArray::inq_bilinear_clamped -- no such layer\n");
    // The overload taking two numbers must guard a missing layer just as the one taking a point
    // does.
    EXPECT_EQ(VArray().inq_bilinear_clamped(0.0, 0.0, 0), 0.0);
    EXPECT_EQ(capture.last(), "VArray::inq_bilinear_clamped -- no such layer\n");
}

TEST(VArraySignal, RunningSumsAndIntegralImage)
{
    const VArray a = matrix(2, 2, {1, 2, 3, 4});
    // Dimension 0 sums down the rows and dimension 1 across the columns. Without an argument the
    // sum runs through all elements in storage order.
    EXPECT_TRUE(a.inq_cumulative_sum(0).is_equal_within(matrix(2, 2, {1, 2, 4, 6}), 0));
    EXPECT_TRUE(a.inq_cumulative_sum(1).is_equal_within(matrix(2, 2, {1, 3, 3, 7}), 0));
    EXPECT_TRUE(a.inq_cumulative_sum().is_equal_within(matrix(2, 2, {1, 3, 6, 10}), 0));
    EXPECT_TRUE(a.inq_cumulative_product().is_equal_within(matrix(2, 2, {1, 2, 6, 24}), 0));
    // Each element becomes the sum of the rectangle from the first element up to and including it,
    // so the last one is 1 + 2 + 3 + 4 = 10.
    EXPECT_TRUE(a.inq_integral_image().is_equal_within(matrix(2, 2, {1, 3, 4, 10}), 0));
    ReportCapture capture;
    // An unsupported dimension is reported and the values come back unchanged, not as an empty
    // array.
    EXPECT_TRUE(a.inq_cumulative_sum(3).is_equal_within(a, 0));
    EXPECT_EQ(capture.last(), "VArray::inq_cumulative_sum -- not implemented for dimensions greater than two\n");

    // The integral image agrees with OpenCV's (which adds a leading zero row and column).
    std::mt19937 generator(41);
    std::uniform_real_distribution<double> uniform(0, 10);
    // This local array hides the helper of the same name for the rest of the test.
    VArray picture(6, 9);
    for (int i = 0; i < picture.inq_no_elements(); ++i)
        picture(i) = uniform(generator);
    cv::Mat sums;
    cv::integral(cv::Mat(6, 9, CV_64F, picture.inq_data_ptr()), sums, CV_64F);
    const VArray ours = picture.inq_integral_image();
    // OpenCV's sums are 7 x 10 with zeros in front, so element (r, c) here matches (r + 1, c + 1)
    // there.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_NEAR(ours(r, c), sums.at<double>(r + 1, c + 1), 1e-12);

    VArray layered(2, 2, 3);
    for (int i = 0; i < 12; ++i)
        layered(i) = 1;
    // Dimension 2 sums through the layers, so three layers of ones reach 3.
    EXPECT_TRUE(layered.inq_cumulative_sum(2).inq_max() == 3.0);
    layered.integral_image();
    // Only the first layer is integrated: its last element becomes 4 while layer 1 keeps its 1.
    EXPECT_EQ(layered(1, 1, 0), 4.0);
    EXPECT_EQ(layered(1, 1, 1), 1.0);
}

TEST(VArraySignal, HistogramsAndTwoSignalStatistics)
{
    // Counts come in ascending order of the centres, whatever order they were given in. Only 1 is
    // nearest to 0; 9 and 20 go to 10, and so does 5, which lies exactly halfway.
    EXPECT_TRUE(row({1, 5, 9, 20}).inq_histogram(row({10, 0})).is_equal_within(row({1, 3}), 0));
    ReportCapture capture;
    EXPECT_TRUE(row({1}).inq_histogram(row({3, 3})).is_empty());
    EXPECT_EQ(capture.last(), "Array::inq_histogram -- bin centers must all be unique\n");
    // A single centre is refused as well.
    EXPECT_TRUE(row({1}).inq_histogram(row({3})).is_empty());
    // The bounds may be given in either order. Values are rounded and then limited to 0 to 2: -1
    // and 0.4 count as 0, while 1.5 and 7 count as 2.
    EXPECT_TRUE(row({-1, 0.4, 1.5, 7}).inq_integer_histogram(2, 0).is_equal_within(column({2, 0, 2}), 0));
    // Huge, negative and non-finite values land in the end bins, never outside the counts.
    const double inf = std::numeric_limits<double>::infinity();
    const VArray wild = row({1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 3e9});
    // The top bin takes 1e300, infinity and 3e9, the last being too large for an int. The bottom
    // bin takes the two negative values and the NaN.
    EXPECT_TRUE(wild.inq_integer_histogram(0, 4).is_equal_within(column({3, 0, 0, 0, 3}), 0));

    std::mt19937 generator(42);
    std::normal_distribution<double> normal(0, 1);
    VArray x(1, 50), y(1, 50);
    for (int i = 0; i < 50; ++i) {
        x(i) = normal(generator);
        // Half of x plus fresh noise makes the signals related but not proportional, so the
        // coefficient lies away from 0 and 1.
        y(i) = 0.5 * x(i) + normal(generator);
    }
    cv::Mat correlation;
    cv::Mat xm(1, 50, CV_64F, x.inq_data_ptr()), ym(1, 50, CV_64F, y.inq_data_ptr());
    cv::Scalar mx, sx, my, sy;
    cv::meanStdDev(xm, mx, sx);
    cv::meanStdDev(ym, my, sy);
    // The sum is divided by 50 and not by 49, in line with meanStdDev, which also divides by the
    // full count. Mixing the two conventions would spoil the coefficient below.
    const double covariance = (xm - mx[0]).dot(ym - my[0]) / 50.0;
    EXPECT_NEAR(x.inq_covariance(y), covariance, 1e-12);
    EXPECT_NEAR(x.inq_cross_corr_coeff(y), covariance / (sx[0] * sy[0]), 1e-12);
    EXPECT_NEAR(x.inq_cross_corr_coeff(x), 1.0, 1e-12);
    // Signals of different lengths give 0, which alone looks like "no correlation"; the report
    // tells the two apart.
    EXPECT_EQ(x.inq_cross_corr_coeff(row({1, 2})), 0.0);
    EXPECT_EQ(capture.last(), "VArray::inq_cross_corr_coeff -- the arrays must be the same size");
}

TEST(VArraySignal, LabelsColoursAndBlur)
{
    const VArray data = matrix(2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    // Each label belongs to one column of the data, and the groups come in ascending label order:
    // 3, 7, 9. Label 7 occurs at columns 0 and 2, so the second group joins those two columns in
    // their original order.
    const auto groups = data.inq_ids_to_vector(row({7, 3, 7, 9}));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_TRUE(groups[0].is_equal_within(column({2, 6}), 0));
    EXPECT_TRUE(groups[1].is_equal_within(matrix(2, 2, {1, 3, 5, 7}), 0));
    EXPECT_TRUE(groups[2].is_equal_within(column({4, 8}), 0));
    // Negative and huge labels are ranked, not used as indices.
    EXPECT_EQ(data.inq_ids_to_vector(row({-1e9, 2e9, -1e9, 0.5})).size(), 3u);
    ReportCapture capture;
    // Two labels cannot cover four columns, so no groups are returned.
    EXPECT_TRUE(data.inq_ids_to_vector(row({1, 2})).empty());
    EXPECT_EQ(capture.last(), "VArray::inq_ids_to_vector -- the identity indices do not match the data size\n");

    const VArray colour = VArray::rgb_array(1, 1, VColorRGB(10, 20, 30));
    ASSERT_EQ(colour.inq_no_layers(), 3);
    EXPECT_EQ(colour(0, 0, 0), 10);
    EXPECT_EQ(colour(0, 0, 2), 30);
    // The grey value is copied into all three layers.
    const VArray rgb = matrix(1, 2, {4, 5}).inq_gray_to_rgb();
    EXPECT_EQ(rgb.inq_no_layers(), 3);
    EXPECT_EQ(rgb(0, 1, 2), 5);
    VArray three(colour);
    EXPECT_TRUE(three.gray_to_rgb());
    EXPECT_EQ(capture.last(), "VArray::gray to rgb - can only convert grayscale arrays\n");
    EXPECT_TRUE(matrix(1, 2, {1, 2}).inq_flip_x().is_equal_within(matrix(1, 2, {2, 1}), 0));
    EXPECT_TRUE(column({1, 2}).inq_flip_y().is_equal_within(column({2, 1}), 0));

    VArray flat(5, 5);
    EXPECT_EQ(flat.inq_blurriness(), 0.0);
    flat(2, 2) = 1;
    // A uniform array gives exactly 0 and a single sharp pixel takes the measure below it, so
    // lower values mean more detail.
    EXPECT_LT(flat.inq_blurriness(), 0.0);
}

TEST(VArraySignal, LocalMaximaAndSubPixelPoints)
{
    // A maximum must rise strictly above both its neighbours and the threshold, so two equal
    // pixels side by side give none, nor does 0.5 against a threshold of 0.5. Border pixels do not
    // count, however high. Results are sorted by height, and the pixel at row 4, column 5 comes
    // back as the point (5, 4).
    const struct
    {
        const char* name;
        VArray image;
        double threshold;
        std::vector<VPoint2D> expected;
    } cases[] = {
        {"single spike", picture(5, 5, {{2, 2, 1}}), 0, {VPoint2D(2, 2)}},
        {"border peak", picture(5, 5, {{0, 2, 9}, {2, 4, 9}}), 0, {}},
        {"equal neighbours", picture(5, 5, {{2, 2, 1}, {2, 3, 1}}), 0, {}},
        {"at the threshold", picture(5, 5, {{2, 2, 0.5}}), 0.5, {}},
        // Row (0, 0, 2, 1, 0) puts the vertex 1/6 right of column 2.
        {"refined", picture(5, 5, {{2, 2, 2}, {2, 3, 1}}), 0, {VPoint2D(2 + 1.0 / 6, 2)}},
        {"highest first", picture(7, 7, {{1, 1, 1}, {4, 5, 3}, {5, 2, 2}}), 0,
         {VPoint2D(5, 4), VPoint2D(2, 5), VPoint2D(1, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<VPoint2D> found = c.image.inq_maxima(c.threshold);
        // This has to stop the test on a mismatch, because the loop below indexes both lists with
        // the same k.
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_TRUE(found[k].valid);
            EXPECT_NEAR(found[k].x, c.expected[k].x, 1e-12);
            EXPECT_NEAR(found[k].y, c.expected[k].y, 1e-12);
        }
    }
    ReportCapture capture;
    EXPECT_TRUE(VArray(5, 5, 3).inq_maxima(0).empty());
    EXPECT_EQ(capture.last(), "VArray::inq_maxima() -- only works with arrays of one dimension\n");

    // The extreme refined along its row and its column; at the edge it stays put.
    const VArray peak = picture(5, 5, {{2, 2, 2}, {2, 3, 1}, {1, 2, 1}});
    const VPoint2D most = peak.inq_max_position_sub_pixel();
    EXPECT_TRUE(most.valid);
    EXPECT_NEAR(most.x, 2 + 1.0 / 6, 1e-12);
    EXPECT_NEAR(most.y, 2 - 1.0 / 6, 1e-12);
    // Negating the picture turns the peak into a valley of the same shape, which must refine to
    // the same point.
    const VPoint2D least = (peak * -1.0).inq_min_position_sub_pixel();
    EXPECT_NEAR(least.x, most.x, 1e-12);
    EXPECT_NEAR(least.y, most.y, 1e-12);
    const VPoint2D point = peak.inq_sub_pixel_point(2, 2);
    EXPECT_NEAR(point.x, most.x, 1e-12);
    EXPECT_NEAR(point.y, most.y, 1e-12);
    // The peak has a neighbour of 1 to its right but none to its left, so it is not refined.
    const VPoint2D corner = picture(3, 3, {{0, 0, 5}, {0, 1, 1}}).inq_max_position_sub_pixel();
    EXPECT_EQ(corner.x, 0.0);
    EXPECT_EQ(corner.y, 0.0);
    EXPECT_FALSE(VArray().inq_max_position_sub_pixel().valid);
}

TEST(VArraySignal, NonZeroRectangleAndGrey)
{
    VArray layered(3, 4, 2);
    // The two pixels sit in different layers, and the box must enclose both: columns 0 to 2 and
    // rows 1 to 2. The negative one checks that the test is for nonzero and not for positive.
    layered(1, 2, 1) = 5;
    layered(2, 0, 0) = -1;
    const struct
    {
        const char* name;
        VArray image;
        double left, top, right, bottom;
    } cases[] = {
        {"all zero", VArray(3, 4), 0, 0, 0, 0},
        {"empty", VArray(), 0, 0, 0, 0},
        {"one pixel", picture(3, 4, {{1, 3, 2}}), 3, 1, 3, 1},
        {"every layer counts", layered, 0, 1, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Edges are the indices of the outermost nonzero pixels, so a single pixel gives a box of
        // zero width and height. An empty array and one full of zeros both give a box at the
        // origin.
        const VRect box = c.image.inq_non_zero_rect();
        EXPECT_EQ(box.angle, 0.0);
        EXPECT_EQ(box.inq_leftmost(), c.left);
        EXPECT_EQ(box.inq_topmost(), c.top);
        EXPECT_EQ(box.inq_rightmost(), c.right);
        EXPECT_EQ(box.inq_bottommost(), c.bottom);
    }

    VArray rgb(1, 2, 3);
    // The values are stored layer by layer: red 100 and 0, green 50 and 255, blue 200 and 255.
    const double values[] = {100, 0, 50, 255, 200, 255};
    for (int i = 0; i < 6; ++i)
        rgb(i) = values[i];
    // Rounded down: 29.89 + 29.35 + 22.8 and 0 + 149.685 + 29.07; 30 + 30 + 20 and 0 + 153 + 25.5.
    EXPECT_TRUE(rgb.inq_rgb_to_gray().is_equal_within(row({82, 178}), 0));
    EXPECT_TRUE(rgb.inq_rgb_to_gray_approximate().is_equal_within(row({80, 178}), 0));
    VArray grey(rgb);
    EXPECT_TRUE(grey.rgb_to_gray_approximate());
    EXPECT_TRUE(grey.is_equal_within(row({80, 178}), 0));
    // The array has one layer by now, so a further conversion succeeds and leaves the values
    // alone.
    EXPECT_TRUE(grey.rgb_to_gray());
    EXPECT_TRUE(grey.is_equal_within(row({80, 178}), 0));
    ReportCapture capture;
    EXPECT_TRUE(VArray(2, 2, 2).inq_rgb_to_gray().is_empty());
    EXPECT_EQ(capture.last(), "VArrayUnaryFunctions::rgb_to_gray - can only convert arrays of three dimensions\n");
}

TEST(VArraySignal, CholeskyInPlace)
{
    std::mt19937 generator(43);
    std::normal_distribution<double> normal(0, 1);
    Eigen::MatrixXd b(4, 4);
    for (int i = 0; i < 16; ++i)
        b(i) = normal(generator);
    // Any matrix times its own transpose has no negative eigenvalues, and adding the identity
    // lifts them all to at least 1, so the factorisation exists for every draw.
    const Eigen::MatrixXd spd = b * b.transpose() + Eigen::MatrixXd::Identity(4, 4);
    VArray a(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a(r, c) = spd(r, c);
    a.cholesky();
    const Eigen::MatrixXd l = spd.llt().matrixL();
    ASSERT_EQ(a.inq_no_rows(), 4);
    ASSERT_EQ(a.inq_no_cols(), 4);
    // All 16 elements are compared, so the part above the diagonal must be cleared to 0 and not
    // left with the input values.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), l(r, c), 1e-12);
    // This matrix is symmetric but has the eigenvalues 3 and -1. The second pivot would be 1 - 2 *
    // 2 = -3, which has no real square root, and the array is left empty.
    VArray indefinite = matrix(2, 2, {1, 2, 2, 1});
    indefinite.cholesky();
    EXPECT_TRUE(indefinite.is_empty());
}
