// The scanline flood fills against cv::floodFill on random masks and shapes made to stress
// the seed queue: a U whose arms meet only at the bottom, a comb that leaves tens of
// thousands of seeds pending at once on a map wider than 16-bit coordinates reach, the
// threshold fill's step grid and count, and the predicate fill with its border flag.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <opencv2/imgproc.hpp>

#include "FaceRetouch/Selection/ScanlineFloodFill.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

cv::Mat view(ZGeneralPixelMap& map)
{
    return cv::Mat(map.height, map.width, map.type == ZGeneralPixelMap::Alpha16 ? CV_16U : CV_8U, map.data,
                   size_t(map.stride));
}

ZGeneralPixelMap from_mat(const cv::Mat& m)
{
    ZGeneralPixelMap map(m.cols, m.rows, m.depth() == CV_16U ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    m.copyTo(view(map));
    return map;
}

// The pixels OpenCV fills from the seed over a 0/1 image of fillable pixels (1 fillable).
cv::Mat opencv_region(const cv::Mat& fillable, cv::Point seed, int connectivity)
{
    cv::Mat work = fillable.clone();
    cv::floodFill(work, seed, cv::Scalar(2), nullptr, cv::Scalar(0), cv::Scalar(0), connectivity);
    return work == 2;
}

// Blobs: random values 0 .. levels - 1, smoothed so that equal values form regions.
cv::Mat random_mask(int w, int h, int levels, uint32_t seed)
{
    cv::Mat noise(h, w, CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
    cv::normalize(noise, noise, 0, levels - 0.001, cv::NORM_MINMAX);
    cv::Mat out;
    noise.convertTo(out, CV_8U, 1.0, -0.5);  // truncation towards the lower level
    return out;
}

class CountingTest : public FloodFillTest
{
public:
    int green_above = 100;
    int near_calls = 0, border_violations = 0, border = 0, width = 0, height = 0;
    bool accept(const uint8_t* destination, const uint8_t* source, int x, int y, int stride, bool near_border) override
    {
        (void)destination;
        (void)stride;
        const bool near = x < border || y < border || x >= width - border || y >= height - border;
        if (near != near_border)
            ++border_violations;
        near_calls += near_border ? 1 : 0;
        return source[1] > green_above;
    }
};

} // namespace

TEST(ScanlineFloodFill, ValueFillMatchesOpenCvFourConnected)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const cv::Mat mask = random_mask(173, 121, 3, seed);
        for (cv::Point p : {cv::Point(0, 0), cv::Point(86, 60), cv::Point(172, 120), cv::Point(40, 100)}) {
            ZGeneralPixelMap map = from_mat(mask);
            const int old_value = mask.at<uint8_t>(p);
            fill_value(map, p.x, p.y, 200, old_value);
            const cv::Mat ours = view(map) == 200;
            const cv::Mat four = opencv_region(mask == old_value, p, 4);
            ASSERT_EQ(cv::countNonZero(ours != four), 0) << "seed " << seed << " at " << p;
            // Everything else is untouched.
            cv::Mat untouched = mask.clone();
            untouched.setTo(200, four);
            ASSERT_EQ(cv::countNonZero(untouched != view(map)), 0);
            // Eight-connected regions reach across corners that the four-connected fill does not cross.
            const cv::Mat eight = opencv_region(mask == old_value, p, 8);
            ASSERT_EQ(cv::countNonZero(ours & ~eight), 0);
        }
    }
}

TEST(ScanlineFloodFill, ValueFillEdgeCases)
{
    // A U whose two arms meet only through the bottom, seeded at the top of one arm.
    cv::Mat u(40, 30, CV_8U, cv::Scalar(9));
    u(cv::Rect(2, 2, 5, 35)).setTo(0);
    u(cv::Rect(22, 2, 5, 35)).setTo(0);
    u(cv::Rect(2, 32, 25, 5)).setTo(0);
    ZGeneralPixelMap map = from_mat(u);
    fill_value(map, 24, 3, 1, 0);
    EXPECT_EQ(cv::countNonZero(view(map) == 0), 0);
    EXPECT_EQ(cv::countNonZero(view(map) == 1), cv::countNonZero(u == 0));

    // A seed outside the map is clamped onto it.
    cv::Mat plain(10, 10, CV_8U, cv::Scalar(4));
    map = from_mat(plain);
    fill_value(map, -5, 50, 6, 4);
    EXPECT_EQ(cv::countNonZero(view(map) == 6), 100);

    // Equal values, and values equal as bytes, change nothing and end.
    map = from_mat(plain);
    fill_value(map, 3, 3, 4, 4);
    fill_value(map, 3, 3, 4 + 256, 4);
    EXPECT_EQ(cv::countNonZero(view(map) != 4), 0);
}

