// Blurs and block reductions: Gaussian blurs against cv::GaussianBlur on interior pixels,
// sparse taps and edges against the tap rule written out here, block averages against
// cv::blur and cv::resize(INTER_AREA), and the stroke blur's pixel walk.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Core/ZStatusPanel.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapFilter.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::same_pixels;
using pixel_oracle::as_mat;
using pixel_oracle::max_difference;
using pixel_oracle::grey8;
using pixel_oracle::grey16;
using pixel_oracle::bgra8;
using pixel_oracle::bgra16;

namespace {

// A smooth random picture: blurring it is meaningful and its edges are not all noise.
void fill_smooth(ZGeneralPixelMap& map, uint32_t seed)
{
    std::mt19937 random(seed);
    const double fx = 0.05 + (random() % 100) / 400.0, fy = 0.05 + (random() % 100) / 500.0;
    const bool wide = ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2;
    const int samples = map.inq_channel_count();
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            for (int c = 0; c < samples; ++c) {
                const double v = 0.5 + 0.45 * std::sin(fx * x + c) * std::cos(fy * y - c) + (random() % 9) / 200.0;
                if (wide)
                    pixel_map_test::set_sample16(map, x, y, c, uint16_t(v * 65535));
                else
                    pixel(map, x, y)[c] = uint8_t(v * 255);
            }
}

// One pass of the tap rule along a line of n samples spaced `stride` apart.
std::vector<double> rule_pass(const std::vector<double>& in, int n, double sigma, double scale, int step, bool round)
{
    const int r = int(std::ceil(sigma));
    std::vector<double> out(in.size());
    for (int c = 0; c < n; ++c) {
        uint64_t sum = 0, total = 0;
        for (int t = std::max(0, c - r); t <= std::min(n - 1, c + r); t += step) {
            const uint64_t w = uint64_t(std::exp(-1.5 * (t - c) * (t - c) / (sigma * sigma)) * scale);
            sum += w * uint64_t(in[size_t(t)]);
            total += w;
        }
        out[size_t(c)] = double(round ? (sum + total / 2) / total : sum / total);
    }
    return out;
}

// The separable blur of one channel by the rule: rows, then columns.
std::vector<double> rule_blur(const ZGeneralPixelMap& map, int channel, double sigma, double scale, int step,
                              bool round)
{
    const int w = map.width, h = map.height;
    const bool wide = ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2;
    std::vector<double> plane(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane[size_t(y) * w + x] = wide ? pixel_map_test::sample16(map, x, y, channel) : pixel(map, x, y)[channel];
    for (int y = 0; y < h; ++y) {
        std::vector<double> line(plane.begin() + y * w, plane.begin() + (y + 1) * w);
        line = rule_pass(line, w, sigma, scale, step, round);
        std::copy(line.begin(), line.end(), plane.begin() + y * w);
    }
    for (int x = 0; x < w; ++x) {
        std::vector<double> line(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            line[size_t(y)] = plane[size_t(y) * w + x];
        line = rule_pass(line, h, sigma, scale, step, round);
        for (int y = 0; y < h; ++y)
            plane[size_t(y) * w + x] = line[size_t(y)];
    }
    return plane;
}

}  // namespace

TEST(ZPixelMapFilter, GaussianBlursMatchOpenCVOnInteriorPixels)
{
    // The grey blurs round to nearest: within 1 level. The colour blurs truncate in both
    // passes, so they may lie up to 2 levels below OpenCV's rounded result.
    const struct {
        int type;
        double sigma;
        void (ZPixelMapFilter::*blur)(double);
        int tolerance;
    } cases[] = {
        {grey8, 1.5, &ZPixelMapFilter::gaussian_blur_grey, 1},
        {grey8, 4.0, &ZPixelMapFilter::gaussian_blur_grey8, 1},
        {grey16, 2.5, &ZPixelMapFilter::gaussian_blur_grey, 16},
        {bgra8, 2.2, &ZPixelMapFilter::gaussian_blur_bgra8, 2},
        {bgra8, 3.0, &ZPixelMapFilter::gaussian_blur_bgr, 2},
        {bgra16, 2.0, &ZPixelMapFilter::gaussian_blur_bgr, 2 * 257},
    };
    for (const auto& c : cases) {
        ZGeneralPixelMap map(61, 47, c.type);
        fill_smooth(map, 7);
        const cv::Mat before = as_mat(map);
        ZPixelMapFilter filter(&map, false);
        (filter.*c.blur)(c.sigma);
        // exp(-1.5 d^2 / sigma^2) is a Gaussian of deviation sigma / sqrt(3), cut at R.
        const int r = int(std::ceil(c.sigma));
        cv::Mat expected;
        cv::GaussianBlur(before, expected, cv::Size(2 * r + 1, 2 * r + 1), c.sigma / std::sqrt(3.0));
        const ZIntRect interior(r, r, map.width - r, map.height - r);
        const bool colour_only = c.blur == &ZPixelMapFilter::gaussian_blur_bgr;
        if (colour_only) {
            // Alpha is kept: compare B, G, R, and alpha against the original.
            std::vector<cv::Mat> ours, theirs, original;
            cv::split(as_mat(map), ours);
            cv::split(expected, theirs);
            cv::split(before, original);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_LE(cv::norm(ours[size_t(ch)](cv::Rect(r, r, map.width - 2 * r, map.height - 2 * r)),
                                   theirs[size_t(ch)](cv::Rect(r, r, map.width - 2 * r, map.height - 2 * r)),
                                   cv::NORM_INF),
                          c.tolerance);
            EXPECT_EQ(cv::norm(ours[3], original[3], cv::NORM_INF), 0);
        } else {
            EXPECT_LE(max_difference(map, expected, interior), c.tolerance) << "type " << c.type << " sigma " << c.sigma;
        }
    }
}

TEST(ZPixelMapFilter, SparseTapsAndEdgesFollowTheTapRule)
{
    // BGRA8 with sigma 20: R = 20, tap step (2R + 1) / 8 = 5, truncated; at the edges the
    // taps outside the map are dropped and the weights renormalised.
    ZGeneralPixelMap map(45, 33, bgra8);
    fill_random(map, 9);
    const ZGeneralPixelMap before(map);
    ZPixelMapFilter filter(&map, false);
    filter.gaussian_blur_bgra8(20);
    for (int ch = 0; ch < 4; ++ch) {
        const std::vector<double> expected = rule_blur(before, ch, 20, double(9000000 / 20), 5, false);
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x)
                ASSERT_EQ(pixel(map, x, y)[ch], expected[size_t(y) * map.width + x]) << x << "," << y << "," << ch;
    }
    // Every member on widths with no interior, a short one and a long one (sigma 4.5:
    // R = 5); the channels past those blurred keep their value.
    const struct {
        int type;
        void (ZPixelMapFilter::*blur)(double);
        double scale;
        int step, channels;
        bool round;
    } members[] = {
        {bgra8, &ZPixelMapFilter::gaussian_blur_bgr, double(9000000 / 5), 1, 3, false},
        {bgra8, &ZPixelMapFilter::gaussian_blur_bgra8, double(9000000 / 5), 1, 4, false},
        {bgra16, &ZPixelMapFilter::gaussian_blur_bgr16, 35000.0 / 5, 1, 3, false},
        {grey8, &ZPixelMapFilter::gaussian_blur_grey8, 9000000.0 / 5, 1, 1, true},
        {grey16, &ZPixelMapFilter::gaussian_blur_grey16, 35000.0 / 5, 1, 1, true},
    };
    for (const auto& m : members)
        for (const int width : {7, 13, 70}) {
            ZGeneralPixelMap blurred(width, 9, m.type);
            fill_random(blurred, 11u + unsigned(width));
            const ZGeneralPixelMap before_blur(blurred);
            (ZPixelMapFilter(&blurred, false).*m.blur)(4.5);
            const bool wide = m.type == bgra16 || m.type == grey16;
            const auto sample = [&](const ZGeneralPixelMap& map, int x, int y, int ch) -> double {
                return wide ? pixel_map_test::sample16(map, x, y, ch) : pixel(map, x, y)[ch];
            };
            for (int ch = 0; ch < blurred.inq_channel_count(); ++ch) {
                const std::vector<double> expected = rule_blur(before_blur, ch, 4.5, m.scale, m.step, m.round);
                for (int y = 0; y < blurred.height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(sample(blurred, x, y, ch),
                                  ch < m.channels ? expected[size_t(y) * width + x] : sample(before_blur, x, y, ch))
                            << m.type << " " << width << ": " << x << "," << y << "," << ch;
            }
        }
    // Grey with sigma 40 (tap step 2), rounded to nearest.
    ZGeneralPixelMap grey(90, 7, grey8);
    fill_random(grey, 10);
    const ZGeneralPixelMap grey_before(grey);
    ZPixelMapFilter grey_filter(&grey, false);
    grey_filter.gaussian_blur_grey8(40);
    const std::vector<double> expected = rule_blur(grey_before, 0, 40, 9000000.0 / 40, 2, true);
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            ASSERT_EQ(*pixel(grey, x, y), expected[size_t(y) * grey.width + x]);
}

TEST(ZPixelMapFilter, PlainBlursInBandsFollowTheTapRule)
{
    // Maps large enough to be split over the workers: in bands of rows (each blurring the
    // rows of its neighbours it reads) for small radii, through a copy for radii too large
    // for the bands (sigma 10 on 8 workers). Sigma 1 has the largest weights (9,000,000,
    // split in the 16-bit multiply-adds of the 8-bit members); a white map shows the
    // largest sums.
    const struct {
        int type;
        void (ZPixelMapFilter::*blur)(double);
        double sigma, scale;
        int step, channels;
        bool round;
    } members[] = {
        {bgra8, &ZPixelMapFilter::gaussian_blur_bgra8, 1, 9000000, 1, 4, false},
        {bgra8, &ZPixelMapFilter::gaussian_blur_bgra8, 3, 3000000, 1, 4, false},
        {bgra8, &ZPixelMapFilter::gaussian_blur_bgra8, 10, 900000, 2, 4, false},
        {bgra8, &ZPixelMapFilter::gaussian_blur_bgr, 1, 9000000, 1, 3, false},
        {bgra16, &ZPixelMapFilter::gaussian_blur_bgr16, 2, 17500, 1, 3, false},
        {grey8, &ZPixelMapFilter::gaussian_blur_grey8, 1, 9000000, 1, 1, true},
        {grey16, &ZPixelMapFilter::gaussian_blur_grey16, 3, 35000.0 / 3, 1, 1, true},
    };
    const int workers = ZRowBands::inq_worker_count();
    for (const int count : {3, 8})
        for (const bool white : {false, true})
            for (const auto& m : members) {
                ZRowBands::set_count(count);
                ZGeneralPixelMap map(157, 131, m.type);
                if (white)
                    std::memset(map.data, 0xFF, size_t(map.stride) * size_t(map.height));
                else
                    fill_random(map, 21u + unsigned(m.sigma));
                const ZGeneralPixelMap before(map);
                (ZPixelMapFilter(&map, false).*m.blur)(m.sigma);
                ZRowBands::set_count(workers);
                const bool wide = m.type == bgra16 || m.type == grey16;
                const auto sample = [&](const ZGeneralPixelMap& pm, int x, int y, int ch) -> double {
                    return wide ? pixel_map_test::sample16(pm, x, y, ch) : pixel(pm, x, y)[ch];
                };
                for (int ch = 0; ch < map.inq_channel_count(); ++ch) {
                    const std::vector<double> expected = rule_blur(before, ch, m.sigma, m.scale, m.step, m.round);
                    for (int y = 0; y < map.height; ++y)
                        for (int x = 0; x < map.width; ++x)
                            ASSERT_EQ(sample(map, x, y, ch),
                                      ch < m.channels ? expected[size_t(y) * map.width + x] : sample(before, x, y, ch))
                                << m.type << " sigma " << m.sigma << " workers " << count << " white " << white
                                << ": " << x << "," << y << "," << ch;
                }
            }
}

TEST(ZPixelMapFilter, DegenerateRadiiLeaveTheMapOrStayInside)
{
    for (const double sigma : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        pixel_oracle::Guarded g(9, 6, bgra8, 11);
        const ZGeneralPixelMap before(g.view);
        ZPixelMapFilter filter(&g.view, false);
        filter.gaussian_blur_bgra8(sigma);
        filter.gaussian_blur_bgr(sigma);
        filter.opaque_blur(sigma);
        filter.blur_2d_bgr(truncate_to_int32(sigma));
        EXPECT_TRUE(same_pixels(ZGeneralPixelMap(g.view), before));
    }
    // A huge sigma is limited to the map: the result is a (near) flat average and the
    // view's guard band is untouched.
    pixel_oracle::Guarded g(9, 6, grey8, 12);
    ZPixelMapFilter filter(&g.view, false);
    filter.gaussian_blur_grey(1e12);
    EXPECT_TRUE(g.guard_intact());
    double low = 255, high = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            low = std::min<double>(low, *pixel(g.view, x, y));
            high = std::max<double>(high, *pixel(g.view, x, y));
        }
    EXPECT_LE(high - low, 1);
    // A map one pixel wide is blurred only vertically.
    ZGeneralPixelMap column(1, 20, grey8);
    fill_random(column, 13);
    cv::Mat expected;
    cv::GaussianBlur(as_mat(column), expected, cv::Size(1, 5), 1.5 / std::sqrt(3.0));
    ZPixelMapFilter column_filter(&column, false);
    column_filter.gaussian_blur_grey(1.5);
    EXPECT_LE(max_difference(column, expected, ZIntRect(0, 2, 1, 18)), 1);
}

TEST(ZPixelMapFilter, OpaqueAndWindowBlurs)
{
    // Transparent pixels stay, and no transparent tap contributes: a transparent pixel of
    // extreme colour next to opaque grey leaves the grey unchanged.
    ZGeneralPixelMap map(12, 9, bgra8);
    map.fill_pixel(0xFF808080u);
    for (int y = 0; y < 9; y += 2)
        *reinterpret_cast<uint32_t*>(pixel(map, 5, y)) = 0x00FF00FFu;
    ZPixelMapFilter filter(&map, false);
    filter.opaque_blur(2.5);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(*reinterpret_cast<const uint32_t*>(pixel(map, x, y)),
                      x == 5 && y % 2 == 0 ? 0x00FF00FFu : 0xFF808080u);

    // The bilateral blur leaves a flat picture flat and keeps a strong edge sharper than
    // the plain blur.
    ZGeneralPixelMap edge(16, 4, bgra16);
    edge.fill_pixel(0xFF000000u);
    edge.fill_rect_pixel32(0xFFFFFFFFu, ZIntRect(8, 0, 16, 4));
    ZGeneralPixelMap plain(edge);
    ZPixelMapFilter(&edge, false).bilateral_blur16(2, 10);
    ZPixelMapFilter(&plain, false).gaussian_blur_bgr16(2);
    EXPECT_GT(pixel_map_test::sample16(plain, 7, 1, 0), pixel_map_test::sample16(edge, 7, 1, 0));

    // blur_2d_bgr with a = 1 averages the 2 x 2 block (x - 1 .. x, y - 1 .. y) weighted by
    // exp(-1.5 (dx^2 + dy^2)); edges repeat.
    ZGeneralPixelMap small(5, 4, bgra8);
    fill_random(small, 14);
    const ZGeneralPixelMap original(small);
    ZPixelMapFilter(&small, false).blur_2d_bgr(1);
    const uint64_t w0 = uint64_t(9000000.0), w1 = uint64_t(9000000.0 * std::exp(-1.5)),
                   w2 = uint64_t(9000000.0 * std::exp(-3.0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) {
                const int xm = std::max(x - 1, 0), ym = std::max(y - 1, 0);
                const uint64_t sum = w0 * pixel(original, x, y)[c] + w1 * pixel(original, xm, y)[c] +
                                     w1 * pixel(original, x, ym)[c] + w2 * pixel(original, xm, ym)[c];
                EXPECT_EQ(pixel(small, x, y)[c], c == 3 ? pixel(original, x, y)[3] : sum / (w0 + 2 * w1 + w2));
            }
}

TEST(ZPixelMapFilter, BlockReductionsMatchOpenCVAreaAverages)
{
    for (const int type : {grey8, grey16, bgra8, bgra16}) {
        for (const int f : {2, 3, 4}) {
            ZGeneralPixelMap source(12 * f, 8 * f, type);
            fill_random(source, 20u + f);
            cv::Mat expected;
            cv::resize(as_mat(source), expected, cv::Size(12, 8), 0, 0, cv::INTER_AREA);
            ZGeneralPixelMap reduced(12, 8, type);
            reduced.fill_rect_8bit(0, ZIntRect(0, 0, 12, 8));
            reduced.fill_pixel(0);
            reduced.downsample_box(source, ZIntRect(0, 0, 12 * f, 8 * f), f);
            if (type == bgra8 || type == bgra16) {
                // B, G, R written; alpha kept at 0.
                std::vector<cv::Mat> ours, theirs;
                cv::split(as_mat(reduced), ours);
                cv::split(expected, theirs);
                for (int c = 0; c < 3; ++c)
                    EXPECT_LE(cv::norm(ours[size_t(c)], theirs[size_t(c)], cv::NORM_INF), 1);
                EXPECT_EQ(cv::countNonZero(ours[3]), 0);
                ZGeneralPixelMap all(12, 8, type);
                all.reduce_blocks(source, ZIntRect(0, 0, 0, 0), f);
                EXPECT_LE(max_difference(all, expected), 1) << type << " " << f;
            } else {
                EXPECT_LE(max_difference(reduced, expected), 1) << type << " " << f;
            }
        }
    }
    // A 3 x 3 source by 2 wraps: the second block column reads columns 2 and 1.
    ZGeneralPixelMap three(3, 3, grey8);
    for (int i = 0; i < 9; ++i)
        three.data[i] = uint8_t(10 * i);
    ZGeneralPixelMap two(2, 2, grey8);
    two.downsample_box(three, ZIntRect(0, 0, 3, 3), 2);
    EXPECT_EQ(*pixel(two, 1, 1), (80 + 70 + 50 + 40 + 2) / 4);
    // A 1 x 5 source by 2 clips: 2, 2 and 1 pixels.
    ZGeneralPixelMap thin(1, 5, grey8);
    for (int i = 0; i < 5; ++i)
        thin.data[i] = uint8_t(1 + 10 * i);
    ZGeneralPixelMap out(1, 3, grey8);
    out.downsample_box(thin, ZIntRect(0, 0, 1, 5), 2);
    EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + 3), std::vector<uint8_t>({(1 + 11 + 1) / 2, (21 + 31 + 1) / 2, 41}));

