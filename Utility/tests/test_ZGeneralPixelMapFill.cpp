// Fills, discs, markers and the channel and alpha transfers: the worked values as tables,
// random rectangles against a pixel-by-pixel reference with guard bands around the map.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::ReportCapture;
using pixel_map_test::same_pixels;
using pixel_map_test::sample16;
using pixel_oracle::samples_at;
using pixel_oracle::grey8;
using pixel_oracle::grey16;
using pixel_oracle::bgra8;
using pixel_oracle::bgra16;

namespace {

// A random rectangle that may reach outside a w x h map on any side.
ZIntRect random_rect(std::mt19937& random, int w, int h)
{
    // For a width of 8 the left edge runs from -3 to 10 and the width from 0 to 9, so empty
    // rectangles and ones wholly off the map turn up as well.
    const int l = int(random() % (w + 6)) - 3, t = int(random() % (h + 6)) - 3;
    return ZIntRect(l, t, l + int(random() % (w + 2)), t + int(random() % (h + 2)));
}

// Right and bottom are exclusive, so a rectangle of zero width or height contains no pixel.
bool inside(const ZIntRect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

TEST(ZGeneralPixelMapFill, WorkedColourAndValueFills)
{
    // Colour levels are truncated: 0.5 x 255 gives 127 and 0.5 x 65535 gives 32767. An integer
    // value keeps its low byte, 300 becoming 44, and 16-bit maps widen it by 257 to 11308. In the
    // other direction, 16-bit samples going into 8-bit maps keep their high byte, 0x1234 becoming
    // 0x12. Packed pixels hold blue in the lowest bits.
    const struct {
        int type;
        std::vector<int> expected;
        // The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*fill)(ZGeneralPixelMap&);
    } cases[] = {
        {bgra8, {0, 127, 255, 255}, [](ZGeneralPixelMap& m) { m.fill(ZFloatColour(1, 0.5, 0, 1)); }},
        {grey8, {153}, [](ZGeneralPixelMap& m) { m.fill(ZFloatColour(1, 0.5, 0, 1)); }},
        {bgra16, {0, 32767, 65535, 65535}, [](ZGeneralPixelMap& m) { m.fill(ZFloatColour(1, 0.5, 0, 1)); }},
        {grey16, {11308}, [](ZGeneralPixelMap& m) { m.fill(300); }},
        {grey8, {44}, [](ZGeneralPixelMap& m) { m.fill(300); }},
        {grey8, {0x12}, [](ZGeneralPixelMap& m) { m.fill_rect_16bit(0x1234, ZIntRect(0, 0, 9, 9)); }},
        {grey16, {0x1234}, [](ZGeneralPixelMap& m) { m.fill_rect_16bit(0x1234, ZIntRect(0, 0, 9, 9)); }},
        {bgra16, {0x1111, 0x2222, 0x3333, 0x4444}, [](ZGeneralPixelMap& m) { m.fill_pixel(0x44332211u); }},
        {bgra8, {0x11, 0x22, 0x33, 0x44},
         [](ZGeneralPixelMap& m) { m.fill_rect_pixel64(0x4400330022001100ull, ZIntRect(0, 0, 9, 9)); }},
    };
    for (const auto& c : cases) {
        // The view is only 3 x 2, so the 9 x 9 rectangles in the table also have to be clipped,
        // and the guard check below catches writes past the edges.
        pixel_oracle::Guarded g(3, 2, c.type, 5);
        c.fill(g.view);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(samples_at(g.view, x, y), c.expected) << "type " << c.type;
        EXPECT_TRUE(g.guard_intact());
    }

    // A value fill on a colour map writes nothing; a colour fill on BGRX8 reports.
    ZGeneralPixelMap colour(2, 2, bgra8);
    // Random content makes a stray write visible, which a uniform map could hide.
    fill_random(colour, 6);
    const ZGeneralPixelMap before(colour);
    colour.fill(300);
    EXPECT_TRUE(same_pixels(colour, before));
    // The capture has to exist before the fill that reports, or the message would not be
    // collected.
    ReportCapture capture;
    ZGeneralPixelMap bgrx(2, 2, ZGeneralPixelMap::BGRX8);
    bgrx.fill(ZFloatColour(1, 1, 1, 1));
    EXPECT_EQ(capture.messages, std::vector<std::string>({"Invalid pixelformat"}));
}

TEST(ZGeneralPixelMapFill, RandomRectanglesWriteOnlyTheirInside)
{
    std::mt19937 random(41);
    for (int trial = 0; trial < 300; ++trial) {
        // The four types take turns, giving 75 rectangles each.
        const int type = std::vector<int>{grey8, grey16, bgra8, bgra16}[trial % 4];
        pixel_oracle::Guarded g(8, 6, type, 1000u + trial);
        const ZGeneralPixelMap before(g.view);
        const ZIntRect r = random_rect(random, 8, 6);
        g.view.fill_rect(ZFloatColour(0.2, 0.4, 0.6, 0.8), r);
        // A whole-map fill supplies the converted colour, so this test checks where fill_rect
        // writes and that it converts as fill does; the conversion itself is checked against fixed
        // numbers in the table test.
        ZGeneralPixelMap filled(8, 6, type);
        filled.fill(ZFloatColour(0.2, 0.4, 0.6, 0.8));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(samples_at(g.view, x, y), samples_at(inside(r, x, y) ? filled : before, x, y));
        EXPECT_TRUE(g.guard_intact());
    }
}

TEST(ZGeneralPixelMapFill, DiscsFollowTheirRowSpans)
{
    // The 5 x 5 disc: rows 0 and 4 column 2, rows 1 and 3 columns 1-3, row 2 all.
    ZGeneralPixelMap map(5, 5, grey8);
    map.clear();
    map.fill_disc_8bit(9, ZIntRect(0, 0, 5, 5));
    // Radius is 5 / 2 = 2. Row 1 lies 1 from the middle, and the root of 4 - 1 truncates to 1, so
    // it spans columns 1 to 3; row 0 lies 2 away and keeps column 2 alone.
    const char* expected[] = {"..#..", ".###.", "#####", ".###.", "..#.."};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(*pixel(map, x, y), expected[y][x] == '#' ? 9 : 0) << x << "," << y;

    // Random rectangles: the disc of the clipped rectangle, from the rule, in every form.
    std::mt19937 random(42);
    for (int trial = 0; trial < 200; ++trial) {
        const int type = std::vector<int>{grey8, grey16, bgra8, bgra16}[trial % 4];
        pixel_oracle::Guarded g(9, 8, type, 2000u + trial);
        const ZGeneralPixelMap before(g.view);
        const ZIntRect rect = random_rect(random, 9, 8);
        if (type == grey8)
            g.view.fill_disc_8bit(0x1AB, rect);
        else if (type == grey16)
            g.view.fill_disc_16bit(0xABCD, rect);
        else if (type == bgra8)
            g.view.fill_disc_pixel64(0x1100220033004400ull, rect);
        else
            g.view.fill_disc_pixel32(0x11223344u, rect);
        // Each entry point converts its value to the map's depth: 0x1AB keeps the low byte 0xAB,
        // the 64-bit pixel keeps the high byte of each 16-bit sample, and the 32-bit pixel repeats
        // each byte, 0x44 becoming 0x4444.
        const std::vector<int> value = type == grey8    ? std::vector<int>{0xAB}
                                       : type == grey16 ? std::vector<int>{0xABCD}
                                       : type == bgra8  ? std::vector<int>{0x44, 0x33, 0x22, 0x11}
                                                        : std::vector<int>{0x4444, 0x3333, 0x2222, 0x1111};
        // Clipping comes first, so a rectangle that hangs over the edge yields a smaller whole
        // disc, not a cut-off piece of a larger one.
        ZIntRect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, 9), std::min(rect.bottom, 8));
        // The radius comes from the height alone; the width only centres the spans.
        const int w = r.right - r.left, n = r.bottom - r.top, radius = n / 2;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                // Testing the rectangle first also bounds the spans: in a tall, narrow one x0 goes
                // negative, as with w 3 and n 8, where the middle row gives 1 - 4 = -3 and simply
                // fills the row.
                bool in = w > 0 && n > 0 && inside(r, x, y);
                if (in) {
                    // With an even height the rows are not symmetric. For 4 x 4 the distances are
                    // 2, 1, 0, 1: row 0 has x0 = 2 and an empty span from 2 to 2, row 2 is full,
                    // and rows 1 and 3 cover columns 1 and 2.
                    const int d = std::abs(y - r.top - radius);
                    const int x0 = w / 2 - int(std::sqrt(double(radius * radius - d * d)));
                    in = x - r.left >= x0 && x - r.left < w - x0;
                }
                EXPECT_EQ(samples_at(g.view, x, y), in ? value : samples_at(before, x, y)) << trial;
            }
        EXPECT_TRUE(g.guard_intact());
    }
}

