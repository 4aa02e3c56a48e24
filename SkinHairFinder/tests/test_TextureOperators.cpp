/*
 * Checks the texture operators on small inputs whose results can be derived by hand or recomputed
 * slowly. The mapping and offset tests fix the conventions behind the binary pattern codes: which
 * bin a raw code gets and which neighbour comes at which position. With these, reference_lbp
 * recomputes codes and deviations pixel by pixel, and the output of lbp_with_deviation is compared
 * with it. The remaining tests use constant images, linear ramps and a single edge, where the
 * expected values follow from the input's shape.
 */
#include "SkinHairFinder/Segmenter/TextureOperators.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

TEST(TextureOperators, MappingBinsAndCodes)
{
    struct Case
    {
        int P, type, bins;
        std::vector<std::pair<int, int>> codes; // raw → mapped
    };
    // Type 1 gives each code with at most two bit changes around the circle its own bin, in
    // ascending order, and puts the rest in the last bin. For P = 8 that is 58 + 1 = 59 bins: 0
    // and the 28 single runs of ones below 128 take bins 0 to 28, so 128 gets 29. Type 3 uses the
    // number of set bits, 0 to 8, and 9 for the rest.
    const Case cases[] = {
        {8, 0, 256, {{0, 0}, {200, 200}}},
        {8, 1, 59, {{0, 0}, {1, 1}, {128, 29}, {255, 57}, {0b01010101, 58}}},
        {8, 3, 10, {{0b00001111, 4}, {0b10000001, 2}, {0, 0}, {255, 8}, {0b01010101, 9}}},
        {4, 1, 15, {{0b0101, 14}, {0b1111, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << c.P << " type " << c.type);
        const LbpMapping m = lbp_mapping(c.P, c.type);
        EXPECT_EQ(m.bins, c.bins);
        // Ends the test on a wrong size, because the loop below indexes the table by raw code; P =
        // 4 needs 16 entries.
        ASSERT_EQ(m.table.size(), std::size_t(1) << c.P);
        for (const auto& [raw, mapped] : c.codes)
            EXPECT_EQ(m.table[static_cast<std::size_t>(raw)], mapped) << raw;
        for (int value : m.table) {
            EXPECT_GE(value, 0);
            EXPECT_LT(value, m.bins);
        }
    }
    // Type 2 puts codes that are rotations of each other in one bin: 1 and 128 both have a single
    // set bit, while 3 has two and must differ from 1.
    const LbpMapping rotation = lbp_mapping(8, 2);
    EXPECT_EQ(rotation.bins, 36);
    EXPECT_EQ(rotation.table[1], rotation.table[128]);
    EXPECT_EQ(rotation.table[0b00110000], rotation.table[0b00000011]);
    EXPECT_NE(rotation.table[1], rotation.table[3]);
    // An unknown type yields zero bins and an empty table, so the result must be checked before it
    // is indexed.
    const LbpMapping none = lbp_mapping(8, 7);
    EXPECT_EQ(none.bins, 0);
    EXPECT_TRUE(none.table.empty());
}

TEST(TextureOperators, Offsets)
{
    const std::vector<cv::Point2f> circle = circle_offsets(2, 4);
    ASSERT_EQ(circle.size(), 4u);
    EXPECT_NEAR(circle[0].x, 0, 1e-6);
    EXPECT_NEAR(circle[0].y, 2, 1e-6); // straight below
    EXPECT_NEAR(circle[1].x, -2, 1e-6); // then to the left
    EXPECT_NEAR(circle[1].y, 0, 1e-6);
    // The square starts straight above and turns to the upper left, unlike the circle, which
    // starts below. The position in the list becomes the bit number in the code, so reordering the
    // offsets changes the codes.
    const std::vector<cv::Point> square = square_offsets(3);
    ASSERT_EQ(square.size(), 8u);
    EXPECT_EQ(square[0], cv::Point(0, -3));
    EXPECT_EQ(square[1], cv::Point(-3, -3));
    EXPECT_EQ(square[7], cv::Point(3, -3));
}

namespace {

// Per-pixel reference: the samples read with reflected borders, the code from the comparison
// and the deviation as the sample standard deviation in double.
void reference_lbp(const cv::Mat& image, const std::vector<cv::Point2f>& offsets, float threshold,
                   const LbpMapping& mapping, cv::Mat& codes, cv::Mat& deviations)
{
    codes.create(image.size(), CV_32SC1);
    deviations.create(image.size(), CV_32FC1);
    // BORDER_REFLECT repeats the edge pixel: index -1 reads 0, -2 reads 1, and one past the last
    // row reads the last row.
    const auto I = [&](int r, int c) {
        return static_cast<float>(image.at<unsigned char>(cv::borderInterpolate(r, image.rows, cv::BORDER_REFLECT),
                                                          cv::borderInterpolate(c, image.cols, cv::BORDER_REFLECT)));
    };
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c) {
            int code = 0;
            std::vector<double> samples;
            for (std::size_t n = 0; n < offsets.size(); ++n) {
                const float x = offsets[n].x;
                const float y = offsets[n].y;
                // An offset of -0.7 lies between columns -1 and 0, with weight 0.3 for the right
                // one. For a whole number floor and ceil agree, the weight is 0 and the sample is
                // the pixel itself.
                const int fx = int(std::floor(x)), fy = int(std::floor(y)), cx = int(std::ceil(x)), cy = int(std::ceil(y));
                const double tx = x - float(fx), ty = y - float(fy);
                const double top = I(r + fy, c + fx) + tx * (I(r + fy, c + cx) - I(r + fy, c + fx));
                const double bottom = I(r + cy, c + fx) + tx * (I(r + cy, c + cx) - I(r + cy, c + fx));
                const float g = static_cast<float>(top + ty * (bottom - top));
                // Strictly greater: a sample equal to the centre plus the threshold leaves bit n
                // clear.
                if (g > I(r, c) + threshold)
                    code |= 1 << n;
                samples.push_back(g);
            }
            double mean = 0;
            for (double s : samples)
                mean += s;
            mean /= double(samples.size());
            double ss = 0;
            for (double s : samples)
                ss += (s - mean) * (s - mean);
            // The table must cover each code the offsets can form: 8 offsets reach 255, which fits
            // a mapping made for P = 8.
            codes.at<int>(r, c) = mapping.table[static_cast<std::size_t>(code)];
            // The divisor n - 1 requires at least two offsets.
            deviations.at<float>(r, c) = static_cast<float>(std::sqrt(ss / double(samples.size() - 1)));
        }
}

} // namespace

TEST(TextureOperators, LbpAgainstPerPixelReference)
{
    // Height and width differ so that swapped rows and columns show up, and the fixed seed repeats
    // the same image on each run.
    cv::Mat image(37, 45, CV_8UC1);
    cv::RNG rng(3);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
    const LbpMapping uniform = lbp_mapping(8, 1);
    struct Case
    {
        const char* name;
        std::vector<cv::Point2f> offsets;
        float threshold;
    };
    std::vector<cv::Point2f> square;
    for (const cv::Point& p : square_offsets(2))
        square.emplace_back(float(p.x), float(p.y));
    const Case cases[] = {
        {"circle radius 1", circle_offsets(1, 8), 0.0f},
        {"circle radius 3", circle_offsets(3, 8), 2.5f},
        {"square radius 2", square, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat codes, deviations, expected_codes, expected_deviations;
        lbp_with_deviation(codes, deviations, image, c.offsets, c.threshold, uniform);
        reference_lbp(image, c.offsets, c.threshold, uniform, expected_codes, expected_deviations);
        ASSERT_EQ(codes.type(), CV_32SC1);
        // Codes must match exactly, while deviations may differ by rounding, up to 2e-3 at the
        // worst pixel.
        EXPECT_EQ(cv::countNonZero(codes != expected_codes), 0);
        EXPECT_LT(cv::norm(deviations, expected_deviations, cv::NORM_INF), 2e-3);
    }
    // Multi-channel input: one result channel per input channel.
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{image, 255 - image}, colour);
    cv::Mat codes, deviations;
    lbp_circular(codes, deviations, colour, 1, 8, 0.0f, uniform);
    EXPECT_EQ(codes.type(), CV_32SC2);
    EXPECT_EQ(deviations.type(), CV_32FC2);
    std::vector<cv::Mat> multiscale_codes, multiscale_deviations;
    // Start radius 1, three scales and step 2 give the radii 1, 3 and 5, so the last entry must
    // equal a single run at radius 5.
    lbp_multiscale(multiscale_codes, multiscale_deviations, image, 1, 3, 2, 8, 0.0f, uniform);
    ASSERT_EQ(multiscale_codes.size(), 3u);
    cv::Mat radius5, radius5_deviations;
    lbp_circular(radius5, radius5_deviations, image, 5, 8, 0.0f, uniform);
    EXPECT_EQ(cv::countNonZero(multiscale_codes[2] != radius5), 0);
}

TEST(TextureOperators, ConstantImage)
{
    const cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(90));
    const LbpMapping uniform = lbp_mapping(8, 3);
    cv::Mat codes, deviations;
    lbp_circular(codes, deviations, grey, 2, 8, 0.0f, uniform);
    EXPECT_EQ(cv::countNonZero(codes != uniform.table[0]), 0);
    EXPECT_EQ(cv::countNonZero(deviations), 0);
    const cv::Mat pyramid = orientation_pyramid(cv::Mat(20, 30, CV_8UC3, cv::Scalar(10, 200, 90)), 3);
    EXPECT_EQ(pyramid.type(), CV_8SC2);
    // The levels are stacked vertically, each one row and one column larger than the image: 3 ·
    // (20 + 1) = 63 rows and 30 + 1 = 31 columns.
    EXPECT_EQ(pyramid.rows, 3 * 21);
    EXPECT_EQ(pyramid.cols, 31);
    // countNonZero accepts a single channel, hence the reshape.
    EXPECT_EQ(cv::countNonZero(pyramid.reshape(1) != 0), 0);
}

