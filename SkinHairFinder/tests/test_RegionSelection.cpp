#include "SkinHairFinder/Segmenter/RegionSelection.h"
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace {

int differing(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::compare(a, b, d, cv::CMP_NE);
    return cv::countNonZero(d);
}

// Feature maps without texture maps: only the Lab image counts (plain colours).
SuperpixelFeatureMaps colour_maps(const cv::Mat& image, cv::Point reference)
{
    FeatureOptions o;
    o.include_lbp = false;
    o.include_multiorient = false;
    return SuperpixelFeatureMaps(image, o, reference, true);
}

cv::Mat drawn_shapes()
{
    cv::Mat m = cv::Mat::zeros(60, 80, CV_8UC1);
    cv::circle(m, cv::Point(20, 20), 9, cv::Scalar(200), cv::FILLED);
    cv::rectangle(m, cv::Rect(45, 30, 20, 15), cv::Scalar(90), cv::FILLED);
    m.at<uchar>(5, 70) = 255; // a speck
    cv::line(m, cv::Point(0, 55), cv::Point(79, 55), cv::Scalar(140), 1);
    return m;
}

} // namespace

TEST(MapPostprocessing, MatchesOpenCvCalls)
{
    const cv::Mat source = drawn_shapes();
    struct Case
    {
        int median, close, iterations;
    };
    const Case cases[] = {{0, 0, 0}, {5, 0, 0}, {0, 7, 2}, {5, 7, 4}, {3, 6, 1}, {1, 2, 3}};
    for (const Case& c : cases) {
        cv::Mat expected = source.clone();
        if (c.median > 0)
            cv::medianBlur(expected, expected, c.median);
        if (c.close > 0) {
            const int n = c.close % 2 ? c.close : c.close + 1;
            cv::Mat kernel = cv::Mat::zeros(n, n, CV_8UC1);
            cv::circle(kernel, cv::Point(n / 2, n / 2), n / 2, cv::Scalar(1), cv::FILLED);
            cv::morphologyEx(expected, expected, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), c.iterations,
                             cv::BORDER_REPLICATE);
        }
        cv::Mat got;
        postprocess_score_map(got, source, c.median, c.close, c.iterations);
        EXPECT_EQ(differing(got, expected), 0) << c.median << " " << c.close << " " << c.iterations;
    }
    // In place, as the passes call it.
    cv::Mat in_place = source.clone();
    postprocess_score_map(in_place, in_place, 0, 0, 0);
    EXPECT_EQ(differing(in_place, source), 0);
    cv::Mat unused;
    EXPECT_THROW(postprocess_score_map(unused, source, 4, 0, 0), std::invalid_argument);
}