// More than 9,998 seeds pending at once on a map 40,001 pixels wide: a full top row whose
// span leaves a seed on every second pixel of a comb below it, each tooth a column down to
// a last row joined again.
TEST(ScanlineFloodFill, RegionBeyondTheRingIsFilledWhole)
{
    const int w = 40001, h = 5;
    cv::Mat comb(h, w, CV_8U, cv::Scalar(0));
    for (int x = 1; x < w; x += 2)
        comb(cv::Rect(x, 1, 1, 3)).setTo(7);
    comb.at<uint8_t>(2, 40000) = 0;
    comb.at<uint8_t>(4, 39999) = 7;  // a pocket only the far end reaches
    comb.at<uint8_t>(4, 40000) = 0;
    comb.at<uint8_t>(3, 40000) = 0;
    ZGeneralPixelMap map = from_mat(comb);
    fill_value(map, 0, 0, 3, 0);
    const cv::Mat expected = opencv_region(comb == 0, {0, 0}, 4);
    EXPECT_EQ(cv::countNonZero((view(map) == 3) != expected), 0);
    EXPECT_EQ(cv::countNonZero(view(map) == 0), 0) << "every zero pixel is connected";

    // The threshold fill on the same comb, and its count.
    ZGeneralPixelMap dst(w, h, ZGeneralPixelMap::Alpha8);
    dst.clear();
    ZGeneralPixelMap src = from_mat(comb);
    EXPECT_EQ(fill_below(dst, src, 0, 0, 1, 255, 1), cv::countNonZero(expected));
}

// The threshold fill against OpenCV's fixed-range fill of the source, with tolerances that
// admit every source value below the limit, for 8-bit and 16-bit sources, with a
// destination that blocks some pixels.
TEST(ScanlineFloodFill, ThresholdFillMatchesOpenCvFixedRange)
{
    struct Case {
        uint32_t seed;
        int limit, value;
        cv::Point at;
    } cases[] = {{1, 2, 128, {50, 50}}, {2, 3, 255, {10, 80}}, {3, 1, 1, {99, 0}}, {4, 4, 128, {0, 0}}};
    int64_t total = 0;
    for (const auto& c : cases) {
        const cv::Mat src8 = random_mask(100, 90, 5, c.seed);
        cv::Mat blocker = random_mask(100, 90, 6, c.seed + 50) == 5;
        cv::Mat src16;
        src8.convertTo(src16, CV_16U, 257);
        for (const cv::Mat& src : {src8, src16}) {
            const int scale = src.depth() == CV_16U ? 257 : 1;
            cv::Mat dst8(90, 100, CV_8U, cv::Scalar(0));
            dst8.setTo(c.value, blocker);
            ZGeneralPixelMap dst = from_mat(dst8), source = from_mat(src);
            const int v = src.depth() == CV_16U ? src.at<uint16_t>(c.at) : src.at<uint8_t>(c.at);
            const int64_t filled = fill_below(dst, source, c.at.x, c.at.y, c.limit * scale, c.value, 1);
            if (v >= c.limit * scale || blocker.at<uint8_t>(c.at)) {
                EXPECT_EQ(filled, 0);
                continue;
            }
            // OpenCV: the source within [0, limit - 1] around the seed, blocked pixels masked out.
            // OpenCV fills 8-bit, 32-bit integer and float images; 16-bit samples go as integers.
            cv::Mat work, cv_mask(92, 102, CV_8U, cv::Scalar(0));
            src.convertTo(work, src.depth() == CV_16U ? CV_32S : CV_8U);
            blocker.copyTo(cv_mask(cv::Rect(1, 1, 100, 90)));
            cv::floodFill(work, cv_mask, c.at, cv::Scalar(0), nullptr, cv::Scalar(v), cv::Scalar(c.limit * scale - 1 - v),
                          4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (2 << 8));
            const cv::Mat expected = cv_mask(cv::Rect(1, 1, 100, 90)) == 2;
            EXPECT_EQ(filled, cv::countNonZero(expected));
            total += filled;
            cv::Mat ours = (view(dst) == c.value) & ~blocker;
            EXPECT_EQ(cv::countNonZero(ours != expected), 0) << "case " << c.seed << " depth " << src.depth();
        }
    }
    EXPECT_GT(total, 1000) << "the fixtures fill real regions";
}