TEST(ZGeneralPixelMapFill, MarkersHaveARimAndACentre)
{
    // Diameter 5 around (4, 4): a 6 x 6 rim from (1, 1) and a 4 x 4 centre from (2, 2).
    pixel_oracle::Guarded g(10, 10, bgra8, 51);
    // An opaque mid-grey background differs from both the black rim and the blue centre.
    g.view.fill_pixel(0xFF808080u);
    // Coordinates are x, y pairs in 1/256 of a pixel: 4 x 256 + 128 falls in column 4. The
    // trailing 77 has no partner and draws nothing.
    g.view.draw_markers(ZIntVector(std::vector<int32_t>{4 * 256 + 128, 4 * 256, 77}), 0xFF0000FFu, 5);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool centre = x >= 2 && x < 6 && y >= 2 && y < 6;
            // Blue in the centre is (255 x 255 >> 8) + (128 x 1 >> 8) = 254 + 0, and black in the
            // rim gives 0. Alpha is not blended this way: it stays 255.
            const bool rim = !centre && x >= 1 && x < 7 && y >= 1 && y < 7;
            // Colour blend: (c f >> 8) + (v (256 - f) >> 8) with f = 255.
            const std::vector<int> expected = centre ? std::vector<int>{254, 0, 0, 255}
                                              : rim  ? std::vector<int>{0, 0, 0, 255}
                                                     : std::vector<int>{128, 128, 128, 255};
            EXPECT_EQ(samples_at(g.view, x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(g.guard_intact());

    // Diameter 1: a 2 x 2 square without a rim; points outside the map are clipped.
    ZGeneralPixelMap small(4, 4, bgra8);
    small.fill_pixel(0xFF000000u);
    // The first point is pixel (1, 1), whose square starts at (0, 0). The second has x = -1000,
    // nearly four pixels left of the map, so it adds nothing. Alpha 0x80 over black gives 255 x
    // 128 >> 8 = 127.
    small.draw_markers(ZIntVector(std::vector<int32_t>{256, 256, -1000, 3 * 256}), 0x80FFFFFFu, 1);
    // The background is black, so a non-zero blue byte identifies a drawn pixel.
    int touched = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            touched += pixel(small, x, y)[0] != 0;
    EXPECT_EQ(touched, 4);
    EXPECT_EQ(samples_at(small, 0, 0), std::vector<int>({127, 127, 127, 255}));
}

TEST(ZGeneralPixelMapChannels, TransfersBetweenGreyAndColourChannels)
{
    ZGeneralPixelMap colour(4, 3, bgra8);
    fill_random(colour, 61);
    ZGeneralPixelMap matte(4, 3, grey8);
    // The pairing sets the direction: a grey map receives the chosen channel of a colour map,
    // while a colour map receives a grey one into that channel.
    matte.transfer_channel(colour, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*pixel(matte, x, y), pixel(colour, x, y)[3]);

    // A grey mask into channel 0 replaces only the blue bytes.
    ZGeneralPixelMap mask(4, 3, grey8);
    fill_random(mask, 62);
    ZGeneralPixelMap target(colour);
    target.transfer_channel(mask, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel(target, x, y)[0], *pixel(mask, x, y));
            EXPECT_EQ(std::vector<uint8_t>(pixel(target, x, y) + 1, pixel(target, x, y) + 4),
                      std::vector<uint8_t>(pixel(colour, x, y) + 1, pixel(colour, x, y) + 4));
        }

    // A smaller other map, a wrong pairing or a bad channel does nothing.
    ZGeneralPixelMap small(2, 2, grey8);
    small.clear();
    ZGeneralPixelMap unchanged(colour);
    unchanged.transfer_channel(small, 1);
    unchanged.transfer_channel(mask, 4);
    // This grey map is two rows taller than the 4 x 3 target and covers it fully, yet
    // copy_alpha_channel still leaves the target alone.
    unchanged.copy_alpha_channel(ZGeneralPixelMap(4, 5, grey8));
    EXPECT_TRUE(same_pixels(unchanged, colour));

    // extract_alpha of a 16-bit view is a compact owning map; grey maps give null.
    ZGeneralPixelMap deep(5, 4, bgra16);
    fill_random(deep, 63);
    ZGeneralPixelMap view = ZGeneralPixelMap::view_of(deep, ZIntRect(1, 1, 4, 3));
    const auto alpha = view.extract_alpha();
    // A fatal assertion, because the pointer is dereferenced straight after it.
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->type, grey16);
    // Three 2-byte samples per row: the spacing of the parent's rows is not carried over.
    EXPECT_EQ(alpha->stride, 6);
    // The view starts at (1, 1), so its pixel (2, 1) is pixel (3, 2) of the parent.
    EXPECT_EQ(sample16(*alpha, 2, 1, 0), sample16(deep, 3, 2, 3));
    EXPECT_EQ(matte.extract_alpha(), nullptr);

    // copy_alpha_channel both ways at 16 bits.
    ZGeneralPixelMap grey_alpha(*alpha);
    ZGeneralPixelMap fresh(3, 2, bgra16);
    // Zeroing first lets the last check show that the colour samples were left alone.
    fresh.fill_pixel(0);
    fresh.copy_alpha_channel(grey_alpha);
    EXPECT_EQ(sample16(fresh, 1, 1, 3), sample16(deep, 2, 2, 3));
    EXPECT_EQ(sample16(fresh, 1, 1, 0), 0);
}