    // Masked: a constant mask m gives the plain average and alpha m; a zero mask gives 0.
    ZGeneralPixelMap source(8, 6, bgra8);
    fill_random(source, 30);
    ZGeneralPixelMap mask(8, 6, grey8);
    mask.fill(77);
    ZGeneralPixelMap masked(4, 3, bgra8), plain(4, 3, bgra8);
    masked.reduce_blocks_masked(source, ZIntRect(0, 0, 8, 6), mask, ZIntRect(0, 0, 8, 6), 2);
    plain.reduce_blocks(source, ZIntRect(0, 0, 8, 6), 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pixel(masked, x, y)[c], pixel(plain, x, y)[c]);
            EXPECT_EQ(pixel(masked, x, y)[3], 77);
        }
    mask.fill(0);
    masked.reduce_blocks_masked(source, ZIntRect(0, 0, 8, 6), mask, ZIntRect(0, 0, 8, 6), 2);
    EXPECT_EQ(cv::countNonZero(as_mat(masked).reshape(1)), 0);

    // A region reaching past the source is clipped; blocks never read outside it.
    pixel_oracle::Guarded g(6, 6, grey8, 31);
    ZGeneralPixelMap target(10, 10, grey8);
    target.fill(5);
    target.downsample_box(g.view, ZIntRect(-4, 2, 30, 30), 2);
    reduce_region_blocks(target, g.view, ZIntRect(4, 4, 20, 20), 2, ZIntPoint(14, 0));
    EXPECT_TRUE(g.guard_intact());
    EXPECT_EQ(*pixel(target, 9, 9), 5);
}

