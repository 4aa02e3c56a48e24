#include "SkinHairFinder/Segmenter/TreeScoring.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>

namespace {

DTree leaf(float value)
{
    return DTree{DTreeNode{-1, value, -1}};
}

// Splits on `feature` at `threshold` into two leaves.
DTree stump(int16_t feature, float threshold, float low, float high)
{
    return DTree{DTreeNode{feature, threshold, 1}, DTreeNode{-1, low, -1}, DTreeNode{-1, high, -1}};
}

} // namespace

TEST(TreeScoring, WalkAndListMeans)
{
    const DTree tree = stump(1, 0.5f, -1.0f, 2.0f);
    struct Case
    {
        std::vector<float> input;
        float expected;
    };
    const Case cases[] = {
        {{9, 0.5f}, -1.0f},                                      // not greater goes left
        {{9, 0.75f}, 2.0f},                                      // greater goes right
        {{9, std::numeric_limits<float>::quiet_NaN()}, -1.0f},   // NaN goes to the first child
        {{9}, -1.0f},                                            // a feature past the input is never read
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate_tree(tree, c.input.data(), c.input.size()), c.expected);
    const std::vector<double> as_double{0, 0.5000001};
    EXPECT_EQ(evaluate_tree(tree, as_double.data(), 2), 2.0f);
    // A broken child link ends with 0 rather than reading outside the tree.
    const DTree broken{DTreeNode{0, 0.0f, 5}};
    const float x = 1;
    EXPECT_EQ(evaluate_tree(broken, &x, 1), 0.0f);

    EXPECT_TRUE(trees_fit_input({{tree}, {leaf(1)}}, 2));
    EXPECT_FALSE(trees_fit_input({{tree}, {leaf(1)}}, 1));
}

TEST(TreeScoring, ScoreRowsWithBackground)
{
    const std::vector<std::vector<DTree>> lists{{leaf(0.25f)}, {leaf(0.5f), leaf(0.7f)}};
    const std::vector<std::vector<float>> features{{1.0f}, {2.0f}};
    std::vector<std::vector<float>> scores;
    score_with_trees(scores, features, lists, 0);
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_FLOAT_EQ(scores[0][0], 0.25f);
    EXPECT_FLOAT_EQ(scores[0][1], 0.6f);
    EXPECT_FLOAT_EQ(scores[0][2], 0.4f);
    score_with_trees(scores, features, lists, 1);
    EXPECT_FLOAT_EQ(scores[1][0], 0.4f);
    EXPECT_FLOAT_EQ(scores[1][1], 0.25f);
    EXPECT_FLOAT_EQ(scores[1][2], 0.6f);
    std::vector<std::vector<double>> doubles;
    score_with_trees_double(doubles, features, lists, 1);
    EXPECT_NEAR(doubles[0][2], 0.6, 1e-7);
    // A list without trees scores 0, never 0 / 0.
    score_with_trees(scores, features, {{}, {leaf(-0.5f)}}, 0);
    EXPECT_EQ(scores[0][0], 0.0f);
    EXPECT_EQ(scores[0][2], 1.0f);
}

TEST(TreeScoring, ContextualPassAndPainting)
{
    // Three superpixels in a 1 x 3 label matrix; superpixel 0's neighbour row repeats 1.
    const cv::Mat labels = (cv::Mat_<int>(1, 3) << 0, 1, 2);
    const std::vector<cv::Rect> rects{{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}};
    const std::vector<std::vector<float>> features{{10}, {20}, {30}};
    const std::vector<std::vector<float>> scores{{0.1f, 0.2f, 0.0f}, {0.3f, 0.4f, 0.0f}, {0.5f, 0.6f, 0.0f}};
    const std::vector<std::vector<int>> table{{1, 1, 1, 1, 1, 1}, {0, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1}};
    // List 0 answers its input entry 3 (a neighbour's score), list 1 its own feature (entry 7).
    const std::vector<std::vector<DTree>> lists{{stump(3, 0.35f, 0.5f, 1.2f)}, {stump(7, 15.0f, -0.2f, 0.5f)}};
    std::vector<std::vector<float>> rescored;
    rescore_with_neighbours(rescored, features, scores, table, labels, rects, lists);
    ASSERT_EQ(rescored.size(), 3u);
    EXPECT_EQ(rescored[0], (std::vector<float>{0.5f, -0.2f, 0.0f}));  // neighbour 1's 0.3 is not above 0.35
    EXPECT_EQ(rescored[1], (std::vector<float>{1.2f, 0.5f, 0.0f}));   // neighbour 2's 0.5
    std::vector<cv::Mat> maps;
    paint_rescored_maps(maps, features, scores, table, labels, rects, lists);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].at<unsigned char>(0, 0), 128); // 0.5 · 255 = 127.5 rounds to even 128
    EXPECT_EQ(maps[0].at<unsigned char>(0, 1), 255); // 1.2 is held to 255
    EXPECT_EQ(maps[1].at<unsigned char>(0, 0), 0);   // a negative score paints 0
}

TEST(TreeScoring, SmallHelpers)
{
    std::vector<std::vector<int>> labels;
    threshold_scores(labels, {{0.5f, 0.51f}}, {128.0f, 128.0f});
    EXPECT_EQ(labels, (std::vector<std::vector<int>>{{0, 1}}));

    struct Case
    {
        int skin, hair, skin_after, hair_after;
    };
    const Case cases[] = {{100, 100, 100, 100}, {200, 30, 200, 0}, {30, 200, 0, 200}, {20, 30, 0, 0}};
    for (const Case& c : cases) {
        cv::Mat skin(1, 1, CV_8UC1, cv::Scalar(c.skin));
        cv::Mat hair(1, 1, CV_8UC1, cv::Scalar(c.hair));
        exclusive_skin_hair(skin, hair);
        EXPECT_EQ(skin.at<unsigned char>(0, 0), c.skin_after) << c.skin << " " << c.hair;
        EXPECT_EQ(hair.at<unsigned char>(0, 0), c.hair_after) << c.skin << " " << c.hair;
    }

    const cv::Mat image(2, 2, CV_8UC3, cv::Scalar(100, 100, 100));
    const cv::Mat a = (cv::Mat_<unsigned char>(2, 2) << 255, 0, 1, 2);
    const cv::Mat b = cv::Mat::zeros(2, 2, CV_8UC1);
    cv::Mat out;
    overlay_masks(out, image, a, b, {0, 0, 200}, {200, 0, 0}, 0.5);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(50, 50, 100));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b(50, 50, 50));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 0), cv::Vec3b(50, 50, 50)); // mask value 1 is not above 1
}
