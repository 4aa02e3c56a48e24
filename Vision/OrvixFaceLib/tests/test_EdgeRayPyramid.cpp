// Edge-ray features: line segmentation cases, the gradients against OpenCV's Sobel,
// and the descriptor's mirror against the descriptor of the flipped picture.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace OrvixFaceLib;

namespace {

// Checks edge-ray features against hand-worked lines, against OpenCV and by symmetry. The line
// tests feed segment_profile() with this helper, which pairs each value with its strength, so the
// strengths must be at least as many as the values and the values must lie in 0..255. The pyramid
// tests build their input with smooth_picture() and ray_params(), then compare whole levels or the
// 55-byte descriptors of single pixels.
std::vector<ProfileEntry> profile(const std::vector<int>& values, const std::vector<float>& strengths)
{
    std::vector<ProfileEntry> p;
    for (std::size_t i = 0; i < values.size(); ++i)
        p.push_back({static_cast<uint8_t>(values[i]), strengths[i]});
    return p;
}

// Blue and red take 0.3 each, which leaves 0.4 for green in the grey mix. float_gradients also
// decides the element type of a level's gradient, Vec3f when true and Vec2b when false, so at<>()
// must match it.
EdgeRayParams ray_params(int levels, bool float_gradients)
{
    EdgeRayParams p;
    p.blue_weight = 0.3;
    p.red_weight = 0.3;
    p.levels = levels;
    p.sigma0 = 0.5;
    p.sigma1 = 1.0;
    p.peak_threshold = 8;
    p.suppression_rate = 0.3;
    p.float_gradients = float_gradients;
    return p;
}

// The same seed and size give the same picture. The shapes are drawn after the blur, so their
// outlines stay sharp, and they are placed unevenly, so the picture differs from its mirror image.
cv::Mat smooth_picture(int rows, int cols, int seed)
{
    cv::Mat m(rows, cols, CV_8UC3);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
    cv::circle(m, cv::Point(cols / 3, rows / 2), rows / 4, cv::Scalar(30, 40, 50), -1);
    cv::rectangle(m, cv::Rect(cols / 2, rows / 4, cols / 4, rows / 3), cv::Scalar(220, 200, 180), -1);
    return m;
}

} // namespace

TEST(SegmentProfile, WithoutEdgesEveryPositionTakesTheMean)
{
    // 61 / 3 = 20.33 gives 20. No strength reaches the threshold 5, and a distance of 255 means
    // that no edge lies on that side.
    const auto out = segment_profile(profile({10, 20, 31}, {0, 1, 0}), 5, 0.1);
    for (const cv::Vec3b& v : out)
        EXPECT_EQ(v, cv::Vec3b(20, 255, 255));
}

TEST(SegmentProfile, OneEdgeSplitsTheLine)
{
    // Only position 2 is an edge. Positions 0 and 1 share the mean of 10 and 12, positions 3 to 5
    // that of 50, 60 and 70; the other two channels are the distances to the edge on the left and
    // on the right.
    const auto out = segment_profile(profile({10, 12, 200, 50, 60, 70}, {0, 1, 9, 1, 0, 0}), 5, 0.1);
    EXPECT_EQ(out[0], cv::Vec3b(11, 255, 2));
    EXPECT_EQ(out[1], cv::Vec3b(11, 255, 1));
    // An edge keeps its own value. Without a neighbouring edge it measures to just past the ends
    // of the line: 2 - (-1) = 3 and 6 - 2 = 4.
    EXPECT_EQ(out[2], cv::Vec3b(200, 3, 4));
    EXPECT_EQ(out[3], cv::Vec3b(60, 1, 255));
    EXPECT_EQ(out[5], cv::Vec3b(60, 3, 255));
}

TEST(SegmentProfile, EqualNeighboursAndSuppression)
{
    // Two equal neighbouring maxima form no edge.
    auto out = segment_profile(profile({1, 1, 1, 1, 1}, {0, 9, 9, 0, 0}), 5, 0.1);
    EXPECT_EQ(out[1][1], 255);
    // With rate 0 an edge exactly as strong as the stronger one stays; a weaker one goes.
    out = segment_profile(profile({0, 0, 0, 0, 0, 0}, {0, 10, 0, 10, 0, 0}), 1, 0);
    EXPECT_EQ(out[1][2], 2);
    out = segment_profile(profile({0, 0, 0, 0, 0, 0}, {0, 10, 0, 9.99f, 0, 0}), 1, 0);
    // Edge 3 is gone, so edge 1 measures to the end of the line: 6 - 1 = 5.
    EXPECT_EQ(out[1][2], 5);
    // Rate 0: the strongest edge suppresses every weaker one on its side, walking through
    // edges already suppressed.
    out = segment_profile(profile({0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 5, 0, 9, 0, 4, 0, 20, 0}), 1, 0);
    // Only edge 7 is left: 7 - 1 = 6 and 7 - 3 = 4, while edge 7 itself measures to both ends, 8
    // and 2.
    EXPECT_EQ(out[1][2], 6);
    EXPECT_EQ(out[3][2], 4);
    EXPECT_EQ(out[7][1], 8);
    EXPECT_EQ(out[7][2], 2);
}

TEST(SegmentProfile, DistancesSaturate)
{
    std::vector<int> values(600, 0);
    std::vector<float> strengths(600, 0);
    strengths[300] = 50;
    const auto out = segment_profile(profile(values, strengths), 5, 0.1);
    // The true distances are 300 here and 301 for the edge to the left end; each must fit one
    // byte.
    EXPECT_EQ(out[0][2], 255);
    EXPECT_EQ(out[300][1], 255);
    EXPECT_EQ(out[299][2], 1);
}

