// The eight-pixel passes of the BGRA8 smart blur give the bytes of the one-pixel loops:
// the same blocks blurred with the wide passes switched on and off, compared byte for byte
// (alpha included) over radii of one and two stages, thresholds up to the end of the
// narrow form, blocks inside larger maps written at an offset, widths that leave partial
// groups, and pictures with the largest colour differences.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPassAvx2.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageOpsTestSupport.h"

#include <cstring>
#include <random>
#include <string>

using namespace BodySculpting;
using image_ops_test::make_map;
using image_ops_test::random_map;

namespace {

bool same_bytes(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(a.width) * 4) != 0)
            return false;
    return true;
}

// Smooth patches, steps between them and noise: taps with small and large differences.
ZGeneralPixelMap patches(int w, int h, uint32_t seed)
{
    std::mt19937 random(seed);
    return make_map(w, h, ZGeneralPixelMap::BGRA8, [&](int x, int y, int c) -> int64_t {
        if (c == 3)
            return 200 + (x + y) % 50;
        const int patch = ((x / 9) * 7 + (y / 7) * 3 + c) % 5;
        return std::min<int64_t>(255, patch * 50 + random() % 24);
    });
}

// Black and white squares: every tap across an edge has the largest difference.
ZGeneralPixelMap checkers(int w, int h)
{
    return make_map(w, h, ZGeneralPixelMap::BGRA8,
                    [](int x, int y, int c) -> int64_t { return c == 3 ? 77 : ((x / 3 + y / 2) % 2) * 255; });
}

// One call of the operation on `rect` of `in`, written at `origin` of a copy of `out`.
ZGeneralPixelMap blur_block(const ZGeneralPixelMap& in, const ZIntRect& rect, const ZGeneralPixelMap& out,
                            const ZIntPoint& origin, float radius, float quality, float threshold, bool wide)
{
    const bool before = smart_blur_pass::set_wide_passes(wide);
    SmartBlurInternal8 operation(3);
    operation.set_radius(radius, quality);
    operation.set_threshold(threshold);
    ZGeneralPixelMap result(out);
    const ZGeneralPixelMap* inputs[2] = {&in, &in};
    const ZIntRect rects[2] = {rect, rect};
    ZGeneralPixelMap* outputs[1] = {&result};
    operation.process(inputs, rects, outputs, origin, nullptr, 0);
    smart_blur_pass::set_wide_passes(before);
    return result;
}

} // namespace

TEST(SmartBlurPassAvx2, WidePassesGiveTheBytesOfTheOnePixelLoops)
{
    smart_blur_pass::set_wide_passes(true);
    if (!smart_blur_pass::wide_passes_enabled())
        GTEST_SKIP() << "the processor has no AVX2";
    struct Picture
    {
        std::string name;
        ZGeneralPixelMap map;
    };
    const Picture pictures[] = {
        {"patches", patches(203, 61, 4)},
        {"noise", random_map(203, 61, ZGeneralPixelMap::BGRA8, 9)},
        {"checkers", checkers(203, 61)},
    };
    const ZGeneralPixelMap target = random_map(230, 80, ZGeneralPixelMap::BGRA8, 17);
    struct Block
    {
        ZIntRect rect;
        ZIntPoint origin;
    };
    const Block blocks[] = {
        {ZIntRect(0, 0, 203, 61), ZIntPoint(0, 0)},      // the whole map
        {ZIntRect(37, 11, 150, 40), ZIntPoint(5, 9)},    // inside, at an offset
        {ZIntRect(190, 50, 203, 61), ZIntPoint(20, 3)},  // a corner narrower than two groups
        {ZIntRect(3, 0, 12, 61), ZIntPoint(200, 0)},     // a left strip, clipped windows
    };
    // Radius, quality, threshold: one stage, two stages with coarse steps 2 to 8, a lower
    // quality, and thresholds up to 0.8, the last that keeps T g within 32 bits.
    struct Setting
    {
        float radius, quality, threshold;
    };
    const Setting settings[] = {
        {0.001f, 1.0f, 0.2f}, {1.0f, 1.0f, 0.2f}, {4.99f, 1.0f, 0.2f},  {7.3f, 1.0f, 0.2f},
        {12.5f, 1.0f, 0.2f},  {25.0f, 1.0f, 0.2f}, {40.0f, 1.0f, 0.5f}, {9.0f, 0.5f, 0.2f},
        {3.0f, 1.0f, 0.8f},   {25.0f, 1.0f, 0.8f},
    };
    int compared = 0;
    for (const Picture& picture : pictures)
        for (const Block& block : blocks)
            for (const Setting& s : settings) {
                const ZGeneralPixelMap wide = blur_block(picture.map, block.rect, target, block.origin, s.radius,
                                                         s.quality, s.threshold, true);
                const ZGeneralPixelMap loops = blur_block(picture.map, block.rect, target, block.origin, s.radius,
                                                          s.quality, s.threshold, false);
                EXPECT_FALSE(same_bytes(loops, target)) << "the blur wrote nothing";
                EXPECT_TRUE(same_bytes(wide, loops))
                    << picture.name << " block " << block.rect.left << "," << block.rect.top << " radius " << s.radius
                    << " quality " << s.quality << " threshold " << s.threshold;
                ++compared;
            }
    EXPECT_EQ(compared, 120);
}

// The whole-map entry (bands on several threads) gives the same bytes both ways, and the
// switch reports its previous state.
TEST(SmartBlurPassAvx2, PixelMapEntryAndSwitch)
{
    smart_blur_pass::set_wide_passes(true);
    const bool available = smart_blur_pass::wide_passes_enabled();
    const ZGeneralPixelMap in = patches(517, 140, 21);
    const auto wide = smart_blur_pixel_map(in, 12.5, true);
    EXPECT_EQ(smart_blur_pass::set_wide_passes(false), available);
    EXPECT_FALSE(smart_blur_pass::wide_passes_enabled());
    const auto loops = smart_blur_pixel_map(in, 12.5, true);
    smart_blur_pass::set_wide_passes(true);
    EXPECT_EQ(smart_blur_pass::wide_passes_enabled(), available);
    EXPECT_TRUE(same_bytes(*wide, *loops));
    EXPECT_FALSE(same_bytes(*loops, in));
}
