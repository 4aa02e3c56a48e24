// Brightening: the soft clip, the tone-curve tables (neutral identity, darkening exposure,
// the white point of a reference colour, monotone curves), the per-block mapping with and
// without a mask against plain loops and OpenCV's look-up, and the driver's cached
// operations. (8 against 16 bits: the table of test_EightSixteenBitPairs.cpp.)

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/BrightenCurve.h"
#include "FaceRetouch/Retouch/BrightenInternal.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/tests/PixelMapTestSupport.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using pixel_map_test::fill_random;
using pixel_map_test::same_pixels;

namespace {

ZGeneralPixelMap widened(const ZGeneralPixelMap& m)
{
    const int type = m.type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::Alpha16;
    ZGeneralPixelMap out(m.width, m.height, type);
    for (int y = 0; y < m.height; ++y)
        for (int i = 0; i < m.width * m.bytes_per_pixel; ++i)
            reinterpret_cast<uint16_t*>(out.row(y))[i] = static_cast<uint16_t>(m.row(y)[i] * 257);
    return out;
}

// The render's brightening values for settings 162, 163 and 164.
BrightenValues render_values(double s162, double s163, double s164)
{
    BrightenValues v;
    const double e7 = 1 + 0.1 * s162, e8 = 1 + 0.1 * s163;
    v.p[2] = 0.1 * s164;
    v.p[7] = e7 / e8;
    v.p[8] = e8;
    v.p[9] = 1 / e7 / e8;
    return v;
}

// A curve with every group of segments bent a little.
BrightenCurveParameters busy_parameters()
{
    BrightenCurveParameters p;
    p.a = 0.3;
    p.b = 0.1;
    p.c = 0.2;
    p.d = 0.1;
    p.e = 0.25;
    p.f = -0.2;
    p.g = 0.3;
    p.h = 0.2;
    p.l = 0.1;
    p.m = 0.1;
    p.o = -0.05;
    p.t = 0.05;
    p.gain_red = 1.05;
    p.gain_green = 1.0;
    p.gain_blue = 0.95;
    p.knee = 0.5;
    p.hardness = 0.5;
    p.A = 0.2;
    p.B = 0.1;
    p.C = 0.1;
    p.D = 0.2;
    return p;
}

}  // namespace