// Reduction by 2 is OpenCV's INTER_AREA arithmetic exactly ((sum + 2) >> 2 for an even
// source): bit-equal on every type, for widths that end the vector loops anywhere, from
// the origin and from an odd corner of a larger map; downsample_box keeps alpha.
TEST(ZPixelMapFilter, ReductionByTwoIsBitEqualToOpenCVArea)
{
    struct Case { int width, height, left, top; };
    const Case cases[] = {{1, 1, 0, 0}, {3, 2, 0, 0}, {7, 5, 1, 3}, {13, 3, 0, 1}, {33, 9, 5, 0}, {64, 4, 3, 7}};
    for (const int type : {grey8, grey16, bgra8, bgra16}) {
        for (const Case& c : cases) {
            ZGeneralPixelMap source(2 * c.width + c.left + 3, 2 * c.height + c.top + 2, type);
            fill_random(source, uint32_t(7 * c.width + type));
            const ZIntRect region(c.left, c.top, c.left + 2 * c.width, c.top + 2 * c.height);
            cv::Mat expected;
            cv::resize(as_mat(source)(cv::Rect(c.left, c.top, 2 * c.width, 2 * c.height)), expected,
                       cv::Size(c.width, c.height), 0, 0, cv::INTER_AREA);
            ZGeneralPixelMap box(c.width, c.height, type);
            fill_random(box, 99);
            const ZGeneralPixelMap before(box);
            box.downsample_box(source, region, 2);
            const bool colour = type == bgra8 || type == bgra16;
            if (colour) {
                std::vector<cv::Mat> ours, theirs, old;
                cv::split(as_mat(box), ours);
                cv::split(expected, theirs);
                cv::split(as_mat(before), old);
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(cv::norm(ours[size_t(k)], theirs[size_t(k)], cv::NORM_INF), 0) << type << " " << c.width;
                EXPECT_EQ(cv::norm(ours[3], old[3], cv::NORM_INF), 0) << type << " " << c.width;
                ZGeneralPixelMap all(c.width, c.height, type);
                all.reduce_blocks(source, region, 2);
                EXPECT_EQ(max_difference(all, expected), 0) << type << " " << c.width;
            } else {
                EXPECT_EQ(max_difference(box, expected), 0) << type << " " << c.width;
            }
        }
    }
}