TEST(MapPostprocessing, DiscKernels)
{
    // An even size k gives a disc of k + 1; 3 gives the plus shape.
    EXPECT_EQ(disc_kernel(6).rows, 7);
    EXPECT_EQ(disc_kernel(7).rows, 7);
    const cv::Mat three = disc_kernel(3);
    const uchar plus[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(three.at<uchar>(i / 3, i % 3), plus[i]) << i;
    EXPECT_EQ(cv::countNonZero(disc_kernel(5)), 13); // radius 2: rows of 1, 3, 5, 3, 1
    EXPECT_EQ(cv::countNonZero(disc_kernel(1)), 1);
}

TEST(RegionSelection, EmptyAndSmallMapsAreCopied)
{
    const cv::Mat image(40, 40, CV_8UC3, cv::Scalar(100, 120, 140));
    const SuperpixelFeatureMaps maps = colour_maps(image, cv::Point(20, 20));
    const cv::Mat zero = cv::Mat::zeros(40, 40, CV_8UC1);
    cv::Mat out;
    select_regions(out, zero, maps, 0.2, 0.2, 10.0f, cv::Point(20, 20), true);
    EXPECT_EQ(cv::countNonZero(out), 0);
    cv::Mat small = zero.clone();
    cv::rectangle(small, cv::Rect(3, 3, 3, 3), cv::Scalar(70), cv::FILLED); // contour area 4
    select_regions(out, small, maps, 0.2, 0.2, 10.0f, cv::Point(20, 20), false);
    EXPECT_EQ(differing(out, small), 0);
    EXPECT_EQ(out.at<uchar>(4, 4), 70); // copied values, not 255
}

TEST(RegionSelection, SkinKeepsTheRegionNearestTheEyes)
{
    // Two 10 × 10 squares (contour area 81 each) of different colours: the one whose contour
    // lies nearer the reference point wins; the other differs in colour and is dropped.
    cv::Mat image(60, 60, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(image, cv::Rect(5, 5, 10, 10), cv::Scalar(40, 200, 40), cv::FILLED);
    cv::rectangle(image, cv::Rect(40, 40, 10, 10), cv::Scalar(200, 40, 40), cv::FILLED);
    cv::Mat map = cv::Mat::zeros(60, 60, CV_8UC1);
    cv::rectangle(map, cv::Rect(5, 5, 10, 10), cv::Scalar(180), cv::FILLED);
    cv::rectangle(map, cv::Rect(40, 40, 10, 10), cv::Scalar(180), cv::FILLED);
    const cv::Point reference(35, 35);
    const SuperpixelFeatureMaps maps = colour_maps(image, reference);
    cv::Mat out;
    select_regions(out, map, maps, 0.05, 1.0, 50.0f, reference, true);
    EXPECT_EQ(out.at<uchar>(45, 45), 255);
    EXPECT_EQ(out.at<uchar>(10, 10), 0);
    EXPECT_EQ(cv::countNonZero(out), 100);
    // For hair the area alone counts: equal areas keep the first found, and the same colour
    // distance of the other region exactly at the limit adds it.
    std::vector<float> lbp, a, b;
    cv::Mat labels = cv::Mat::zeros(60, 60, CV_32SC1);
    cv::rectangle(labels, cv::Rect(5, 5, 10, 10), cv::Scalar(1), cv::FILLED);
    cv::rectangle(labels, cv::Rect(40, 40, 10, 10), cv::Scalar(2), cv::FILLED);
    region_lbp_and_colour(maps, lbp, a, labels, 1, cv::Rect(5, 5, 10, 10));
    region_lbp_and_colour(maps, lbp, b, labels, 2, cv::Rect(40, 40, 10, 10));
    const double distance = cv::norm(cv::Mat(a), cv::Mat(b), cv::NORM_L2);
    select_regions(out, map, maps, distance, 1.0, 50.0f, reference, false);
    EXPECT_EQ(cv::countNonZero(out), 200);
    select_regions(out, map, maps, distance * 0.999, 1.0, 50.0f, reference, false);
    EXPECT_EQ(cv::countNonZero(out), 100);
}

TEST(RegionSelection, ReferenceOnTheContourWins)
{
    cv::Mat image(60, 60, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat map = cv::Mat::zeros(60, 60, CV_8UC1);
    cv::rectangle(map, cv::Rect(2, 2, 30, 30), cv::Scalar(255), cv::FILLED);   // large, far
    cv::rectangle(map, cv::Rect(40, 40, 8, 8), cv::Scalar(255), cv::FILLED);   // small, touching
    const cv::Point reference(40, 44); // on the small square's left edge
    const SuperpixelFeatureMaps maps = colour_maps(image, reference);
    cv::Mat out;
    select_regions(out, map, maps, -1.0, -1.0, 20.0f, reference, true); // nothing else added
    EXPECT_EQ(cv::countNonZero(out), 64);
    EXPECT_EQ(out.at<uchar>(44, 44), 255);
}

TEST(RegionSelection, HairRingKeepsTheFaceHoleOpen)
{
    // A hair ring with two holes: the one around the face (holding the reference point) stays
    // open, the other is filled.
    cv::Mat image(80, 80, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::Mat map = cv::Mat::zeros(80, 80, CV_8UC1);
    cv::rectangle(map, cv::Rect(5, 5, 70, 70), cv::Scalar(255), cv::FILLED);
    cv::rectangle(map, cv::Rect(15, 15, 30, 30), cv::Scalar(0), cv::FILLED);  // the face
    cv::rectangle(map, cv::Rect(55, 55, 10, 10), cv::Scalar(0), cv::FILLED);  // a gap
    const cv::Point reference(30, 30);
    const SuperpixelFeatureMaps maps = colour_maps(image, reference);
    cv::Mat out;
    select_regions(out, map, maps, 0.0, 0.0, 100.0f, reference, false);
    EXPECT_EQ(out.at<uchar>(30, 30), 0);
    EXPECT_EQ(out.at<uchar>(60, 60), 255);
    EXPECT_EQ(out.at<uchar>(10, 10), 255);
    EXPECT_EQ(cv::countNonZero(out), 70 * 70 - 30 * 30);
}

TEST(RegionSelection, RegionStatistics)
{
    // Half the rectangle is labelled: its Lab mean over those pixels, divided by 255.
    cv::Mat image(20, 20, CV_8UC3, cv::Scalar(10, 200, 30));
    cv::rectangle(image, cv::Rect(0, 0, 20, 10), cv::Scalar(250, 20, 20), cv::FILLED);
    const SuperpixelFeatureMaps maps = colour_maps(image, cv::Point(10, 10));
    cv::Mat labels = cv::Mat::zeros(20, 20, CV_32SC1);
    cv::rectangle(labels, cv::Rect(0, 10, 20, 10), cv::Scalar(3), cv::FILLED);
    std::vector<float> lbp, colour;
    region_lbp_and_colour(maps, lbp, colour, labels, 3, cv::Rect(0, 0, 20, 20));
    cv::Mat lab;
    cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 200, 30)), lab, cv::COLOR_BGR2Lab);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(colour[static_cast<std::size_t>(c)], lab.at<cv::Vec3b>(0, 0)[c] / 255.0, 1e-6);
    region_lbp_and_colour(maps, lbp, colour, labels, 9, cv::Rect(0, 0, 20, 20)); // no pixel: zeros
    EXPECT_EQ(colour, std::vector<float>(3, 0.0f));
}