TEST(BrightenCurve, SoftClipValues)
{
    const struct {
        double x, k, knee, hardness, want;
    } cases[] = {
        {0.7, 1.2, 0.5, 0.5, 0.7},   // below the knee point q = 0.75
        {1.2, 1.2, 0.5, 0.5, 1.0},   // the top of the range reaches 1
        {0.75, 1.2, 0.5, 0.5, 0.75}, // continuous at q
        {1.1, 1.2, 0.0, 0.5, 1.1},   // no knee: unchanged
        {0.9, 1.0, 0.5, 0.5, 0.9},   // k <= 1: unchanged
        {0.9, 0.8, 0.5, 0.5, 0.9},
        // 1 - 0.25 / 0.45^1.8 x 0.3^1.8
        {0.9, 1.2, 0.5, 0.5, 1 - 0.25 / std::pow(0.45, 1.8) * std::pow(0.3, 1.8)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(soft_clip(c.x, c.k, c.knee, c.hardness), c.want, 1e-12) << c.x << " " << c.k;
    // Monotone from q to k and never above 1.
    double last = 0.75;
    for (double x = 0.75; x <= 1.2; x += 0.001) {
        const double y = soft_clip(x, 1.2, 0.5, 0.5);
        EXPECT_GE(y, last - 1e-12);
        EXPECT_LE(y, 1.0);
        last = y;
    }
    EXPECT_NEAR(soft_clip(0.75 + 1e-9, 1.2, 0.5, 0.5), 0.75, 1e-6);
}

TEST(BrightenCurve, NeutralParametersGiveTheIdentity)
{
    const BrightenCurveParameters neutral;
    for (const int full : {255, 65535}) {
        std::vector<uint16_t> red(full + 1), green(full + 1), blue(full + 1);
        uint16_t* const tables[3] = {red.data(), green.data(), blue.data()};
        build_brighten_tables(neutral, full, nullptr, tables);
        int worst = 0;
        for (int i = 0; i <= full; ++i)
            for (const auto* t : {&red, &green, &blue})
                worst = std::max(worst, std::abs(int((*t)[size_t(i)]) - i));
        // The single-precision Hermite evaluation is exact to about 1e-7 of the range.
        EXPECT_LE(worst, full == 255 ? 1 : 8) << full;
    }
    // The interleaved form holds the same entries, blue first.
    const BrightenCurveParameters busy = busy_parameters();
    std::vector<uint16_t> red(256), green(256), blue(256), mixed(3 * 256);
    uint16_t* const tables[3] = {red.data(), green.data(), blue.data()};
    build_brighten_tables(busy, 255, nullptr, tables);
    build_brighten_tables_interleaved(busy, 255, nullptr, mixed.data());
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(mixed[3 * i], blue[i]);
        EXPECT_EQ(mixed[3 * i + 1], green[i]);
        EXPECT_EQ(mixed[3 * i + 2], red[i]);
    }
}

TEST(BrightenCurve, ExposureAndItsDarkeningForm)
{
    const struct {
        double e;
        int level, want;
    } cases[] = {
        {-0.2, 255, int(255 * std::pow(0.8, 0.8) + 0.5)},  // the top: k^(1 - 0.2) = 0.8^0.8
        {-0.2, 204, int(255 * 0.8 * 0.8 + 0.5)},            // 0.8 is still scaled by k
        {-0.2, 128, int(128 * 0.8 + 0.5)},
        {0.0, 200, 200},
    };
    for (const auto& c : cases) {
        BrightenCurveParameters p;
        p.e = c.e;
        EXPECT_NEAR(brighten_curve_entry(p, c.level, 255, 2, nullptr), c.want, 1) << c.e << " " << c.level;
    }
    // Brightening exposure with the render's soft clip: identity below 0.75 / k, white at
    // the top, monotone.
    const BrightenCurveParameters render = brighten_parameters_of(render_values(0, 0, 3));
    EXPECT_NEAR(brighten_curve_entry(render, 100, 255, 1, nullptr), 130, 1);
    EXPECT_EQ(brighten_curve_entry(render, 255, 255, 1, nullptr), 255);
    for (const auto& p : {render, busy_parameters(), brighten_parameters_of(render_values(-4, 3, -5))})
        for (int j = 0; j < 3; ++j) {
            int last = 0;
            for (int i = 0; i <= 255; ++i) {
                const int v = brighten_curve_entry(p, i, 255, j, nullptr);
                ASSERT_GE(v, last) << "channel " << j << " level " << i;
                last = v;
            }
        }
}

TEST(BrightenCurve, ReferenceBlackUsesTheHighWhitePointSegmentEverywhere)
{
    // With a reference of (0, 0, 0) every level takes the segment from (0, 0) to (1, 1)
    // with slopes 1 + u/2 and 1 - u/2: the same curve as the channel segments with
    // t = o = m = u / 2 and no reference.
    for (const double u : {0.4, -0.6}) {
        BrightenCurveParameters white;
        white.u = u;
        BrightenCurveParameters channel;
        channel.t = channel.o = channel.m = u / 2;
        const int black[3] = {0, 0, 0};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i <= 255; ++i)
                ASSERT_EQ(brighten_curve_entry(white, i, 255, j, black), brighten_curve_entry(channel, i, 255, j, nullptr))
                    << u << " " << i;
    }
    // A reference of full white: the low segment (slopes 1 - u/2, 1 + u/2) for every level
    // below 1, the channel segments with t = o = m = -u/2; level 1 itself stays 1 (the
    // high segment has no width there).
    BrightenCurveParameters white;
    white.u = 0.5;
    BrightenCurveParameters channel;
    channel.t = channel.o = channel.m = -0.25;
    const int full_white[3] = {255, 255, 255};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i <= 255; ++i)
            ASSERT_EQ(brighten_curve_entry(white, i, 255, j, full_white), brighten_curve_entry(channel, i, 255, j, nullptr))
                << i;
    EXPECT_EQ(brighten_curve_entry(white, 255, 255, 0, full_white), 255);
    EXPECT_LT(brighten_curve_entry(white, 64, 255, 0, full_white), 64);
}