TEST(TextureOperators, OrientationFieldOfRamps)
{
    struct Case
    {
        const char* name;
        double dx, dy; // ramp slope per column and per row
        cv::Vec2b expected;
    };
    // Keeps the signed components as raw bytes so that they compare through Vec2b: -64 is stored
    // as 192.
    const auto sb = [](int a, int b) { return cv::Vec2b(uchar(schar(a)), uchar(schar(b))); };
    // The vectors carry twice the gradient's angle: 0° stays at (64, 0), 90° becomes 180° and
    // gives (-64, 0), 45° becomes 90° and gives (0, 64).
    const Case cases[] = {
        {"along x", 1, 0, sb(64, 0)},
        {"along y", 0, 1, sb(-64, 0)},
        {"diagonal", 1, 1, sb(0, 64)},
        {"faint: rms below 0.1 is scaled by 640", 0.01, 0, sb(13, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat p(12, 16, CV_32FC3);
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.cols; ++x) {
                const float v = float(c.dx * x + c.dy * y);
                p.at<cv::Vec3f>(y, x) = cv::Vec3f(v, v, v);
            }
        cv::Mat level;
        orientation_field(level, p, 0.0);
        ASSERT_EQ(level.size(), cv::Size(17, 13));
        // A linear ramp has one slope throughout, so border cells must give the same vector as
        // inner ones.
        for (int y = 0; y < level.rows; ++y)
            for (int x = 0; x < level.cols; ++x)
                ASSERT_EQ(level.at<cv::Vec2b>(y, x), c.expected) << x << ", " << y;
    }
}

TEST(TextureOperators, PyramidBandsFollowAnEdge)
{
    // A vertical edge: the vectors near it point along +u (doubled angle of a horizontal gradient).
    cv::Mat image(40, 40, CV_8UC3, cv::Scalar(30, 30, 30));
    image.colRange(20, 40).setTo(cv::Scalar(220, 220, 220));
    const cv::Mat pyramid = orientation_pyramid(image, 2);
    // Each level has 41 rows, so row 20 lies in the first one; column 20 is where the bright half
    // begins.
    const cv::Vec2b at_edge = pyramid.at<cv::Vec2b>(20, 20);
    EXPECT_GT(schar(at_edge[0]), 50);
    EXPECT_EQ(schar(at_edge[1]), 0);
    EXPECT_LE(std::hypot(double(schar(at_edge[0])), double(schar(at_edge[1]))), 127.5);
}
