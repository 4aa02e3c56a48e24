// Tone, blending and sample arithmetic: the worked values as a table, random rectangles
// against pixel-by-pixel references with guard bands, and the add / subtract round trip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::ReportCapture;
using pixel_map_test::same_pixels;
using pixel_map_test::sample16;
using pixel_map_test::set_sample16;
using pixel_oracle::grey8;
using pixel_oracle::grey16;
using pixel_oracle::bgra8;
using pixel_oracle::bgra16;

namespace {

// Copies the low bytes of the value into the four pixels of a 2 x 2 map. On a little-endian
// machine 0x80102030 gives B 0x30, G 0x20, R 0x10 and alpha 0x80, and an 8-bit grey map takes just
// the lowest byte. The source is 8 bytes long, so a type with larger pixels must not be passed.
ZGeneralPixelMap filled(int type, uint64_t pixel_value)
{
    ZGeneralPixelMap map(2, 2, type);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memcpy(pixel(map, x, y), &pixel_value, size_t(map.bytes_per_pixel));
    return map;
}

}  // namespace

TEST(ZGeneralPixelMapTone, WorkedValues)
{
    // The plain sums wrap modulo 256: 100 + 200 gives 44 and 10 - 20 gives 246, while the
    // saturated sum of 100 and 200 stops at 255. Limits are given as 8-bit levels and widened for
    // 16-bit maps, so 10 becomes 10 x 257 = 2570. Scaling leaves alpha alone: 0x80 stays while the
    // colours double.
    const struct {
        int type;
        uint64_t start;
        // A plain function pointer is enough because the lambdas capture nothing; a case has to
        // carry its arguments in its own body.
        void (*operation)(ZGeneralPixelMap&);
        // Samples in memory order: B, G, R, A for colour, a single value for grey.
        std::vector<int> expected;
    } cases[] = {
        {bgra8, 0, [](ZGeneralPixelMap& m) { m.fill_level(0.5); }, {127, 127, 127, 127}},
        {grey16, 0, [](ZGeneralPixelMap& m) { m.fill_level(0.5); }, {32767}},
        {grey8, 200, [](ZGeneralPixelMap& m) { m.scale_values(2); }, {255}},
        {bgra8, 0x80102030, [](ZGeneralPixelMap& m) { m.scale_values(2); }, {0x60, 0x40, 0x20, 0x80}},
        {bgra8, 0xFF000000, [](ZGeneralPixelMap& m) { m.blend_rect(0x80FF0000u, ZIntRect(0, 0, 5, 5)); }, {0, 0, 127, 255}},
        {grey16, 1000, [](ZGeneralPixelMap& m) { m.clamp_min_in_rect(10, ZIntRect(-1, -1, 5, 5)); }, {2570}},
        {grey8, 100, [](ZGeneralPixelMap& m) { m.clamp_max_in_rect(60, ZIntRect(0, 0, 1, 1)); }, {60}},
        {grey8, 10, [](ZGeneralPixelMap& m) { m.subtract_region(filled(grey8, 20)); }, {246}},
        {grey8, 100, [](ZGeneralPixelMap& m) { m.add_pixels(filled(grey8, 200)); }, {44}},
        {grey8, 100, [](ZGeneralPixelMap& m) { m.add_saturated(filled(grey8, 200), ZIntPoint(-3, 0)); }, {255}},
        {grey8, 250, [](ZGeneralPixelMap& m) { m.add_scaled(filled(grey8, 255), 10); }, {4}},
        // Blending a colour at opacity 0.5 and alpha 1 uses ca = 127.
        {bgra8, 0xFF000000, [](ZGeneralPixelMap& m) { m.blend_colour(ZFloatColour(1, 1, 1, 1), 0.5); }, {126, 126, 126, 255}},
        {bgra8, 0xFF000000, [](ZGeneralPixelMap& m) { m.blend_colour(ZFloatColour(1, 0, 0, 1), 2); }, {0, 0, 255, 255}},
        {bgra8, 0x11223344, [](ZGeneralPixelMap& m) { m.blend_colour(ZFloatColour(1, 1, 1, 0), 0.9); }, {0x44, 0x33, 0x22, 0x11}},
    };
    int index = 0;
    for (const auto& c : cases) {
        ZGeneralPixelMap map = filled(c.type, c.start);
        // Just the pixel at (0, 0) is compared afterwards, so a case's rectangle or offset has to
        // reach it.
        c.operation(map);
        EXPECT_EQ(pixel_oracle::samples_at(map, 0, 0), c.expected) << "case " << index++;
    }
    ZGeneralPixelMap wide(2, 1, ZGeneralPixelMap::BGRA64);
    // Level 1 has to set all bits of the samples, alpha included, across the 64 bytes read below.
    wide.fill_level(1);
    EXPECT_EQ(std::vector<uint8_t>(wide.data, wide.data + 64), std::vector<uint8_t>(64, 255));
}

