// Buffer management, tiling, block swaps and the cropped and fitted resampling.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::same_pixels;

// One map is laid out again three times, so each block of expectations depends on the state the
// previous call left behind; the calls cannot be reordered freely.
TEST(ZGeneralPixelMapBuffer, ReallocateReusesOwnedBuffersAndNeverRelaysAView)
{
    ZGeneralPixelMap map(10, 10, ZGeneralPixelMap::BGRA8);
    map.flags = 9;
    const uint8_t* block = map.data;
    // 4 x 3 pixels of 8 bytes need 96 bytes, which fit in the 400 bytes of the 10 x 10 BGRA8 map:
    // the block stays, the stride becomes 4 x 8 = 32 and the flags survive.
    map.reallocate(4, 3, ZGeneralPixelMap::BGRA16);
    EXPECT_EQ(map.data, block);
    EXPECT_EQ(map.stride, 32);
    EXPECT_EQ(map.type, ZGeneralPixelMap::BGRA16);
    EXPECT_EQ(map.flags, 9);
    // 40 x 30 bytes is 1200, more than the 400-byte block holds, so the map gets a larger one and
    // its flags return to 1.
    map.reallocate(40, 30, ZGeneralPixelMap::Alpha8);
    EXPECT_NE(map.data, nullptr);
    EXPECT_EQ(map.stride, 40);
    EXPECT_EQ(map.flags, 1);
    EXPECT_TRUE(map.owns_data);
    // A negative width is refused, so the width of the preceding call is still there.
    map.reallocate(-1, 5, ZGeneralPixelMap::Alpha8);
    EXPECT_EQ(map.width, 40);

    // A view that reaches its parent's last row: re-laying it in place would write past
    // the parent's block; it gets a buffer of its own and the parent is untouched.
    pixel_oracle::Guarded g(6, 4, ZGeneralPixelMap::BGRA8, 3, 0);
    ZGeneralPixelMap view = ZGeneralPixelMap::view_of(g.parent, ZIntRect(2, 1, 6, 4));
    view.reallocate(4, 3, ZGeneralPixelMap::BGRA8);
    EXPECT_TRUE(view.owns_data);
    // Random writes to the whole view would show up in the parent if the two still shared memory.
    fill_random(view, 4);
    EXPECT_TRUE(same_pixels(g.parent, g.before));

    ZGeneralPixelMap alias;
    alias.alias(g.parent);
    EXPECT_FALSE(alias.owns_data);
    EXPECT_EQ(alias.data, g.parent.data);
    EXPECT_EQ(alias.stride, g.parent.stride);
}

TEST(ZGeneralPixelMapBuffer, AlignRectRoundsOutwardWithinTheMap)
{
    const ZGeneralPixelMap map(20, 20, ZGeneralPixelMap::Alpha8);
    ZIntRect r(5, 9, 17, 18);
    // The second argument is a power of two: 3 aligns to multiples of 8. Left 5 goes down to 0 and
    // top 9 to 8; right 17 and bottom 18 go up to 24 and are then cut to the map's 20.
    map.align_rect(r, 3);
    EXPECT_EQ(r, ZIntRect(0, 8, 20, 20));
    ZIntRect negative(-3, -9, 3, 1);
    // Multiples of 4 here. Negative edges round away from zero, -3 to -4 and -9 to -12, and are
    // not cut to 0.
    map.align_rect(negative, 2);
    EXPECT_EQ(negative, ZIntRect(-4, -12, 4, 4));
    ZIntRect empty;
    map.align_rect(empty, 2);
    EXPECT_TRUE(empty.empty);
}