TEST(BrightenInternal, BlockMappingWithAndWithoutMask)
{
    BrightenInternalTyped<uint8_t> op(3);
    for (int i = 0; i < 256; ++i) {
        op.tables[0][size_t(i)] = uint8_t(255 - i);    // red
        op.tables[1][size_t(i)] = uint8_t(i / 2);      // green
        op.tables[2][size_t(i)] = uint8_t(i | 1);      // blue
    }
    ZGeneralPixelMap source(9, 5, ZGeneralPixelMap::BGRA8), mask(9, 5, ZGeneralPixelMap::Alpha8);
    fill_random(source, 4);
    fill_random(mask, 5);
    const struct {
        bool masked, boost;
    } modes[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message() << mode.masked << mode.boost);
        op.masked = mode.masked;
        op.mask_boost = mode.boost;
        ZGeneralPixelMap target(source);
        // Block (2, 1) .. (8, 5) of the source into the target at (1, 0), mask from (0, 0).
        op.process_block(source, &mask, ZIntRect(2, 1, 8, 5), ZIntPoint(0, 0), target, ZIntPoint(1, 0));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 4; ++c) {
                    const bool inside = x >= 1 && x < 7 && y < 4 && c < 3;
                    int want = source.row(y)[4 * x + c];
                    if (inside) {
                        const int sc = source.row(y + 1)[4 * (x + 1) + c];
                        const int table = op.tables[2 - c][size_t(sc)];
                        int m = mask.row(y)[x - 1];
                        if (!mode.masked)
                            want = table;
                        else if (mode.boost) {
                            m = std::min(255, 2 * m);
                            want = (table * m + sc * (255 - m)) >> 8;
                        } else
                            want = m == 0 ? sc : (table * m + sc * (255 - m)) >> 8;
                    }
                    ASSERT_EQ(target.row(y)[4 * x + c], want) << x << "," << y << " c" << c;
                }
    }
    // The stated cases: boost with mask 200 takes (table x 255) >> 8; no boost with mask 0
    // copies the pixel.
    ZGeneralPixelMap one(1, 1, ZGeneralPixelMap::BGRA8), m1(1, 1, ZGeneralPixelMap::Alpha8);
    one.fill_pixel(0x80406080u);
    m1.fill(200);
    op.masked = op.mask_boost = true;
    ZGeneralPixelMap out(one);
    op.process_block(one, &m1, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), out, ZIntPoint(0, 0));
    EXPECT_EQ(out.row(0)[2], (op.tables[0][0x40] * 255) >> 8);
    m1.fill(0);
    op.mask_boost = false;
    op.process_block(one, &m1, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), out, ZIntPoint(0, 0));
    EXPECT_TRUE(same_pixels(out, one));
}

TEST(BrightenInternal, UnmaskedMappingEqualsOpenCVLookUp)
{
    BrightenInternalTyped<uint8_t> op(3);
    op.set_reference(179, 128, 102);
    op.build_tables(busy_parameters());
    ZGeneralPixelMap image(37, 29, ZGeneralPixelMap::BGRA8);
    fill_random(image, 8);
    const cv::Mat before = cv::Mat(image.height, image.width, CV_8UC4, image.data, size_t(image.stride)).clone();
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(op.tables[2][size_t(i)], op.tables[1][size_t(i)], op.tables[0][size_t(i)],
                                            uchar(i));
    cv::Mat theirs;
    cv::LUT(before, lut, theirs);
    op.process_block(image, nullptr, ZIntRect(0, 0, 37, 29), ZIntPoint(0, 0), image, ZIntPoint(0, 0));
    const cv::Mat ours(image.height, image.width, CV_8UC4, image.data, size_t(image.stride));
    EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0);
}

TEST(BrightenInternal, SixteenBitReference)
{
    // References of the two depths.
    BrightenInternalTyped<uint16_t> wide(3);
    wide.set_reference(255, 128, 0);
    EXPECT_TRUE(wide.reference_set);
    EXPECT_EQ(wide.reference[0], 65535);
    EXPECT_EQ(wide.reference[1], 32896);
    EXPECT_EQ(wide.reference[2], 0);
}

TEST(BrightenInternal, MeasuredReference)
{
    ZGeneralPixelMap image(4, 2, ZGeneralPixelMap::BGRA8), mask(4, 2, ZGeneralPixelMap::Alpha8);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) {
            uint8_t* p = image.row(y) + 4 * x;
            p[0] = uint8_t(10 * x);
            p[1] = uint8_t(100 + y);
            p[2] = uint8_t(200);
            mask.row(y)[x] = x < 2 ? 128 : 127;  // half of full scale counts
        }
    BrightenInternalTyped<uint8_t> op(3);
    op.measure_reference(image, &mask);
    EXPECT_EQ(op.reference[0], 5);
    EXPECT_EQ(op.reference[1], 100);  // (100 + 101) / 2, truncated
    EXPECT_EQ(op.reference[2], 200);
    mask.clear();
    op.measure_reference(image, &mask);
    EXPECT_EQ(op.reference[0], 127);
    BrightenInternalTyped<uint16_t> wide(3);
    wide.measure_reference(widened(image), &mask);
    EXPECT_EQ(wide.reference[1], 32767);
}

