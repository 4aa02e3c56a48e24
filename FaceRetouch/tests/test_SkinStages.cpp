// The skin hue, saturation and value stages: each 8-bit kernel against a plain per-pixel
// loop written here from the formulas, the stated cases, map coverage (strict on the left
// for the hue stage, inclusive for the others) and the texture anchored to the page.
// (8 against 16 bits: the table of test_EightSixteenBitPairs.cpp.)

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/SkinStages.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/tests/PixelMapTestSupport.h"

#include <algorithm>
#include <cstring>
#include <random>

using pixel_map_test::fill_random;
using pixel_map_test::same_pixels;

namespace {

constexpr int kW = 19, kH = 13;

// A random 8-bit HSV tile (hue 0 .. 251) and its 16-bit twin (value x 257).
ZGeneralPixelMap hsv8(uint32_t seed)
{
    ZGeneralPixelMap m(kW, kH, ZGeneralPixelMap::BGRA8);
    fill_random(m, seed);
    // Only byte 0, the hue, is folded below 252. The wrap branch of the hue loop relies on it:
    // when two hues lie more than 127 apart, a target of 127 or more must be the larger one.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            m.row(y)[4 * x] = uint8_t(m.row(y)[4 * x] % 252);
    return m;
}

ZGeneralPixelMap grey8(uint32_t seed, int w = kW, int h = kH)
{
    ZGeneralPixelMap m(w, h, ZGeneralPixelMap::Alpha8);
    fill_random(m, seed);
    return m;
}

ZGeneralPixelMap four_bytes(uint32_t seed, int w, int h)
{
    ZGeneralPixelMap m(w, h, ZGeneralPixelMap::BGRA8);
    fill_random(m, seed);
    return m;
}

// Reads the upper two bytes of a four-byte pixel as one value, the place where 40000 << 16 puts it
// on a little-endian machine.
int v16(const ZGeneralPixelMap& m, int x, int y)
{
    return *reinterpret_cast<const uint16_t*>(m.row(y) + 4 * x + 2);
}

// Every tile pixel processed: the whole tile as the area at origin (100, 60).
const ZIntPoint kOrigin(100, 60);
const ZIntRect kArea(100, 60, 100 + kW, 60 + kH);

// Rounds down for negative values too: -1 >> 8 is -1, where -1 / 256 would be 0. Shift and
// division therefore cannot be swapped in the loops below.
int64_t shr(int64_t v, int n)
{
    return v >> n;  // arithmetic
}

}  // namespace

