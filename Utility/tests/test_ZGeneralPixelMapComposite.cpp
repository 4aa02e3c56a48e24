// Compositing: the worked pixels as a table, and random maps at 8 and 16 bits against a
// straight floating-point "over" computed here. The integer rules divide by 256 where the
// exact "over" divides by 255 and truncate, so they may lie up to two steps below it; where
// the result is nearly transparent the truncated alpha and weight move its (invisible)
// colour further, so colours are compared premultiplied by the resulting alpha.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::ReportCapture;
using pixel_map_test::same_pixels;
using pixel_map_test::sample16;
using pixel_map_test::set_sample16;
using pixel_oracle::bgra8;
using pixel_oracle::bgra16;

namespace {

// Sample c of pixel (x, y) as a fraction of full scale.
double level(const ZGeneralPixelMap& map, int x, int y, int c)
{
    return map.type == bgra16 ? sample16(map, x, y, c) / 65535.0 : pixel(map, x, y)[c] / 255.0;
}

// One pixel, B, G, R, A.
ZGeneralPixelMap one_pixel(int type, std::vector<int> samples)
{
    ZGeneralPixelMap map(1, 1, type);
    for (int c = 0; c < 4; ++c) {
        if (type == bgra16)
            set_sample16(map, 0, 0, c, uint16_t(samples[c]));
        else
            map.data[c] = uint8_t(samples[c]);
    }
    return map;
}

// Random pixels whose alpha is often 0 or full, so every branch of the rules is reached.
void fill_with_edges(ZGeneralPixelMap& map, uint32_t seed)
{
    fill_random(map, seed);
    std::mt19937 random(seed + 1);
    const int full = map.type == bgra16 ? 65535 : 255;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const int pick = int(random() % 4);
            if (pick < 2) {
                if (map.type == bgra16)
                    set_sample16(map, x, y, 3, uint16_t(pick == 0 ? 0 : full));
                else
                    pixel(map, x, y)[3] = uint8_t(pick == 0 ? 0 : full);
            }
        }
}

}  // namespace

TEST(ZGeneralPixelMapComposite, WorkedPixels)
{
    const struct {
        int source_type, destination_type, flags;
        double opacity;
        std::vector<int> source, destination, expected;
    } cases[] = {
        // Over an opaque destination: (100 x 127 + 200 x 128) >> 8 = 149.
        {bgra8, bgra8, 1, 1.0, {200, 0, 0, 128}, {100, 0, 0, 255}, {149, 0, 0, 255}},
        // Over alpha 0 the source is copied; over alpha 64: na 160, w 31, B 179.
        {bgra8, bgra8, 1, 1.0, {200, 1, 2, 128}, {100, 7, 7, 0}, {200, 1, 2, 128}},
        {bgra8, bgra8, 1, 1.0, {200, 0, 0, 128}, {100, 0, 0, 64}, {179, 0, 0, 160}},
        // A destination with flags 5 keeps its alpha.
        {bgra8, bgra8, 5, 0.5, {200, 0, 0, 128}, {100, 0, 0, 64}, {124, 0, 0, 64}},
        // Opacity 0.001 rounds to 0: nothing.
        {bgra8, bgra8, 1, 0.001, {200, 0, 0, 255}, {100, 0, 0, 64}, {100, 0, 0, 64}},
        // 16 bits: na 59482, w 19481, colour 65533.
        {bgra16, bgra16, 1, 1.0, {65535, 0, 0, 40000}, {65535, 0, 0, 50000}, {65533, 0, 0, 59482}},
        // BGRA8 over BGRA16: an opaque source is widened whole.
        {bgra8, bgra16, 1, 1.0, {1, 2, 3, 255}, {9, 9, 9, 9}, {257, 514, 771, 65535}},
        // Over a half-transparent 16-bit destination the 8-bit colour is widened with its
        // alpha: k 16319, na 49216, w 16319, B = 255 x 257 x 32896 / 49216.
        {bgra8, bgra16, 1, 1.0, {255, 0, 0, 128}, {0, 0, 0, 32768}, {43803, 0, 0, 49216}},
    };
    for (const auto& c : cases) {
        const ZGeneralPixelMap source = one_pixel(c.source_type, c.source);
        ZGeneralPixelMap destination = one_pixel(c.destination_type, c.destination);
        destination.flags = c.flags;
        destination.composite(source, c.opacity);
        EXPECT_EQ(pixel_oracle::samples_at(destination, 0, 0), c.expected);
    }

    // Grey onto grey does nothing silently; BGRA16 over BGRA8 reports.
    ReportCapture capture;
    ZGeneralPixelMap grey(2, 2, ZGeneralPixelMap::Alpha8);
    grey.fill(7);
    grey.composite(grey, 1.0);
    ZGeneralPixelMap eight(1, 1, bgra8);
    eight.composite(one_pixel(bgra16, {1, 1, 1, 1}), 1.0);
    EXPECT_EQ(capture.messages, std::vector<std::string>({"Unsupported image types"}));
}