TEST(ZGeneralPixelMapChannels, AlphaSettersAndInsertStayInsideTheirRectangles)
{
    ZGeneralPixelMap colour(3, 3, bgra8);
    // Only the low byte of 300 counts: 44 at 8 bits, and 44 x 257 = 11308 at 16 bits below.
    colour.set_alpha(300);
    EXPECT_EQ(pixel(colour, 2, 2)[3], 44);
    ZGeneralPixelMap deep(3, 3, bgra16);
    deep.set_alpha(300);
    EXPECT_EQ(sample16(deep, 0, 0, 3), 11308);
    deep.set_alpha_rect(128, ZIntRect(-5, -5, 2, 2));  // BGRA8 only
    EXPECT_EQ(sample16(deep, 0, 0, 3), 11308);

    std::mt19937 random(71);
    for (int trial = 0; trial < 200; ++trial) {
        // Depth alternates every trial and the operation changes every third, so all six
        // combinations occur. The grey map has to match the depth of the colour map it feeds.
        const int type = trial % 2 ? bgra16 : bgra8;
        pixel_oracle::Guarded g(7, 5, type, 3000u + trial);
        const ZGeneralPixelMap before(g.view);
        const ZIntRect r = random_rect(random, 7, 5);
        ZGeneralPixelMap grey(6 + trial % 3, 4 + trial % 3, type == bgra8 ? grey8 : grey16);
        fill_random(grey, 4000u + trial);
        const int channel = trial % 4;
        switch (trial % 3) {
        case 0: g.view.make_opaque_rect(r); break;
        // At 16 bits this call must change nothing, which the reference below expects.
        case 1: g.view.set_alpha_rect(77, r); break;
        default: g.view.insert_channel(grey, channel, r); break;
        }
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // The expectation starts from the old pixel and replaces at most one sample, so
                // damage to the other channels is caught too.
                std::vector<int> expected = samples_at(before, x, y);
                if (inside(r, x, y)) {
                    if (trial % 3 == 0)
                        expected[3] = type == bgra8 ? 255 : 65535;
                    else if (trial % 3 == 1 && type == bgra8)
                        expected[3] = 77;
                    else if (trial % 3 == 2 && x < grey.width && y < grey.height)
                        expected[channel] = samples_at(grey, x, y)[0];
                }
                // For insert_channel the grey map is read at the view's own coordinates, not
                // relative to the rectangle's corner.
                EXPECT_EQ(samples_at(g.view, x, y), expected) << "trial " << trial;
            }
        EXPECT_TRUE(g.guard_intact());
    }
}

