// Map post-processing against OpenCV: blobs and components against
// connectedComponentsWithStats, the per-pixel quadratic fit against cv::solve, and the
// robust solve on a line with outliers.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeMapProcessing.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

using namespace OrvixFaceLib;

namespace {

// Smoothing uniform noise pulls the values towards 0.5, so a threshold of 0.52 cuts the map into
// many irregular regions. The zero kernel size lets OpenCV derive it from the sigma.
cv::Mat random_blob_map(int rows, int cols, int seed)
{
    cv::Mat map(rows, cols, CV_32F);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(map, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(map, map, cv::Size(0, 0), 1.5);
    return map;
}

} // namespace

TEST(ThresholdToMask, ByteMapsTruncateTheThreshold)
{
    cv::Mat map = (cv::Mat_<uint8_t>(1, 4) << 126, 127, 128, 0);
    cv::Mat mask;
    // For bytes 127.9 is cut to 127 and the comparison includes equality, so 127 passes and 126
    // does not. Rounding to 128 would lose the second pixel.
    threshold_to_mask(map, mask, 127.9f);
    EXPECT_EQ(mask.at<uint8_t>(0, 0), 0);
    EXPECT_EQ(mask.at<uint8_t>(0, 1), 255);
    EXPECT_EQ(mask.at<uint8_t>(0, 2), 255);
    // On float maps a value equal to the threshold passes, and so does NaN. A mask made with a
    // plain map >= t would leave the NaN pixel out.
    cv::Mat f = (cv::Mat_<float>(1, 3) << 0.5f, std::nanf(""), 0.49f);
    threshold_to_mask(f, mask, 0.5f);
    EXPECT_EQ(mask.at<uint8_t>(0, 0), 255);
    EXPECT_EQ(mask.at<uint8_t>(0, 1), 255);
    EXPECT_EQ(mask.at<uint8_t>(0, 2), 0);
}

TEST(FindBlobs, AgreesWithConnectedComponents)
{
    for (int seed = 1; seed <= 4; ++seed) {
        const cv::Mat map = random_blob_map(40, 50, seed);
        const float t = 0.52f;
        std::vector<MapBlob> blobs;
        find_blobs(blobs, map, t, 0.0, cv::Point2d(10, 20));
        cv::Mat bin = map >= t, labels, stats, centroids;
        // Connectivity 4 keeps regions that touch only at a corner apart, and find_blobs must do
        // the same for the counts to match. Label 0 is the background, hence n - 1 blobs.
        const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids, 4, CV_32S);
        ASSERT_EQ(static_cast<int>(blobs.size()), n - 1);
        // One sum per label, including the background in slot 0, which the loop from 1 passes
        // over.
        std::vector<double> sums(static_cast<std::size_t>(n), 0.0);
        for (int y = 0; y < map.rows; ++y)
            for (int x = 0; x < map.cols; ++x)
                sums[static_cast<std::size_t>(labels.at<int>(y, x))] += map.at<float>(y, x);
        for (int i = 1; i < n; ++i) {
            const double cx = centroids.at<double>(i, 0) + 10, cy = centroids.at<double>(i, 1) + 20;
            // Blobs come sorted by strength while labels follow OpenCV's own order, so they are
            // paired by centroid. The offset (10, 20) given to find_blobs is added to the oracle's
            // centroids first.
            const auto it = std::find_if(blobs.begin(), blobs.end(), [&](const MapBlob& b) {
                return std::abs(b.x - cx) < 1e-9 && std::abs(b.y - cy) < 1e-9;
            });
            ASSERT_NE(it, blobs.end());
            // Size is the square root of the pixel count and strength the square root of the
            // summed map values. A region of 4 pixels at 0.64 would have size 2 and strength 1.6.
            EXPECT_DOUBLE_EQ(it->size, std::sqrt(stats.at<int>(i, cv::CC_STAT_AREA)));
            EXPECT_NEAR(it->strength, std::sqrt(sums[static_cast<std::size_t>(i)]), 1e-6);
        }
        EXPECT_TRUE(std::is_sorted(blobs.begin(), blobs.end(),
                                   [](const MapBlob& a, const MapBlob& b) { return a.strength > b.strength; }));
    }
}

TEST(FindBlobs, MinimumSizeAndAnEmptyMap)
{
    cv::Mat map = cv::Mat::zeros(6, 6, CV_32F);
    map(cv::Rect(1, 1, 2, 2)) = 1.0f;
    struct Case {
        double min_size;
        std::size_t count;
    };
    // The 2 by 2 block has area 4 and so size 2. The minimum is inclusive: 2.0 keeps the blob and
    // 2.01 drops it.
    for (const Case c : {Case{2.0, 1}, Case{2.01, 0}}) {
        std::vector<MapBlob> blobs;
        find_blobs(blobs, map, 0.5f, c.min_size, cv::Point2d());
        ASSERT_EQ(blobs.size(), c.count);
        if (c.count) {
            EXPECT_DOUBLE_EQ(blobs[0].size, 2.0);
        }
    }
    // Results are added to the caller's list, which is not cleared. The whole list is sorted again
    // even when the map yields nothing, so the old entry of strength 5 moves to the front.
    std::vector<MapBlob> kept = {{0, 0, 1, 1}, {0, 0, 1, 5}};
    find_blobs(kept, cv::Mat::zeros(4, 4, CV_32F), 0.5f, 0, cv::Point2d());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].strength, 5);
}