TEST(SkinHueStage, MatchesThePlainLoopWithShadingMaps)
{
    const ZGeneralPixelMap source = hsv8(1), target = hsv8(2);
    ZGeneralPixelMap working = hsv8(3);
    const ZGeneralPixelMap before(working);
    const ZGeneralPixelMap mask = grey8(4);
    const ZGeneralPixelMap a = four_bytes(5, 8, 8), b = four_bytes(6, 30, 30);
    // The rectangle is the covered part of the tile, and the point is the tile position of the
    // map's own pixel (0, 0): tile (x, y) reads map a at (x - 2, y - 1) and map b at (x + 3, y).
    const SkinTileMap map_a{&a, ZIntRect(3, 2, 9, 9), ZIntPoint(2, 1)};
    const SkinTileMap map_b{&b, ZIntRect(0, 0, 19, 13), ZIntPoint(-3, 0)};
    SkinHueParameters p;
    p.strength = 0.6;
    p.ref_hue = 20;
    p.pull = 0.7;
    p.shade_a = 0.9;
    p.shade_b = -0.5;
    skin_hue_stage(mask, source, target, working, kArea, kOrigin, p, map_a, map_b);
    // Fixed-point forms of the parameters, cut toward zero: 0.7 x 255 = 178.5 gives 178, 0.6 x 256
    // = 153.6 gives 153, 0.9 x 16 = 14.4 gives 14, and -0.5 x 16 gives -8.
    const int64_t Z = 178, A = 153, Ka = 14, Kb = -8;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int64_t out = before.row(y)[4 * x];
            const int64_t m8 = mask.row(y)[x];
            if (m8 != 0) {
                const int64_t hs = source.row(y)[4 * x], ht = target.row(y)[4 * x];
                const int64_t e = std::max<int64_t>(0, m8 - 128);
                // From mask 128 up the source hue is first pulled toward the reference hue 20, by
                // at most 127 x 178 / 65536, about a third. The weights add up to 65535, so the
                // shift loses a fraction: mask 128 and hue 40 give 39.
                const int64_t h = m8 >= 128 ? shr((65535 - Z * e) * hs + e * Z * 20, 16) : hs;
                // The target's weight out of 128: mask 64 gives 153 x 64 / 128 = 76, while mask
                // 128 already reaches the cap.
                const int64_t w = std::min<int64_t>(128, e + A * std::min<int64_t>(m8, 128) / 128);
                int64_t r;
                // Hues are mixed the short way round a circle of 256: the smaller one is raised by
                // 256 first, and & 255 brings the result back. Target 200 and hue 10 mix as 200
                // and 266.
                if (std::abs(ht - h) > 127)
                    r = ht >= 127 ? shr(ht * w + (128 - w) * (h + 256), 7) : shr((128 - w) * h + (ht + 256) * w, 7);
                else
                    r = shr(w * ht + (128 - w) * h, 7);
                out = r & 255;
            }
            // Map a goes first and map b fills in elsewhere. With the strict left edge, column 3
            // of map a's rows falls to map b, and column 0 gets no shading. The mask plays no part
            // here, so unmasked pixels are shaded too.
            if (y >= 2 && y < 9 && x > 3 && x < 9)
                out = (out + shr(a.row(y - 1)[4 * (x - 2) + 1] * Ka, 8)) & 255;
            else if (x > 0)
                out = (out + shr(b.row(y)[4 * (x + 3) + 1] * Kb, 8)) & 255;
            ASSERT_EQ(working.row(y)[4 * x], out) << x << "," << y;
            for (int c = 1; c < 4; ++c)
                ASSERT_EQ(working.row(y)[4 * x + c], before.row(y)[4 * x + c]);
        }
}

TEST(SkinHueStage, StatedCases)
{
    // Strength 0.251 x 256 is cut to 64, half of 128, so the wrap cases expect the mean of 250 and
    // 2 + 256, which is 254. A plain mean of 250 and 2 would land on the opposite side of the
    // circle.
    const struct {
        int mask, hs, ht;
        double strength;
        int want;
    } cases[] = {
        {255, 40, 100, 0.0, (127 * 100 + 40) >> 7},  // almost the target hue
        {128, 250, 2, 0.251, 254},                   // w = 64 across the wrap: not 126
        {128, 2, 250, 0.251, 254},                   // the same from the other side
        {0, 40, 100, 1.0, 77},                       // no mask: the working hue stays
    };
    for (const auto& c : cases) {
        ZGeneralPixelMap source(1, 1, ZGeneralPixelMap::BGRA8), target(1, 1, ZGeneralPixelMap::BGRA8),
            working(1, 1, ZGeneralPixelMap::BGRA8), mask(1, 1, ZGeneralPixelMap::Alpha8);
        source.fill_pixel(uint32_t(c.hs));
        target.fill_pixel(uint32_t(c.ht));
        working.fill_pixel(77);
        mask.fill(c.mask);
        SkinHueParameters p;
        p.strength = c.strength;
        skin_hue_stage(mask, source, target, working, ZIntRect(5, 5, 6, 6), ZIntPoint(5, 5), p, {}, {});
        EXPECT_EQ(working.row(0)[0], c.want) << c.mask << " " << c.hs << " " << c.ht;
    }
}

