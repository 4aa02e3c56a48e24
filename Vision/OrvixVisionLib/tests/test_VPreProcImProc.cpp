/*
 * Runs the image preprocessing calls on small arrays and compares the pixels with values from hand
 * arithmetic, OpenCV or the standard maths functions. Seeded random images feed the statistical
 * checks, while ramps and constant images pin down indexing and degenerate input. Refused crops
 * are checked through ReportCapture, which has to be created before the call whose message is
 * read. Results go to an output array whose earlier content is replaced on success, so one array
 * serves several calls in a row.
 */
#include "Vision/OrvixVisionLib/Learning/VPreProcImProc.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using namespace OrvixVisionLib;

namespace {

VArray random_image(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(0.0, 255.0);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = uniform(engine);
    return a;
}

} // namespace

TEST(VPreProcImProc, CropBoundsAreInclusiveAndStayInside)
{
    VArray in(10, 10);
    for (int i = 0; i < 100; ++i)
        in(i) = i;
    const VPreProcImProc p;
    struct Case
    {
        double c0, c1, r0, r1;
        int rows, cols;
        double first;
    };
    // Fractions are scaled by the image size, truncated and held within 0 to 9, and both ends
    // belong to the crop. In the second case columns 0.2 to 1.0 become 2 to 9 (8 columns) and rows
    // 0.5 to 1.0 become 5 to 9 (5 rows), so the first pixel is 5 * 10 + 2 = 52.
    for (const Case& c : {Case{0, 0.5, 0, 0.5, 6, 6, 0}, Case{0.2, 1.0, 0.5, 1.0, 5, 8, 52}, Case{0, 1, 0, 1, 10, 10, 0},
                          Case{-0.5, 0.05, 0.9, 2.0, 1, 1, 90}}) {
        VArray out;
        ASSERT_TRUE(p.crop(&out, &in, c.c0, c.c1, c.r0, c.r1));
        EXPECT_EQ(out.inq_no_rows(), c.rows);
        EXPECT_EQ(out.inq_no_cols(), c.cols);
        EXPECT_EQ(out(0), c.first);
        EXPECT_EQ(out.inq_last(), in(std::min(9, int(10 * c.r1)), std::min(9, int(10 * c.c1))));
    }
    ReportCapture capture;
    VArray out = row({1, 2});
    // The column range runs backwards, so the crop is refused and the output keeps its two old
    // values.
    EXPECT_FALSE(p.crop(&out, &in, 0.5, 0.2, 0, 1));
    EXPECT_EQ(capture.last(), "VPreProcImProc:: crop - output image is less than 1x1");
    EXPECT_EQ(out, row({1, 2}));
    EXPECT_FALSE(p.crop(nullptr, &in, 0, 1, 0, 1));
    EXPECT_EQ(capture.last(), "VPreProcImProc::crop - either input or output array is NULL");
}

TEST(VPreProcImProc, NormalisationAgainstOpenCvAndConstantImages)
{
    const VPreProcImProc p;
    const VArray in = random_image(13, 17, 2);
    // The matrix header borrows the pixels of the array without copying them, so the array must
    // outlive it; the cast is needed because the constructor takes a non-const pointer.
    cv::Mat m(13, 17, CV_64F, const_cast<double*>(in.inq_data_ptr()));
    cv::Scalar mean, sd;
    // OpenCV divides by N, not N - 1, so with 221 pixels at this tolerance normalise must use the
    // population deviation too.
    cv::meanStdDev(m, mean, sd);
    VArray out;
    EXPECT_TRUE(p.normalise(out, in));
    for (int i = 0; i < in.inq_no_elements(); ++i)
        EXPECT_NEAR(out(i), (in(i) - mean[0]) / sd[0], 1e-12);

    // One tile: the local form is the global one.
    VArray local;
    EXPECT_TRUE(p.local_normalise(local, in, 1, 1));
    for (int i = 0; i < in.inq_no_elements(); ++i)
        EXPECT_NEAR(local(i), out(i), 1e-12);

    VArray constant(6, 7);
    for (int i = 0; i < constant.inq_no_elements(); ++i)
        constant(i) = 3.0;
    // A constant image has no spread to divide by. The calls return false but still fill the
    // output: zeros here, 255 for the equalisation below.
    EXPECT_FALSE(p.normalise(out, constant));
    EXPECT_TRUE(out.inq_is_zero());
    EXPECT_FALSE(p.histogram_equalise(out, constant));
    for (int i = 0; i < out.inq_no_elements(); ++i)
        EXPECT_EQ(out(i), 255.0);
    EXPECT_FALSE(p.local_normalise(out, constant, 5, 5));

    // Inputs at or below zero are replaced by 1e-305 before the logarithm, so 0 and -2 both give
    // -305 * ln 10, about -702.288.
    EXPECT_TRUE(p.log(out, row({0.0, -2.0, std::exp(1.5)})));
    EXPECT_NEAR(out(0), std::log(1e-305), 1e-9);
    EXPECT_NEAR(out(1), -702.288, 1e-3);
    EXPECT_NEAR(out(2), 1.5, 1e-12);
}

TEST(VPreProcImProc, EqualisationAndSmallImages)
{
    const VPreProcImProc p;
    const VArray in = random_image(20, 25, 3);
    VArray out;
    EXPECT_TRUE(p.histogram_equalise(out, in));
    EXPECT_GE(out.inq_min(), 0.0);
    EXPECT_EQ(out.inq_max(), 255.0);

    // The local levels are 128 + 42 k: their tables take only a few values.
    EXPECT_TRUE(p.local_histogram_equalise(out, in, 5, 5));
    EXPECT_GE(out.inq_min(), 0.0);
    EXPECT_LE(out.inq_max(), 255.0 + 1e-9);

    // Images smaller than the tile grid: one tile per pixel, finite results.
    for (int rows : {1, 2, 3})
        for (int cols : {1, 4}) {
            const VArray small = random_image(rows, cols, 5);
            VArray a, b;
            p.local_histogram_equalise(a, small, 5, 5);
            p.local_normalise(b, small, 5, 5);
            ASSERT_EQ(a.inq_no_elements(), rows * cols);
            EXPECT_TRUE(a.inq_is_finite());
            EXPECT_TRUE(b.inq_is_finite());
            // The orientation needs a neighbour on both sides of a pixel, so an image with fewer
            // than three rows or columns gives zeros throughout.
            EXPECT_TRUE(p.gradient_orientation(small).inq_is_zero() || (rows >= 3 && cols >= 3));
        }

    // Gradient orientation: a ramp along the columns points at angle 0.
    VArray ramp(4, 5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            ramp(r, c) = c + 2.0 * r;
    const VArray g = p.gradient_orientation(ramp);
    // Around (1, 1) the column difference is 4 - 2 = 2 and the row difference is 5 - 1 = 4, hence
    // atan2(4, 2). The border pixel below stays at 0.
    EXPECT_NEAR(g(1, 1), std::atan2(4.0, 2.0), 1e-12);
    EXPECT_EQ(g(0, 0), 0.0);
}
