// Edge maps against cv::filter2D (the Sobel kernels flipped, zeros outside),
// the directional strength of known edges, reduced-scale maps, and the 1-D
// derivatives and smoothing filters.

#include "Vision/OrvixVisionLib/Features/VEdgeMap.h"
#include "Vision/OrvixVisionLib/Features/V1DSignalProcessing.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The fixed seed gives the same three-channel picture on each run.
VImage random_picture(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    VArray a(rows, cols, 3);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = byte(rng);
    return VImage(a);
}

// Dark above row 10, bright from row 10 on.
VImage horizontal_edge(int rows, int cols)
{
    VArray a(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            a(r, c) = r >= 10 ? 200.0 : 40.0;
    return VImage(a);
}

TEST(VEdgeMap, GradientsMatchFilter2DWithFlippedKernels)
{
    const VImage picture = random_picture(25, 33, 3);
    VEdgeMap map;
    map.set_image(picture, 1.0);
    const VArray grey(picture.inq_gray());
    // The map's gradients are taken on the grey version, so the reference starts from the same
    // conversion.
    cv::Mat g(25, 33, CV_64F);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 33; ++c)
            g.at<double>(r, c) = grey(r, c);
    // Both kernels are written row by row as convolution kernels. filter2D computes a correlation,
    // which equals convolution only once the kernel is turned by 180 degrees.
    const double kx[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
    const double ky[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    for (int which = 0; which < 2; ++which) {
        const double* k = which == 0 ? kx : ky;
        cv::Mat flipped(3, 3, CV_64F);
        // Entry i moves to the opposite place: i = 5, at row 1 and column 2, lands at row 1 and
        // column 0.
        for (int i = 0; i < 9; ++i)
            flipped.at<double>(2 - i / 3, 2 - i % 3) = k[i];
        cv::Mat expected;
        cv::filter2D(g, expected, CV_64F, flipped, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
        const VArray& ours = which == 0 ? map.inq_x_gradient() : map.inq_y_gradient();
        ASSERT_EQ(ours.inq_no_rows(), 25);
        ASSERT_EQ(ours.inq_no_cols(), 33);
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 33; ++c)
                ASSERT_NEAR(ours(r, c), expected.at<double>(r, c), 1e-9) << which << " " << r << "," << c;
    }
}

TEST(VEdgeMap, DirectionalStrengthOfAHorizontalEdge)
{
    VEdgeMap map;
    map.set_image(horizontal_edge(20, 30), 1.0);
    // Points are (x, y), so this lies in column 15 halfway between rows 9 and 10, where
    // interpolation averages the two gradients.
    const VPoint2D on_edge(15.0, 9.5);
    // Both rows see a step from 40 to 200 weighted by 1 + 2 + 1, so each gradient has magnitude 4
    // * 160 = 640. The check below keeps the cases from passing on a flat image.
    const double full = std::abs(map.inq_y_gradient()(9, 15) + map.inq_y_gradient()(10, 15)) / 2.0;
    ASSERT_GT(full, 100.0);
    struct Case {
        double angle;
        double expected;
    };
    // The angle points across the edge and its sign does not matter. At kPi / 4 the strength is
    // 640 * 0.7071, about 452.5.
    const Case cases[] = {{kPi / 2, full}, {-kPi / 2, full}, {0.0, 0.0}, {kPi, 0.0}, {kPi / 4, full * std::cos(kPi / 4)}};
    for (const Case& c : cases)
        EXPECT_NEAR(map.inq_edge_strength(on_edge, c.angle), c.expected, 1e-6) << c.angle;
    // Only the direction of the vector counts: length 3 gives the same strength as a unit vector.
    EXPECT_NEAR(map.inq_edge_strength(on_edge, VPoint2D(0.0, -3.0)), full, 1e-6);
    // Outside the map.
    EXPECT_EQ(map.inq_edge_strength(VPoint2D(-1.0, 5.0), kPi / 2), 0.0);
    // The map has 20 rows, so y = 20 is just past the last one, row 19.
    EXPECT_EQ(map.inq_edge_strength(VPoint2D(5.0, 20.0), kPi / 2), 0.0);

    const VArray strength = VEdgeMapBase::inq_edge_strength_map(map, VPoint2D(0.0, 1.0));
    // The sampled rows include 10, on the edge, so the comparison covers more than zeros. Border
    // pixels are left out.
    for (int r = 1; r < 19; r += 3)
        for (int c = 1; c < 29; c += 4)
            EXPECT_NEAR(strength(r, c), map.inq_edge_strength(VPoint2D(c, r), kPi / 2), 1e-9);
}

TEST(VEdgeMap, ReducedScaleHalvesTheMap)
{
    VEdgeMap map;
    map.set_image(horizontal_edge(40, 60), 2.0);
    EXPECT_EQ(map.inq_x_gradient().inq_no_rows(), 20);
    EXPECT_EQ(map.inq_x_gradient().inq_no_cols(), 30);
    // Strength queries take image coordinates and go through this transform: (30, 9) below is read
    // at map position (15, 4.5), between the two rows beside the edge.
    const VPoint2D q = map.inq_image_to_map().apply(VPoint2D(30.0, 10.0));
    EXPECT_NEAR(q.x, 15.0, 1e-9);
    EXPECT_NEAR(q.y, 5.0, 1e-9);
    // The edge at image row 10 lies at map row 5: strong across it, none
    // along it, and nothing far from it.
    EXPECT_GT(map.inq_edge_strength(VPoint2D(30.0, 9.0), kPi / 2), 100.0);
    EXPECT_LT(map.inq_edge_strength(VPoint2D(30.0, 9.0), 0.0), 1e-6);
    EXPECT_LT(map.inq_edge_strength(VPoint2D(30.0, 30.0), kPi / 2), 1e-6);
    ReportCapture capture;
    VEdgeMap bad;
    // A scale of 0 is refused with one report and leaves the gradients empty.
    bad.set_image(horizontal_edge(10, 10), 0.0);
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(bad.inq_x_gradient().is_empty());
}

TEST(V1DSignalProcessing, FirstDerivativeStencils)
{
    struct Case {
        std::vector<double> signal;
        double step;
        int accuracy;
        std::vector<double> expected;
    };
    // Accuracy 2, 4 and 6 reach 1, 2 and 3 samples to each side, and samples without full support
    // stay 0. A five-sample signal therefore has none left at accuracy 6. For the squares at index
    // 3, (1 - 8*4 + 8*16 - 25) / 12 = 6, which is the exact slope; a step of 0.5 doubles the slope
    // of the ramp.
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, 1.0, 2, {0, 1, 1, 1, 0}},
        {{0, 1, 2, 3, 4}, 0.5, 2, {0, 2, 2, 2, 0}},
        {{0, 1, 4, 9, 16, 25, 36}, 1.0, 4, {0, 0, 4, 6, 8, 0, 0}},
        {{0, 1, 2, 3, 4}, 1.0, 6, {0, 0, 0, 0, 0}},
        {{0, 1, 8, 27, 64, 125, 216, 343}, 1.0, 6, {0, 0, 0, 27, 48, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const VArray d = V1DSignalProcessing::calculate_first_derivative(row(c.signal), c.step, c.accuracy);
        ASSERT_EQ(d.inq_no_cols(), static_cast<int>(c.signal.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(d(static_cast<int>(i)), c.expected[i], 1e-12) << c.accuracy << " " << i;
    }
    ReportCapture capture;
    // An unsupported accuracy gives a report and zeros, not an empty array.
    const VArray zero = V1DSignalProcessing::calculate_first_derivative(row({1, 2, 3}), 1.0, 3);
    EXPECT_TRUE(capture.last().contains("calculate_first_derivative: incorrect choice of accuracy"));
    EXPECT_EQ(zero.inq_max(), 0.0);
    EXPECT_EQ(zero.inq_min(), 0.0);
}

TEST(V1DSignalProcessing, GaussianSmoothingAndDetrending)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<double> values(20);
    for (double& v : values)
        v = u(rng);
    const VArray signal = row(values);
    const double sigma = 1.3;
    const VArray smooth = gaussian_smooth_signal(signal, sigma);
    const VArray detrend = gaussian_detrend_signal(signal, sigma);
    // The window has seven samples centred on i, so only indices 3 to 16 are smoothed and the rest
    // are 0. The Gaussian weights are not rescaled to sum to 1.
    for (int i = 0; i < 20; ++i) {
        double s = 0.0;
        if (i >= 3 && i < 17)
            for (int j = 0; j < 7; ++j)
                s += std::exp(-(j - 3.0) * (j - 3.0) / (2 * sigma * sigma)) / std::sqrt(2 * kPi * sigma * sigma) *
                     values[static_cast<std::size_t>(i - 3 + j)];
        EXPECT_NEAR(smooth(i), s, 1e-12) << i;
        // Detrending is signal minus smoothed signal, but near the ends it is 0 and not the raw
        // value.
        EXPECT_NEAR(detrend(i), i >= 3 && i < 17 ? values[static_cast<std::size_t>(i)] - s : 0.0, 1e-12) << i;
    }
}

} // namespace