// Step 2 fills every second pixel of every second row of the region: the four-connected
// region of the grid through the seed.
TEST(ScanlineFloodFill, ThresholdFillStepTwo)
{
    for (uint32_t seed : {7u, 8u, 9u}) {
        const cv::Mat src = random_mask(81, 67, 3, seed);
        for (cv::Point p : {cv::Point(41, 33), cv::Point(40, 32), cv::Point(1, 66)}) {
            ZGeneralPixelMap dst(81, 67, ZGeneralPixelMap::Alpha8);
            dst.clear();
            ZGeneralPixelMap source = from_mat(src);
            const int64_t filled = fill_below(dst, source, p.x, p.y, 2, 100, 2);
            if (src.at<uint8_t>(p) >= 2) {
                EXPECT_EQ(filled, 0);
                continue;
            }
            // The grid of columns and rows of the seed's parity, and its four-connected region.
            const int gw = (81 - p.x % 2 + 1) / 2, gh = (67 - p.y % 2 + 1) / 2;
            cv::Mat grid(gh, gw, CV_8U);
            for (int j = 0; j < gh; ++j)
                for (int i = 0; i < gw; ++i)
                    grid.at<uint8_t>(j, i) = src.at<uint8_t>(p.y % 2 + 2 * j, p.x % 2 + 2 * i) < 2;
            const cv::Mat region = opencv_region(grid, {p.x / 2, p.y / 2}, 4);
            EXPECT_EQ(filled, cv::countNonZero(region));
            cv::Mat ours = view(dst);
            for (int y = 0; y < 67; ++y)
                for (int x = 0; x < 81; ++x) {
                    const bool on_grid = x % 2 == p.x % 2 && y % 2 == p.y % 2;
                    const bool expected = on_grid && region.at<uint8_t>(y / 2, x / 2);
                    ASSERT_EQ(ours.at<uint8_t>(y, x) == 100, expected) << x << "," << y;
                }
        }
    }
}

TEST(ScanlineFloodFill, ThresholdFillRefusals)
{
    ZGeneralPixelMap dst(8, 8, ZGeneralPixelMap::Alpha8), src(8, 8, ZGeneralPixelMap::Alpha8);
    dst.clear();
    src.clear();
    EXPECT_EQ(fill_below(dst, src, -1, 0, 1, 9, 1), 0);
    EXPECT_EQ(fill_below(dst, src, 0, 8, 1, 9, 1), 0);
    EXPECT_EQ(fill_below(dst, src, 0, 0, 0, 9, 1), 0) << "the source is not below the limit";
    EXPECT_EQ(fill_below(dst, src, 0, 0, 1, 300, 1), 0) << "a value no byte holds";
    ZGeneralPixelMap small(4, 8, ZGeneralPixelMap::Alpha8);
    small.clear();
    EXPECT_EQ(fill_below(dst, small, 0, 0, 1, 9, 1), 0);
    EXPECT_EQ(fill_below(dst, src, 0, 0, 1, 9, 0), 64) << "step 0 counts as 1";
    EXPECT_EQ(fill_below(dst, src, 0, 0, 1, 9, 1), 0) << "filled pixels are not filled twice";
}

// The predicate fill of the pixels whose source green exceeds a level, in 8-bit and 16-bit
// destinations, against OpenCV on the accepted pixels; the border flag is right everywhere.
TEST(ScanlineFloodFill, PredicateFillMatchesOpenCv)
{
    const cv::Mat level = random_mask(64, 48, 4, 21);
    ZGeneralPixelMap source(64, 48, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = source.row(y) + 4 * x;
            p[0] = 1, p[1] = static_cast<uint8_t>(level.at<uint8_t>(y, x) * 60), p[2] = 3, p[3] = 255;
        }
    const cv::Point p(30, 20);
    const cv::Mat accepted = level * 60 > 100;
    for (int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::Alpha16)}) {
        for (int border : {0, 3}) {
            ZGeneralPixelMap dst(64, 48, type);
            dst.clear();
            CountingTest test;
            test.border = border, test.width = 64, test.height = 48;
            const int value = type == ZGeneralPixelMap::Alpha16 ? 40000 : 200;
            cv::Point seed = accepted.at<uint8_t>(p) ? p : cv::Point(0, 0);
            if (!accepted.at<uint8_t>(seed))
                GTEST_SKIP() << "the fixture has no accepted seed";
            fill_where(dst, source, seed.x, seed.y, value, test, border);
            const cv::Mat expected = opencv_region(accepted / 255, seed, 4);
            cv::Mat d = view(dst);
            cv::Mat ours = type == ZGeneralPixelMap::Alpha16 ? (d == 40000) : (d == 200);
            EXPECT_EQ(cv::countNonZero(ours != expected), 0) << "type " << type << " border " << border;
            EXPECT_EQ(test.border_violations, 0);
            if (border == 0) {
                EXPECT_EQ(test.near_calls, 0);
            }
        }
    }
    // A seed inside the border is clamped in.
    ZGeneralPixelMap dst(64, 48, ZGeneralPixelMap::Alpha8);
    dst.clear();
    class All : public FloodFillTest
    {
    public:
        bool accept(const uint8_t*, const uint8_t*, int, int, int, bool) override { return true; }
    } all;
    fill_where(dst, source, 0, 0, 5, all, 4);
    EXPECT_EQ(cv::countNonZero(view(dst) == 5), 64 * 48);
    // A value no sample holds changes nothing.
    dst.clear();
    fill_where(dst, source, 10, 10, 256, all, 0);
    EXPECT_EQ(cv::countNonZero(view(dst)), 0);
}