TEST(ZGeneralPixelMapComposite, RandomMapsFollowTheFloatingPointOver)
{
    const struct {
        int source_type, destination_type, flags;
        double opacity;
    } cases[] = {
        {bgra8, bgra8, 1, 1.0},   {bgra8, bgra8, 1, 0.6},   {bgra8, bgra8, 5, 1.0},   {bgra8, bgra8, 5, 0.3},
        {bgra16, bgra16, 1, 1.0}, {bgra16, bgra16, 1, 0.7}, {bgra16, bgra16, 5, 1.0}, {bgra16, bgra16, 5, 0.2},
        {bgra8, bgra16, 1, 1.0},  {bgra8, bgra16, 1, 0.4},  {bgra8, bgra16, 5, 1.0},  {bgra8, bgra16, 5, 0.9},
    };
    int index = 0;
    for (const auto& c : cases) {
        ++index;
        ZGeneralPixelMap source(9, 7, c.source_type);
        fill_with_edges(source, 100u + index);
        pixel_oracle::Guarded g(8, 6, c.destination_type, 200u + index);
        fill_with_edges(g.view, 300u + index);
        g.before = ZGeneralPixelMap(g.parent);
        const ZGeneralPixelMap before(g.view);
        g.view.flags = c.flags;
        // Source rectangle (1, 2, 9, 7) at (-1, 1): source (2 + i, 2 + j) meets (i, 1 + j).
        g.view.composite_region(source, ZIntRect(1, 2, 9, 7), ZIntPoint(-1, 1), c.opacity);
        const int o = int(std::ceil(256 * c.opacity - 0.5));
        const double step = c.destination_type == bgra16 ? 1 / 65535.0 : 1 / 255.0;
        // The mixed rules scale 8-bit colour by 257 / 256: up to one 8-bit step more.
        const double tolerance = c.source_type != c.destination_type ? 2 / 255.0 : 2 * step;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool covered = y >= 1 && x < 7;
                double sa = covered ? level(source, x + 2, y + 1, 3) : 0;
                if (o <= 255)
                    sa = sa * o / 256;
                const double da = level(before, x, y, 3);
                const bool opaque_destination = c.flags & ZGeneralPixelMap::FLAG_BGRX;
                const double na = opaque_destination ? da : sa + da * (1 - sa);
                // A transparent source over a transparent destination is copied at full opacity.
                const bool copies = covered && o > 255 && sa == 0 && da == 0 && !opaque_destination;
                for (int ch = 0; ch < 3; ++ch) {
                    const double dc = level(before, x, y, ch);
                    double expected = dc;
                    const double sc = covered ? level(source, x + 2, y + 1, ch) : 0;
                    if (copies)
                        expected = sc;
                    else if (covered && sa > 0)
                        expected = opaque_destination ? sc * sa + dc * (1 - sa)
                                                      : (sc * sa + dc * da * (1 - sa)) / (sa + da * (1 - sa));
                    const double weight = opaque_destination || copies || !(covered && sa > 0) ? 1 : na;
                    EXPECT_NEAR(level(g.view, x, y, ch) * weight, expected * weight, tolerance)
                        << "case " << index << " pixel " << x << "," << y << " channel " << ch;
                }
                if (copies) {
                    EXPECT_EQ(level(g.view, x, y, 3), 0);
                } else if (covered) {
                    // Over an opaque-flagged destination a fully opaque source is copied whole.
                    const double alpha = !opaque_destination ? (sa > 0 ? na : da) : (o > 255 && sa == 1 ? 1 : da);
                    EXPECT_NEAR(level(g.view, x, y, 3), alpha, tolerance);
                } else {
                    EXPECT_EQ(level(g.view, x, y, 3), da);
                }
            }
        EXPECT_TRUE(g.guard_intact()) << "case " << index;
    }
}

