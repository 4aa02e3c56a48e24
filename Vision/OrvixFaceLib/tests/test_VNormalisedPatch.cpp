#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VNormalisedPatch.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <numbers>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

constexpr double ratio = 2.355;

// A corner of the square of side s about c turned by a: c + R(a)(u s, v s).
cv::Point2f corner(const cv::Point2d& c, double s, double a, double u, double v)
{
    return cv::Point2f(static_cast<float>(c.x + std::cos(a) * u * s - std::sin(a) * v * s),
                       static_cast<float>(c.y + std::sin(a) * u * s + std::cos(a) * v * s));
}

// The affine map taking the top-left, top-right and bottom-left corners of the
// square of side s about c turned by a onto those of the n x n square at the
// origin.
cv::Mat square_to_origin(const cv::Point2d& c, double s, double a, double n)
{
    const cv::Point2f from[3] = {corner(c, s, a, -0.5, -0.5), corner(c, s, a, 0.5, -0.5), corner(c, s, a, -0.5, 0.5)};
    const cv::Point2f to[3] = {{0.0f, 0.0f}, {static_cast<float>(n), 0.0f}, {0.0f, static_cast<float>(n)}};
    return cv::getAffineTransform(from, to);
}

cv::Mat warped(const cv::Mat& image, const cv::Mat& map, int n)
{
    cv::Mat out;
    cv::warpAffine(image, out, map, cv::Size(n, n), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

cv::Mat blurred(const cv::Mat& image, double sigma)
{
    cv::Mat out;
    cv::GaussianBlur(image, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    return out;
}

// The patch written out with OpenCV from the description of the sampler.
cv::Mat reference_patch(const cv::Mat& image, const cv::Point2d& c, double s, double a, int len)
{
    const double f = s / len;
    if (f >= 2.0) {
        const int d = 2 * len + 4;
        const cv::Mat g = blurred(warped(image, square_to_origin(c, s * (len + 2) / len, a, d), d), 2.0 / ratio);
        const int n = image.channels();
        cv::Mat patch(len, len, image.type());
        for (int j = 0; j < len; ++j)
            for (int k = 0; k < len; ++k)
                for (int l = 0; l < n; ++l)
                    patch.ptr<uchar>(j)[k * n + l] = g.ptr<uchar>(2 * j + 2)[(2 * k + 2) * n + l];
        return patch;
    }
    return warped(blurred(image, f / ratio), square_to_origin(c, s, a, len), len);
}

VRect square(const cv::Point2d& c, double s, double a)
{
    return VRect(VPoint2D(c.x, c.y), s, s, a);
}

} // namespace

TEST(VNormalisedPatch, MatchesBlurAndWarpWrittenWithOpenCV)
{
    const struct {
        int rows, cols, layers;
        cv::Point2d centre;
        double side, angle;
        int len;
    } cases[] = {
        {120, 160, 3, {80.0, 60.0}, 100.0, 0.0, 48},    // at least twice: warp, blur, every second pixel
        {120, 160, 1, {81.3, 57.8}, 96.0, 0.0, 48},     // exactly twice
        {120, 160, 3, {70.0, 66.0}, 60.0, 0.0, 48},     // under twice: blur the photograph, then warp
        {120, 160, 1, {75.5, 62.25}, 30.0, 0.3, 48},    // smaller than the patch, turned
        {150, 140, 3, {70.0, 75.0}, 110.0, -0.7, 40},   // large and turned
        {120, 160, 3, {10.0, 100.0}, 70.0, 0.2, 48},    // partly outside the photograph
        {120, 160, 1, {-200.0, 50.0}, 60.0, 0.0, 48},   // wholly outside: zeros
        {900, 700, 3, {350.0, 450.0}, 40.0, 0.1, 80},   // a small face in a larger photograph
    };
    cv::RNG rng(20261214);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " angle " << c.angle << " len " << c.len);
        cv::Mat image(c.rows, c.cols, CV_8UC(c.layers));
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
        const cv::Mat expected = reference_patch(image, c.centre, c.side, c.angle, c.len);

        const VImage patch = extract_normalised_patch(VImage(image, false), square(c.centre, c.side, c.angle), c.len,
                                                      ratio);
        ASSERT_EQ(patch.inq_no_rows(), c.len);
        ASSERT_EQ(patch.inq_no_cols(), c.len);
        ASSERT_EQ(patch.inq_no_layers(), c.layers);
        int worst = 0;
        for (int j = 0; j < c.len; ++j)
            for (int k = 0; k < c.len; ++k)
                for (int l = 0; l < c.layers; ++l)
                    worst = std::max(worst, std::abs(patch.inq(j, k, l) - expected.ptr<uchar>(j)[k * c.layers + l]));
        // The two compute the same map through different arithmetic.
        EXPECT_LE(worst, 1);
    }
}

