// One table of the retouch kernels that exist in an 8-bit and a 16-bit form: each runs on
// random 8-bit tiles and on the same tiles x 257 (values and masks), and the 16-bit
// result divided by 257 is compared with the 8-bit result on every pixel. The tolerance
// is 1 where the two forms differ only in rounding; the larger ones are the forms' stated
// differences, named in the table.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/BrightenInternal.h"
#include "FaceRetouch/Retouch/ColourBalance.h"
#include "FaceRetouch/Retouch/SkinStages.h"
#include "FaceRetouch/Retouch/TileImageHelpers.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/tests/PixelMapTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>

using pixel_map_test::fill_random;

namespace {

constexpr int kW = 29, kH = 21;
const ZIntRect kArea(40, 30, 40 + kW, 30 + kH);
const ZIntPoint kOrigin(40, 30);

// A 16-bit twin: colour and grey samples x 257; the 8-bit HSV layout becomes the 16-bit
// one (hue and saturation bytes kept, the value x 257 in bytes 2-3).
ZGeneralPixelMap widened(const ZGeneralPixelMap& m, bool hsv = false)
{
    if (hsv) {
        ZGeneralPixelMap out(m.width, m.height, ZGeneralPixelMap::BGRX8);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                const uint8_t* s = m.row(y) + 4 * x;
                uint8_t* d = out.row(y) + 4 * x;
                d[0] = s[0];
                d[1] = s[1];
                *reinterpret_cast<uint16_t*>(d + 2) = uint16_t(s[2] * 257);
            }
        return out;
    }
    const int type = m.type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::Alpha16;
    ZGeneralPixelMap out(m.width, m.height, type);
    for (int y = 0; y < m.height; ++y)
        for (int i = 0; i < m.width * m.bytes_per_pixel; ++i)
            reinterpret_cast<uint16_t*>(out.row(y))[i] = static_cast<uint16_t>(m.row(y)[i] * 257);
    return out;
}

// Largest difference over B, G, R (colour) or over hue, saturation and value (HSV).
int worst(const ZGeneralPixelMap& narrow, const ZGeneralPixelMap& wide)
{
    int w = 0;
    for (int y = 0; y < narrow.height; ++y)
        for (int x = 0; x < narrow.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = narrow.row(y)[4 * x + c];
                int b;
                if (wide.type == ZGeneralPixelMap::BGRX8)
                    b = c < 2 ? wide.row(y)[4 * x + c] : *reinterpret_cast<const uint16_t*>(wide.row(y) + 4 * x + 2) / 257;
                else
                    b = reinterpret_cast<const uint16_t*>(wide.row(y))[4 * x + c] / 257;
                w = std::max(w, std::abs(a - b));
            }
    return w;
}

struct Tiles {
    ZGeneralPixelMap colour{kW, kH, ZGeneralPixelMap::BGRA8}, source{kW, kH, ZGeneralPixelMap::BGRA8},
        hsv{kW, kH, ZGeneralPixelMap::BGRA8}, target{kW, kH, ZGeneralPixelMap::BGRA8},
        mask{kW, kH, ZGeneralPixelMap::Alpha8}, upper_mask{kW, kH, ZGeneralPixelMap::Alpha8},
        mean{kW, kH, ZGeneralPixelMap::Alpha8}, texture{16, 16, ZGeneralPixelMap::BGRA8};
    Tiles()
    {
        fill_random(colour, 1);
        fill_random(source, 2);
        fill_random(hsv, 3);
        fill_random(target, 4);
        fill_random(mask, 5);
        fill_random(mean, 6);
        fill_random(texture, 7);
        for (auto* m : {&hsv, &target})
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    m->row(y)[4 * x] = uint8_t(m->row(y)[4 * x] % 252);
        // Zero or from half the range up, where both depths' masks saturate alike.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                upper_mask.row(y)[x] = mask.row(y)[x] < 64 ? 0 : uint8_t(128 + mask.row(y)[x] / 2);
    }
};

struct PairCase {
    std::string name;
    int tolerance;
    std::function<int(const Tiles&)> run;  // the worst difference
};

template <typename T>
void set_up_brightening(BrightenInternalTyped<T>& op, bool masked)
{
    BrightenCurveParameters p;
    p.a = 0.2;
    p.e = 0.3;
    p.knee = 0.5;
    p.hardness = 0.5;
    p.gain_red = 1.1;
    p.gain_blue = 0.9;
    p.u = 0.3;
    op.set_reference(179, 128, 102);
    op.build_tables(p);
    op.masked = masked;
    op.mask_boost = true;
}

int brighten_pair(const Tiles& t, bool masked)
{
    BrightenInternalTyped<uint8_t> narrow(3);
    BrightenInternalTyped<uint16_t> wide(3);
    set_up_brightening(narrow, masked);
    set_up_brightening(wide, masked);
    ZGeneralPixelMap a(t.colour), b = widened(t.colour);
    const ZGeneralPixelMap wide_mask = widened(t.mask);
    narrow.process_block(t.colour, &t.mask, ZIntRect(0, 0, kW, kH), ZIntPoint(), a, ZIntPoint());
    wide.process_block(widened(t.colour), &wide_mask, ZIntRect(0, 0, kW, kH), ZIntPoint(), b, ZIntPoint());
    return worst(a, b);
}

