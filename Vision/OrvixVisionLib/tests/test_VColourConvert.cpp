#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// A rows x cols x 3 array of random byte values.
VArray random_colour_array(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    VArray a(rows, cols, 3);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = byte(engine);
    return a;
}

// The array's pixels as a blue-green-red byte matrix, written out here.
cv::Mat bgr_of(const VArray& a)
{
    cv::Mat m(a.inq_no_rows(), a.inq_no_cols(), CV_8UC3);
    for (int r = 0; r < a.inq_no_rows(); ++r)
        for (int c = 0; c < a.inq_no_cols(); ++c)
            m.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uchar>(a(r, c, 2)), static_cast<uchar>(a(r, c, 1)),
                                              static_cast<uchar>(a(r, c, 0)));
    return m;
}

} // namespace

TEST(VColourConvert, LabAgainstOpenCvOnTheByteImage)
{
    const VArray rgb = random_colour_array(7, 9, 1);
    cv::Mat lab;
    cv::cvtColor(bgr_of(rgb), lab, cv::COLOR_BGR2Lab);
    const VArray converted = VColourConvert::convert(rgb, 13);
    const VImage image_converted = VColourConvert::convert(VImage(rgb), 13);
    ASSERT_EQ(converted.inq_no_layers(), 3);
    ASSERT_EQ(image_converted.inq_no_layers(), 3);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 9; ++c)
            for (int l = 0; l < 3; ++l) {
                EXPECT_EQ(converted(r, c, l), lab.at<cv::Vec3b>(r, c)[l]);
                EXPECT_EQ(*image_converted.inq_ptr(r, c, l), lab.at<cv::Vec3b>(r, c)[l]);
            }
}

TEST(VColourConvert, CopiesSwapsRoundTripsAndRefusals)
{
    const VArray rgb = random_colour_array(4, 5, 2);
    EXPECT_TRUE(VColourConvert::convert(rgb, 30) == rgb);
    const VArray swapped = VColourConvert::convert(rgb, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(swapped(r, c, 0), rgb(r, c, 2));
            EXPECT_EQ(swapped(r, c, 1), rgb(r, c, 1));
            EXPECT_EQ(swapped(r, c, 2), rgb(r, c, 0));
        }
    // YCrCb and back within the 8-bit rounding of the intermediate values.
    const VArray back = VColourConvert::convert(VColourConvert::convert(rgb, 7), 9);
    for (int i = 0; i < rgb.inq_no_elements(); ++i)
        EXPECT_LE(std::abs(back(i) - rgb(i)), 3.0) << i;

    ReportCapture capture;
    EXPECT_TRUE(VColourConvert::convert(VArray(4, 5, 1), 30).is_empty());
    EXPECT_TRUE(capture.last().contains("VColourConvert::convert -- input array must have three layers"));
    EXPECT_TRUE(VColourConvert::convert(VImage(4, 5, 1), 13).is_empty());
    EXPECT_TRUE(capture.last().contains("VColourConvert::convert -- input image must have three layers"));
    EXPECT_TRUE(VColourConvert::convert(rgb, 31).is_empty());
    EXPECT_TRUE(VColourConvert::convert(rgb, -1).is_empty());
}

TEST(VColourConvert, EveryCodeAgainstOpenCv)
{
    // OpenCV's conversion codes for the codes 0 ... 29, in order.
    const int opencv_codes[30] = {4,  4,  32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 44, 45, 50,
                                  51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 82, 83, 84, 85};
    const VArray input = random_colour_array(6, 7, 3);
    // The layers in order as the channels of a byte matrix.
    cv::Mat in_order(6, 7, CV_8UC3);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c)
            for (int l = 0; l < 3; ++l)
                in_order.at<cv::Vec3b>(r, c)[l] = static_cast<uchar>(input(r, c, l));
    for (int code = 0; code < 30; ++code) {
        SCOPED_TRACE(code);
        cv::Mat expected;
        cv::cvtColor(in_order, expected, opencv_codes[code]);
        const VArray converted = VColourConvert::convert(input, code);
        const VImage image_converted = VColourConvert::convert(VImage(input), code);
        ASSERT_EQ(converted.inq_no_layers(), 3);
        ASSERT_EQ(image_converted.inq_no_layers(), 3);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 7; ++c)
                for (int l = 0; l < 3; ++l) {
                    ASSERT_EQ(converted(r, c, l), expected.at<cv::Vec3b>(r, c)[l]);
                    ASSERT_EQ(*image_converted.inq_ptr(r, c, l), expected.at<cv::Vec3b>(r, c)[l]);
                }
    }
    ReportCapture capture;
    for (const int code : {-5, 31, 1000}) {
        EXPECT_TRUE(VColourConvert::convert(input, code).is_empty());
        EXPECT_TRUE(VColourConvert::convert(VImage(input), code).is_empty());
        EXPECT_EQ(capture.last(), QString::asprintf("VColourConvert::convert -- unknown conversion code %d\n", code));
    }
}

namespace {

// Converts from eight threads at once, then once more alone; ends the
// process with 0 when every thread's result equals the lone one.
[[noreturn]] void convert_from_many_threads_then_exit()
{
    const VArray rgb = random_colour_array(64, 48, 3);
    const int codes[] = {13, 15, 20, 22};
    constexpr int threads = 8;
    std::vector<std::vector<VArray>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int code : codes)
                results[static_cast<std::size_t>(t)].push_back(VColourConvert::convert(rgb, code));
        });
    for (std::thread& w : workers)
        w.join();
    bool same = true;
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        const VArray once = VColourConvert::convert(rgb, codes[i]);
        for (const std::vector<VArray>& r : results)
            same = same && r[i] == once;
    }
    std::exit(same ? 0 : 1);
}

} // namespace

// The first conversions of a process (a fresh child process), from many
// threads at once, give what one thread gives afterwards; under the leak
// checker the child also ends without leaks (OpenCV builds its Lab and Luv
// tables lazily).
TEST(VColourConvert, FirstConversionsFromManyThreadsAgree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(convert_from_many_threads_then_exit(), ::testing::ExitedWithCode(0), "");
}