TEST(SkinSaturationStage, MatchesThePlainLoop)
{
    const ZGeneralPixelMap target = hsv8(11);
    ZGeneralPixelMap working = hsv8(12);
    const ZGeneralPixelMap before(working);
    const ZGeneralPixelMap mask = grey8(13);
    const ZGeneralPixelMap texture = four_bytes(14, 16, 16);
    const ZGeneralPixelMap a = four_bytes(15, 12, 12), b = four_bytes(16, 19, 13);
    const SkinTileMap map_a{&a, ZIntRect(3, 2, 9, 9), ZIntPoint(2, 1)};
    const SkinTileMap map_b{&b, ZIntRect(0, 0, 19, 13), ZIntPoint(0, 0)};
    // The factors checked below are out of 256 and cut toward zero, so -0.3 becomes -76, not -77.
    // The texture factor counts from 1: a gain of -0.5 gives (1 - 0.5) x 256 = 128, and -1 would
    // remove the texture.
    SkinSaturationParameters p;
    p.smooth = 0.4;
    p.curve_gain = 0.5;  // cubed: 0.125
    p.curve_quad = -0.2;
    p.lift = 0.9;
    p.tex_gain = -0.5;
    p.ref_sat = 90;
    p.limit = 0.3;
    p.on = true;
    p.curve_on = true;
    p.sat_a = 0.5;
    p.sat_b = -0.3;
    p.dark_a = 0.4;
    p.dark_b = 0.2;
    skin_saturation_stage(mask, working, target, kArea, kOrigin, p, &texture, map_a, map_b);
    // P: max(0, 0.9 - 0.8) x 2000 is 199.99999999999997 in doubles.
    const int64_t G = 102, P = 314, L = 76, T = 128, Q2 = -51, Q1 = 256 + 32, Sa = 128, Sb = -76, Da = 102,
                  Db = 51;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int64_t S = before.row(y)[4 * x + 1], St = target.row(y)[4 * x + 1];
            const int64_t m = mask.row(y)[x];
            int64_t v = S;
            if (m != 0) {
                const int64_t c = 2 * m - 256;
                int64_t k;
                // Lowering saturation: mask 128 gives the share 102 of 256, mask 255 is cut to
                // 256, and mask 77 or less gives 0. Raising it grows with the gap up to 32 and is
                // capped by the mask: mask 50 and a gap of 32 give 236, cut to 100.
                if (S > St)
                    k = std::clamp<int64_t>(G + c, 0, 256);
                else
                    k = std::min<int64_t>(std::clamp<int64_t>(std::min<int64_t>(St - S, 32) * (c / 2 + P) / 32, 0, 256),
                                          2 * std::min<int64_t>(m, 128));
                v = shr(S * (256 - k) + St * k, 8);
                // Only saturation above the reference 90 is drawn back to it. c is even, so c > 1
                // starts at mask 129.
                if (c > 1 && v > 90)
                    v = shr(v * (65535 - c * L) + c * L * 90, 16);
                // Texture anchored to the page: level column and row modulo 16.
                const int64_t tex = texture.row((y + 60) % 16)[4 * ((x + 100) % 16) + 1];
                // Byte 128 is neutral, and the texture fades with k, so pixels the blend leaves
                // alone get none. Byte 255 at k = 256 adds 127 x 256 x 128 >> 16 = 63.
                v += shr((tex - 128) * k * T, 16);
            }
            const uint8_t* px = nullptr;
            int64_t sc = 0, dk = 0;
            // Here the left edge is inclusive, so column 3 belongs to map a. Map b covers the
            // whole tile, so px is set for each pixel.
            if (y >= 2 && y < 9 && x >= 3 && x < 9) {
                px = a.row(y - 1) + 4 * (x - 2);
                sc = Sa;
                dk = Da;
            } else {
                px = b.row(y) + 4 * x;
                sc = Sb;
                dk = Db;
            }
            // The base factor is 65535, so even a map byte of 0 takes one off: 100 becomes 99.
            v = shr(v * (px[1] * sc + 65535), 16);
            if (px[2] < 127)
                v += shr((127 - px[2]) * dk, 8);
            // The curve runs last, on the shaded value, and the clamp comes only after it. A value
            // of 200 gives -32 from the square term and 225 from the linear one, together 193.
            v = shr(v * v * Q2, 16) + shr(v * Q1, 8);
            ASSERT_EQ(working.row(y)[4 * x + 1], std::clamp<int64_t>(v, 0, 255)) << x << "," << y;
            ASSERT_EQ(working.row(y)[4 * x], before.row(y)[4 * x]);
            ASSERT_EQ(working.row(y)[4 * x + 2], before.row(y)[4 * x + 2]);
        }
}

