/*
 * Checks how a makeup layer's frames are adapted to the photograph, blended into it, and cut to
 * the shape of the mouth. A layer holds one or more BGRA frames and their rectangle in picture
 * coordinates; preparing rewrites the frames from the photograph beneath them, and painting then
 * changes the image itself. Painting is limited by a region, by the working rectangle the image
 * covers and by an optional protection mask. The erasers act on a frame's alpha. Expected values
 * are mostly worked out by hand in integers, so rounding and the 16-bit scale are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "FaceRetouch/Looks/MakeupCompositor.h"
#include "FaceRetouch/Looks/MakeupEraser.h"
#include "FaceRetouch/Looks/MakeupLayer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Blue goes into the lowest byte and alpha into the highest, which on a little-endian machine
// gives the byte order B, G, R, A in memory. The frame comes as a unique_ptr because the layer's
// list owns its frames.
std::unique_ptr<ZGeneralPixelMap> solid_frame(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    auto f = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::BGRA8);
    f->fill_pixel(uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16) | (uint32_t(a) << 24));
    return f;
}

// A BGRA image of the depth's type filled with one 8-bit grey (x 257 for 16 bits).
ZGeneralPixelMap grey_image(int w, int h, bool wide, int b, int g, int r)
{
    ZGeneralPixelMap image(w, h, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v[4] = {b, g, r, 255};
            for (int c = 0; c < 4; ++c) {
                // 257 maps the 8-bit range exactly onto the 16-bit one: 255 x 257 = 65535, so the
                // alpha is full at both depths.
                if (wide)
                    reinterpret_cast<uint16_t*>(image.data + y * image.stride)[4 * x + c] = uint16_t(v[c] * 257);
                else
                    image.data[y * image.stride + 4 * x + c] = uint8_t(v[c]);
            }
        }
    return image;
}

int channel(const ZGeneralPixelMap& image, int x, int y, int c)
{
    if (image.type == ZGeneralPixelMap::BGRA16)
        return reinterpret_cast<const uint16_t*>(image.data + y * image.stride)[4 * x + c];
    return image.data[y * image.stride + 4 * x + c];
}

// Both images must have the same size and type: the loop takes its extent from a alone. Padding at
// the row ends is not compared.
bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.data + y * a.stride, b.data + y * b.stride, size_t(a.width * a.bytes_per_pixel)) != 0)
            return false;
    return true;
}

// For 8-bit BGRA frames only.
uint8_t alpha_at(const ZGeneralPixelMap& f, int x, int y)
{
    return f.data[y * f.stride + 4 * x + 3];
}

}  // namespace

TEST(MakeupCompositor, MouthDivisorsFollowTheGloss)
{
    struct Case
    {
        int kind;
        double gloss;
        int divisors[4];
    };
    // The first divisor applies where the photograph is brighter than the mean, the other three to
    // blue, green and red where it is darker. A larger divisor means a weaker change. The kind 2
    // row gives the 80, 10 and 15 used in the brightness test further down.
    const Case cases[] = {{1, 0.0, {10, 10, 10, 10}}, {1, 1.0, {80, 20, 20, 50}}, {2, 0.7, {80, 10, 10, 15}},
                          {3, 0.0, {80, 10, 10, 10}}};
    for (const Case& c : cases) {
        int d[4];
        MakeupCompositor::darkening_divisors(c.kind, c.gloss, d);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(d[k], c.divisors[k]) << c.kind << " " << c.gloss << " " << k;
    }
}

TEST(MakeupCompositor, UniformBrightnessAtTheMeanKeepsTheColours)
{
    for (bool wide : {false, true}) {
        for (int kind : {2, 3}) {
            MakeupLayer layer(kind, 0);
            layer.rect = ZIntRect(10, 10, 30, 26);
            layer.frames.push_back(solid_frame(20, 16, 100, 120, 140, 200));
            layer.needs_prepare = true;
            // Every pixel has the same brightness and so lies exactly at the mean. The difference
            // that drives the change is zero, and the frame's colours must come back exactly,
            // whatever the kind or depth.
            const ZGeneralPixelMap image = grey_image(40, 40, wide, 50, 90, 90);
            MakeupCompositor::prepare(layer, image, ZIntRect(0, 0, 40, 40), {});
            // Preparing changes the frames in place, so the flag must be cleared or a second pass
            // would work on colours already adapted.
            EXPECT_FALSE(layer.needs_prepare);
            const ZGeneralPixelMap& f = *layer.frames[0];
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    ASSERT_EQ(f.data[y * f.stride + 4 * x] | (f.data[y * f.stride + 4 * x + 1] << 8) |
                                  (f.data[y * f.stride + 4 * x + 2] << 16),
                              100 | (120 << 8) | (140 << 16));
        }
    }
}

TEST(MakeupCompositor, BrighterPhotographBrightensTheFrameByTheBrightDivisor)
{
    // Half the area at brightness 60, half at 140: u = 100 over the frame's equal alpha.
    MakeupLayer layer(2, 0);
    layer.rect = ZIntRect(0, 0, 32, 32);
    layer.frames.push_back(solid_frame(32, 32, 100, 100, 100, 255));
    layer.needs_prepare = true;
    ZGeneralPixelMap image = grey_image(32, 32, false, 0, 60, 60);
    // Blue stays 0 in both halves. The worked brightnesses of 60 and 140 therefore hold only if a
    // low blue does not pull the brightness down.
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            image.data[y * image.stride + 4 * x + 1] = image.data[y * image.stride + 4 * x + 2] = 140;
    MakeupCompositor::prepare(layer, image, ZIntRect(0, 0, 32, 32), {});
    const ZGeneralPixelMap& f = *layer.frames[0];
    // Bright side: k = 100 + 40 x 10 / 80 = 105; dark side: 100 + (-40) x 10 / d per channel.
    EXPECT_EQ(f.data[4 * 20 + 0], 105);
    EXPECT_EQ(f.data[4 * 20 + 2], 105);
    // Column 2 lies in the dark half: blue changes by -40 x 10 / 10 = -40, and red by -40 x 10 /
    // 15, cut to -26.
    EXPECT_EQ(f.data[4 * 2 + 0], 60);   // 100 x (100 - 40) / 100, divisor 10
    EXPECT_EQ(f.data[4 * 2 + 2], 74);   // 100 x (100 - 26) / 100, divisor 15
}

TEST(MakeupCompositor, PaintingBlendsOneFrameInEightAndSixteenBits)
{
    for (bool wide : {false, true}) {
        MakeupLayer layer(2, 0);
        layer.rect = ZIntRect(4, 4, 12, 12);
        layer.frames.push_back(solid_frame(8, 8, 200, 100, 50, 128));
        ZGeneralPixelMap image = grey_image(20, 20, wide, 80, 80, 80);
        MakeupCompositor::paint(layer, image, nullptr, ZIntRect(0, 0, 20, 20), ZIntRect(0, 0, 20, 20));
        // The weights are alpha and 255 - alpha, and the shift divides by 256, so results fall
        // slightly below an exact blend. Blue: (200 x 128 + 80 x 127) >> 8 = 35760 >> 8 = 139.
        const int expected8[3] = {(200 * 128 + 80 * 127) >> 8, (100 * 128 + 80 * 127) >> 8, (50 * 128 + 80 * 127) >> 8};
        const int f[3] = {200, 100, 50};
        for (int c = 0; c < 3; ++c) {
            // In 16 bits both colours are scaled by 257 before the shift, which keeps the fraction
            // the 8-bit result drops: blue gives 35899, where 139 x 257 would be 35723.
            const int expected = wide ? int((int64_t(f[c]) * 128 * 257 + 80 * 257 * 127) >> 8) : expected8[c];
            EXPECT_EQ(channel(image, 6, 6, c), expected) << wide << c;
            EXPECT_EQ(channel(image, 2, 2, c), wide ? 80 * 257 : 80);  // outside the layer
        }
        EXPECT_EQ(channel(image, 6, 6, 3), wide ? 65535 : 255);  // alpha untouched
    }
}

TEST(MakeupCompositor, PaintingStaysInsideTheRegionAndTheWorkingRectangle)
{
    MakeupLayer layer(2, 0);
    layer.rect = ZIntRect(100, 100, 120, 120);
    layer.frames.push_back(solid_frame(20, 20, 255, 255, 255, 255));
    // The image covers the working rectangle (95, 95) .. (115, 115).
    ZGeneralPixelMap image = grey_image(20, 20, false, 0, 0, 0);
    MakeupCompositor::paint(layer, image, nullptr, ZIntRect(100, 100, 110, 120), ZIntRect(95, 95, 115, 115));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Image pixel 0 is picture position 95. The region's columns 100 to 109 become 5 to
            // 14; its rows start at 5 and would go on to 24, but the image ends at row 19, so no
            // lower limit is tested.
            const bool inside = x >= 5 && x < 15 && y >= 5;
            EXPECT_EQ(channel(image, x, y, 0) != 0, inside) << x << "," << y;
        }
}

TEST(MakeupCompositor, FullProtectionPaintsNothing)
{
    for (bool wide : {false, true}) {
        // One frame and several frames are blended by different arithmetic, as the pose test below
        // shows, so the mask has to hold for both.
        for (int frames : {1, 2}) {
            MakeupLayer layer(2, 0);
            layer.rect = ZIntRect(0, 0, 16, 16);
            for (int i = 0; i < frames; ++i)
                layer.frames.push_back(solid_frame(16, 16, 255, 0, 255, 255));
            ZGeneralPixelMap image = grey_image(16, 16, wide, 70, 70, 70);
            const ZGeneralPixelMap before(image);
            ZGeneralPixelMap mask(16, 16, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
            // The mask has the image's depth, and full protection is that depth's maximum.
            mask.fill(wide ? 65535 : 255);
            MakeupCompositor::paint(layer, image, &mask, ZIntRect(0, 0, 16, 16), ZIntRect(0, 0, 16, 16));
            EXPECT_TRUE(same_pixels(image, before)) << wide << frames;
        }
    }
}

TEST(MakeupCompositor, TwoFramesAtTheEndOfThePoseShowTheLastOneFrameIgnoresThePose)
{
    for (bool wide : {false, true}) {
        // Each call builds a new layer and image, so no result depends on an earlier pose. The
        // frames differ only in red, which tells which of them was shown.
        auto paint_with = [&](std::vector<int> reds, double pose) {
            MakeupLayer layer(2, 0);
            layer.rect = ZIntRect(0, 0, 8, 8);
            for (int r : reds)
                layer.frames.push_back(solid_frame(8, 8, 10, 20, uint8_t(r), 255));
            layer.set_pose(pose, 0.0, 1.0);
            ZGeneralPixelMap image = grey_image(8, 8, wide, 100, 100, 100);
            MakeupCompositor::paint(layer, image, nullptr, ZIntRect(0, 0, 8, 8), ZIntRect(0, 0, 8, 8));
            return image;
        };
        const ZGeneralPixelMap last = paint_with({30, 220}, 1.0);
        const ZGeneralPixelMap first = paint_with({30, 220}, -1.0);
        // With several frames a full frame channel reaches frame x 255 / 256 (8 bits: its value
        // x 255 >> 8; 16 bits: its value x 256 x 255 >> 8).
        EXPECT_EQ(channel(last, 3, 3, 2), wide ? 220 * 255 : (220 * 255) >> 8);
        EXPECT_EQ(channel(first, 3, 3, 2), wide ? 30 * 255 : (30 * 255) >> 8);
        // Halfway, both frames weigh 128 of 256: 30 x 128 + 220 x 128 = 32000, and 32000 x 255 >>
        // 8 = 31875. That is the 16-bit value; a further shift by 8 gives 124 for 8 bits.
        const ZGeneralPixelMap middle = paint_with({30, 220}, 0.0);
        EXPECT_EQ(channel(middle, 3, 3, 2), wide ? (30 * 128 + 220 * 128) * 255 >> 8 : ((30 * 128 + 220 * 128) * 255 >> 8) >> 8);
        EXPECT_TRUE(same_pixels(paint_with({90}, -1.0), paint_with({90}, 1.0)));
        // Positions far outside the frames, or not a number, stop at the end frames.
        const double inf = std::numeric_limits<double>::infinity();
        // NaN fails every ordered comparison, so a plain range check can let it through, and
        // converting it to an integer is undefined in C++. It is expected to give the first frame,
        // as the far negative positions do.
        for (double pose : {std::numeric_limits<double>::quiet_NaN(), -1e300, -inf})
            EXPECT_TRUE(same_pixels(paint_with({30, 220}, pose), first)) << pose;
        for (double pose : {1e300, inf})
            EXPECT_TRUE(same_pixels(paint_with({30, 220}, pose), last)) << pose;
    }
}

TEST(MakeupCompositor, ShinePreparationTakesThePhotographsTexture)
{
    MakeupLayer layer(2, 0);
    layer.rect = ZIntRect(0, 0, 9, 9);
    layer.shine = 50;
    layer.frames.push_back(solid_frame(9, 9, 100, 100, 100, 100));
    layer.needs_prepare = true;
    // A flat photograph has no texture to add, so only the offset and the mean remain. The alpha
    // is expected to change as well, from 100 to 200.
    const ZGeneralPixelMap image = grey_image(9, 9, false, 60, 60, 60);
    MakeupCompositor::prepare(layer, image, ZIntRect(0, 0, 9, 9), {});
    // offset = (100 - 60) x 50 / 100 = 20; h = 0; value (60 + 60 + 60) / 3 + 20.
    const ZGeneralPixelMap& f = *layer.frames[0];
    EXPECT_EQ(f.data[0], 80);
    EXPECT_EQ(f.data[3], 200);
}

TEST(MakeupErasers, LipstickAlphaFadesOverTheOuterFifthOfTheBand)
{
    struct Case
    {
        double w;
        int alpha;
    };
    // Up to |w| = 0.8 the alpha is kept; beyond that it falls in a straight line to 0 at 1: for
    // 0.95, 200 x 0.05 / 0.2 = 50. The sign of w does not matter, and values past 1 stay at 0.
    const Case cases[] = {{0.0, 200}, {0.8, 200}, {0.9, 100}, {-0.9, 100}, {-0.95, 50}, {1.0, 0}, {-1.7, 0}};
    for (const Case& c : cases) {
        ZGeneralPixelMap p = *solid_frame(1, 1, 1, 2, 3, 200);
        // The dereferenced frame is copied into p before the temporary is destroyed, so each case
        // starts from an untouched pixel.
        LipstickErasor e;
        e.process_pixel(p, 0, 0, c.w, 1.0, PixelScan());
        EXPECT_EQ(alpha_at(p, 0, 0), c.alpha) << c.w;
        EXPECT_EQ(p.data[0], 1);
    }
    // The teeth fade has no flat part: the alpha falls from the centre on, so 0.25 leaves 200 x
    // 0.75 = 150.
    const Case teeth[] = {{0.0, 200}, {0.25, 150}, {1.0, 0}};
    for (const Case& c : teeth) {
        ZGeneralPixelMap p = *solid_frame(1, 1, 1, 2, 3, 200);
        TeethErasor e;
        e.process_pixel(p, 0, 0, c.w, 1.0, PixelScan());
        EXPECT_EQ(alpha_at(p, 0, 0), c.alpha) << c.w;
    }
}

TEST(MakeupErasers, LipstickScansTheFullHeightOfTheBandsExtent)
{
    ZGeneralPixelMap frame = *solid_frame(50, 40, 9, 9, 9, 255);
    std::vector<ZDoublePoint> points;
    PixelOutline outline;
    // Points alternate between the upper curve at y = 10 and the lower one at y = 30. The outline
    // pairs them by index, so each pair shares one x, from 5 to 45.
    for (int k = 0; k < 5; ++k) {
        points.emplace_back(5 + 10 * k, 10);
        points.emplace_back(5 + 10 * k, 30);
        outline.first.push_back(uint32_t(2 * k));
        outline.second.push_back(uint32_t(2 * k + 1));
    }
    LipstickErasor e;
    e.apply(frame, 0, 0, 50, 40, points, outline, 5, 0, 0, 0, 0);
    EXPECT_EQ(alpha_at(frame, 25, 2), 0);    // above the upper curve
    EXPECT_EQ(alpha_at(frame, 25, 37), 0);   // below the lower curve
    EXPECT_EQ(alpha_at(frame, 25, 20), 255); // in the band
    // The band's centre is y = 20 and its half height 10, so row 29 lies at 0.9, halfway down the
    // fade: 255 / 2, cut to 127.
    EXPECT_EQ(alpha_at(frame, 25, 29), 127); // |w| = 0.9
    EXPECT_EQ(alpha_at(frame, 2, 2), 255);   // beside the curves' extent
}

TEST(MakeupErasers, ADrawnMouthIsCutToTheLipsAndOffTheTeeth)
{
    // A mouth layer of 70 x 40: upper lip contour at y 8 .. 12, lower at y 32, inner lips at
    // y 18 and 24; the teeth lie between them.
    MakeupLayer layer(1, 0);
    layer.rect = ZIntRect(100, 50, 170, 90);
    layer.unit = 1.0;
    // 28 points stored as x, y pairs. They are given in the frame's own coordinates, x from 5 to
    // 65 in a frame 70 wide, and not offset by the layer's rectangle at (100, 50).
    ZVector p(2 * 28);
    for (int k = 0; k < 7; ++k) {
        const double x = 5 + 10 * k;
        // The corners have no bulge, so the lips are thinner there: 12 to 18 at the ends of the
        // upper lip, 8 to 18 between them.
        const double bulge = (k == 0 || k == 6) ? 0 : 4;
        p[2 * k] = x, p[2 * k + 1] = 12 - bulge;            // upper outer 0..6
        p[2 * (7 + k)] = x, p[2 * (7 + k) + 1] = 18;        // upper inner 7..13
        p[2 * (14 + k)] = x, p[2 * (14 + k) + 1] = 24;      // lower inner 14..20
        p[2 * (21 + k)] = x, p[2 * (21 + k) + 1] = 28 + bulge;  // lower outer 21..27
    }
    layer.face_points = p;
    std::vector<int> up, ui, li, lo;
    for (int k = 0; k < 7; ++k) {
        up.push_back(k);
        ui.push_back(7 + k);
        li.push_back(14 + k);
        lo.push_back(21 + k);
    }
    // One pair of contours per lip, each listed from top to bottom: outer then inner for the upper
    // lip, inner then outer for the lower.
    const std::vector<MakeupListPair> mouth = {{up, ui}, {li, lo}};
    ZGeneralPixelMap frame = *solid_frame(70, 40, 50, 50, 200, 255);
    erase_outside_lips(layer, frame, mouth);
    EXPECT_EQ(alpha_at(frame, 35, 1), 0);     // above the lips
    EXPECT_EQ(alpha_at(frame, 35, 38), 0);    // below them
    // The opening between the lips survives this first cut, so the teeth need the separate call
    // below, which takes the two inner contours as its pair.
    EXPECT_EQ(alpha_at(frame, 35, 21), 255);  // in the middle of the mouth
    EXPECT_EQ(alpha_at(frame, 35, 10), 255);  // on the upper lip
    erase_teeth(frame, p, MakeupListPair{ui, li});
    EXPECT_EQ(alpha_at(frame, 35, 21), 0);      // the middle of the teeth is cleared
    EXPECT_EQ(alpha_at(frame, 35, 10), 255);    // the lips keep their colour
    EXPECT_GT(alpha_at(frame, 7, 21), 100);     // near a mouth corner the teeth fade out
}
