// Masked HSV adjustments of the working image: the worked examples, 8-bit and 16-bit
// kernels against direct per-pixel computations written here, masks and areas respected,
// and two workspaces lifting values and tone-mapping on many threads at once.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/MaskedHSVAdjustments.h"
#include "FaceRetouch/Retouch/PixelOperation.h"
#include "FaceRetouch/tests/FreshFeatherWidth.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cstring>
#include <random>
#include <thread>

namespace {

// An HSV tile: type 3 (8-bit value) or type 5 (16-bit value), random hue, saturation and
// value, and a mask of its depth with a zero border.
struct Tile {
    ZGeneralPixelMap image;
    ZGeneralPixelMap mask;
    bool wide;

    Tile(bool wide_value, unsigned seed, int w = 40, int h = 30) : wide(wide_value)
    {
        image = ZGeneralPixelMap(w, h, wide ? ZGeneralPixelMap::BGRX8 : ZGeneralPixelMap::BGRA8);
        mask = ZGeneralPixelMap(w, h, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.row(y) + 4 * x;
                p[0] = static_cast<uint8_t>(rng() % 252);
                p[1] = static_cast<uint8_t>(rng());
                const int v = static_cast<int>(rng() % 256);
                if (wide)
                    *reinterpret_cast<uint16_t*>(p + 2) = static_cast<uint16_t>(v * 257 + rng() % 257);
                else
                    p[2] = static_cast<uint8_t>(v), p[3] = 77;
                const bool border = x < 2 || y < 2;
                const int m = border ? 0 : static_cast<int>(rng() % 256);
                if (wide)
                    reinterpret_cast<uint16_t*>(mask.row(y))[x] = static_cast<uint16_t>(m * 257);
                else
                    mask.row(y)[x] = static_cast<uint8_t>(m);
            }
    }
    int H(int x, int y) const { return image.row(y)[4 * x]; }
    int S(int x, int y) const { return image.row(y)[4 * x + 1]; }
    int V(int x, int y) const
    {
        const uint8_t* p = image.row(y) + 4 * x;
        return wide ? *reinterpret_cast<const uint16_t*>(p + 2) : p[2];
    }
    int M(int x, int y) const
    {
        return wide ? reinterpret_cast<const uint16_t*>(mask.row(y))[x] : mask.row(y)[x];
    }
};

ZGeneralPixelMap hsv8(int h, int s, int v)
{
    ZGeneralPixelMap m(1, 1, ZGeneralPixelMap::BGRA8);
    m.data[0] = static_cast<uint8_t>(h), m.data[1] = static_cast<uint8_t>(s), m.data[2] = static_cast<uint8_t>(v);
    m.data[3] = 9;
    return m;
}

ZGeneralPixelMap mask8(int value)
{
    ZGeneralPixelMap m(1, 1, ZGeneralPixelMap::Alpha8);
    m.data[0] = static_cast<uint8_t>(value);
    return m;
}

const ZIntRect kOne(0, 0, 1, 1);

}  // namespace

