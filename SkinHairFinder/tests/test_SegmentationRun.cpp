/*
 * Checks the segmentation run from its helpers up to whole passes: the scale taken from the eye
 * distance, the normalised image with its mid-eye point, the superpixel step, then the tree,
 * joint-tree and CRF passes. The passes get one-node trees with constant answers, so the expected
 * maps can be worked out by hand at any image size. Two failure contracts are kept apart: the tree
 * passes throw and leave the outputs as they were, while the CRF pass returns false and hands back
 * zeroed maps.
 */
#include "SkinHairFinder/Segmenter/SegmentationRun.h"
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

DTree leaf(float value)
{
    // A negative feature index marks a leaf; the second field then holds its answer instead of a
    // threshold, so every superpixel scores the same value.
    return DTree{DTreeNode{-1, value, -1}};
}

FeatureOptions plain_options()
{
    FeatureOptions o;
    o.include_lbp = false;
    o.include_multiorient = false;
    o.color_square_bins = 4;
    o.normalization_eyes_dist = 40.0;
    o.spx_cluster_count = 200;
    return o;
}

} // namespace

TEST(SegmentationRun, EyeDistanceScale)
{
    struct Case
    {
        cv::Point a, b;
        double target;
        float expected;
    };
    // The scale is target / distance, held at 4 once target ≥ 4 · distance. Put that way, equal
    // points need no division. 39 over a distance of 10 stays just under the limit at 3.9, and a
    // negative target passes through as -1 / 100.
    const Case cases[] = {
        {{10, 10}, {10, 10}, 50.0, 4.0f},     // equal points
        {{0, 0}, {10, 0}, 40.0, 4.0f},        // exactly four times
        {{0, 0}, {10, 0}, 39.0, 3.9f},
        {{0, 0}, {30, 40}, 25.0, 0.5f},
        {{0, 0}, {30, 40}, 0.0, 0.0f},        // refused later by the resize
        {{5, 5}, {5, 5}, 0.0, 4.0f},          // 0 ≥ 4 · 0
        {{0, 0}, {100, 0}, -1.0, -0.01f},     // the unset default
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(eye_distance_scale(c.a, c.b, c.target), c.expected) << c.target;
}

TEST(SegmentationRun, NormalisationAndReferencePoint)
{
    const cv::Mat image(100, 200, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat normalised;
    cv::Point reference;
    // Eyes 100 apart, target 50: half size; the mid-eye point (75, 30) halves to (37.5, 15),
    // which rounds to even.
    EXPECT_FLOAT_EQ(normalize_by_eye_distance(normalised, reference, image, {25, 30}, {125, 30}, 50.0), 0.5f);
    EXPECT_EQ(normalised.size(), cv::Size(100, 50));
    EXPECT_EQ(reference, cv::Point(38, 15));
    cv::Mat expected;
    cv::resize(image, expected, cv::Size(0, 0), 0.5, 0.5, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(normalised, expected, cv::NORM_INF), 0.0);
    EXPECT_THROW(normalize_by_eye_distance(normalised, reference, image, {0, 0}, {100, 0}, -1.0), cv::Exception);
}

TEST(SegmentationRun, SuperpixelStep)
{
    struct Case
    {
        int w, h, n;
        unsigned expected;
    };
    // The step is √(2 · w · h / (n · 3√3)) cut down to a whole number, so 3.9 gives 3 and 19.6
    // gives 19, not 20.
    const Case cases[] = {
        {400, 300, 3000, 3},   // √(240000 / 15588) = 3.9
        {100, 100, 10, 19},   // √(20000 / 51.96) = 19.6
        {10, 10, 100000, 1},   // would be 0: held at 1
        {10, 10, 0, 1},        // no clusters asked for
    };
    for (const Case& c : cases)
        EXPECT_EQ(superpixel_step(c.w, c.h, c.n), c.expected) << c.w << "x" << c.h << " " << c.n;
}

TEST(SegmentationRun, OutputsHaveTheInputSizeWhateverTheScale)
{
    const FeatureOptions o = plain_options();
    const std::vector<std::vector<DTree>> trees{{leaf(0.5f)}, {leaf(-1.2f)}};
    for (const cv::Size size : {cv::Size(90, 70), cv::Size(33, 51)}) {
        cv::Mat image(size, CV_8UC3);
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
        cv::Mat skin, hair;
        // Eyes 20 apart against a target of 40 double the working image, 33 × 51 to 66 × 102, so
        // the size checks below show that the maps are brought back to the input's size.
        segment_with_trees(skin, hair, image, {10, 20}, {30, 20}, o, trees, 0);
        ASSERT_EQ(skin.size(), size);
        ASSERT_EQ(hair.size(), size);
        EXPECT_EQ(skin.type(), CV_8UC1);
        // |0.5| · 255 = 127.5 rounds to even, |−1.2| · 255 saturates.
        EXPECT_EQ(cv::norm(skin, cv::Mat(size, CV_8UC1, cv::Scalar(128)), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(hair, cv::Mat(size, CV_8UC1, cv::Scalar(255)), cv::NORM_INF), 0.0);
        segment_with_joint_trees(skin, hair, image, {10, 20}, {30, 20}, o, trees, trees, 0, 1);
        EXPECT_EQ(skin.size(), size);
    }
}

TEST(SegmentationRun, AFailingPassLeavesTheOutputs)
{
    const FeatureOptions o = plain_options();
    const std::vector<std::vector<DTree>> trees{{leaf(0.5f)}, {leaf(0.5f)}};
    // Marker values and a size unlike the 40 × 40 input expose a pass that touches its outputs
    // before it fails.
    cv::Mat skin(5, 5, CV_8UC1, cv::Scalar(7));
    cv::Mat hair(5, 5, CV_8UC1, cv::Scalar(9));
    const cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(100));
    EXPECT_THROW(segment_with_trees(skin, hair, grey, {5, 5}, {20, 5}, o, trees, 0), cv::Exception);
    EXPECT_THROW(segment_with_joint_trees(skin, hair, grey, {5, 5}, {20, 5}, o, trees, trees, 2, 0), cv::Exception);
    FeatureOptions unset = o;
    unset.normalization_eyes_dist = -1.0;
    const cv::Mat colour(40, 40, CV_8UC3, cv::Scalar(100, 100, 100));
    EXPECT_THROW(segment_with_trees(skin, hair, colour, {5, 5}, {20, 5}, unset, trees, 0), cv::Exception);
    EXPECT_EQ(skin.at<uchar>(0, 0), 7);
    EXPECT_EQ(hair.at<uchar>(4, 4), 9);
    EXPECT_EQ(skin.size(), cv::Size(5, 5));
}

TEST(SegmentationRun, UnreadableCrfModelGivesEmptyMaps)
{
    const FeatureOptions o = plain_options();
    CrfOptions crf;
    crf.features_mode = 1;
    crf.model_file = "/nonexistent/folder/crf.xml";
    const std::vector<std::vector<DTree>> trees{{leaf(0.5f)}, {leaf(0.5f)}};
    const cv::Mat colour(30, 50, CV_8UC3, cv::Scalar(100, 100, 100));
    cv::Mat skin, hair;
    EXPECT_FALSE(segment_with_crf_model(skin, hair, colour, {5, 5}, {20, 5}, o, crf, trees, trees, 0));
    ASSERT_EQ(skin.size(), cv::Size(50, 30));
    EXPECT_EQ(cv::countNonZero(skin), 0);
    EXPECT_EQ(cv::countNonZero(hair), 0);
}
