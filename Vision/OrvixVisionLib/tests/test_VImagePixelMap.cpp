// The byte image scaled through the pixel-map library, checked layer by layer
// against OpenCV's area (reductions by whole factors) and bilinear
// (enlargements) resizes.

#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// Smooth layers that differ from each other.
VImage smooth_picture(int rows, int cols, int layers)
{
    VImage image(rows, cols, layers);
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                image.set(r, c, l,
                          static_cast<unsigned char>(128 + 110 * std::sin(0.17 * c + 1.3 * l) * std::cos(0.11 * r - l)));
    return image;
}

} // namespace

TEST(VImagePixelMap, EachLayerScalesLikeOpenCv)
{
    struct Case
    {
        int width, height, interpolation;
    };
    // 48 x 64 (rows x cols): halved and quartered exactly (a pyramid level, an
    // area mean rounded up), enlarged bilinearly.
    const Case cases[] = {{32, 24, cv::INTER_AREA}, {16, 12, cv::INTER_AREA}, {100, 80, cv::INTER_LINEAR},
                          {64, 70, cv::INTER_LINEAR}};
    const VImage image = smooth_picture(48, 64, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const VImage scaled = image.inq_resized_pixel_map(c.width, c.height);
        ASSERT_EQ(scaled.inq_no_rows(), c.height);
        ASSERT_EQ(scaled.inq_no_cols(), c.width);
        ASSERT_EQ(scaled.inq_no_layers(), 3);
        EXPECT_EQ(scaled.inq_colour_format(), VImage::zeros_image(c.height, c.width, 3).inq_colour_format());
        const std::vector<cv::Mat> source = image.inq_layer_mats();
        const std::vector<cv::Mat> ours = scaled.inq_layer_mats();
        for (int l = 0; l < 3; ++l) {
            cv::Mat expected;
            cv::resize(source[l], expected, cv::Size(c.width, c.height), 0, 0, c.interpolation);
            EXPECT_LE(cv::norm(ours[l], expected, cv::NORM_INF), 1.0) << "layer " << l;
        }
    }
}

TEST(VImagePixelMap, ReductionsCopyNearestPixelsOfTheChosenLevel)
{
    // 3 x 4 columns -> 2 x 2 rows: the height ratio 1.5 picks the image itself,
    // and each pixel takes the source pixel under its centre.
    VImage image(3, 4, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            image.set(r, c, 0, static_cast<unsigned char>(10 * r + c));
    const VImage scaled = image.inq_resized_pixel_map(2, 2);
    ASSERT_EQ(scaled.inq_no_elements(), 4);
    EXPECT_EQ(scaled.inq(0, 0, 0), 1);
    EXPECT_EQ(scaled.inq(0, 1, 0), 3);
    EXPECT_EQ(scaled.inq(1, 0, 0), 21);
    EXPECT_EQ(scaled.inq(1, 1, 0), 23);
}

TEST(VImagePixelMap, EmptySizesGiveEmptyImages)
{
    const VImage image = smooth_picture(10, 10, 1);
    EXPECT_TRUE(image.inq_resized_pixel_map(0, 5).is_empty());
    EXPECT_TRUE(image.inq_resized_pixel_map(5, -3).is_empty());
    EXPECT_TRUE(VImage().inq_resized_pixel_map(5, 5).is_empty());
}