TEST(ZPixelMapFilter, StrokeBlurVisitsTheLinePixels)
{
    const std::set<std::pair<int, int>> line = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    for (const bool reversed : {false, true}) {
        ZGeneralPixelMap map(12, 10, bgra8);
        fill_random(map, 40);
        const ZGeneralPixelMap before(map);
        const ZIntPoint a(0, 0), b(4, 2);
        blur_line_whole_map(reversed ? b : a, reversed ? a : b, map, 1.2);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool changed = std::memcmp(pixel(map, x, y), pixel(before, x, y), 3) != 0;
                if (!line.count({x, y})) {
                    EXPECT_FALSE(changed) << x << "," << y;
                }
                EXPECT_EQ(pixel(map, x, y)[3], pixel(before, x, y)[3]);
            }
    }
    // A single point blurs one pixel; radius 0 changes nothing; the limit's right edge is
    // excluded.
    ZGeneralPixelMap map(8, 8, bgra8);
    fill_random(map, 41);
    const ZGeneralPixelMap before(map);
    blur_line_whole_map(ZIntPoint(3, 3), ZIntPoint(3, 3), map, 0);
    blur_line(ZIntPoint(5, 3), ZIntPoint(5, 3), map, 1.0, ZIntRect(0, 0, 5, 8));
    EXPECT_TRUE(same_pixels(map, before));
    blur_line_whole_map(ZIntPoint(3, 3), ZIntPoint(3, 3), map, 1.0);
    int changed = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            changed += std::memcmp(pixel(map, x, y), pixel(before, x, y), 4) != 0;
    EXPECT_EQ(changed, 1);
}