TEST(ZGeneralPixelMapTone, RadialFadeAndJitter)
{
    // 9 x 9: the centre takes the value, the corners are unchanged; placed half outside the
    // map it only writes inside.
    pixel_oracle::Guarded g(9, 9, grey8, 7);
    const ZGeneralPixelMap before(g.view);
    g.view.radial_fade(200, ZIntRect(0, 0, 9, 9));
    EXPECT_EQ(*pixel(g.view, 4, 4), 200);
    EXPECT_EQ(*pixel(g.view, 0, 0), *pixel(before, 0, 0));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            // The weight is 1 up to half the radius of 4 and then falls linearly to 0 at the
            // radius. At distance 3 it is 0.5, so an old value of 100 becomes 150; the corners, at
            // about 5.7, keep theirs.
            const double t = std::clamp(2 * (1 - std::hypot(x - 4, y - 4) / 4), 0.0, 1.0);
            EXPECT_EQ(*pixel(g.view, x, y), int((1 - t) * *pixel(before, x, y) + 200 * t));
        }
    // Only columns 0 to 4 and rows 5 to 8 of this rectangle lie in the map. A write beyond them to
    // the left or below would show in the guard band.
    g.view.radial_fade(0, ZIntRect(-4, 5, 5, 14));
    g.view.radial_fade(0, ZIntRect(3, 3, 4, 4));  // radius 0: nothing
    EXPECT_TRUE(g.guard_intact());

    // Spread 1 leaves the region as it was; spread 3 moves pixels by at most 2.
    ZGeneralPixelMap map(12, 10, grey16);
    fill_random(map, 8);
    const ZGeneralPixelMap original(map);
    ZIntRect r(-2, 1, 20, 8);
    // The rectangle is passed by reference and comes back clipped to the map, and the later calls
    // reuse the clipped one.
    map.jitter(r, 1);
    EXPECT_TRUE(same_pixels(map, original));
    EXPECT_EQ(r, ZIntRect(0, 1, 12, 8));
    map.jitter(r, 3);
    // Spread 0 must move nothing, since a further move could carry a pixel beyond the distance
    // searched below.
    map.jitter(r, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            bool found = false;
            for (int dy = -2; dy <= 2 && !found; ++dy)
                for (int dx = -2; dx <= 2 && !found; ++dx) {
                    // Source positions are clamped to the region, columns 0 to 11 and rows 1 to 7,
                    // so an offset past its edge lands on an edge pixel.
                    const int sx = std::clamp(x + dx, 0, 11), sy = std::clamp(y + dy, 1, 7);
                    // Rows 0, 8 and 9 are outside the region, so their samples are looked for in
                    // their own row.
                    found = sample16(map, x, y, 0) == sample16(original, sx, y < 1 || y >= 8 ? y : sy, 0);
                }
            EXPECT_TRUE(found) << x << "," << y;
        }
}