TEST(MaskedHSVAdjustments, WorkedExamples)
{
    B3RetouchWorkspace ws(0);
    // Hue shift with amount 1 and a full 8-bit mask: 10 -> 0; 5 clamps at 0.
    for (const auto& [h, expected] : {std::pair{10, 0}, std::pair{5, 0}, std::pair{100, 90}}) {
        ZGeneralPixelMap m = hsv8(h, 100, 100);
        shift_hue_masked(m, mask8(255), kOne, ZIntPoint(), 1.0);
        EXPECT_EQ(m.data[0], expected) << h;
    }
    ZGeneralPixelMap up = hsv8(250, 100, 100);
    shift_hue_masked(up, mask8(255), kOne, ZIntPoint(), -1.0);
    EXPECT_EQ(up.data[0], 255);  // clamped, not wrapped
    // Value lift at level 0 is the identity table: a full mask takes one step off, a
    // half mask keeps 200 as 199.
    for (const auto& [mask, v, expected] : {std::tuple{255, 200, 199}, std::tuple{255, 1, 0}, std::tuple{128, 200, 199},
                                            std::tuple{0, 200, 200}}) {
        ZGeneralPixelMap m = hsv8(3, 4, v);
        lift_value_masked(ws, m, mask8(mask), kOne, ZIntPoint(), 0, 0);
        EXPECT_EQ(m.data[2], expected) << mask << " " << v;
        EXPECT_EQ(m.data[3], 9);
    }
    // Tone curve: all parameters 0 leave the image; gain 0.5 makes 1.5 x i, capped.
    ZGeneralPixelMap m = hsv8(3, 4, 100);
    apply_tone_curve(ws, m, kOne, ZIntPoint(), 0, 0, 0);
    EXPECT_EQ(m.data[2], 100);
    for (const auto& [v, expected] : {std::pair{100, 150}, std::pair{170, 255}, std::pair{169, 253}, std::pair{0, 0}}) {
        ZGeneralPixelMap t = hsv8(3, 4, v);
        apply_tone_curve(ws, t, kOne, ZIntPoint(), 0.5, 0, 0);
        EXPECT_EQ(t.data[2], expected) << v;
    }
    // A BGRA16 working image is left alone by the four kernels.
    ZGeneralPixelMap colour(2, 2, ZGeneralPixelMap::BGRA16);
    std::memset(colour.data, 0x55, static_cast<size_t>(colour.stride) * 2);
    ZGeneralPixelMap m16(2, 2, ZGeneralPixelMap::Alpha16);
    std::memset(m16.data, 0xFF, static_cast<size_t>(m16.stride) * 2);
    shift_hue_masked(colour, m16, ZIntRect(0, 0, 2, 2), ZIntPoint(), 1);
    reshape_saturation_masked(colour, m16, ZIntRect(0, 0, 2, 2), ZIntPoint(), 1, 1, 1, 1);
    lift_value_masked(ws, colour, m16, ZIntRect(0, 0, 2, 2), ZIntPoint(), 0.5, 0.5);
    apply_tone_curve(ws, colour, ZIntRect(0, 0, 2, 2), ZIntPoint(), 0.5, 0.2, 0.1);
    for (int i = 0; i < colour.stride * 2; ++i)
        EXPECT_EQ(colour.data[i], 0x55);
}

TEST(MaskedHSVAdjustments, KernelsMatchDirectComputationInBothDepths)
{
    for (const bool wide : {false, true}) {
        const int64_t M = wide ? 65535 : 255;
        const int shift = wide ? 16 : 8;
        // The area covers part of the tile, given in level coordinates with a tile origin.
        const ZIntPoint origin(100, 50);
        const ZIntRect area(105, 53, 135, 75);
        auto inside = [&](int x, int y) { return x >= 5 && x < 35 && y >= 3 && y < 25; };

        {  // hue shift
            Tile t(wide, 1), before(wide, 1);
            shift_hue_masked(t.image, t.mask, area, origin, 0.73);
            const int64_t k = static_cast<int64_t>(0.73 * -10);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    int expected = before.H(x, y);
                    if (inside(x, y) && before.M(x, y) > 0)
                        expected = static_cast<int>(std::clamp<int64_t>(expected + ((k * before.M(x, y)) >> shift), 0, 255));
                    EXPECT_EQ(t.H(x, y), expected);
                    EXPECT_EQ(t.V(x, y), before.V(x, y));
                }
        }
        {  // saturation reshaping, in doubles: S x (1 + m/M x (c - b/4 + d (S/256)^2 - a (V/M)^2))
            Tile t(wide, 2), before(wide, 2);
            const double a = 0.6, b = 0.4, c = 0.3, d = 0.5;
            reshape_saturation_masked(t.image, t.mask, area, origin, a, b, c, d);
            int changed = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const double S = before.S(x, y), V = before.V(x, y), m = before.M(x, y);
                    double expected = S;
                    if (inside(x, y) && m > 0)
                        expected = std::clamp(S * (1 + m / (wide ? 65536.0 : 256.0) *
                                                           (c - b / 4 + d * (S / 256) * (S / 256) - a * (V / (M + 1)) * (V / (M + 1)))),
                                              0.0, 255.0);
                    EXPECT_NEAR(t.S(x, y), expected, 2.0) << x << "," << y;
                    changed += t.S(x, y) != before.S(x, y);
                }
            EXPECT_GT(changed, 100);
        }
        {  // value lift against the table's definition
            B3RetouchWorkspace ws(0);
            Tile t(wide, 3), before(wide, 3);
            const double level = 0.6, offset = -0.1;
            lift_value_masked(ws, t.image, t.mask, area, origin, level, offset);
            const int64_t v = static_cast<int64_t>(offset * M * 0.5);
            auto entry = [&](int64_t i) {
                double o = (static_cast<double>(i) / M - (1 - 0.8 * level)) * 3;
                o = o * std::fabs(o);
                const double tt = std::clamp(o, 0.0, 1.0);
                return static_cast<int64_t>(std::clamp(std::trunc((1 - tt) * i + tt * M), 0.0, static_cast<double>(M)));
            };
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const int64_t V = before.V(x, y), m = before.M(x, y);
                    int64_t expected = V;
                    if (inside(x, y) && m > 0) {
                        const int64_t j = V + v < 0 ? 0 : std::min(M, (m * (V + v)) >> shift);
                        expected = std::min(M, (((M - m) * V) >> shift) + entry(j));
                    }
                    EXPECT_EQ(t.V(x, y), expected) << x << "," << y;
                }
        }
        {  // tone curve: every pixel of the area, no mask
            B3RetouchWorkspace ws(0);
            Tile t(wide, 4), before(wide, 4);
            apply_tone_curve(ws, t.image, area, origin, 0.2, 0.3, 0.4);
            auto entry = [&](int64_t i) {
                const float slope = static_cast<float>(1 - 2 * 0.3);
                // The Hermite cubic written out: c1 = m, c2 = 3 - 2m - m, c3 = -2 + m + m.
                const float x = static_cast<float>(static_cast<double>(i) / M);
                const float c1 = slope, c2 = 3.0f - 2.0f * slope - slope, c3 = -2.0f + slope + slope;
                const float h = ((c3 * x + c2) * x + c1) * x;
                const double base = h * 1.2;
                const double e = (std::pow(base, 1 - 0.2) * (1 - base) + base * base) * M;
                return static_cast<int64_t>(std::isnan(e) ? 0 : std::clamp(std::trunc(e), 0.0, static_cast<double>(M)));
            };
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    EXPECT_EQ(t.V(x, y), inside(x, y) ? entry(before.V(x, y)) : before.V(x, y)) << x << "," << y;
        }
    }
}

