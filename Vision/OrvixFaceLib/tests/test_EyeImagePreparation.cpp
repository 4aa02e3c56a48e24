// The eye finder's image preparation: colour layout, grey weights, auto-levels, border
// padding and the rotated frame, with OpenCV's own warps and borders as oracles.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"
#include "Vision/OrvixFaceLib/EyeFinder/RotationFrame.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace OrvixFaceLib;

namespace {

// A fixed seed gives the same pixels on each run, so a failure can be repeated. The upper bound of
// the uniform fill is exclusive, so 256 lets bytes take the full range 0 to 255.
cv::Mat random_image(int rows, int cols, int type, int seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first because cv::norm throws on mismatched inputs; the short
    // circuit turns that into a plain false. A zero infinity norm means no channel of any pixel
    // differs.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

} // namespace

TEST(ConvertToBgr, TranslucentPixelsBlendTowardsTheCheckerboard)
{
    // With opaque pixels elsewhere, only the two altered ones can show the background. They lie
    // four columns apart in row 0, which is enough to change the square.
    cv::Mat image(8, 8, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    image.at<cv::Vec4b>(0, 0) = cv::Vec4b(10, 20, 30, 0);  // square (0, 0): grey 200
    image.at<cv::Vec4b>(0, 4) = cv::Vec4b(10, 20, 30, 0);  // square (1, 0): grey 150
    cv::Mat colour, mask;
    convert_to_bgr(image, false, colour, &mask, true);
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 200));
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 4), cv::Vec3b(150, 150, 150));
    // At alpha 255 the blend keeps the pixel's own colour, whichever square lies beneath it.
    EXPECT_EQ(colour.at<cv::Vec3b>(5, 5), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(mask.at<uint8_t>(0, 0), 0);
    EXPECT_EQ(mask.at<uint8_t>(5, 5), 255);

    cv::Mat swapped;
    // With the swap flag set the first and third channels change places, so 10, 20, 30 comes out
    // as 30, 20, 10. The null pointer shows that the mask is optional.
    convert_to_bgr(image, true, swapped, nullptr, false);
    EXPECT_EQ(swapped.at<cv::Vec3b>(5, 5), cv::Vec3b(30, 20, 10));

    // A grey input has no alpha, so its mask must be set everywhere: 5 rows by 6 columns give the
    // 30 nonzero pixels counted below.
    const cv::Mat grey = random_image(5, 6, CV_8UC1, 3);
    cv::Mat from_grey, grey_mask, expected;
    convert_to_bgr(grey, false, from_grey, &grey_mask, true);
    cv::cvtColor(grey, expected, cv::COLOR_GRAY2BGR);
    EXPECT_TRUE(same(from_grey, expected));
    EXPECT_EQ(cv::countNonZero(grey_mask), 30);
}

TEST(ConvertToGray, WeightsPickTheChannels)
{
    const cv::Mat image = random_image(9, 7, CV_8UC3, 5);
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    struct Case {
        double blue, red;
        int plane;
    };
    // Green takes whatever weight blue and red leave. Weights 0 and 0 therefore return plane 1
    // untouched, while a weight of 1 on blue or red returns plane 0 or 2 in OpenCV's BGR order.
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 0}, Case{0, 1, 2}}) {
        cv::Mat grey;
        convert_to_gray(image, c.blue, c.red, grey, false);
        EXPECT_TRUE(same(grey, planes[static_cast<std::size_t>(c.plane)])) << c.blue << " " << c.red;
    }
    // The output view of a larger image receives the values in place.
    cv::Mat big(20, 20, CV_8UC1, cv::Scalar(9));
    // The rectangle is 7 wide and 9 high, matching the image's 9 rows by 7 columns. If the
    // conversion reallocated its output, the view would detach from the larger image and the 9s
    // would remain there.
    cv::Mat view = big(cv::Rect(3, 4, 7, 9));
    convert_to_gray(image, 0, 0, view, true);
    EXPECT_TRUE(same(big(cv::Rect(3, 4, 7, 9)), planes[1]));
    EXPECT_EQ(big.at<uint8_t>(0, 0), 9);
}

TEST(StretchContrast, ZeroTailsAndFlatPicturesChangeNothing)
{
    const cv::Mat image = random_image(12, 10, CV_8UC3, 7);
    cv::Mat a = image.clone();
    // With both tails at zero on random data, the result must be bit for bit the input.
    stretch_contrast(a, cv::Rect(), true, 0, 0);
    EXPECT_TRUE(same(a, image));
    // Each channel holds a single level, so there is no range to stretch, even when the tails cut
    // off a tenth of the pixels at each end.
    cv::Mat flat(10, 10, CV_8UC3, cv::Scalar(40, 90, 200)), b = flat.clone();
    stretch_contrast(b, cv::Rect(), true, 0.1, 0.1);
    EXPECT_TRUE(same(b, flat));
}

TEST(StretchContrast, TailsSpreadANarrowRange)
{
    cv::Mat image(20, 20, CV_8UC3);
    // The levels run from 100 to 119 and each appears once per row, so 20 times among 400 pixels.
    // A 1% tail is only 4 pixels, less than one level holds, so the cuts stay at the ends of the
    // range.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uint8_t>(100 + (x + y) % 20));
    stretch_contrast(image, cv::Rect(), false, 0.01, 0.01);
    double lo, hi;
    // minMaxLoc does not accept several channels, so reshape(1) presents the picture as one wide
    // single-channel matrix without copying it.
    cv::minMaxLoc(image.reshape(1), &lo, &hi);
    EXPECT_LT(lo, 20);
    EXPECT_GT(hi, 235);
}