TEST(ZPixelMapFilter, RegionBlursWeighTapsByAlphaOrMask)
{
    // An opaque source: every tap weighs the same tent factor, so the alpha blur of a
    // region is the plain truncated blur of the whole map, restricted to the region.
    ZGeneralPixelMap source(30, 24, bgra8);
    fill_smooth(source, 50);
    source.fill_alpha_max();
    ZGeneralPixelMap whole(source);
    ZPixelMapFilter(&whole, false).gaussian_blur_bgra8(2.5);
    pixel_oracle::Guarded g(12, 10, bgra8, 51);
    ZPixelMapFilter filter(&g.view, false);
    filter.alpha_blur(2.5, source, ZIntRect(8, 6, 20, 16), ZIntPoint(0, 0), nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(std::vector<uint8_t>(pixel(g.view, x, y), pixel(g.view, x, y) + 4),
                      std::vector<uint8_t>(pixel(whole, x + 8, y + 6), pixel(whole, x + 8, y + 6) + 4));
    EXPECT_TRUE(g.guard_intact());

    // Transparent pixels are copied, and a region reaching past the source is clipped.
    ZGeneralPixelMap holes(source);
    for (int y = 0; y < 24; y += 3)
        pixel(holes, 5, y)[3] = 0;
    pixel_oracle::Guarded h(30, 24, bgra8, 52);
    ZPixelMapFilter(&h.view, false).alpha_linear_blur(3, holes, ZIntRect(-5, -5, 40, 40), ZIntPoint(0, 0), nullptr);
    for (int y = 0; y < 24; y += 3)
        EXPECT_EQ(std::memcmp(pixel(h.view, 5, y), pixel(holes, 5, y), 4), 0);
    EXPECT_TRUE(h.guard_intact());

    // Masked grey blur: pixels under a zero mask are copied; a flat picture stays flat.
    ZGeneralPixelMap grey(20, 16, grey8), mask(20, 16, grey8), out(20, 16, grey8);
    grey.fill(90);
    fill_random(mask, 53);
    for (int y = 0; y < 16; ++y)
        *pixel(mask, 7, y) = 0;
    out.fill(0);
    ZPixelMapFilter(&out, false).masked_blur_grey(2, grey, ZIntRect(0, 0, 20, 16), mask, ZIntPoint(0, 0), ZIntPoint(0, 0),
                                                   nullptr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(*pixel(out, x, y), 90);

    // The masked bilateral blur leaves the destination's fourth channel alone.
    ZGeneralPixelMap colour(16, 12, bgra16), colour_mask(16, 12, grey16), target(16, 12, bgra16);
    fill_random(colour, 54);
    colour_mask.fill_rect_16bit(65535, ZIntRect(0, 0, 16, 12));
    target.fill_pixel(0x7F000000u);
    ZPixelMapFilter(&target, false).masked_bilateral_blur(2, 50, colour, ZIntRect(0, 0, 16, 12), colour_mask,
                                                          ZIntPoint(0, 0), ZIntPoint(0, 0), nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(pixel_map_test::sample16(target, x, y, 3), 0x7F7F);

    // An abort before the first row writes nothing.
    struct Stop : ZStatusPanel {
        bool cancel_requested() override { return true; }
    } stop;
    ZGeneralPixelMap untouched(12, 10, bgra8);
    untouched.fill_pixel(0x01020304u);
    const ZGeneralPixelMap before(untouched);
    ZPixelMapFilter(&untouched, false).alpha_blur(2.5, source, ZIntRect(8, 6, 20, 16), ZIntPoint(0, 0), &stop);
    EXPECT_TRUE(same_pixels(untouched, before));
}

TEST(ZPixelMapFilter, PointQueriesAverageUnderTheMask)
{
    // sigma 2: R 2, a 5 x 5 kernel centred at (sigma, sigma), taps at offsets -2 and 0 (step
    // 5 / 4 + 1 = 2); a mask of 200 weighs every tap by the tent 56.
    ZGeneralPixelMap grey(20, 20, grey8), hsv(20, 20, bgra8), mask(20, 20, grey8);
    fill_random(grey, 60);
    fill_random(hsv, 61);
    mask.fill(200);
    auto kernel = [](int p, int q) {
        return uint64_t(9000000.0 / 4 * std::exp(-1.5 * ((p - 2.0) * (p - 2.0) + (q - 2.0) * (q - 2.0)) / 4));
    };
    std::vector<int> cache;
    int result[3] = {-1, -1, -1};
    masked_blur_at8(2, grey, mask, 10, 10, cache, result);
    uint64_t sum = 0, total = 0, sat = 0, value = 0;
    for (const int dy : {-2, 0})
        for (const int dx : {-2, 0}) {
            const uint64_t w = kernel(dy + 2, dx + 2) * 56;
            sum += w * *pixel(grey, 10 + dx, 10 + dy);
            sat += w * pixel(hsv, 10 + dx, 10 + dy)[1];
            value += w * pixel(hsv, 10 + dx, 10 + dy)[2];
            total += w;
        }
    EXPECT_EQ(result[0], int(sum / total));
    EXPECT_EQ(cache.size(), 25u);
    masked_blur_at8(2, hsv, mask, 10, 10, cache, result);
    EXPECT_EQ(std::vector<int>(result, result + 3),
              std::vector<int>({pixel(hsv, 10, 10)[0], int(sat / total), int(value / total)}));
    // Near the border the pixel's own samples come back; a zero mask keeps them too.
    masked_blur_at8(2, hsv, mask, 2, 10, cache, result);
    EXPECT_EQ(std::vector<int>(result, result + 3),
              std::vector<int>({pixel(hsv, 2, 10)[0], pixel(hsv, 2, 10)[1], pixel(hsv, 2, 10)[2]}));
    mask.fill(0);
    masked_blur_at8(2, grey, mask, 10, 10, cache, result);
    EXPECT_EQ(result[0], *pixel(grey, 10, 10));
}
