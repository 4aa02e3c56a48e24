// Radial tint: the weight table's stated values (strength 0, the centre weight, strengths
// above 1 saturating), far points at the last weight, the ellipse following the rectangle,
// and the application on 8- and 16-bit images against a per-pixel loop written from the
// formulas, with a region and an origin.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "FaceRetouch/Looks/RadialTint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

const double dark[4] = {0.1, 0.05, 0.0, 1.0};

// Expected table entry, not limited to 255. i / 4096 is a squared distance, so its root is the
// distance; the weight reaches half strength where 3 * distance = 2 * (width + 0.3), which for
// width 0.5 is near i = 1165.
int table_weight(double strength, double hardness, double width, int i)
{
    return int((std::tanh((1 + hardness) * (3 * std::sqrt(i / 4096.0) / (width + 0.3) - 2)) + 1) * 0.5 * 255 * strength);
}

TEST(RadialTint, WeightTable)
{
    struct Case {
        double strength, hardness, width;
        int centre;  // weight at i = 0
    };
    // At i = 0 the width drops out and only tanh(-2 * (1 + hardness)) is left: hardness 0 gives
    // 4.59, cut to 4, for both widths.
    const Case cases[] = {{0.0, 0.0, 0.5, 0}, {1.0, 0.0, 0.5, 4}, {1.0, 0.0, 3.0, 4}, {0.5, 1.0, 0.2, 0},
                          {1.0, -0.5, 1.0, int((std::tanh(-1.0) + 1) * 0.5 * 255)}};
    for (const Case& c : cases) {
        RadialTint tint;
        tint.set_up(c.strength, c.hardness, c.width, dark, 200, 100, 10, 20, 0, 0);
        EXPECT_EQ(tint.inq_weight_entry(0), c.centre);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(tint.inq_weight_entry(i), table_weight(c.strength, c.hardness, c.width, i)) << i;
        if (c.strength == 0.0) {
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ(tint.inq_weight_entry(i), 0);
        }
    }
    // Strength 3: the byte no longer wraps, large weights saturate at 255 and the table
    // never decreases.
    RadialTint strong;
    strong.set_up(3.0, 0.0, 0.5, dark, 200, 100, 0, 0, 0, 0);
    int last = 0;
    for (int i = 0; i < 4096; ++i) {
        const int w = strong.inq_weight_entry(i);
        // Unlimited, the last entry would be about 742; with these settings the table reaches 255
        // near i = 796.
        EXPECT_EQ(w, std::min(255, table_weight(3.0, 0.0, 0.5, i))) << i;
        EXPECT_GE(w, last);
        last = w;
    }
    EXPECT_EQ(last, 255);
}

TEST(RadialTint, CentreFarPointsAndEllipse)
{
    RadialTint tint;
    // Rectangle 200 x 100 at (10, 20); u = v = 0 puts the centre at its middle.
    tint.set_up(1.0, 0.0, 0.5, dark, 200, 100, 10, 20, 0, 0);
    // The centre is taken over the size plus one and then truncated: 110.5 becomes 110, and 70.5
    // becomes 70 for y.
    EXPECT_EQ(tint.inq_centre_x(), int(201 * 0.5 + 10));
    EXPECT_EQ(tint.inq_centre_y(), int(101 * 0.5 + 20));
    const int cx = tint.inq_centre_x(), cy = tint.inq_centre_y();
    EXPECT_EQ(tint.inq_weight(cx, cy), 4);
    EXPECT_EQ(tint.inq_weight(cx + 100000, cy - 90000), tint.inq_weight_entry(4095));
    // The differences, about 2000000000, still fit an int but their squares don't, so this point
    // checks that the distance doesn't wrap round to a nearer entry.
    EXPECT_EQ(tint.inq_weight(-2000000000, 2000000000), tint.inq_weight_entry(4095));
    // Half-width along x and half-height along y are the same distance on the ellipse.
    for (int k : {10, 25, 50}) {
        // The sides are 200 : 100, so y offsets count double: 50 across and 25 down both give a
        // squared distance of 2500, hence equal weights.
        EXPECT_EQ(tint.inq_weight(cx + 2 * k, cy), tint.inq_weight(cx, cy + k)) << k;
        EXPECT_EQ(tint.inq_weight(cx - 2 * k, cy), tint.inq_weight(cx, cy - k)) << k;
    }
    EXPECT_GT(tint.inq_weight(cx + 100, cy), tint.inq_weight(cx + 20, cy));
    // u = -1, v = +1: the left edge and the bottom edge of the rectangle.
    RadialTint corner;
    // The centres follow (1 + u) / 2 * 201 + 10 and (1 + v) / 2 * 101 + 20, so v = 1 lands on 121.
    corner.set_up(1.0, 0.0, 0.5, dark, 200, 100, 10, 20, -1, 1);
    EXPECT_EQ(corner.inq_centre_x(), 10);
    EXPECT_EQ(corner.inq_centre_y(), 121);
}