TEST(EdgeRayPyramid, AUniformPictureHasNoEdges)
{
    const cv::Mat flat(30, 40, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Rect rect;
    const EdgeRayPyramid pyramid(flat, false, ray_params(2, false), rect);
    EXPECT_EQ(rect, cv::Rect(0, 0, 40, 30));
    for (const EdgeRayLevel& level : pyramid.levels) {
        EXPECT_EQ(cv::countNonZero(level.edge_strength), 0);
        // In the byte form 128 stands for a zero gradient, which leaves room for both signs.
        EXPECT_EQ(level.gradient.at<cv::Vec2b>(5, 5), cv::Vec2b(128, 128));
        EXPECT_EQ(level.ray_h.at<cv::Vec3b>(5, 5), cv::Vec3b(90, 255, 255));
    }
}

TEST(EdgeRayPyramid, GradientsAreSobelOfTheWeightedGrey)
{
    const cv::Mat picture = smooth_picture(30, 40, 2);
    cv::Rect rect;
    const EdgeRayPyramid pyramid(picture, false, ray_params(1, true), rect);
    cv::Mat grey, gx, gy;
    // The reference starts from the level's own colours, not from the input, so smoothing done for
    // the level affects both sides alike.
    cv::Mat colour = pyramid.levels[0].colour;
    std::vector<cv::Mat> planes;
    cv::split(colour, planes);
    cv::Mat mixed = 0.3 * planes[0] + 0.4 * planes[1] + 0.3 * planes[2];
    mixed.convertTo(grey, CV_8U);
    cv::Sobel(grey, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    // Counts pixels more than 8 apart, on a scale where a 3 x 3 Sobel of bytes reaches 4 x 255 =
    // 1020.
    int far = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            far += std::abs(pyramid.levels[0].gradient.at<cv::Vec3f>(y, x)[0] - gx.at<float>(y, x)) > 8;
    EXPECT_EQ(far, 0);
}

TEST(MirrorDescriptor, TwiceGivesTheSameBytes)
{
    std::mt19937 rng(3);
    // Three levels of 55 bytes make 165; the 4 bytes behind them must stay untouched.
    std::vector<uint8_t> bytes(3 * 55 + 4);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> original = bytes;
    mirror_descriptor_levels(3, bytes.data());
    EXPECT_NE(bytes, original);
    EXPECT_TRUE(std::equal(bytes.begin() + 165, bytes.end(), original.begin() + 165));
    mirror_descriptor_levels(3, bytes.data());
    EXPECT_EQ(bytes, original);
}

TEST(MirrorDescriptor, EqualsTheFlippedPicturesDescriptor)
{
    const cv::Mat picture = smooth_picture(40, 50, 5);
    cv::Mat flipped;
    cv::flip(picture, flipped, 1);
    for (bool float_gradients : {false, true}) {
        cv::Rect whole, whole_flipped;
        const EdgeRayPyramid plain(picture, false, ray_params(1, float_gradients), whole);
        const EdgeRayPyramid mirror(flipped, false, ray_params(1, float_gradients), whole_flipped);
        int compared = 0, off = 0;
        // The grid has 10 x 14 points, so 7700 bytes are compared in each pass and fewer than 77
        // may be off. Column x lies at 49 - x in the flipped picture, which is 50 wide.
        for (int y = 5; y < 35; y += 3) {
            for (int x = 5; x < 45; x += 3) {
                uint8_t a[55], b[55];
                if (float_gradients) {
                    plain.levels[0].describe_float(x, y, a);
                    mirror.levels[0].describe_float(49 - x, y, b);
                } else {
                    plain.levels[0].describe(x, y, a);
                    mirror.levels[0].describe(49 - x, y, b);
                }
                mirror_descriptor(plain, a);
                for (int i = 0; i < 55; ++i) {
                    ++compared;
                    // Gradient bytes of a mirrored pixel may round one step apart.
                    off += std::abs(a[i] - b[i]) > 1;
                }
            }
        }
        EXPECT_LT(off, compared / 100) << float_gradients;
    }
}

TEST(EdgeRayLevel, ScaledAndFloatDescriptors)
{
    const cv::Mat picture = smooth_picture(30, 40, 9);
    cv::Rect rect;
    const EdgeRayPyramid pyramid(picture, false, ray_params(1, false), rect);
    uint8_t plain[55], scaled[55];
    pyramid.levels[0].describe(20, 15, plain);
    pyramid.levels[0].describe_scaled(20, 15, scaled, 2.0);
    // These bytes follow the scale and stop at 255: 100 becomes 200, 150 becomes 255.
    for (int i : {0, 1, 2, 3, 12, 13, 14, 15, 24, 25, 26, 27, 36, 37, 38, 39})
        EXPECT_EQ(scaled[i], std::min(255, 2 * plain[i])) << i;
    for (int i : {4, 5, 48, 49, 51, 52, 53, 54})
        EXPECT_EQ(scaled[i], plain[i]) << i;
    EXPECT_EQ(plain[50], 0);
    // The colour bytes: mean, then each channel minus it.
    const cv::Vec3b c = pyramid.levels[0].colour.at<cv::Vec3b>(15, 20);
    // Adding 1 rounds to the nearest: a sum of 200 gives 67, a sum of 199 gives 66.
    const int m = (c[0] + c[1] + c[2] + 1) / 3;
    EXPECT_EQ(plain[51], m);
    // The offset 127 keeps negative differences in a byte. Channels 255, 0, 0 have the mean 85,
    // and 255 - 85 + 127 = 297 is cut to 255.
    EXPECT_EQ(plain[52], std::clamp(c[0] - m + 127, 0, 255));
}