TEST(LargestComponent, AgreesWithConnectedComponentsAndPrefersTheFirst)
{
    const cv::Mat map = random_blob_map(40, 50, 9);
    cv::Mat mask;
    const cv::Rect rect = largest_component(map, mask, 0.52f);
    cv::Mat bin = map >= 0.52f, labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids, 4, CV_32S);
    int best = 0;
    // Row 0 of the stats describes the background, so best == 0 means that nothing is chosen yet,
    // and its area is never compared. The strict comparison keeps the earlier label on a tie.
    for (int i = 1; i < n; ++i)
        if (best == 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA))
            best = i;
    ASSERT_GT(best, 0);
    EXPECT_EQ(rect, cv::Rect(stats.at<int>(best, 0), stats.at<int>(best, 1), stats.at<int>(best, 2),
                             stats.at<int>(best, 3)));
    EXPECT_EQ(cv::countNonZero(mask), stats.at<int>(best, cv::CC_STAT_AREA));
    // Comparing labels with best yields 0 or 255 per pixel, so the mask must have the map's full
    // size and use exactly these two values.
    EXPECT_EQ(cv::countNonZero(mask != (labels == best)), 0);

    cv::Mat tie = cv::Mat::zeros(5, 9, CV_32F);
    // Both squares have area 4. The one further right starts in row 0 and the other in row 3, so a
    // scan by rows meets the right one first, and it must win.
    tie(cv::Rect(5, 0, 2, 2)) = 1.0f;
    tie(cv::Rect(0, 3, 2, 2)) = 1.0f;
    EXPECT_EQ(largest_component(tie, mask, 0.5f), cv::Rect(5, 0, 2, 2));
}

TEST(LargestComponent, GivesUpAtThe255thRegion)
{
    for (int regions : {254, 255}) {
        // Set pixels stand in every second column, so none touch. The 600 columns leave ample
        // room, as the 255th region sits at column 508.
        cv::Mat map = cv::Mat::zeros(2, 2 * 300, CV_32F);
        for (int i = 0; i < regions; ++i)
            map.at<float>(0, 2 * i) = 1.0f;
        cv::Mat mask;
        const cv::Rect rect = largest_component(map, mask, 0.5f);
        if (regions == 254) {
            // All 254 regions are single pixels, so the tie goes to the first, at the origin.
            EXPECT_EQ(rect, cv::Rect(0, 0, 1, 1));
            EXPECT_EQ(cv::countNonZero(mask), 1);
        } else {
            // One region more and the search yields nothing: an empty rectangle and a mask without
            // set pixels, although the map does hold regions. Callers must be ready for that
            // result.
            EXPECT_EQ(rect, cv::Rect(0, 0, 0, 0));
            EXPECT_EQ(cv::countNonZero(mask), 0);
        }
    }
}