// The round trip works because both operations wrap: in 8 bits 200 + 100 gives 44, and 44 - 100
// gives 200 again. Saturating either one would lose the original value.
TEST(ZGeneralPixelMapTone, DifferencesRoundTripExactly)
{
    for (const int type : {grey8, grey16, bgra8, bgra16}) {
        // From point (2, 3) the 9 x 8 map has exactly 7 x 5 pixels left, so the whole of the
        // smaller map takes part.
        ZGeneralPixelMap a(7, 5, type), b(9, 8, type);
        fill_random(a, 11);
        fill_random(b, 12);
        ZGeneralPixelMap c(a);
        c.add_pixels(b, ZIntPoint(2, 3));
        c.subtract_region(b, ZIntPoint(2, 3));
        EXPECT_TRUE(same_pixels(c, a)) << type;
        // A point outside the other map does nothing.
        c.add_pixels(b, ZIntPoint(-1, 0));
        // Column 9 is one past the other map's last column, and -1 above is one before its first.
        c.subtract_region(b, ZIntPoint(9, 0));
        EXPECT_TRUE(same_pixels(c, a));
    }
    // subtract_clamped from a point: negative coordinates become 0 in the caller's point.
    ZGeneralPixelMap map = filled(bgra8, 0x10101010), other = filled(bgra8, 0x20080808);
    ZIntPoint at(-4, 1);
    // The other map lands at (0, 1), so row 0 keeps its 16. In row 1 the colours become 16 - 8 =
    // 8, and alpha, 16 - 32, stops at 0.
    map.subtract_clamped(other, at);
    EXPECT_EQ(at, ZIntPoint(0, 1));
    EXPECT_EQ(pixel_oracle::samples_at(map, 0, 0), std::vector<int>({16, 16, 16, 16}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(map, 1, 1), pixel(map, 1, 1) + 4), std::vector<uint8_t>({8, 8, 8, 0}));
}

TEST(ZGeneralPixelMapTone, MaskBlendsFollowTheirRules)
{
    std::mt19937 random(13);
    for (int trial = 0; trial < 60; ++trial) {
        // Depth and inversion repeat every 4 trials and the colour form every 3, so 12 trials go
        // through all eight combinations.
        const int type = trial % 2 ? bgra16 : bgra8;
        const int full = type == bgra16 ? 65535 : 255;
        const bool invert = trial % 4 >= 2;
        ZGeneralPixelMap source(6, 5, type), mask(6, 5, type == bgra16 ? grey16 : grey8);
        fill_random(source, 100u + trial);
        fill_random(mask, 200u + trial);
        // Some mask samples at the ends of the range.
        for (int i = 0; i < 6; ++i) {
            // These samples hit the cases of no effect and full effect, which random values rarely
            // give, above all at 16 bits. Inversion swaps the two.
            if (type == bgra16)
                set_sample16(mask, i, i % 5, 0, uint16_t(i % 2 ? 0 : 65535));
            else
                *pixel(mask, i, i % 5) = uint8_t(i % 2 ? 0 : 255);
        }
        pixel_oracle::Guarded g(6, 5, type, 300u + trial);
        const ZGeneralPixelMap before(g.view);
        // The remainder is taken while the number is still unsigned, giving offsets from -3 to 3.
        // The placed map can hang over any side but still overlaps by at least 3 x 2 pixels.
        const ZIntPoint at(int(random() % 7) - 3, int(random() % 7) - 3);
        const bool colour_form = trial % 3 == 0;
        const ZFloatColour colour(0.9, 0.5, 0.1, 0.75);
        if (colour_form)
            g.view.blend_colour_through_mask(colour, mask, at, invert);
        else
            g.view.blend_through_mask(source, mask, at, invert);
        // Both depths are read as 64-bit values because a product such as 65535 x 65535 does not
        // fit a signed 32-bit integer.
        auto sample = [&](const ZGeneralPixelMap& m, int x, int y, int c) -> int64_t {
            return type == bgra16 ? sample16(m, x, y, c) : pixel(m, x, y)[c];
        };
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int sx = x - at.x, sy = y - at.y;
                    int64_t expected = sample(before, x, y, c);
                    // Alpha and the pixels the mask does not cover must keep their old values.
                    if (c < 3 && sx >= 0 && sx < 6 && sy >= 0 && sy < 5) {
                        int64_t m = type == bgra16 ? sample16(mask, sx, sy, 0) : *pixel(mask, sx, sy);
                        // Inversion comes before the zero test below, so a mask sample at full
                        // range then means no change.
                        if (invert)
                            m = full - m;
                        if (colour_form) {
                            const int64_t ca = type == bgra16 ? level_to_16bit(0.75) : level_to_8bit(0.75);
                            const double comp[3] = {colour.b, colour.g, colour.r};  // as stored, in floats
                            const int64_t cc = type == bgra16 ? level_to_16bit(comp[c]) : level_to_8bit(comp[c]);
                            // Mask and colour alpha are combined first, and the division
                            // truncates. A mask sample of 1 with an alpha below full gives 0 and
                            // leaves the pixel unchanged.
                            const int64_t k = m * ca / full;
                            if (k > 0)
                                expected = (cc * k + expected * (full - k)) / full;
                        } else if (m > 0) {
                            // With 8-bit values, 100 under a source of 200 at mask 51 gives (100 x
                            // 204 + 200 x 51) / 255 = 120. A full mask copies the source exactly.
                            expected = (expected * (full - m) + sample(source, sx, sy, c) * m) / full;
                        }
                    }
                    EXPECT_EQ(sample(g.view, x, y, c), expected) << trial << " " << x << "," << y << "," << c;
                }
        EXPECT_TRUE(g.guard_intact());
    }
    ReportCapture capture;
    ZGeneralPixelMap bgrx(2, 2, ZGeneralPixelMap::BGRX8), mask(2, 2, grey8);
    // A map type without support is reported once, here through the form that takes no offset.
    bgrx.blend_colour_through_mask(ZFloatColour(1, 1, 1, 1), mask, false);
    EXPECT_EQ(capture.messages, std::vector<std::string>({"Unsupported image type"}));
}

