/*
 * Checks the search that raises a skin mask over dark spots, and the helpers for its base level,
 * its mark range and the skin colour around a pixel. The search cases draw a picture in memory,
 * wrap it in a pyramid, fill a mask with one value and let the search change that mask in place;
 * the result is compared with the start value or a copy. The helper cases use inputs small enough
 * to work out by hand.
 */
#include "FaceRetouch/Retouch/SkinSpotFinder.h"
#include "FaceRetouch/Retouch/SkinColourEstimate.h"

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Dot
{
    int x, y, radius;
};

// Smooth skin (a gentle gradient) with dark, slightly red dots.
std::shared_ptr<ZGeneralPixelMap> make_skin(int w, int h, const std::vector<Dot>& dots, bool sixteen)
{
    auto map = std::make_shared<ZGeneralPixelMap>(w, h, sixteen ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer division gives one step every 20 pixels: over 160 x 128 blue runs 140 .. 147
            // and green 170 .. 176. These steps are far smaller than the dots' drop of 50 or more
            // in both channels.
            int bgr[3] = {140 + x / 20, 170 + y / 20, 215};
            // The radius is inclusive: radius 2 covers 13 pixels.
            for (const Dot& d : dots)
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.radius * d.radius) {
                    bgr[0] = 85;
                    bgr[1] = 120;
                    bgr[2] = 200;
                }
            for (int c = 0; c < 4; ++c) {
                // Times 257 takes 255 exactly to 65535, so both depths show the same picture; 85
                // becomes 21845.
                const int v = c < 3 ? bgr[c] : 255;
                if (sixteen)
                    reinterpret_cast<uint16_t*>(map->row(y))[x * 4 + c] = uint16_t(v * 257);
                else
                    map->row(y)[x * 4 + c] = uint8_t(v);
            }
        }
    return map;
}

ZGeneralPixelMap make_mask(int w, int h, bool sixteen, int value8)
{
    ZGeneralPixelMap mask(w, h, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    mask.fill_rect_8bit(value8, ZIntRect(0, 0, w, h));
    return mask;
}

int value_at(const ZGeneralPixelMap& mask, int x, int y)
{
    return mask.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(mask.row(y))[x]
                                                   : mask.row(y)[x];
}

}  // namespace

TEST(SkinSpotFinder, BaseLevelPutsTheFaceNear300Pixels)
{
    struct Case { double unit; int level; };
    // The level follows the doubling of the unit: 24, 48 and 96 come down to 12 after 1, 2 and 3
    // halvings. The switch to level 1 lies between 16 and 17, and small units, 0 included, stay at
    // full resolution.
    for (const Case c : {Case{12.0, 0}, Case{6.0, 0}, Case{16.0, 0}, Case{17.0, 1}, Case{24.0, 1}, Case{48.0, 2}, Case{96.0, 3},
                         Case{0.0, 0}}) {
        EXPECT_EQ(c.level, skin_spot_base_level(c.unit)) << c.unit;
    }
}

TEST(SkinSpotFinder, ResetMarksClearsOnlyTheMarkRange)
{
    // The reset is a cap, not a clear to zero: 128 and 255 both become 127, and lower values stay.
    // In 16 bits the cap is 32767, the top of the lower half, not 127 x 257 = 32639.
    ZGeneralPixelMap m8(4, 1, ZGeneralPixelMap::Alpha8);
    const uint8_t v8[4] = {0, 127, 128, 255};
    std::copy(v8, v8 + 4, m8.row(0));
    reset_spot_marks(m8);
    EXPECT_EQ(0, m8.row(0)[0]);
    EXPECT_EQ(127, m8.row(0)[1]);
    EXPECT_EQ(127, m8.row(0)[2]);
    EXPECT_EQ(127, m8.row(0)[3]);
    ZGeneralPixelMap m16(4, 1, ZGeneralPixelMap::Alpha16);
    const uint16_t v16[4] = {100, 32767, 32768, 65535};
    std::copy(v16, v16 + 4, reinterpret_cast<uint16_t*>(m16.row(0)));
    reset_spot_marks(m16);
    const uint16_t* r = reinterpret_cast<const uint16_t*>(m16.row(0));
    EXPECT_EQ(100, r[0]);
    EXPECT_EQ(32767, r[1]);
    EXPECT_EQ(32767, r[2]);
    EXPECT_EQ(32767, r[3]);
}

