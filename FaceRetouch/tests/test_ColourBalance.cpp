// Colour balance and the low-saturation tint: the stated cases, a plain per-pixel loop for
// each, and untouched pixels outside the layer and the area. (8 against 16 bits: the table
// of test_EightSixteenBitPairs.cpp.)

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/ColourBalance.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/tests/PixelMapTestSupport.h"

#include <algorithm>
#include <cmath>

using pixel_map_test::fill_random;
using pixel_map_test::same_pixels;

namespace {

// Blue goes in the lowest byte, so row(0)[0], [1] and [2] read back as B, G, R. The fourth byte is
// 0x7f rather than 255, so a kernel that overwrites it is noticed.
ZGeneralPixelMap one_pixel(int b, int g, int r)
{
    ZGeneralPixelMap m(1, 1, ZGeneralPixelMap::BGRA8);
    m.fill_pixel(uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0x7f000000u);
    return m;
}

ZGeneralPixelMap one_mask(int v)
{
    ZGeneralPixelMap m(1, 1, ZGeneralPixelMap::Alpha8);
    m.fill(v);
    return m;
}

}  // namespace

TEST(ColourBalance, GreyPixelWithWarmth)
{
    ZGeneralPixelMap p = one_pixel(128, 128, 128);
    // With warmth 1 the shift is 1/4, raised by 1 + 4.5 x 0.1 because a grey pixel has no
    // saturation: 0.3625. Blue loses 0.3625 x 128 = 46.4 and green half of that, and both results
    // are truncated.
    balance_colour(p, one_mask(255), ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), 1, 0, 0);
    EXPECT_EQ(p.row(0)[0], 81);   // 128 - 46.4
    EXPECT_EQ(p.row(0)[1], 104);  // 128 - 0.3625 x 128 x 0.5
    EXPECT_EQ(p.row(0)[2], 128);
    EXPECT_EQ(p.row(0)[3], 0x7f);
    // Half the mask range weighs fully; a zero mask leaves the pixel whatever the settings.
    ZGeneralPixelMap q = one_pixel(128, 128, 128);
    balance_colour(q, one_mask(128), ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), 1, 0, 0);
    EXPECT_TRUE(same_pixels(q, p));
    ZGeneralPixelMap z = one_pixel(30, 90, 200);
    balance_colour(z, one_mask(0), ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), -2, 3, 1);
    EXPECT_TRUE(same_pixels(z, one_pixel(30, 90, 200)));
}

TEST(ColourBalance, MatchesThePlainLoop)
{
    ZGeneralPixelMap image(17, 11, ZGeneralPixelMap::BGRA8), mask(17, 11, ZGeneralPixelMap::Alpha8);
    fill_random(image, 3);
    fill_random(mask, 4);
    // The kernel works in place, so the expected values need this copy of the input.
    const ZGeneralPixelMap before(image);
    const ZIntPoint origin(30, 40);
    // Less the origin, this area is columns 1 to 14 and rows 2 to 10 of the layer: a border stays
    // outside on three sides, while the bottom edge is flush with the layer.
    const ZIntRect area(31, 42, 45, 51);
    const double warmth = 0.7, darkness = -0.4, spread = 0.6;
    balance_colour(image, mask, area, origin, warmth, darkness, spread);
    const double h = warmth / 4, F = 1 - darkness / 4, s = 1 + spread / 4;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 17; ++x) {
            const uint8_t* o = before.row(y) + 4 * x;
            double want[4] = {double(o[0]), double(o[1]), double(o[2]), double(o[3])};
            const int m = mask.row(y)[x];
            if (x >= 1 && x < 15 && y >= 2 && y < 11 && m != 0) {
                const double B = o[0], G = o[1], R = o[2];
                const double W = std::min(1.0, m / 127.5);
                // A is above 0 only for R > G > B, and reaches 1 when both gaps are about 64 (16 x
                // 64 x 64 / 65025 = 1.008).
                const double A = std::min(1.0, 16 * std::max(0.0, R - G) * std::max(0.0, G - B) / 255 / 255);
                const double base = std::min(0.8 * G, B), G1 = base + (G - base) * s;
                // The A == 0 case must come first: R may equal B there, and the quotient would
                // divide by zero. Any A above 0 implies R > B.
                const double C = A == 0 ? 0.5 : A * std::clamp((R - G1) / (R - B), 0.0, 1.0) + (1 - A) * 0.5;
                // The + 1 keeps a red of 0 from dividing by zero.
                const double S = std::max(0.0, (R - B) / (R + 1) - 0.2);
                double E = h / (1 + 1.5 * S);
                // The boost falls from 1.45 at S = 0 to 1 at S = 0.1, so the shift has no jump at
                // the limit.
                if (S < 0.1)
                    E *= 1 + 4.5 * (0.1 - S);
                // Each channel is clamped before it is mixed with the original by W, and truncated
                // only after the mix.
                want[2] = std::trunc(std::clamp(R * F, 0.0, 255.0) * W + R * (1 - W));
                want[1] = std::trunc(std::clamp((G1 - E * R * C) * F, 0.0, 255.0) * W + G * (1 - W));
                want[0] = std::trunc(std::clamp((B - E * R) * F, 0.0, 255.0) * W + B * (1 - W));
            }
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(image.row(y)[4 * x + c], int(want[c])) << x << "," << y << " c" << c;
        }
}