TEST(SkinSaturationStage, StatedCases)
{
    ZGeneralPixelMap target = hsv8(21), working = hsv8(22);
    const ZGeneralPixelMap before(working);
    const ZGeneralPixelMap mask = grey8(23), texture = four_bytes(24, 8, 8);
    SkinSaturationParameters p;
    p.on = false;
    p.curve_on = true;
    p.curve_quad = 0.3;
    p.curve_gain = 0.7;
    // No texture: untouched even with the curve on.
    skin_saturation_stage(mask, working, target, kArea, kOrigin, p, nullptr, {}, {});
    EXPECT_TRUE(same_pixels(working, before));
    // Blend off, curve on: the curve alone; with both terms 0 it is the identity.
    skin_saturation_stage(mask, working, target, kArea, kOrigin, p, &texture, {}, {});
    const int64_t Q2 = 76, Q1 = 256 + int64_t(256 * 0.7 * 0.7 * 0.7);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int64_t S = before.row(y)[4 * x + 1];
            ASSERT_EQ(working.row(y)[4 * x + 1], std::clamp<int64_t>(shr(S * S * Q2, 16) + shr(S * Q1, 8), 0, 255));
        }
    ZGeneralPixelMap again(before);
    p.curve_quad = p.curve_gain = 0;
    skin_saturation_stage(mask, again, target, kArea, kOrigin, p, &texture, {}, {});
    EXPECT_TRUE(same_pixels(again, before));
}

TEST(SkinSaturationStage, TextureJoinsAcrossTiles)
{
    // One tile over the whole area equals two tiles over its halves.
    const ZGeneralPixelMap target = hsv8(31), start = hsv8(32);
    const ZGeneralPixelMap mask = grey8(33), texture = four_bytes(34, 7, 7);
    SkinSaturationParameters p;
    p.on = true;
    p.smooth = 0.5;
    p.lift = 0.5;
    ZGeneralPixelMap whole(start), split(start);
    skin_saturation_stage(mask, whole, target, ZIntRect(200, 50, 200 + kW, 50 + kH), ZIntPoint(200, 50), p, &texture,
                          {}, {});
    // The same pixels as two tiles: the left 9 columns at origin (200, 50), the rest as a
    // tile of its own whose origin is 9 columns further.
    ZGeneralPixelMap left = ZGeneralPixelMap::view_of(split, ZIntRect(0, 0, 9, kH));
    // This tile starts at page column 209, texture column 209 % 7 = 6; counting from the tile's
    // own edge would start at 0 and break the join. Both halves are views, so the stage writes
    // straight into split.
    ZGeneralPixelMap right = ZGeneralPixelMap::view_of(split, ZIntRect(9, 0, kW, kH));
    ZGeneralPixelMap tl(target, ZIntRect(0, 0, 9, kH)), tr(target, ZIntRect(9, 0, kW, kH));
    ZGeneralPixelMap ml(mask, ZIntRect(0, 0, 9, kH)), mr(mask, ZIntRect(9, 0, kW, kH));
    skin_saturation_stage(ml, left, tl, ZIntRect(200, 50, 209, 50 + kH), ZIntPoint(200, 50), p, &texture, {}, {});
    skin_saturation_stage(mr, right, tr, ZIntRect(209, 50, 200 + kW, 50 + kH), ZIntPoint(209, 50), p, &texture, {}, {});
    EXPECT_TRUE(same_pixels(whole, split));
}