TEST(ReplicateBorder, MatchesOpenCvsReplicatedBorder)
{
    // A border of 0 is the edge case where the picture must come back unchanged.
    for (int b : {0, 1, 3}) {
        const cv::Mat inner = random_image(6, 5, CV_8UC1, b + 1);
        cv::Mat expected;
        cv::copyMakeBorder(inner, expected, b, b, b, b, cv::BORDER_REPLICATE);
        // The margin starts as random bytes, so a border pixel that replicate_border fails to
        // write shows up as a difference.
        cv::Mat padded = random_image(6 + 2 * b, 5 + 2 * b, CV_8UC1, 99);
        inner.copyTo(padded(cv::Rect(b, b, 5, 6)));
        replicate_border(padded, b);
        EXPECT_TRUE(same(padded, expected)) << b;
    }
    cv::Mat two(8, 9, CV_32FC2);
    cv::randu(two, cv::Scalar::all(-5), cv::Scalar::all(5));
    cv::Mat expected;
    // The clone cuts the interior off from its parent. On a plain view, copyMakeBorder would read
    // the real neighbouring pixels of the larger matrix instead of replicating the edge.
    cv::copyMakeBorder(two(cv::Rect(2, 2, 5, 4)).clone(), expected, 2, 2, 2, 2, cv::BORDER_REPLICATE);
    replicate_border(two, 2);
    EXPECT_TRUE(same(two, expected));
}

TEST(RotationFrame, SizesAndTranslations)
{
    const RotationFrame still(0.0, cv::Size(30, 20));
    EXPECT_EQ(still.rotated_size, cv::Size(30, 20));
    EXPECT_EQ(still.matrix[0][2], 0.0);
    EXPECT_EQ(still.matrix[1][2], 0.0);
    // A quarter turn swaps width and height. The x axis then runs upwards, so y becomes 30 - x,
    // and the translation of 30 brings the result back into the frame. The tolerance is needed
    // because cos(M_PI / 2) is not exactly zero in doubles.
    const RotationFrame quarter(M_PI / 2, cv::Size(30, 20));
    EXPECT_EQ(quarter.rotated_size, cv::Size(20, 30));
    EXPECT_NEAR(quarter.matrix[0][2], 0.0, 1e-9);
    EXPECT_NEAR(quarter.matrix[1][2], 30.0, 1e-9);
}

TEST(RotationFrame, WarpsAgreeWithWarpAffine)
{
    const cv::Mat image = random_image(21, 33, CV_8UC3, 11);
    for (double angle : {0.0, 0.3, -1.1, M_PI / 2}) {
        const RotationFrame frame(angle, image.size());
        for (bool replicate : {false, true}) {
            cv::Mat expected;
            cv::warpAffine(image, expected, frame.inq_matrix(), frame.rotated_size, cv::INTER_LINEAR,
                           replicate ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT);
            EXPECT_TRUE(same(frame.warp_forward(image, replicate, false), expected)) << angle;
        }
        // The colours are replicated past the source edge here, yet the fourth channel must still
        // fall to zero there, so it tells real pixels from filled ones.
        const cv::Mat with_mask = frame.warp_forward(image, true, true);
        ASSERT_EQ(with_mask.channels(), 4);
        cv::Mat ones(image.size(), CV_8UC1, cv::Scalar(255)), mask, channel;
        cv::warpAffine(ones, mask, frame.inq_matrix(), frame.rotated_size, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::extractChannel(with_mask, channel, 3);
        EXPECT_TRUE(same(channel, mask));
        cv::Mat back_expected;
        const cv::Mat forward = frame.warp_forward(image, true, false);
        // WARP_INVERSE_MAP makes warpAffine read the matrix as destination to source. The
        // destination is now the original image, so the forward matrix serves for the way back
        // without being inverted.
        cv::warpAffine(forward, back_expected, frame.inq_matrix(), image.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        EXPECT_TRUE(same(frame.warp_back(forward), back_expected));
    }
}

TEST(RotationFrame, MapRectOfTheWholeFrameIsTheSourceCentre)
{
    const RotationFrame frame(0.4, cv::Size(40, 30));
    // In pixel-centre coordinates a 40 by 30 image has its centre at (39 / 2, 29 / 2) = (19.5,
    // 14.5). The rotated size is in whole pixels, which can shift the centre by a fraction, hence
    // the tolerance of 1.
    const cv::RotatedRect r = frame.map_rect(cv::Rect(0, 0, frame.rotated_size.width, frame.rotated_size.height));
    // The frame's centre lies over the source's centre (pixel-centre coordinates).
    EXPECT_NEAR(r.center.x, 19.5 + 0.0, 1.0);
    EXPECT_NEAR(r.center.y, 14.5, 1.0);
    // The frame takes its angle in radians, but cv::RotatedRect holds degrees: 0.4 becomes about
    // 22.92.
    EXPECT_NEAR(r.angle, 0.4 * 180 / M_PI, 1e-4);
}

TEST(CumulativeSearch, StopsWhereTheSumReachesTheTarget)
{
    // From the left the running sums are 1, 3, 6, 10, 15, so a target of 3 stops at index 1, and
    // 100 is never reached and ends at the last index. From the right, 5 + 4 = 9 stops at index 3,
    // and a target of 0 stops at the start.
    const std::vector<int32_t> h = {1, 2, 3, 4, 5};
    EXPECT_EQ(find_cumulative_up(h, 0, 3), 1);
    EXPECT_EQ(find_cumulative_up(h, 0, 100), 4);
    EXPECT_EQ(find_cumulative_down(h, 4, 9), 3);
    EXPECT_EQ(find_cumulative_down(h, 4, 0), 4);
}
