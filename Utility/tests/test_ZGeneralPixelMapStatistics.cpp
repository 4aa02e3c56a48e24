// Statistics and comparisons against OpenCV's meanStdDev, minMaxLoc and norm and against
// the worked values.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Colour/ZDoubleColour.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::ReportCapture;
using pixel_map_test::set_sample16;
using pixel_oracle::as_mat;
using pixel_oracle::grey8;
using pixel_oracle::grey16;
using pixel_oracle::bgra8;
using pixel_oracle::bgra16;

namespace {

// The 8-bit view (high bytes) of a map's B, G, R as a CV_8UC3 matrix.
cv::Mat colour_bytes(const ZGeneralPixelMap& map)
{
    cv::Mat high(map.height, map.width, CV_8UC3);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            for (int c = 0; c < 3; ++c)
                high.at<cv::Vec3b>(y, x)[c] = map.type == bgra16 ? uint8_t(pixel_map_test::sample16(map, x, y, c) >> 8)
                                                                 : pixel(map, x, y)[c];
    return high;
}

}  // namespace

// The 16-bit map is measured against the matrix of its high bytes, so both depths have to give
// statistics on the same 0 to 255 scale.
TEST(ZGeneralPixelMapStatistics, ColourStatisticsMatchMeanStdDev)
{
    for (const int type : {bgra8, bgra16}) {
        ZGeneralPixelMap map(37, 23, type);
        fill_random(map, 5);
        ZGeneralPixelMap mask(37, 23, type == bgra8 ? grey8 : grey16);
        fill_random(mask, 6);
        const cv::Mat bytes = colour_bytes(map);
        // The comparison gives 255 where the mask is strictly above the midpoint and 0 elsewhere,
        // which is the mask form meanStdDev takes. A sample of exactly 128, or 32768 at 16 bits,
        // therefore counts as outside.
        cv::Mat counts = as_mat(mask) > (type == bgra8 ? 128 : 32768);
        for (const bool masked : {false, true}) {
            ZDoubleColour mean, deviation;
            map.inq_colour_statistics(masked ? &mask : nullptr, mean, deviation);
            cv::Scalar m, s;
            cv::meanStdDev(bytes, m, s, masked ? counts : cv::noArray());
            // Ours is over 256 steps; B, G, R of OpenCV are channels 0, 1, 2.
            EXPECT_NEAR(mean.b * 256, m[0], 1e-3);
            EXPECT_NEAR(mean.r * 256, m[2], 1e-3);
            EXPECT_NEAR(deviation.g * 256, s[1], 1e-2);
            EXPECT_NEAR(deviation.r * 256, s[2], 1e-2);
        }
    }
    // Grey maps give the fixed defaults.
    ZDoubleColour mean, deviation;
    ZGeneralPixelMap(3, 3, grey8).inq_colour_statistics(nullptr, mean, deviation);
    EXPECT_EQ(mean, ZDoubleColour(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(deviation, ZDoubleColour(0.1, 0.1, 0.1, 1));
}

// The extreme colour is the mean colour of the pixels whose chosen channel holds the minimum or
// maximum, not the colour of the first such pixel. The reference finds the extreme value, marks
// the pixels that hold it and averages them.
TEST(ZGeneralPixelMapStatistics, ExtremesMatchMinMaxLoc)
{
    ZGeneralPixelMap map(31, 17, bgra8);
    fill_random(map, 7);
    const cv::Mat bytes = colour_bytes(map);
    std::vector<cv::Mat> planes;
    cv::split(bytes, planes);
    for (int channel = 0; channel < 3; ++channel)
        for (const bool maximum : {false, true}) {
            double low, high;
            cv::minMaxLoc(planes[size_t(channel)], &low, &high);
            const double extreme = maximum ? high : low;
            // Ties matter here: with 527 random pixels and 256 levels an extreme can occur more
            // than once, and the equality marks all of its occurrences.
            const cv::Mat at = planes[size_t(channel)] == extreme;
            const cv::Scalar mean = cv::mean(bytes, at);
            const ZDoubleColour c = map.inq_extreme_colour(nullptr, channel, maximum);
            EXPECT_NEAR(c.r * 256, mean[2], 1e-3);
            EXPECT_NEAR(c.b * 256, mean[0], 1e-3);
        }
    // Channel 3 is past blue, green and red, so the answer is NaN and not a colour.
    EXPECT_TRUE(std::isnan(map.inq_extreme_colour(nullptr, 3, true).r));

    double high[3];
    for (int c = 0; c < 3; ++c)
        cv::minMaxLoc(planes[size_t(c)], nullptr, &high[c]);
    // The maximum is taken per channel, so its three parts may come from different pixels. It is
    // over 255, so a full byte gives 1.0, while the means above are over 256.
    const ZDoubleColour largest = map.inq_max_colour(nullptr);
    EXPECT_DOUBLE_EQ(largest.b, high[0] / 255);
    EXPECT_DOUBLE_EQ(largest.r, high[2] / 255);
    // Grey maps of either depth give the neutral colour without reading colour channels.
    ZGeneralPixelMap grey(3, 2, grey16);
    fill_random(grey, 8);
    EXPECT_EQ(grey.inq_max_colour(nullptr), ZDoubleColour(0.5, 0.5, 0.5, 1));
}

TEST(ZGeneralPixelMapStatistics, ComparisonsMatchNorms)
{
    ZGeneralPixelMap a(29, 19, grey8), b(29, 19, grey8);
    fill_random(a, 9);
    fill_random(b, 10);
    // NORM_L2 is the root of the summed squares, so squaring it gives the sum back, and dividing
    // by the 551 pixels gives the mean.
    const double sum_squares = std::pow(cv::norm(as_mat(a), as_mat(b), cv::NORM_L2), 2);
    EXPECT_NEAR(a.inq_mean_squared_difference(b), sum_squares / (29 * 19), 1e-9);
    const double largest = cv::norm(as_mat(a), as_mat(b), cv::NORM_INF);
    // The tolerance is inclusive: the largest single difference passes and one less fails.
    EXPECT_TRUE(a.is_nearly_equal(b, int(largest)));
    EXPECT_FALSE(a.is_nearly_equal(b, int(largest) - 1));
    EXPECT_EQ(a.inq_grey_sum(), uint64_t(cv::sum(as_mat(a))[0]));

    // A 24-megapixel-sized sum does not wrap: 5000 x 4000 samples of 0xFFFF.
    ZGeneralPixelMap big(5000, 4000, grey16);
    big.fill_rect_16bit(0xFFFF, ZIntRect(0, 0, 5000, 4000));
    // A 16-bit sample counts as its high byte, 255 here. The total is 5,100,000,000, above the
    // 32-bit limit of 4,294,967,295.
    EXPECT_EQ(big.inq_grey_sum(), uint64_t(255) * 5000 * 4000);
    ReportCapture capture;
    EXPECT_EQ(ZGeneralPixelMap(2, 2, bgra8).inq_grey_sum(), 0u);
    EXPECT_EQ(capture.messages, std::vector<std::string>({"Unsupported pixel format"}));

    // A colour map against its 16-bit conversion is nearly equal at tolerance 0.
    ZGeneralPixelMap colour(5, 4, bgra8);
    fill_random(colour, 11);
    const ZGeneralPixelMap deep(colour, bgra16);
    // Both directions are tried, so either operand may be the deeper one.
    EXPECT_TRUE(colour.is_nearly_equal(deep, 0));
    EXPECT_TRUE(deep.is_nearly_equal(colour, 0));

    // is_similar with fraction 0 accepts one differing pixel and rejects two.
    ZGeneralPixelMap other(colour);
    // Flipping the top bit moves the byte by exactly 128 whatever its random value was.
    pixel(other, 1, 1)[0] ^= 0x80;
    EXPECT_TRUE(colour.is_similar(other, 3, 0));
    pixel(other, 2, 2)[1] ^= 0x80;
    EXPECT_FALSE(colour.is_similar(other, 3, 0));

    // Correlation: a map with itself, a flat map, and against OpenCV's correlation.
    EXPECT_TRUE(is_correlated(a, a, 0.999));
    // A flat map has no variance, so its coefficient would be 0 / 0. The answer has to be false
    // even at threshold 0.
    ZGeneralPixelMap flat(29, 19, grey8);
    flat.fill(7);
    EXPECT_FALSE(is_correlated(flat, flat, 0.0));
    cv::Mat r;
    // The template is as large as the image, so the result is a single value: the correlation
    // coefficient of the whole maps. The two checks then bracket it by 1e-4.
    cv::matchTemplate(as_mat(a), as_mat(b), r, cv::TM_CCOEFF_NORMED);
    EXPECT_TRUE(is_correlated(a, b, r.at<float>(0, 0) - 1e-4));
    EXPECT_FALSE(is_correlated(a, b, r.at<float>(0, 0) + 1e-4));
}

TEST(ZGeneralPixelMapStatistics, WorkedBoundsAndAverages)
{
    ZGeneralPixelMap map(10, 10, bgra8);
    // The packed value has alpha in the top byte and blue in the lowest. Averages are over 256, so
    // red 255 gives 255 / 256 and not 1.
    map.fill_pixel(0xFFFF8000u);  // B 0, G 128, R 255
    EXPECT_EQ(map.inq_average_colour(nullptr, 0), ZDoubleColour(255 / 256.0, 128 / 256.0, 0, 1));

    ZGeneralPixelMap row(4, 1, grey8);
    row.fill(50);
    ZIntRect bounds;
    // The four samples sum to 200, and the middle two columns hold 100, half of it. The right edge
    // 3 is exclusive.
    row.inq_mass_bounds(bounds, 0.5);
    EXPECT_EQ(bounds, ZIntRect(1, 0, 3, 1));

    ZGeneralPixelMap layer(12, 9, bgra8);
    // White at alpha 0 must not count as content, so the bounds have to come from alpha. Here the
    // right and bottom edges name the last content pixel itself, unlike the mass bounds above.
    layer.fill_pixel(0x00FFFFFFu);
    pixel(layer, 5, 7)[3] = 255;
    EXPECT_EQ(layer.inq_content_bounds(0.5), ZIntRect(5, 7, 5, 7));
    layer.fill_pixel(0);
    EXPECT_TRUE(layer.inq_content_bounds(0.5).empty);

    ZGeneralPixelMap grey(6, 5, grey16);
    grey.fill_rect_16bit(0, ZIntRect(0, 0, 6, 5));
    set_sample16(grey, 1, 3, 0, 300);
    set_sample16(grey, 4, 1, 0, 65280);
    set_sample16(grey, 5, 4, 0, 65281);
    // Samples 300 and 65280 count as midtones, 0 and 65281 do not. The pixel at (5, 4) would
    // otherwise stretch the inclusive bounds to 5 and 4.
    grey.inq_midtone_bounds(bounds);
    EXPECT_EQ(bounds, ZIntRect(1, 1, 4, 3));

    EXPECT_TRUE(ZGeneralPixelMap(3, 3, ZGeneralPixelMap::BGRX8).is_black());
    grey.fill_rect_16bit(255, ZIntRect(0, 0, 6, 5));
    // 255 has a high byte of 0 and still counts as black; 256 is the first value that does not.
    EXPECT_TRUE(grey.is_black());
    set_sample16(grey, 2, 2, 0, 256);
    EXPECT_FALSE(grey.is_black());
}