namespace {

// The maps hold the addresses of sibling members, so a ValueCase must not be copied or moved: the
// new object's maps would still point into the old one. Feature index 0 is map 31, hence 2 is map
// 33 and 6 is map 37.
struct ValueCase {
    ZGeneralPixelMap weight, blend, target, mean, working, texture, f31, f33, f37, s38;
    SkinValueMaps maps;
    ValueCase()
        : weight(grey8(41)), blend(grey8(42)), target(hsv8(43)), mean(grey8(44)), working(hsv8(45)),
          texture(four_bytes(46, 16, 16)), f31(grey8(47, 8, 8)), f33(grey8(48, 19, 13)), f37(grey8(49, 6, 6)),
          s38(four_bytes(50, 19, 13))
    {
        maps.feature[0] = {&f31, ZIntRect(2, 2, 9, 9), ZIntPoint(1, 1)};
        maps.feature[2] = {&f33, ZIntRect(0, 5, 19, 13), ZIntPoint(0, 0)};
        maps.feature[6] = {&f37, ZIntRect(10, 3, 16, 9), ZIntPoint(10, 3)};
        maps.shading[0] = {&s38, ZIntRect(0, 0, 12, 13), ZIntPoint(0, 0)};
    }
};

SkinValueParameters busy_value_parameters()
{
    SkinValueParameters p;
    p.keep_dark = 0.3;
    p.keep_light = 0.1;
    p.mean_dark = 0.2;
    p.mean_light = 0.4;
    p.keep_add = 0.1;
    p.mean_shift = 0.5;
    p.pull = 0.5;
    p.contrast = 0.3;
    p.texture_gain = -0.4;
    p.highlight = 0.3;
    p.shadow = 0.4;
    p.skin_level = 150;
    p.ref_value = 170;
    p.on = true;
    p.map_strength[0] = 0.5;  // map 31
    p.map_strength[2] = 0.3;  // map 33
    p.map_strength[6] = 0.25; // map 37
    p.dark_a = -0.2;          // map 33 darkening
    p.shade_a = 0.4;          // map 38
    return p;
}

}  // namespace