TEST(ZGeneralPixelMapChannels, RasterTransfersNeedTheSameSize)
{
    ZRasterHandle raster(ZRasterFormat(3, 2, true));
    // 3 x 2 pixels of 4 bytes, each byte holding its own offset, so a result shows which byte it
    // came from.
    for (int i = 0; i < 24; ++i)
        raster->data[i] = uint8_t(i);
    ZGeneralPixelMap map(3, 2, bgra8);
    map.copy_from_raster_buffer(raster);
    EXPECT_EQ(std::vector<uint8_t>(map.data, map.data + 24), std::vector<uint8_t>(raster->data, raster->data + 24));
    map.fill_pixel(0);
    map.set_alpha_from_raster_buffer(raster);
    // Pixel (1, 1) starts at byte (1 x 3 + 1) x 4 = 16, so the alpha is taken from the first byte
    // of the raster pixel, not from its fourth, which holds 19.
    EXPECT_EQ(samples_at(map, 1, 1), std::vector<int>({0, 0, 0, 16}));
    ZGeneralPixelMap other(2, 2, bgra8);
    other.fill_pixel(0);
    // The widths differ, 2 against 3, so the copy is skipped as a whole and the zeros remain.
    other.copy_from_raster_buffer(raster);
    EXPECT_EQ(samples_at(other, 1, 1), std::vector<int>({0, 0, 0, 0}));
}
