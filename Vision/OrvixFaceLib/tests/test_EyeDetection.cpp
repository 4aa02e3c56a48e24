// The detection mode's stages: the orientation votes' weighting and eye detection on a
// picture with two dark eyes, with detection trees that read the colour byte.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EyeDetection.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/tests/EyeTreeFiles.h"

#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace OrvixFaceLib;

TEST(OrientationVote, LengthWeighting)
{
    const EyeOrientationParams& plain = EyeFinderParams::default_params().orientation;
    const EyeOrientationParams& asian = EyeFinderParams::asian_params().orientation;
    EXPECT_EQ(orientation_vote(0, 0, plain), cv::Point2d(0, 0));
    // Length 10: squared length 100; the default power 1 divides by 100.
    const cv::Point2d v = orientation_vote(6, 8, plain);
    EXPECT_NEAR(v.x, 0.06, 1e-12);
    EXPECT_NEAR(v.y, 0.08, 1e-12);
    // The Asian power -0.335 multiplies by 100^0.335 = 10^0.67.
    const cv::Point2d a = orientation_vote(6, 8, asian);
    EXPECT_NEAR(a.x, 6 * std::pow(10.0, 0.67), 1e-9);
    // Votes longer than the Asian limit (squared length 14430) count nothing.
    EXPECT_EQ(orientation_vote(120, 60, asian), cv::Point2d(0, 0));
    EXPECT_NE(orientation_vote(120, 60, plain), cv::Point2d(0, 0));
}

TEST(EstimateOrientation, APictureWithoutVotesIsLevel)
{
    EyeSearchInput input;
    input.image = cv::Mat(100, 160, CV_8UC3, cv::Scalar(120, 120, 120));
    input.eye_span = 80;
    input.options = {0};
    std::vector<ByteTreeWide> x(1), y(1);
    x[0].nodes = {ByteTreeNodeWide{0, 0, 127}};
    y[0].nodes = {ByteTreeNodeWide{0, 0, 127}};
    EXPECT_EQ(estimate_orientation(input, EyeFinderParams::default_params().orientation, x, y, nullptr), 0.0);
    cv::Mat debug;
    EXPECT_EQ(estimate_orientation(input, EyeFinderParams::default_params().orientation, x, y, &debug), 0.0);
    EXPECT_EQ(debug.size(), input.image.size());
}

TEST(DetectEyes, TwoDarkEyesAnEyeSpanApart)
{
    cv::Mat picture(200, 300, CV_8UC3, cv::Scalar(170, 170, 170));
    cv::circle(picture, cv::Point(100, 100), 7, cv::Scalar(40, 40, 40), -1);
    cv::circle(picture, cv::Point(184, 100), 7, cv::Scalar(40, 40, 40), -1);
    EyeSearchInput input;
    input.image = picture;
    input.eye_span = 84;
    input.options = {0};
    eye_tree_files::TreeBuilder b;
    std::vector<ByteTree> trees(1);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/eyesDetection0.tree";
    eye_tree_files::write_file(path, b.bytes(b.lookup(51, [](int v) { return v < 110 ? 255 : 0; })));
    ASSERT_TRUE(read_byte_tree(trees[0], path));
    EyeObservations observations(3);
    EyeLine line;
    detect_eyes(line, observations, input, EyeFinderParams::default_params().detection, trees);
    ASSERT_EQ(observations.size(), 2u);
    EXPECT_NEAR(observations[0].eye_ellipse.cx, 100, 1.5);
    EXPECT_NEAR(observations[1].eye_ellipse.cx, 184, 1.5);
    EXPECT_NEAR(observations[0].eye_ellipse.cy, 100, 1.5);
    EXPECT_TRUE(observations[0].valid);
    EXPECT_NEAR(line.angle, 0, 0.05);
    EXPECT_NEAR(line.span, 84, 2);
    // Semi-axes from the pair: 0.28 and 0.16 of the vector between the eyes.
    EXPECT_NEAR(observations[0].eye_ellipse.a1x, 0.28 * 84, 1);

    // Without eyes nothing is found and the eye line falls back.
    input.image = cv::Mat(200, 300, CV_8UC3, cv::Scalar(170, 170, 170));
    detect_eyes(line, observations, input, EyeFinderParams::default_params().detection, trees);
    EXPECT_TRUE(observations.empty());
    EXPECT_EQ(line.span, 84);
}