TEST(SkinValueStage, MatchesThePlainLoop)
{
    ValueCase v;
    const ZGeneralPixelMap before(v.working);
    const SkinValueParameters p = busy_value_parameters();
    skin_value_stage(v.weight, v.blend, v.target, v.mean, v.working, kArea, kOrigin, p, &v.texture, v.maps);
    // The scale differs by term: 0.3 gives 76 out of 256 for keep_dark but 38 out of 128 for
    // contrast, and 0.25 gives 63 out of 255 for map 37. Ob is 150 x 18 / 16 cut to 168.
    const int64_t Bd = 256 - 76, Bl = 256 - 25, Md = -51, Ml = -102, K = 51, N = int64_t(1.5 * 51 * 0.5), R = 127,
                  C = 38, T = 153, Hc = 38, Hw = 256 - 38, Sc = 51, Sw = 256 - 51, O = 150, Ob = 150 * 18 / 16,
                  u = 170, W31 = 127, W33 = 76, W37 = 63, Ea = -8, Ka = 102;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int64_t V0 = before.row(y)[4 * x + 2], Vt = v.target.row(y)[4 * x + 2], Vm = v.mean.row(y)[x];
            int64_t w = v.weight.row(y)[x];
            // The feature maps add to the skin weight before the blend reads it, and the sum is
            // capped at 255. Map 33 overlaps each of the other two in rows 5 .. 8, where a pixel
            // collects two additions.
            const bool in33 = y >= 5, in31 = x >= 2 && x < 9 && y >= 2 && y < 9, in37 = x >= 10 && x < 16 && y >= 3 && y < 9;
            if (in33)
                w += shr(W33 * v.f33.row(y)[x], 8);
            if (in31)
                w += shr(W31 * v.f31.row(y - 1)[x - 1], 8);
            if (in37)
                w += shr(W37 * v.f37.row(y - 3)[x - 10], 7);
            w = std::min<int64_t>(w, 255);
            int64_t V = V0;
            if (w > 0) {
                const int64_t c = 2 * w - 256;
                // a is the photograph's share, which falls toward 0 as the weight rises. b is the
                // mean's share, kept between -a and 0.
                const int64_t a = std::clamp<int64_t>((V0 < Vt ? Bd : Bl) - c, 0, 256);
                const int64_t b = std::clamp<int64_t>((Vm < Vt ? Md : Ml) - c, -a, 0);
                const int64_t a1 = a + K;
                // The three factors add up to 256, so equal inputs come back unchanged. At c = 0,
                // with photograph and mean both below the target, they are 231 for the photograph,
                // 114 for the target and -89 for the mean.
                V = shr(V0 * a1 + (N - b - a1 + 256) * Vt + Vm * (b - N), 8);
                if (c > 0) {
                    // The pull toward 170 is strongest where the target is already near it:
                    // distance 0 gives 127, distance 50 gives 31750 / 2750 = 11.
                    const int64_t d = u - Vt, g = R * 250 / (d * d + 250);
                    if (g != 0)
                        V = shr((65535 - c * g) * V + c * g * u, 16);
                }
                const int64_t tex = v.texture.row((y + 60) % 16)[4 * ((x + 100) % 16) + 2];
                // Texture follows the share the photograph gives up; where a1 passes 256 the
                // factor turns negative.
                V += shr((tex - 128) * (256 - a1) * T, 16);
            }
            V = std::max<int64_t>(V, 0);
            // In this map 255 nearly keeps the value and lower bytes darken it: 200 becomes 198 at
            // byte 255 and 119 at byte 128.
            if (x < 12)
                V = shr(V * (Ka * (v.s38.row(y)[4 * x + 2] - 128) + (255 - Ka) * 128), 15);
            if (in33)
                V = shr((Ea * v.f33.row(y)[x] + 32768) * V, 15);
            const int64_t q = std::min<int64_t>(v.blend.row(y)[x], 128);
            if (q != 0) {
                // f is V with eight fraction bits. A mean above 168 dims it slightly. A mean below
                // 150 scales it by 205 + 7650 / (Vt + 8), which is 275 of 256 for a target of 100;
                // for a target of 0 it would be 1161, so it is capped at 1024, four times.
                int64_t f = V * 256;
                if (Vm > Ob)
                    f = V * (Hw + Ob * Hc / (Vm + 1));
                else if (Vm < O)
                    f = V * std::min<int64_t>(Sw + O * Sc / (Vt + 8), 1024);
                // The shift by 15 removes the 8 fraction bits and the 7 bits of q. At q = 128 the
                // photograph drops out, while q = 0 skips this step and keeps V as the shading
                // left it.
                V = shr(q * (f + (Vm - O) * C) + (128 - q) * V0 * 256, 15);
            }
            ASSERT_EQ(v.working.row(y)[4 * x + 2], std::clamp<int64_t>(V, 0, 255)) << x << "," << y;
            ASSERT_EQ(v.working.row(y)[4 * x + 1], before.row(y)[4 * x + 1]);
        }
}