TEST(SkinSpotFinder, SkinColourEstimateIsTheMaskWeightedMean)
{
    // Left half blue 100 with mask 100, right half blue 200 with mask 0: the estimate
    // ignores the unmasked half. Near the border the pixel itself comes back.
    ZGeneralPixelMap photo(40, 40, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap mask(40, 40, ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = photo.row(y) + 4 * x;
            p[0] = x < 20 ? 100 : 200;
            p[1] = 150;
            p[2] = 180;
            p[3] = 255;
            mask.row(y)[x] = x < 20 ? 100 : 0;
        }
    SkinColourWeights table;
    int colour[3];
    // The pixel asked for is itself blue 200 with mask 0, so an answer of 100 can come only from
    // the masked neighbours on its left.
    estimate_skin_colour(6.0, photo, mask, 20, 20, table, colour);
    EXPECT_EQ(100, colour[0]);
    EXPECT_EQ(150, colour[1]);
    EXPECT_EQ(180, colour[2]);
    estimate_skin_colour(6.0, photo, mask, 37, 20, table, colour);
    EXPECT_EQ(200, colour[0]);
    // Marks (values above 126) weigh 256 - m: a 255 region counts for almost nothing.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            mask.row(y)[x] = x < 20 ? 100 : 255;
    // The weight is 256 - 255 = 1 against 100: with equal areas the blue is (100 x 100 + 1 x 200)
    // / 101, just under 101, hence the bound of 102.
    estimate_skin_colour(6.0, photo, mask, 20, 20, table, colour);
    EXPECT_LE(colour[0], 102);
}

TEST(SkinSpotFinder, MarksDrawnSpotsAndLeavesCleanSkin)
{
    const int w = 160, h = 128;
    const std::vector<Dot> dots = {{40, 40, 2}, {100, 60, 3}, {70, 95, 2}};
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        // The mask is filled through an 8-bit value at either depth, so 120 reads back as 30840 in
        // 16 bits.
        const int base = sixteen ? 120 * 257 : 120;
        // Clean skin: nothing changes.
        {
            ZPixelMapPyramid photo(make_skin(w, h, {}, sixteen), true, false);
            ZGeneralPixelMap mask = make_mask(w, h, sixteen, 120);
            const ZGeneralPixelMap before(mask);
            find_skin_spots(mask, photo, 12.0, 10);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(value_at(before, x, y), value_at(mask, x, y)) << x << "," << y;
        }
        // Dotted skin: the mask rises over every dot, by at most about a tenth, and stays
        // as it was away from them.
        ZPixelMapPyramid photo(make_skin(w, h, dots, sixteen), true, false);
        ZGeneralPixelMap mask = make_mask(w, h, sixteen, 120);
        find_skin_spots(mask, photo, 12.0, 10);
        for (const Dot& d : dots) {
            EXPECT_GT(value_at(mask, d.x, d.y), base) << d.x << "," << d.y;
            // The bound is 120 + 13 = 133 in 8 bits and 30840 + 3426 = 34266 in 16.
            EXPECT_LE(value_at(mask, d.x, d.y), base + base / 9) << d.x << "," << d.y;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool near = false;
                for (const Dot& d : dots)
                    near = near || (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= 20 * 20;
                if (!near) {
                    ASSERT_EQ(base, value_at(mask, x, y)) << x << "," << y;
                }
            }
        // A contrast level above the dots' darkness finds nothing.
        ZGeneralPixelMap strict = make_mask(w, h, sixteen, 120);
        // The dots are at most about 60 darker in a channel, far below 250. The pyramid is used
        // again, but the mask must be a new one because the first search has already raised the
        // other.
        find_skin_spots(strict, photo, 12.0, 250);
        for (const Dot& d : dots)
            EXPECT_EQ(base, value_at(strict, d.x, d.y));
    }
}

TEST(SkinSpotFinder, SpotWithForeignRimIsNotPainted)
{
    // A 2 x 2 dark spot, searched only at full resolution (the mask reaches the search
    // threshold on the spot alone). With plain skin around it the spot is painted; with a
    // rim whose green differs from the skin colour estimated around it, it is not.
    const int w = 128, h = 128;
    for (const bool foreign_rim : {false, true}) {
        auto skin = make_skin(w, h, {}, false);
        // The rim is a disc of radius 6 around the spot's centre at 65.5, which this 12 x 12
        // window holds completely. Only its green changes, from about 173 to 215.
        for (int y = 60; y < 72; ++y)
            for (int x = 60; x < 72; ++x) {
                uint8_t* p = skin->row(y) + 4 * x;
                const double d2 = (x - 65.5) * (x - 65.5) + (y - 65.5) * (y - 65.5);
                if (x >= 65 && x <= 66 && y >= 65 && y <= 66) {
                    p[0] = 85;
                    p[1] = 120;
                    p[2] = 200;
                } else if (foreign_rim && d2 <= 36.0) {
                    p[1] = 215;
                }
            }
        ZPixelMapPyramid photo(skin, true, false);
        ZGeneralPixelMap mask = make_mask(w, h, false, 100);
        // Right and bottom are exclusive, so 65 .. 67 covers just the 2 x 2 spot.
        mask.fill_rect_8bit(120, ZIntRect(65, 65, 67, 67));
        find_skin_spots(mask, photo, 12.0, 10);
        if (foreign_rim)
            EXPECT_EQ(120, value_at(mask, 65, 65));
        else
            EXPECT_GT(value_at(mask, 65, 65), 120);
    }
}

TEST(SkinSpotFinder, MismatchedMaskIsRefused)
{
    ZPixelMapPyramid photo(make_skin(32, 32, {}, false), true, false);
    // The sizes agree and only the depth differs: a 16-bit mask for an 8-bit photograph must come
    // back unchanged.
    ZGeneralPixelMap mask = make_mask(32, 32, true, 120);
    const ZGeneralPixelMap before(mask);
    find_skin_spots(mask, photo, 12.0, 10);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(value_at(before, x, y), value_at(mask, x, y));
}