TEST(ZGeneralPixelMapBuffer, SwapAndTileAgainstReferences)
{
    std::mt19937 random(21);
    for (int trial = 0; trial < 100; ++trial) {
        pixel_oracle::Guarded a(7, 6, ZGeneralPixelMap::BGRA8, 100u + trial);
        pixel_oracle::Guarded b(5, 8, ZGeneralPixelMap::BGRA8, 200u + trial);
        // The snapshots must be taken before the swap, because both references are built from
        // them.
        const ZGeneralPixelMap a0(a.view), b0(b.view);
        // The ranges let the rectangle, which lies in b, and the target point, which lies in a,
        // fall partly or wholly outside their maps; widths and heights of 0 occur too.
        const int l = int(random() % 9) - 2, t = int(random() % 11) - 2;
        const ZIntRect rect(l, t, l + int(random() % 7), t + int(random() % 8));
        const ZIntPoint at(int(random() % 11) - 3, int(random() % 10) - 3);
        a.view.swap_region(b.view, rect, at);
        // Reference: the clipped blocks exchanged through copies.
        ZGeneralPixelMap ea(a0), eb(b0);
        ZIntRect r = rect;
        ZIntPoint p = at;
        // Clipping changes r and p together, hence the copies of rect and at. When nothing is
        // left, both references stay equal to the snapshots.
        if (b0.clip_region(a0, r, p, 1, 1)) {
            ea.copy_region(b0, r, p, false);
            // The source is a0, not ea, whose block already holds the pixels of b.
            eb.copy_region(a0, ZIntRect(p, r.right - r.left, r.bottom - r.top), ZIntPoint(r.left, r.top), false);
        }
        EXPECT_TRUE(same_pixels(ZGeneralPixelMap(a.view), ea)) << trial;
        EXPECT_TRUE(same_pixels(ZGeneralPixelMap(b.view), eb)) << trial;
        EXPECT_TRUE(a.guard_intact() && b.guard_intact());
    }

    ZGeneralPixelMap tile_map(3, 2, ZGeneralPixelMap::Alpha8);
    fill_random(tile_map, 22);
    pixel_oracle::Guarded g(8, 5, ZGeneralPixelMap::BGRA8, 23);
    tile(g.view, tile_map);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            // The tile repeats every 3 columns and 2 rows, so (7, 4) takes tile pixel (1, 0). Its
            // grey value goes to B, G and R, with full alpha.
            const uint8_t v = *pixel(tile_map, x % 3, y % 2);
            EXPECT_EQ(std::vector<uint8_t>(pixel(g.view, x, y), pixel(g.view, x, y) + 4),
                      std::vector<uint8_t>({v, v, v, 255}));
        }
    EXPECT_TRUE(g.guard_intact());
}

TEST(ZGeneralPixelMapBuffer, CroppedAndFittedResampling)
{
    // A 400 x 100 source into 100 x 100 uses source columns 150 to 249: resampling that
    // region directly gives the same pixels.
    ZGeneralPixelMap source(400, 100, ZGeneralPixelMap::BGRA8);
    fill_random(source, 31);
    ZGeneralPixelMap cropped(100, 100, ZGeneralPixelMap::BGRA8), expected(100, 100, ZGeneralPixelMap::BGRA8);
    // The height already matches, so a 100-wide part is kept, centred at (400 - 100) / 2 = 150.
    cropped.resample_cropped_from(source);
    expected.resample_from(ZGeneralPixelMap(source, ZIntRect(150, 0, 250, 100)), false);
    EXPECT_TRUE(same_pixels(cropped, expected));

    // Fitted: a 40 x 20 source into 30 x 30 fills rows 7 to 21 and leaves the rest.
    ZGeneralPixelMap small(40, 20, ZGeneralPixelMap::Alpha8);
    fill_random(small, 32);
    ZGeneralPixelMap target(30, 30, ZGeneralPixelMap::Alpha8);
    // The constant 9 marks the rows that the fitted image must not touch.
    target.fill(9);
    target.resample_fitted(small, false);
    // The scale is 30 / 40, so the height is 20 x 0.75 = 15 and the top margin (30 - 15) / 2 = 7,
    // rounded down.
    ZGeneralPixelMap band(30, 15, ZGeneralPixelMap::Alpha8);
    band.resample_from(small, false);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(*pixel(target, x, y), y >= 7 && y < 22 ? *pixel(band, x, y - 7) : 9) << x << "," << y;
}