TEST(SkinValueStage, StatedCases)
{
    // Switch off, no shading and no darkening: V0 everywhere.
    {
        ValueCase v;
        const ZGeneralPixelMap before(v.working);
        SkinValueParameters p = busy_value_parameters();
        p.on = false;
        p.shade_a = p.dark_a = 0;
        skin_value_stage(v.weight, v.blend, v.target, v.mean, v.working, kArea, kOrigin, p, &v.texture, v.maps);
        EXPECT_TRUE(same_pixels(v.working, before));
        // No texture: nothing at all.
        p.on = true;
        skin_value_stage(v.weight, v.blend, v.target, v.mean, v.working, kArea, kOrigin, busy_value_parameters(),
                         nullptr, v.maps);
        EXPECT_TRUE(same_pixels(v.working, before));
    }
    // 16-bit work, one pixel: full skin gives (V0 + 256 Vt - Vm) >> 8; half skin keeps V0.
    const struct {
        int w;
        int want;
    } cases[] = {{65535, (20000 + 256 * 40000 - 30000) >> 8}, {32768, 20000}};
    // At full weight the photograph counts 1, the target 256 and the mean -1 out of 256, which
    // gives 39960. At the middle weight 32768 the photograph still has its whole share, so 20000
    // stays.
    for (const auto& c : cases) {
        ZGeneralPixelMap weight(1, 1, ZGeneralPixelMap::Alpha16), blend(1, 1, ZGeneralPixelMap::Alpha16),
            mean(1, 1, ZGeneralPixelMap::Alpha16), target(1, 1, ZGeneralPixelMap::BGRX8),
            working(1, 1, ZGeneralPixelMap::BGRX8);
        reinterpret_cast<uint16_t*>(weight.row(0))[0] = uint16_t(c.w);
        reinterpret_cast<uint16_t*>(blend.row(0))[0] = uint16_t(c.w);
        reinterpret_cast<uint16_t*>(mean.row(0))[0] = 30000;
        // The 16-bit HSV pixels written directly (the pixel fills leave BGRX8 maps alone).
        const uint32_t vt = uint32_t(40000) << 16, v0 = uint32_t(20000) << 16;
        std::memcpy(target.row(0), &vt, 4);
        std::memcpy(working.row(0), &v0, 4);
        ZGeneralPixelMap texture(4, 4, ZGeneralPixelMap::BGRA8);
        texture.fill_pixel(0x00ff0000u);  // byte 2 far from neutral: only T = 0 hides it
        SkinValueParameters p;
        p.on = true;
        p.texture_gain = -1;
        p.skin_level = 0;
        skin_value_stage(weight, blend, target, mean, working, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), p, &texture, {});
        EXPECT_EQ(v16(working, 0, 0), c.want) << c.w;
    }
}

TEST(SkinValueStage, MapThirtySevenCountsTwice)
{
    // The same map as 31 and as 37 with the same strength: 37 adds twice the weight.
    ZGeneralPixelMap weight(1, 1, ZGeneralPixelMap::Alpha8), blend(1, 1, ZGeneralPixelMap::Alpha8),
        mean(1, 1, ZGeneralPixelMap::Alpha8), target(1, 1, ZGeneralPixelMap::BGRA8),
        texture(2, 2, ZGeneralPixelMap::BGRA8), feature(1, 1, ZGeneralPixelMap::Alpha8);
    // With weight 0 the feature map alone makes w, and with blend 0 the last mixing step is
    // skipped.
    weight.fill(0);
    blend.fill(0);
    mean.fill(100);
    target.fill_pixel(200u << 16);
    texture.fill_pixel(128u << 16);
    feature.fill(200);
    int results[2];
    for (const int k : {0, 6}) {
        ZGeneralPixelMap working(1, 1, ZGeneralPixelMap::BGRA8);
        working.fill_pixel(50u << 16);
        SkinValueParameters p;
        p.on = true;
        p.map_strength[k] = 0.5;
        SkinValueMaps maps;
        maps.feature[k] = {&feature, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0)};
        skin_value_stage(weight, blend, target, mean, working, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), p, &texture, maps);
        results[k == 0 ? 0 : 1] = working.row(0)[2];
    }
    // w = (127 x 200) >> 8 = 99 and >> 7 = 198: c = -58 keeps the photograph, c = 140 moves
    // most of the way to the target.
    EXPECT_EQ(results[0], 50);
    // With the other terms at zero, c = 140 gives a = 116 and b = -116, so the value is (50 x 116
    // + 200 x 256 - 100 x 116) >> 8 = 177.
    EXPECT_GT(results[1], 150);
}