// Random pixels from a fixed seed are tinted in place at both depths, then each channel is worked
// out again from the untouched copy. Only the centre and the weight table come from the class;
// distance, region and blend are computed here.
TEST(RadialTint, ApplicationMatchesAPerPixelLoop)
{
    std::mt19937 rng(2);
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        const bool deep = type == ZGeneralPixelMap::BGRA16;
        const int top = deep ? 65535 : 255;
        ZGeneralPixelMap image(320, 260, type);
        std::uniform_int_distribution<int> any(0, top);
        auto at = [&](ZGeneralPixelMap& m, int x, int y, int c) -> int {
            return deep ? reinterpret_cast<uint16_t*>(m.row(y))[4 * x + c] : m.row(y)[4 * x + c];
        };
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    if (deep)
                        reinterpret_cast<uint16_t*>(image.row(y))[4 * x + c] = uint16_t(any(rng));
                    else
                        image.row(y)[4 * x + c] = uint8_t(any(rng));
                }
        const ZGeneralPixelMap before = image;
        RadialTint tint;
        const double colour[4] = {0.25, 0.5, 0.75, 0.0};
        tint.set_up(0.8, 0.5, 0.4, colour, 180, 120, 40, 30, 0.2, -0.3);
        const ZIntPoint origin(15, 25);
        // The region is in the shifted coordinates, pixel plus origin, with right and bottom
        // excluded: it covers pixels x 5 to 284 and y 5 to 244.
        const ZIntRect region(20, 30, 300, 270);  // runs past the image's bottom
        tint.apply(image, region, origin);

        const int cx = tint.inq_centre_x(), cy = tint.inq_centre_y();
        const double aspect = 180.0 / 120.0;
        // Division rounded up, giving 1036 here. The squared distance 2 * 91 * 91 = 16562 then
        // maps to 16562 * 256 / 1036 = 4092, just inside the 4096 entries.
        const uint64_t scale = ((180 / 2 + 1) * (180 / 2 + 1) * 2 * 256 + 4094) / 4095;
        int tinted = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const int X = x + origin.x, Y = y + origin.y;
                const bool inside = X >= region.left && X < region.right && Y >= region.top && Y < region.bottom;
                // The stretched square is truncated before x is added: one row off the centre
                // gives 2.25, cut to 2. Rounding it otherwise could pick a neighbouring entry.
                const int e = int(std::pow((Y - cy) * aspect, 2));
                const uint64_t d2 = uint64_t(e) + uint64_t((X - cx) * (X - cx));
                const int w = inside ? tint.inq_weight_entry(int(std::min<uint64_t>(4095, d2 * 256 / scale))) : 0;
                // Counted so that the comparison can't pass with an image that was hardly tinted.
                tinted += w > 0;
                for (int c = 0; c < 4; ++c) {
                    const int old = at(const_cast<ZGeneralPixelMap&>(before), x, y, c);
                    const int col = int(colour[c] * top);
                    // Alpha keeps its old value, so colour[3] has no effect. With w = 128, old =
                    // 200 and col = 63 the result is 33664 >> 8 = 131. At 16 bits the sum stays
                    // below 65536 * 256, which fits an int.
                    const int want = c == 3 || w == 0 ? old : (w * col + old * (256 - w)) >> 8;
                    ASSERT_EQ(at(image, x, y, c), want) << type << " " << x << "," << y << " c " << c;
                }
            }
        EXPECT_GT(tinted, 10000);
    }
}

TEST(RadialTint, DarkTintDarkensTheCornersMoreThanTheCentre)
{
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        const bool deep = type == ZGeneralPixelMap::BGRA16;
        ZGeneralPixelMap image(200, 160, type);
        // Bytes of 0xFF give full white at either depth, so one fill serves both.
        for (int y = 0; y < image.height; ++y)
            std::memset(image.row(y), 0xFF, size_t(image.width) * image.bytes_per_pixel);
        RadialTint tint;
        const double black[4] = {0, 0, 0, 1};
        tint.set_up(1.0, 0.0, 0.5, black, 200, 160, 0, 0, 0, 0);
        tint.apply(image, ZIntRect(0, 0, 200, 160), ZIntPoint(0, 0));
        auto grey = [&](int x, int y) {
            // Dividing by 257 brings 65535 to 255, so the same limits hold for both depths. One
            // channel is enough because white and black are equal in all three colours.
            return deep ? reinterpret_cast<uint16_t*>(image.row(y))[4 * x + 1] / 257 : image.row(y)[4 * x + 1];
        };
        // The centre falls on (100, 80), where weight 4 leaves 255 * 252 >> 8 = 251. At corner (0,
        // 0) the weight is about 246, which leaves 9.
        EXPECT_GT(grey(100, 80), 240) << type;
        EXPECT_LT(grey(0, 0), grey(100, 80) - 100) << type;
        EXPECT_LT(grey(199, 159), grey(100, 80) - 100) << type;
    }
}

} // namespace