// On a ramp whose value is the column, blur and bilinear sampling keep the
// value: patch pixel (row j, column k) reads the x of the rectangle's point
// top-left + (k, j) (width / len) turned with the rectangle.
TEST(VNormalisedPatch, PixelsSampleTheRectangleFromItsTopLeftCorner)
{
    VImage ramp(200, 256, 1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 256; ++x)
            *ramp.inq_ptr(y, x, 0) = static_cast<unsigned char>(x);
    const struct {
        double side, angle;
        int len;
    } cases[] = {{120.0, 0.0, 40}, {120.0, std::numbers::pi / 2, 40}, {90.0, 0.4, 40}, {30.0, -0.3, 48}};
    const VPoint2D centre(128.0, 100.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " angle " << c.angle);
        const VImage patch = extract_normalised_patch(ramp, VRect(centre, c.side, c.side, c.angle), c.len, ratio);
        ASSERT_EQ(patch.inq_no_rows(), c.len);
        const double step = c.side / c.len;
        const double ca = std::cos(c.angle);
        const double sa = std::sin(c.angle);
        const double left = centre.x - ca * c.side / 2 + sa * c.side / 2;
        for (int j = 0; j < c.len; ++j)
            for (int k = 0; k < c.len; ++k)
                ASSERT_NEAR(patch.inq(j, k), left + step * (k * ca - j * sa), 1.0) << j << ", " << k;
    }
}

TEST(VNormalisedPatch, NothingToSampleIsReported)
{
    const VImage image = VImage::zeros_image(50, 50, 3);
    const VRect good(VPoint2D(25.0, 25.0), 20.0, 20.0, 0.0);
    const struct {
        const VImage* image;
        VRect rect;
        int len;
    } cases[] = {
        {nullptr, good, 10},
        {&image, VRect(VPoint2D(25.0, 25.0), 0.0, 20.0, 0.0), 10},
        {&image, VRect(VPoint2D(25.0, 25.0), 20.0, 0.0, 0.0), 10},
        {&image, good, 0},
    };
    const VImage empty;
    for (const auto& c : cases) {
        ReportCapture capture;
        const VImage patch = extract_normalised_patch(c.image ? *c.image : empty, c.rect, c.len, ratio);
        EXPECT_EQ(patch.inq_no_elements(), 0);
        EXPECT_TRUE(capture.last().startsWith("extract_normalised_patch -- ")) << capture.last().toStdString();
    }
}