TEST(MaskedHSVAdjustments, TablesAreRebuiltExactlyWhenTheirParametersChange)
{
    B3RetouchWorkspace ws(0);
    Tile t(false, 5);
    lift_value_masked(ws, t.image, t.mask, ZIntRect(0, 0, 40, 30), ZIntPoint(), 0.3, 0);
    lift_value_masked(ws, t.image, t.mask, ZIntRect(0, 0, 40, 30), ZIntPoint(), 0.3, 0.2);
    EXPECT_EQ(ws.value_lift_builds, 1);
    lift_value_masked(ws, t.image, t.mask, ZIntRect(0, 0, 40, 30), ZIntPoint(), 0.4, 0.2);
    EXPECT_EQ(ws.value_lift_builds, 2);
    Tile w(true, 5);
    lift_value_masked(ws, w.image, w.mask, ZIntRect(0, 0, 40, 30), ZIntPoint(), 0.4, 0.2);
    EXPECT_EQ(ws.value_lift_builds, 3);  // the 16-bit table is its own
    apply_tone_curve(ws, t.image, ZIntRect(0, 0, 40, 30), ZIntPoint(), 0.1, 0.2, 0.3);
    apply_tone_curve(ws, t.image, ZIntRect(0, 0, 40, 30), ZIntPoint(), 0.1, 0.2, 0.3);
    EXPECT_EQ(ws.tone_curve_builds, 1);
    apply_tone_curve(ws, t.image, ZIntRect(0, 0, 40, 30), ZIntPoint(), 0.1, 0.2, 0.31);
    EXPECT_EQ(ws.tone_curve_builds, 2);
}