TEST(BrightenDriver, CachedOperationsAreRebuiltOnlyForAChange)
{
    B3RetouchWorkspace workspace(0);
    ZGeneralPixelMap tile(16, 12, ZGeneralPixelMap::BGRA8), mask(16, 12, ZGeneralPixelMap::Alpha8);
    fill_random(tile, 3);
    mask.fill(255);
    const uint8_t black[3] = {0, 0, 0};
    const ZIntPoint origin(100, 200);
    const ZIntRect area(103, 201, 112, 210);
    const BrightenValues values = render_values(2, -1, 3);
    brighten_tile(workspace, tile, &mask, area, origin, values, black, true, 0);
    const auto first = workspace.brighten_masked;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->masked);
    EXPECT_TRUE(first->mask_boost);
    EXPECT_FALSE(first->is_sixteen_bit());
    EXPECT_FALSE(workspace.brighten_unmasked);
    // No change: the same object. The flag with the same values (the other workers of the
    // same render): still the same object.
    brighten_tile(workspace, tile, &mask, area, origin, values, black, false, 1);
    EXPECT_EQ(workspace.brighten_masked, first);
    brighten_tile(workspace, tile, &mask, area, origin, values, black, true, 2);
    EXPECT_EQ(workspace.brighten_masked, first);
    // New values with the flag: rebuilt as a new object; without the flag: kept.
    brighten_tile(workspace, tile, &mask, area, origin, render_values(0, 0, 5), black, false, 0);
    EXPECT_EQ(workspace.brighten_masked, first);
    brighten_tile(workspace, tile, &mask, area, origin, render_values(0, 0, 5), black, true, 0);
    EXPECT_NE(workspace.brighten_masked, first);
    // The other depth replaces it whatever the flag.
    ZGeneralPixelMap wide = widened(tile);
    brighten_tile(workspace, wide, &mask, area, origin, render_values(0, 0, 5), black, false, 0);
    EXPECT_TRUE(workspace.brighten_masked->is_sixteen_bit());
    // The unmasked one is its own object.
    brighten_tile(workspace, tile, nullptr, area, origin, values, black, false, 0);
    ASSERT_TRUE(workspace.brighten_unmasked);
    EXPECT_FALSE(workspace.brighten_unmasked->masked);
}

TEST(BrightenDriver, TileAreaIsMappedInPlaceAtTileCoordinates)
{
    // The driver maps exactly the moved area, the mask read at the same tile coordinates,
    // for odd areas and one-pixel tiles.
    const ZIntPoint origin(40, 30);
    const uint8_t reference[3] = {179, 128, 102};
    BrightenValues values;
    values.p[0] = 0.3;   // a
    values.p[2] = 0.2;   // e
    values.p[10] = 0.2;  // A
    const BrightenCurveParameters p = brighten_parameters_of(values);
    const int ref[3] = {179, 128, 102};
    for (const ZIntRect& area : {ZIntRect(41, 33, 52, 40), ZIntRect(45, 31, 46, 32), ZIntRect(0, 0, 10, 10)}) {
        SCOPED_TRACE(testing::Message() << area.left << "," << area.top);
        B3RetouchWorkspace workspace(0);
        ZGeneralPixelMap tile(13, 11, ZGeneralPixelMap::BGRA8), mask(13, 11, ZGeneralPixelMap::Alpha8);
        fill_random(tile, 21);
        fill_random(mask, 22);
        const ZGeneralPixelMap before(tile);
        brighten_tile(workspace, tile, &mask, area, origin, values, reference, true, 0);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int lx = x + origin.x, ly = y + origin.y;
                    const bool inside = lx >= area.left && lx < area.right && ly >= area.top && ly < area.bottom && c < 3;
                    const int s = before.row(y)[4 * x + c];
                    int want = s;
                    if (inside) {
                        const int m = std::min(255, 2 * mask.row(y)[x]);
                        want = (brighten_curve_entry(p, s, 255, c, ref) * m + s * (255 - m)) >> 8;
                    }
                    ASSERT_EQ(tile.row(y)[4 * x + c], want) << x << "," << y << " c" << c;
                }
    }
}

TEST(BrightenDriver, WorkersOfOneRenderShareOneBuild)
{
    // Eight workers, each on its own tile, all with the changed flag and the same values:
    // every tile is mapped with complete tables equal to one build's, and one object is
    // left in the workspace.
    B3RetouchWorkspace workspace(0);
    const uint8_t reference[3] = {179, 128, 102};
    const BrightenValues values = render_values(3, -2, 4);
    const BrightenCurveParameters p = brighten_parameters_of(values);
    const int ref[3] = {179, 128, 102};
    std::vector<ZGeneralPixelMap> tiles;
    for (int i = 0; i < 8; ++i) {
        tiles.emplace_back(64, 48, ZGeneralPixelMap::BGRA8);
        fill_random(tiles.back(), 100 + i);
    }
    const std::vector<ZGeneralPixelMap> before(tiles);
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&, i] {
            brighten_tile(workspace, tiles[size_t(i)], nullptr, ZIntRect(0, 48 * i, 64, 48 * (i + 1)),
                          ZIntPoint(0, 48 * i), values, reference, true, i);
        });
    for (auto& w : workers)
        w.join();
    ASSERT_TRUE(workspace.brighten_unmasked);
    for (int i = 0; i < 8; ++i)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(tiles[size_t(i)].row(y)[4 * x + c],
                              brighten_curve_entry(p, before[size_t(i)].row(y)[4 * x + c], 255, c, ref))
                        << i;
}
