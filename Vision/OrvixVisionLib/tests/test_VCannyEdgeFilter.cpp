// The Canny filter against cv::Canny (L1 norm, aperture 3) and the same-size
// convolution against cv::filter2D with the kernel flipped and zeros outside.

#include "Vision/OrvixVisionLib/Features/VCannyEdgeFilter.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

using namespace OrvixVisionLib;

namespace {

// Blobs and stripes with noise: edges in every direction.
VArray test_picture(int rows, int cols, int layers)
{
    // The fixed seed makes repeated calls with the same size return the same picture.
    std::mt19937 rng(9);
    std::normal_distribution<double> n(0.0, 6.0);
    VArray image(rows, cols, layers);
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double dx = c - cols / 2.0, dy = r - rows / 2.0;
                // A disc of radius 20 stands on a darker ground. The contrast shrinks with the
                // layer: 200 against 70 in layer 0, 170 against 90 in layer 1 and 140 against 110
                // in layer 2.
                double v = dx * dx + dy * dy < 400 ? 200 - 30 * l : 70 + 20 * l;
                // In the top third, stripes 9 columns wide repeat every 27 columns: 0 to 8, 27 to
                // 35 and so on. They overwrite the disc where the two meet.
                if ((c / 9) % 3 == 0 && r < rows / 3)
                    v = 140;
                // Clamping keeps the noisy values within the byte range, which the conversion in
                // grey_bytes depends on.
                image(r, c, l) = std::clamp(v + n(rng), 0.0, 255.0);
            }
    return image;
}

// Cuts the fraction off instead of rounding, so 99.9 becomes 99. The comparison with OpenCV is
// exact, so the filter has to reduce its input to the same bytes.
cv::Mat grey_bytes(const VArray& grey)
{
    cv::Mat m(grey.inq_no_rows(), grey.inq_no_cols(), CV_8UC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<unsigned char>(r, c) = static_cast<unsigned char>(static_cast<int>(grey(r, c)));
    return m;
}

TEST(VCannyEdgeFilter, MatchesOpenCv)
{
    struct Case {
        int threshold, ratio;
    };
    const Case cases[] = {{30, 3}, {10, 2}, {60, 3}};
    const VArray grey = test_picture(60, 80, 1);
    for (const Case& k : cases) {
        VCannyEdgeFilter filter(k.threshold);
        filter.threshold_ratio = k.ratio;
        const VArray ours = filter.apply(grey);
        cv::Mat theirs;
        // The upper threshold is the lower one times the ratio, for example 30 * 3 = 90. The final
        // false selects the L1 gradient norm.
        cv::Canny(grey_bytes(grey), theirs, k.threshold, k.threshold * k.ratio, 3, false);
        ASSERT_EQ(ours.inq_no_rows(), 60);
        ASSERT_EQ(ours.inq_no_cols(), 80);
        int edges = 0;
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 80; ++c) {
                ASSERT_EQ(ours(r, c), theirs.at<unsigned char>(r, c)) << r << "," << c;
                edges += ours(r, c) == 255;
            }
        // Two blank results would agree perfectly, so a minimum number of edge pixels is required
        // too.
        EXPECT_GT(edges, 50);
    }
}

TEST(VCannyEdgeFilter, ColourGoesThroughGrey)
{
    const VArray colour = test_picture(50, 70, 3);
    const VCannyEdgeFilter filter;
    const VArray from_colour = filter.apply(colour);
    const VArray from_grey = filter.apply(colour.inq_rgb_to_gray());
    ASSERT_FALSE(from_colour.is_empty());
    EXPECT_TRUE(from_colour == from_grey);
    // A constant picture has no gradient, not even along the border, so the maximum of the result
    // stays 0.
    EXPECT_EQ(filter.apply(VArray::ones_array(20, 20, 1) * 128.0).inq_max(), 0.0);
}

// An empty array, a two-layer array and a third constructor argument of 4 must each give an empty
// result and one report, without an exception reaching the caller.
TEST(VCannyEdgeFilter, RefusesWhatTheDetectorCannotTake)
{
    ReportCapture capture;
    EXPECT_TRUE(VCannyEdgeFilter().apply(VArray()).is_empty());
    EXPECT_TRUE(VCannyEdgeFilter().apply(VArray(10, 10, 2)).is_empty());
    EXPECT_TRUE(VCannyEdgeFilter(30, 3, 4).apply(VArray(10, 10)).is_empty());
    EXPECT_EQ(capture.count(), 3);
}

TEST(VPreProcConvolverSameSize, MatchesFilter2DWithFlippedKernel)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    VArray source(23, 31, 2);
    for (int i = 0; i < source.inq_no_elements(); ++i)
        source(i) = u(rng);
    // The box kernel looks the same after flipping, but the other two change sign. They would
    // expose a correlation used in place of a convolution.
    const double kernels[3][9] = {{1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9},
                                  {1, 2, 1, 0, 0, 0, -1, -2, -1},
                                  {1, 0, -1, 2, 0, -2, 1, 0, -1}};
    for (const auto& k : kernels) {
        const VArray result = VPreProcConvolver::convolve_same_size(source, k, 3, 3);
        ASSERT_EQ(result.inq_no_rows(), 23);
        ASSERT_EQ(result.inq_no_cols(), 31);
        ASSERT_EQ(result.inq_no_layers(), 2);
        cv::Mat kernel(3, 3, CV_64F);
        // filter2D correlates, so the kernel is turned by 180 degrees to give a convolution.
        // Element 0 goes to (2, 2) and element 5, at row 1 and column 2, goes to (1, 0).
        for (int i = 0; i < 9; ++i)
            kernel.at<double>(2 - i / 3, 2 - i % 3) = k[i];
        // OpenCV gets one layer at a time, which also shows that the layers do not mix in the
        // tested result.
        for (int l = 0; l < 2; ++l) {
            cv::Mat plane(23, 31, CV_64F);
            for (int r = 0; r < 23; ++r)
                for (int c = 0; c < 31; ++c)
                    plane.at<double>(r, c) = source(r, c, l);
            cv::Mat filtered;
            // The anchor (-1, -1) means the kernel centre, and BORDER_CONSTANT takes pixels
            // outside the plane as zero.
            cv::filter2D(plane, filtered, CV_64F, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
            for (int r = 0; r < 23; ++r)
                for (int c = 0; c < 31; ++c)
                    ASSERT_NEAR(result(r, c, l), filtered.at<double>(r, c), 1e-12) << r << "," << c;
        }
    }
    // A one-layer box filter: interior elements are the 3 x 3 means.
    const VArray box = VPreProcConvolver::convolve_same_size(source.inq_layer(0), kernels[0], 3, 3);
    double mean = 0.0;
    // Rows 4 to 6 and columns 9 to 11 surround element (5, 10) and stay clear of the border, so no
    // outside zeros enter the mean.
    for (int r = 4; r <= 6; ++r)
        for (int c = 9; c <= 11; ++c)
            mean += source(r, c, 0) / 9.0;
    EXPECT_NEAR(box(5, 10), mean, 1e-12);
}

} // namespace