TEST(MaskedHSVAdjustments, TwoWorkspacesOnEightThreadsGiveTheSingleThreadedBytes)
{
    // Each engine renders its tile in bands, one thread per band; the two engines use
    // different parameters at the same time.
    const int W = 64, H = 256, bands = 8;
    struct Engine {
        double level, offset, gain, contrast, shadows;
    };
    const Engine engines[2] = {{0.7, 0.1, 0.3, 0.2, 0.4}, {0.2, -0.2, -0.1, 0.4, 0.1}};
    for (const bool wide : {false, true}) {
        std::vector<Tile> single, threaded;
        for (int e = 0; e < 2; ++e) {
            single.emplace_back(wide, 20 + e, W, H);
            threaded.emplace_back(wide, 20 + e, W, H);
        }
        for (int e = 0; e < 2; ++e) {
            B3RetouchWorkspace ws(0);
            const Engine& p = engines[e];
            lift_value_masked(ws, single[e].image, single[e].mask, ZIntRect(0, 0, W, H), ZIntPoint(), p.level, p.offset);
            apply_tone_curve(ws, single[e].image, ZIntRect(0, 0, W, H), ZIntPoint(), p.gain, p.contrast, p.shadows);
        }
        B3RetouchWorkspace workspaces[2] = {B3RetouchWorkspace(0), B3RetouchWorkspace(1)};
        std::vector<std::thread> threads;
        for (int e = 0; e < 2; ++e)
            for (int b = 0; b < bands; ++b)
                threads.emplace_back([&, e, b] {
                    const Engine& p = engines[e];
                    const ZIntRect band(0, b * H / bands, W, (b + 1) * H / bands);
                    lift_value_masked(workspaces[e], threaded[e].image, threaded[e].mask, band, ZIntPoint(), p.level,
                                      p.offset);
                    apply_tone_curve(workspaces[e], threaded[e].image, band, ZIntPoint(), p.gain, p.contrast, p.shadows);
                    // Then another render with other parameters into a scratch tile, so the
                    // tables are rebuilt while other bands still read them.
                    Tile scratch(wide, 99, W, H);
                    lift_value_masked(workspaces[e], scratch.image, scratch.mask, band, ZIntPoint(), p.level + 0.1, 0);
                    apply_tone_curve(workspaces[e], scratch.image, band, ZIntPoint(), p.gain + 0.1, 0, 0);
                });
        for (std::thread& t : threads)
            t.join();
        for (int e = 0; e < 2; ++e)
            for (int y = 0; y < H; ++y)
                ASSERT_EQ(std::memcmp(single[e].image.row(y), threaded[e].image.row(y), static_cast<size_t>(W) * 4), 0)
                    << "engine " << e << " row " << y << (wide ? " 16-bit" : " 8-bit");
    }
}

TEST(MaskedHSVAdjustments, LipOutlinesTurnHueAndScaleSaturation)
{
    // The steps below are those of the feathering width a process starts with.
    const FreshFeatherWidth feather;
    // Two lip bands; hue turns by 20 x amount steps at full weight, saturation scales by
    // 1 + 0.2 x amount; amount 0 does nothing.
    std::vector<ZDoublePoint> points;
    std::array<PixelOutline, 2> lips;
    for (int lip = 0; lip < 2; ++lip)
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < 7; ++k) {
                points.emplace_back(4 + 5 * k, 5 + 12 * lip + (list == 0 ? 8 : 0));
                (list == 0 ? lips[lip].first : lips[lip].second).push_back(static_cast<uint32_t>(points.size() - 1));
            }
    for (const bool wide : {false, true}) {
        Tile t(wide, 30), before(wide, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                t.image.row(y)[4 * x + 1] = before.image.row(y)[4 * x + 1] = 200;
        adjust_region_hue(t.image, ZIntRect(0, 0, 40, 30), ZIntPoint(), points, lips, 0);
        adjust_region_saturation(t.image, ZIntRect(0, 0, 40, 30), ZIntPoint(), points, lips, 0);
        EXPECT_EQ(std::memcmp(t.image.data, before.image.data, static_cast<size_t>(t.image.stride) * 30), 0);
        adjust_region_hue(t.image, ZIntRect(0, 0, 40, 30), ZIntPoint(), points, lips, 0.5);
        // The middle of the first band, (19, 9): full weight, a turn of 10.
        EXPECT_EQ(t.H(19, 9), (before.H(19, 9) + 10) % 252);
        EXPECT_EQ(t.H(19, 21), (before.H(19, 21) + 10) % 252);
        EXPECT_EQ(t.H(19, 2), before.H(19, 2));  // outside both bands
        adjust_region_saturation(t.image, ZIntRect(0, 0, 40, 30), ZIntPoint(), points, lips, 0.5);
        EXPECT_EQ(t.S(19, 9), 220);
        EXPECT_EQ(t.S(19, 2), 200);
        EXPECT_EQ(t.V(19, 9), before.V(19, 9));
    }
}