TEST(RefineMapQuadratic, EveryPixelSolvesItsSystemLikeCvSolve)
{
    cv::Mat guide(24, 30, CV_8UC3);
    cv::randu(guide, 0, 256);
    cv::Mat map(24, 30, CV_32F);
    cv::randu(map, -0.2, 1.2);
    const double sigma = 1.7;
    // The oracle: the seven moments blurred, each pixel's system solved by cv::solve.
    cv::Mat grey;
    convert_to_gray(guide, 0.333, 0.333, grey, true);
    // The map is drawn from -0.2 to 1.2, and the oracle must clamp it before forming the moments,
    // since clamping only the result would give another fit.
    cv::Mat clamped = cv::max(cv::min(map, 1.0), 0.0);
    std::vector<cv::Mat> m(7);
    cv::Mat v;
    grey.convertTo(v, CV_32F, 1.0 / 255);
    // The clone matters: the blur below works in place, and v is needed unblurred when the fit is
    // evaluated. Moments 0 to 3 are the powers v to v^4; 4 to 6 are the map times 1, v and v^2.
    m[0] = v.clone();
    m[1] = v.mul(v);
    m[2] = m[1].mul(v);
    m[3] = m[2].mul(v);
    m[4] = clamped.clone();
    m[5] = clamped.mul(v);
    m[6] = m[5].mul(v);
    for (cv::Mat& p : m)
        cv::GaussianBlur(p, p, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat refined = map.clone();
    // The gain is 3 around a centre of 0.4, matching the expected value below: a fitted 0.5 gives
    // 0.1 * 3 + 0.5 = 0.8, and 0.6 gives 1.1, which is clamped to 1.
    refine_map_quadratic(refined, guide, sigma, sigma, 0, 0.4, 1, 3, 0, 1, 0.333, 0.333);
    for (int y = 0; y < map.rows; ++y) {
        for (int x = 0; x < map.cols; ++x) {
            auto at = [&](int k) { return static_cast<double>(m[static_cast<std::size_t>(k)].at<float>(y, x)); };
            // These are the normal equations of fitting c0 + c1 v + c2 v^2 to the map under
            // Gaussian weights. The first entry is 1 because the blur kernel is normalised.
            cv::Mat a = (cv::Mat_<double>(3, 3) << 1, at(0), at(1), at(0), at(1), at(2), at(1), at(2), at(3));
            cv::Mat b = (cv::Mat_<double>(3, 1) << at(4), at(5), at(6)), c;
            // SVD still gives an answer where the neighbourhood's grey values make the system
            // nearly singular.
            cv::solve(a, b, c, cv::DECOMP_SVD);
            const double val = v.at<float>(y, x);
            const double q = (c.at<double>(2) * val + c.at<double>(1)) * val + c.at<double>(0);
            const double expected = std::clamp((q - 0.4) * 3 + 0.5, 0.0, 1.0);
            ASSERT_NEAR(refined.at<float>(y, x), expected, 2e-4) << x << "," << y;
        }
    }
}

TEST(RefineMapQuadratic, WithoutBlurThePixelKeepsItsClampedValue)
{
    cv::Mat guide(6, 7, CV_8UC1);
    cv::randu(guide, 0, 256);
    cv::Mat map(6, 7, CV_32F);
    cv::randu(map, -0.5, 1.5);
    cv::Mat refined = map.clone();
    // With zero sigmas each system rests on one pixel and is singular, but every curve that solves
    // it passes through that pixel's value. Centre 0.5 and gain 1 then leave the value as it is,
    // apart from the clamp.
    refine_map_quadratic(refined, guide, 0, 0, 0, 0.5, 1, 1, 0, 1, 0.333, 0.333);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_NEAR(refined.at<float>(y, x), std::clamp(map.at<float>(y, x), 0.0f, 1.0f), 1e-4);
}

TEST(NormalizeMap, ClampsAndRescales)
{
    cv::Mat map = (cv::Mat_<float>(1, 4) << -0.5f, 0.25f, 0.75f, 2.0f);
    // Centre 0.5 with gain 1 is the identity: (0.25 - 0.5) * 1 + 0.5 = 0.25. Only -0.5 and 2.0 lie
    // outside the range and are clamped.
    normalize_map(map, 0, 0, 0, 0.5, 1, 1, 0, 1);
    EXPECT_FLOAT_EQ(map.at<float>(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(map.at<float>(0, 1), 0.25f);
    EXPECT_FLOAT_EQ(map.at<float>(0, 2), 0.75f);
    EXPECT_FLOAT_EQ(map.at<float>(0, 3), 1.0f);
    cv::Mat blurred(9, 9, CV_32F);
    cv::randu(blurred, 0, 1);
    cv::Mat expected;
    // The two sigmas differ, so swapping the horizontal and vertical blur would show. Averages of
    // values between 0 and 1 stay in that range, so the clamp changes nothing here.
    cv::GaussianBlur(blurred, expected, cv::Size(0, 0), 1.2, 0.7, cv::BORDER_REFLECT_101);
    normalize_map(blurred, 1.2, 0.7, 0, 0.5, 1, 1, 0, 1);
    EXPECT_LT(cv::norm(blurred, expected, cv::NORM_INF), 1e-6);
}

TEST(RobustSolveL1, RecoversALineThroughThirtyPercentOutliers)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-0.01, 0.01), wild(5, 40);
    const int n = 100;
    cv::Mat a(n, 2, CV_64F), b(n, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
        const double x = i * 0.1;
        a.at<double>(i, 0) = x;
        a.at<double>(i, 1) = 1;
        // Three rows in every ten are outliers, and all of them lie 5 to 40 above the line. Being
        // one-sided, they cannot cancel and pull a least-squares fit upwards.
        b.at<double>(i) = 2.5 * x - 1.0 + (i % 10 < 3 ? wild(rng) : noise(rng));
    }
    cv::Mat plain, robust;
    cv::solve(a, b, plain, cv::DECOMP_SVD);
    robust_solve_l1(a, b, robust, 20, 10000);
    // The plain solution must miss the intercept of -1 by more than 1. This proves that the data
    // is hard enough for the robust result below to mean something.
    EXPECT_GT(std::abs(plain.at<double>(1) + 1.0), 1.0);
    EXPECT_NEAR(robust.at<double>(0), 2.5, 0.02);
    EXPECT_NEAR(robust.at<double>(1), -1.0, 0.1);
}

TEST(RobustSolveL1, AnExactFitStopsAtOnce)
{
    // At x = 2 every residual is zero, the case in which any weighting by residual size has
    // nothing to work with. The answer must still be 2 to double precision.
    cv::Mat a = (cv::Mat_<double>(3, 1) << 1, 2, 3), b = (cv::Mat_<double>(3, 1) << 2, 4, 6), x;
    robust_solve_l1(a, b, x, 5, 100);
    EXPECT_DOUBLE_EQ(x.at<double>(0), 2.0);
}
