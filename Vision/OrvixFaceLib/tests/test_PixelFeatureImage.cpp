// The pixel-comparison feature image: disc sizes, table layout, every offset inside the
// stack, the feature lookup and the level blur against OpenCV.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/PixelFeatureImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace OrvixFaceLib;

namespace {

cv::Mat random_colour(int rows, int cols, int seed)
{
    cv::Mat m(rows, cols, CV_8UC3);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

PixelFeatureParams params(int radius, int rings, double scale_sigma, double blur = 0)
{
    PixelFeatureParams p;
    p.blue_weight = 0.2;
    p.red_weight = 0.3;
    p.blur_sigma = blur;
    p.scale_sigma = scale_sigma;
    p.spacing = 2;
    p.radius = radius;
    p.rings = rings;
    return p;
}

} // namespace

TEST(PixelFeatureImage, DiscSizes)
{
    // A disc holds more than the points within distance r: radius 1 gives the full 3 x 3 block, 9
    // points, not 5.
    const int expected[] = {1, 9, 21, 37, 69, 97};
    for (int r = 0; r <= 5; ++r)
        EXPECT_EQ(disc_point_count(r), expected[r]) << r;
}

TEST(PixelFeatureImage, EveryOffsetStaysInsideTheStack)
{
    struct Case {
        int radius, rings;
        double scale_sigma;
        bool aux;
    };
    for (const Case c : {Case{1, 1, 0, false}, Case{2, 3, 0, true}, Case{2, 4, 1.5, true}, Case{3, 2, 2.0, false}}) {
        const cv::Mat image = random_colour(13, 17, c.radius);
        cv::Mat aux;
        if (c.aux) {
            aux.create(13, 17, CV_8UC1);
            cv::randu(aux, 0, 256);
        }
        cv::Rect rect;
        const PixelFeatureImage f(image, false, params(c.radius, c.rings, c.scale_sigma), rect, aux);
        EXPECT_EQ(rect, cv::Rect(0, 0, 17, 13));
        const int d = disc_point_count(c.radius);
        ASSERT_EQ(static_cast<int>(f.pair_offsets.size()), 2 * c.rings * d * (d - 1) / 2);
        EXPECT_EQ(static_cast<int>(f.single_offsets.size()), c.aux ? 2 * c.rings * d : 0);
        // The reach of 2 * radius at spacing 2 doubles with each further ring: radius 2 with 4
        // rings gives 4 << 3 = 32.
        EXPECT_EQ(f.margin, (2 * c.radius) << (c.rings - 1));
        // With scale_sigma above 0 there is one bordered level per ring, stacked vertically: 4 *
        // (13 + 64) = 308 rows in the third case. At 0 the rings share one level.
        EXPECT_EQ(f.grey_stack.rows, (c.scale_sigma > 0 ? c.rings : 1) * (13 + 2 * f.margin));
        // total() counts pixels and step counts bytes, so these bounds need one byte per pixel and
        // rows without padding.
        const int64_t total = static_cast<int64_t>(f.grey_stack.total());
        const int64_t stride = static_cast<int64_t>(f.grey_stack.step[0]);
        // An offset is added to the pixel's own position, which grows with x and y, so the four
        // corner pixels include the lowest and highest positions and stand for all the others.
        for (int y : {0, 12})
            for (int x : {0, 16}) {
                const int64_t o = f.origin_offset + y * stride + x;
                for (const auto& pair : f.pair_offsets) {
                    ASSERT_GE(o + pair.first, 0);
                    ASSERT_LT(o + pair.first, total);
                    ASSERT_GE(o + pair.second, 0);
                    ASSERT_LT(o + pair.second, total);
                }
                for (int32_t s : f.single_offsets) {
                    ASSERT_GE(o + s, 0);
                    ASSERT_LT(o + s, total);
                }
            }
    }
}

TEST(PixelFeatureImage, MirroredTwinsAndTheDiscCentre)
{
    cv::Rect rect;
    const PixelFeatureImage f(random_colour(9, 9, 4), false, params(1, 1, 0), rect, cv::Mat());
    ASSERT_EQ(f.pair_offsets.size(), 72u);
    const int stride = static_cast<int>(f.grey_stack.step[0]);
    // Disc points in row-major order: (-1,-1), (0,-1), (1,-1), (-1,0), (0,0), ...
    // Pair (0,-1)-(0,0) is pair index 8 + 2 = 10: both points have dx = 0, so the twin
    // has the same offsets; the centre's offset is 0.
    const int pair = 10;
    EXPECT_EQ(f.pair_offsets[2 * pair].first, -2 * stride);
    EXPECT_EQ(f.pair_offsets[2 * pair].second, 0);
    EXPECT_EQ(f.pair_offsets[2 * pair + 1], f.pair_offsets[2 * pair]);
    // Pair (-1,-1)-(1,-1) mirrors into (1,-1)-(-1,-1).
    EXPECT_EQ(f.pair_offsets[2 * 1].first, f.pair_offsets[2 * 1 + 1].second);
}

TEST(PixelFeatureImage, FeatureValues)
{
    cv::Mat image(9, 9, CV_8UC1, cv::Scalar(0));
    image.at<uint8_t>(3, 4) = 255;  // the point (0, -1) of pixel (4, 4), spacing 1
    PixelFeatureParams p = params(1, 1, 0);
    p.spacing = 1;
    cv::Rect rect;
    const PixelFeatureImage f(image, false, p, rect, cv::Mat());
    const std::vector<uint8_t> extra = {77};
    const int pair = 10;  // (0,-1) against (0,0)
    // The results fit (difference + 255) / 2 rounded down: 255 stays 255, -255 gives 0 and equal
    // pixels give 127.
    EXPECT_EQ(f.feature_value(4, 4, pair, extra, 0), 255);
    EXPECT_EQ(f.feature_value(4, 3, pair, extra, 0), 0);    // (4,2) against (4,3): 0 - 255
    EXPECT_EQ(f.feature_value(4, 6, pair, extra, 0), 127);  // (4,5) against (4,6): both 0
    // Pairs 0 to 25 begin with the four points before the centre (8 + 7 + 6 + 5); the centre then
    // meets (1,0), (-1,1) and (0,1) in pairs 26, 27 and 28.
    EXPECT_EQ(f.feature_value(4, 2, 28, extra, 0), 0);      // (0,0) against (0,1)
    const int P = f.pair_count();
    EXPECT_EQ(f.feature_value(4, 3, P + 3, extra, 0), 255);  // the grey pixel
    // The image has a single channel, so green equals grey and the zero difference gives the
    // middle value.
    EXPECT_EQ(f.feature_value(4, 3, P + 1, extra, 0), 127);  // green minus grey
    EXPECT_EQ(f.feature_value(4, 3, P + 4, extra, 1), 77);
    const FeatureSample sample(f, 4, 4, extra);
    EXPECT_EQ(sample.twin, 1);
    // Pair 10 is its own mirror image, so twin 1 reads the same 255.
    EXPECT_EQ(sample(static_cast<unsigned>(pair)), 255);
}

TEST(PixelFeatureImage, LevelsAreIncrementalBlursOfLevelZero)
{
    const cv::Mat image = random_colour(20, 24, 8);
    cv::Rect rect;
    const PixelFeatureImage f(image, false, params(1, 3, 1.0, 0.5), rect, cv::Mat());
    // Level 0 is taken from the object itself, so only the step to level 1 is tested. Variances of
    // successive Gaussian blurs add, so going from sigma 0.5 to 1.0 takes sqrt(1.0 - 0.25), about
    // 0.866.
    cv::Mat level0 = f.level_view(f.grey_stack, 0, false), expected;
    cv::GaussianBlur(level0, expected, cv::Size(0, 0), std::sqrt(1.0 - 0.25), std::sqrt(1.0 - 0.25),
                     cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::norm(f.level_view(f.grey_stack, 1, false), expected, cv::NORM_INF), 0);
    // Borders are replicated.
    const cv::Mat whole = f.level_view(f.grey_stack, 2, true);
    // The margin is 2 << 2 = 8, so (8, 8) is the first pixel of the image proper, whose value
    // fills the corner.
    EXPECT_EQ(whole.at<uint8_t>(0, 0), whole.at<uint8_t>(f.margin, f.margin));
}