TEST(ZGeneralPixelMapTone, CrossFadeMatchesWeightedSum)
{
    // OpenCV's weighted sum is the reference: (1 - f) d + f s, rounded, within one step of
    // the 1 / 32768 weight; factor 0 keeps the map and 1 copies the source exactly.
    // Factors outside [0, 1] act as the nearer end. The map is a view with a guard band.
    const double factors[] = {0.0, 0.25, 0.5, 0.7, 1.0, -2.0, 3.0};
    const int types[] = {grey8, grey16, bgra8, bgra16};
    uint32_t seed = 11;
    for (int type : types)
        for (double f : factors) {
            SCOPED_TRACE(testing::Message() << "type " << type << " factor " << f);
            pixel_oracle::Guarded g(37, 23, type, seed++);
            ZGeneralPixelMap source(37, 23, type);
            fill_random(source, seed++);
            const ZGeneralPixelMap before(g.view);
            g.view.blend(source, f);
            const double fc = std::clamp(f, 0.0, 1.0);
            cv::Mat expected;
            // addWeighted rounds and saturates to the depth of its inputs, so the matrix compares
            // sample for sample with the blended view.
            cv::addWeighted(pixel_oracle::as_mat(before), 1 - fc, pixel_oracle::as_mat(source), fc, 0.0, expected);
            if (fc == 0.0)
                EXPECT_TRUE(same_pixels(g.view, before));
            else if (fc == 1.0)
                EXPECT_TRUE(same_pixels(g.view, source));
            else
                EXPECT_LE(pixel_oracle::max_difference(g.view, expected), 1);
            EXPECT_TRUE(g.guard_intact());
        }

    ReportCapture capture;
    ZGeneralPixelMap a(4, 3, bgra8), smaller(3, 3, bgra8), other(4, 3, bgra16), wide(4, 3, ZGeneralPixelMap::BGRA32);
    fill_random(a, 1);
    const ZGeneralPixelMap kept(a);
    a.blend(smaller, 0.5);
    a.blend(other, 0.5);
    // Blending the map with itself satisfies the size and type comparison, so the call gets as far
    // as the check for supported types.
    wide.blend(wide, 0.5);
    EXPECT_TRUE(same_pixels(a, kept));
    EXPECT_EQ(capture.messages, std::vector<std::string>({"Blend needs maps of one size and type",
                                                          "Blend needs maps of one size and type",
                                                          "Unsupported image type"}));
}

TEST(ZGeneralPixelMapTone, ScaleValuesOfSixteenBitColour)
{
    // B, G and R each min(trunc(v f), 65535); alpha untouched.
    for (double f : {0.3, 1.7}) {
        ZGeneralPixelMap map(9, 5, bgra16);
        fill_random(map, 5);
        const ZGeneralPixelMap before(map);
        map.scale_values(f);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int v = sample16(before, x, y, c);
                    // The limit is applied before the conversion to int. At factor 1.7 a sample of
                    // 40000 gives 68000 and is held at 65535; at 0.3 a sample of 7 gives 2.1 and
                    // becomes 2.
                    const int expected = c == 3 ? v : static_cast<int>(std::min(std::trunc(v * f), 65535.0));
                    EXPECT_EQ(sample16(map, x, y, c), expected) << f << " " << x << "," << y << "," << c;
                }
    }
}