const PairCase kCases[] = {
    {"brightening, no mask", 1, [](const Tiles& t) { return brighten_pair(t, false); }},
    // >> 8 of the 8-bit form against >> 16 of the 16-bit form: a step lower at most.
    {"brightening through the mask", 2, [](const Tiles& t) { return brighten_pair(t, true); }},
    {"skin hue", 1,
     [](const Tiles& t) {
         SkinHueParameters p;
         p.strength = 0.6;
         p.pull = 0.5;
         p.ref_hue = 30;
         ZGeneralPixelMap a(t.hsv), b = widened(t.hsv, true);
         skin_hue_stage(t.mask, t.source, t.target, a, kArea, kOrigin, p, {}, {});
         skin_hue_stage(widened(t.mask), widened(t.source, true), widened(t.target, true), b, kArea, kOrigin, p, {},
                        {});
         return worst(a, b);
     }},
    // The 16-bit mask's skin share (2 mask - 65536) / 256 lies up to 1 above 2 mask - 256.
    {"skin saturation", 2,
     [](const Tiles& t) {
         SkinSaturationParameters p;
         p.on = true;
         p.smooth = 0.4;
         p.lift = 0.6;
         p.ref_sat = 100;
         p.limit = 0.2;
         p.tex_gain = -0.5;
         p.curve_on = true;
         p.curve_gain = 0.3;
         ZGeneralPixelMap a(t.hsv), b = widened(t.hsv, true);
         skin_saturation_stage(t.mask, a, t.target, kArea, kOrigin, p, &t.texture, {}, {});
         skin_saturation_stage(widened(t.mask), b, widened(t.target, true), kArea, kOrigin, p, &t.texture, {}, {});
         return worst(a, b);
     }},
    // The 8-bit kernel truncates to whole levels at each of its five shifts where the
    // 16-bit kernel truncates to 1/257 of a level. (The shadow lift's Vt + 8 is not
    // scaled with the depth, so it is left at 0 here.)
    {"skin value", 4,
     [](const Tiles& t) {
         SkinValueParameters p;
         p.on = true;
         p.keep_dark = 0.3;
         p.keep_light = 0.1;
         p.mean_dark = 0.2;
         p.mean_light = 0.4;
         p.keep_add = 0.1;
         p.pull = 0.5;
         p.contrast = 0.3;
         p.texture_gain = -0.4;
         p.highlight = 0.3;
         p.skin_level = 150;
         p.ref_value = 170;
         SkinValueParameters q = p;
         q.skin_level = 150 * 257;
         q.ref_value = 170 * 257;
         ZGeneralPixelMap a(t.hsv), b = widened(t.hsv, true);
         const ZGeneralPixelMap mask16 = widened(t.mask);
         skin_value_stage(t.mask, t.mask, t.target, t.mean, a, kArea, kOrigin, p, &t.texture, {});
         skin_value_stage(mask16, mask16, widened(t.target, true), widened(t.mean), b, kArea, kOrigin, q, &t.texture,
                          {});
         return worst(a, b);
     }},
    {"colour balance", 1,
     [](const Tiles& t) {
         ZGeneralPixelMap a(t.colour), b = widened(t.colour);
         balance_colour(a, t.mask, kArea, kOrigin, 0.8, 0.3, -0.5);
         balance_colour(b, widened(t.mask), kArea, kOrigin, 0.8, 0.3, -0.5);
         return worst(a, b);
     }},
    // Masks below half the range weigh m / 127 and m / 32767: compared where both saturate.
    {"low-saturation tint", 1,
     [](const Tiles& t) {
         const int reference[3] = {120, 150, 220};
         ZGeneralPixelMap a(t.colour), b = widened(t.colour);
         tint_low_saturation(a, t.upper_mask, 1.2, 140, reference, kArea, kOrigin);
         tint_low_saturation(b, widened(t.upper_mask), 1.2, 140, reference, kArea, kOrigin);
         return worst(a, b);
     }},
    {"blend back", 1,
     [](const Tiles& t) {
         ZGeneralPixelMap a(t.colour), b = widened(t.colour);
         blend_back(a, t.mask, t.source, kArea, kOrigin);
         blend_back(b, widened(t.mask), widened(t.source), kArea, kOrigin);
         return worst(a, b);
     }},
    {"mask colour", 1,
     [](const Tiles& t) {
         const MaskPaintColour colour{0.8, 0.3, 0.45, 0.7};
         ZGeneralPixelMap a(t.colour), b = widened(t.colour);
         paint_mask_colour(t.source, a, t.mask, colour, false, kOrigin, kArea);
         paint_mask_colour(widened(t.source), b, widened(t.mask), colour, false, kOrigin, kArea);
         return worst(a, b);
     }},
};

}  // namespace

TEST(EightSixteenBitPairs, SixteenBitResultsOverTwoFiftySevenMatchEightBit)
{
    const Tiles tiles;
    for (const PairCase& c : kCases)
        EXPECT_LE(c.run(tiles), c.tolerance) << c.name;
}