TEST(LowSaturationTint, StatedCasesAndThePlainLoop)
{
    // Saturation 90 against a threshold of 100: t = 10 thirty-seconds at full mask.
    {
        // A pixel of saturation (255 - 165) x 255 / 255 = 90.
        ZGeneralPixelMap p = one_pixel(165, 200, 255);
        // In B, G, R order, like the pixels; the red entry is the divisor of the other two.
        const int reference[3] = {100, 150, 200};
        tint_low_saturation(p, one_mask(255), 1.0, 100, reference, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
        // tb is 127 and tg 191, so blue becomes 4900 / 32 = 153 and green 6310 / 32 = 197. Red is
        // already the pixel's maximum and stays.
        const int t = 10, tb = 255 * 100 / 200, tg = 255 * 150 / 200;
        EXPECT_EQ(p.row(0)[0], (165 * (32 - t) + t * tb) / 32);
        EXPECT_EQ(p.row(0)[1], (tg * t + 200 * (32 - t)) / 32);
        EXPECT_EQ(p.row(0)[2], 255);
        // A reference red of 0 changes nothing.
        ZGeneralPixelMap q = one_pixel(165, 200, 255);
        const int no_red[3] = {100, 150, 0};
        tint_low_saturation(q, one_mask(255), 1.0, 100, no_red, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
        EXPECT_TRUE(same_pixels(q, one_pixel(165, 200, 255)));
    }
    ZGeneralPixelMap image(17, 11, ZGeneralPixelMap::BGRA8), mask(17, 11, ZGeneralPixelMap::Alpha8);
    fill_random(image, 13);
    fill_random(mask, 14);
    const ZGeneralPixelMap before(image);
    const int reference[3] = {90, 130, 210};
    tint_low_saturation(image, mask, 1.5, 120, reference, ZIntRect(1, 1, 16, 10), ZIntPoint(0, 0));
    // The strength scales the threshold: 1.5 x 120.
    const int T = 180;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 17; ++x) {
            const uint8_t* o = before.row(y) + 4 * x;
            int want[4] = {o[0], o[1], o[2], o[3]};
            const int B = o[0], G = o[1], R = o[2], m = mask.row(y)[x];
            // A red of 0 is skipped, which also keeps mx above 0 for the division below.
            if (x >= 1 && x < 16 && y >= 1 && y < 10 && m != 0 && R != 0) {
                const int mx = std::max({B, G, R}), sat = (mx - std::min({B, G, R})) * 255 / mx;
                if (sat < T) {
                    // The multiplication comes before the integer division: a saturation of 170
                    // under a mask of 64 gives 10 x 64 / 127 = 5.
                    const int t = std::min(T - sat, 32) * std::min(m, 127) / 127;
                    const int tb = mx * 90 / 210, tg = mx * 130 / 210;
                    want[0] = std::min(255, (B * (32 - t) + t * tb) / 32);
                    want[1] = std::min(255, (tg * t + G * (32 - t)) / 32);
                    // Red moves towards the pixel's largest channel, so it changes only where blue
                    // or green exceeds it.
                    want[2] = (mx * t + R * (32 - t)) / 32;
                }
            }
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(image.row(y)[4 * x + c], want[c]) << x << "," << y;
        }
}