TEST(ZGeneralPixelMapComposite, TranslucentOverAndItsRefusal)
{
    ZGeneralPixelMap source(4, 4, bgra8), destination(4, 4, bgra8);
    fill_with_edges(source, 401);
    fill_with_edges(destination, 402);
    ZGeneralPixelMap result(destination);
    result.composite_transulcent(source);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const double sa = level(source, x, y, 3), da = level(destination, x, y, 3);
            if (sa == 0) {
                EXPECT_EQ(std::vector<uint8_t>(pixel(result, x, y), pixel(result, x, y) + 4),
                          std::vector<uint8_t>(pixel(destination, x, y), pixel(destination, x, y) + 4));
                continue;
            }
            const double na = sa + da * (1 - sa);
            EXPECT_NEAR(level(result, x, y, 3), na, 2.0 / 255);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(level(result, x, y, c) * na,
                            level(source, x, y, c) * sa + level(destination, x, y, c) * da * (1 - sa), 2.0 / 255);
        }
    ZGeneralPixelMap taller(4, 5, bgra8);
    EXPECT_THROW(destination.composite_transulcent(taller), std::runtime_error);

    // Placed at (2, -1): only the overlap changes.
    pixel_oracle::Guarded g(5, 5, bgra8, 403);
    ZGeneralPixelMap opaque(4, 4, bgra8);
    opaque.fill_pixel(0xFF010203u);
    g.view.composite_transulcent(opaque, ZIntPoint(2, -1));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (x >= 2 && y < 3) {
                EXPECT_EQ(level(g.view, x, y, 0), 3 / 255.0);
            } else {
                EXPECT_EQ(level(g.view, x, y, 0), pixel(g.before, x + 3, y + 3)[0] / 255.0);
            }
    EXPECT_TRUE(g.guard_intact());
}

TEST(ZGeneralPixelMapComposite, MaskedCompositeTouchesOnlyPixelsInsideMaskAndRectangle)
{
    for (const int type : {bgra8, bgra16}) {
        ZGeneralPixelMap source(6, 5, type);
        fill_with_edges(source, 501);
        // The mask: pixels whose index is a multiple of 3 are inside.
        ZShortVector labels(30);
        for (int i = 0; i < 30; ++i)
            labels[i] = int16_t(i % 3 == 0);
        const ZRunLengthMask mask(labels, 1);
        pixel_oracle::Guarded g(5, 5, type, 502);
        const ZGeneralPixelMap before(g.view);
        EXPECT_EQ(g.view.composite_masked(source, mask, ZIntRect(1, 1, 6, 4), ZIntPoint(0, 2)), 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                // Destination (x, y) meets source (x + 1, y - 1) inside the clipped block.
                const int sx = x + 1, sy = y - 1;
                const bool in = sy >= 1 && sy < 4 && sx < 6 && (sy * 6 + sx) % 3 == 0;
                ZGeneralPixelMap expected = ZGeneralPixelMap(before, ZIntRect(x, y, x + 1, y + 1));
                if (in) {
                    const bool wide = type == bgra16;
                    if (wide)
                        ZGeneralPixelMap::composite_span_bgra16(reinterpret_cast<uint16_t*>(expected.data),
                                                                reinterpret_cast<const uint16_t*>(pixel(source, sx, sy)), 0, 1);
                    else
                        ZGeneralPixelMap::composite_span_bgra8(expected.data, pixel(source, sx, sy), 0, 1);
                }
                EXPECT_EQ(std::vector<uint8_t>(pixel(g.view, x, y), pixel(g.view, x, y) + g.view.bytes_per_pixel),
                          std::vector<uint8_t>(expected.data, expected.data + expected.bytes_per_pixel))
                    << x << "," << y;
            }
        EXPECT_TRUE(g.guard_intact());
    }
    // The span composite on its own: opaque copies, transparent skips, the rest blends to opaque.
    uint8_t d[12] = {100, 100, 100, 10, 100, 100, 100, 10, 100, 100, 100, 10};
    const uint8_t s[12] = {1, 2, 3, 255, 1, 2, 3, 0, 200, 200, 200, 128};
    ZGeneralPixelMap::composite_span_bgra8(d, s, 0, 3);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 12),
              std::vector<uint8_t>({1, 2, 3, 255, 100, 100, 100, 10, 149, 149, 149, 255}));
    ZGeneralPixelMap grey(2, 2, ZGeneralPixelMap::Alpha8);
    EXPECT_NE(grey.composite_masked(grey, ZRunLengthMask()), 0);
}