// The face patch of a 100-pixel model: a face rectangle scaled to 300 pixels
// is resampled into a 204 x 204 square (the rectangle grown by 102 / 100),
// blurred with sigma 2 / 2.355 and every second pixel from (2, 2) taken; one
// scaled to 150 pixels is cut from the photograph blurred with sigma
// 1.5 / 2.355.
TEST(VNormalisedPatch, FacePatchOversamplesFromTwiceThePatchSide)
{
    cv::Mat image(700, 800, CV_8UC1);
    cv::RNG rng(73204);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(5, 5), 1.2);

    VCascadedRegressionModelFrontal model;
    model.patch_size = 100;
    model.rect_scale = 1.5;
    const cv::Point2d centre(402.3, 351.6);
    const double angle = 0.15;
    const VCascadeState state = std::make_shared<VCascadedRegressionResult>();

    const struct {
        double face_side;
        bool oversampled;
    } cases[] = {{200.0, true}, {100.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "face " << c.face_side);
        const double side = c.face_side * model.rect_scale;
        cv::Mat expected;
        if (c.oversampled) {
            ASSERT_EQ(side, 300.0);
            const cv::Mat g = blurred(warped(image, square_to_origin(centre, side * 1.02, angle, 204), 204), 2.0 / 2.355);
            expected.create(100, 100, CV_8UC1);
            for (int j = 0; j < 100; ++j)
                for (int k = 0; k < 100; ++k)
                    expected.at<uchar>(j, k) = g.at<uchar>(2 * j + 2, 2 * k + 2);
        } else {
            ASSERT_EQ(side, 150.0);
            expected = warped(blurred(image, 1.5 / 2.355), square_to_origin(centre, side, angle, 100), 100);
        }
        VTransform2DSim to_patch;
        const VImage patch = model.extract_face_patch(square(centre, c.face_side, angle), *state, VImage(image, false),
                                                      &to_patch);
        ASSERT_EQ(patch.inq_no_rows(), 100);
        ASSERT_EQ(patch.inq_no_cols(), 100);
        int worst = 0;
        for (int j = 0; j < 100; ++j)
            for (int k = 0; k < 100; ++k)
                worst = std::max(worst, std::abs(patch.inq(j, k) - expected.at<uchar>(j, k)));
        EXPECT_LE(worst, 1);
        // The similarity handed back maps the scaled rectangle's corners onto the patch's.
        const VPoint2D top_left = to_patch.apply(VPoint2D(corner(centre, side, angle, -0.5, -0.5).x,
                                                          corner(centre, side, angle, -0.5, -0.5).y));
        EXPECT_NEAR(top_left.x, 0.0, 1e-3);
        EXPECT_NEAR(top_left.y, 0.0, 1e-3);
    }
}

// For a small face only the rectangle's surroundings are blurred; the patch
// equals, pixel for pixel, the same warp of the whole blurred photograph, also
// where the rectangle reaches past the photograph's edges.
TEST(VNormalisedPatch, SmallFaceBlursItsSurroundingsOnlyWithIdenticalPixels)
{
    cv::Mat image(600, 900, CV_8UC3);
    cv::RNG rng(7373);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    const struct {
        cv::Point2d centre;
        double side, angle;
        int len;
    } cases[] = {
        {{450.0, 300.0}, 150.0, 0.0, 100},   // f = 1.5
        {{451.7, 299.2}, 90.0, 0.6, 48},     // turned
        {{20.0, 580.0}, 95.0, -0.3, 48},     // past the bottom-left corner
        {{880.0, 10.0}, 60.0, 1.2, 40},      // past the top-right corner
        {{300.0, 200.0}, 30.0, 0.0, 48},     // smaller than the patch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.centre << " side " << c.side);
        const VRect r = square(c.centre, c.side, c.angle);
        const VImage whole_blurred(blurred(image, c.side / c.len / ratio), false);
        const VImage expected = VTransform2DSim(r, VRect(c.len, c.len)).apply(whole_blurred, VRect(c.len, c.len));
        const VImage patch = extract_normalised_patch(VImage(image, false), r, c.len, ratio);
        ASSERT_EQ(patch.inq_no_rows(), c.len);
        ASSERT_EQ(patch.inq_no_cols(), c.len);
        ASSERT_EQ(patch.inq_no_layers(), 3);
        int differing = 0;
        for (int l = 0; l < 3; ++l)
            for (int j = 0; j < c.len; ++j)
                for (int k = 0; k < c.len; ++k)
                    differing += patch.inq(j, k, l) != expected.inq(j, k, l);
        EXPECT_EQ(differing, 0);
    }
}
