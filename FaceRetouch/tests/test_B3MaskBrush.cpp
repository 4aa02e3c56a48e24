#include "FaceRetouch/Engine/B3MaskBrush.h"

#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

ZGeneralPixelMap make_guide(int w, int h)
{
    ZGeneralPixelMap guide(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = guide.row(y) + 4 * x;
            p[0] = uint8_t(100 + x % 50);
            p[1] = uint8_t(120 + y % 40);
            p[2] = 180;
            p[3] = 255;
        }
    return guide;
}

bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

// The dabs a stroke from `from` to `to` with a brush of `size` must make, each at
// (trunc(f x1 + (1 - f) x0), trunc((1 - f) y0 + f y1)), f = i / n, n = max(1, trunc(d / size)).
std::vector<ZIntPoint> expected_dabs(ZDoublePoint from, ZDoublePoint to, double size)
{
    const double d = std::hypot(to.x - from.x, to.y - from.y);
    const int n = std::max(1, int(d / size));
    std::vector<ZIntPoint> dabs;
    for (int i = 1; i <= n; ++i) {
        const double f = double(i) / n;
        dabs.push_back(ZIntPoint(int(f * to.x + (1 - f) * from.x), int((1 - f) * from.y + f * to.y)));
    }
    return dabs;
}

// The same dabs painted straight through a segmenter with the brush's settings (plain).
ZGeneralPixelMap painted_directly(int w, int h, int type, const std::vector<ZIntPoint>& dabs, double size,
                                  double hardness, double opacity, int value)
{
    ZGeneralPixelMap mask(w, h, type);
    mask.clear();
    ZGeneralPixelMap base(mask);
    GraphCutSegmenter seg(&mask, &base, nullptr);
    seg.set_brush(size, hardness, opacity, false, false);
    seg.set_value(value);
    ZIntRect changed;
    for (const ZIntPoint& p : dabs)
        seg.fill_region(p.x, p.y, changed, true);
    return mask;
}

}  // namespace

TEST(B3MaskBrush, GuideCopyStretchesColourAwayFromTheBrightestChannel)
{
    struct Case { int b, g, r; int eb, eg, er; };
    // Grey stays; (50, 100, 200): M 200, m 50, k 405.
    const Case cases[] = {{100, 100, 100, 100, 100, 100},
                          {50, 100, 200, 0, 200 - ((100 * 405) >> 8), 200},
                          {10, 10, 20, 20 - ((10 * 265) >> 8), 20 - ((10 * 265) >> 8), 20}};
    for (const bool wide : {false, true}) {
        ZGeneralPixelMap guide(3, 1, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
        for (int i = 0; i < 3; ++i) {
            const int v[4] = {cases[i].b, cases[i].g, cases[i].r, 7};
            for (int c = 0; c < 4; ++c) {
                if (wide)
                    reinterpret_cast<uint16_t*>(guide.row(0))[i * 4 + c] = uint16_t(v[c] * 257 + 3);
                else
                    guide.row(0)[i * 4 + c] = uint8_t(v[c]);
            }
        }
        B3MaskBrush brush;
        brush.set_guide(&guide);
        brush.ensure_guide_copy();
        ASSERT_NE(nullptr, brush.inq_guide_copy());
        const uint8_t* out = brush.inq_guide_copy()->row(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cases[i].eb, out[i * 4 + 0]) << i;
            EXPECT_EQ(cases[i].eg, out[i * 4 + 1]) << i;
            EXPECT_EQ(cases[i].er, out[i * 4 + 2]) << i;
            EXPECT_EQ(255, out[i * 4 + 3]);
        }
    }
}

TEST(B3MaskBrush, StrokesSpaceTheirDabsByTheBrushSize)
{
    struct Case { ZDoublePoint from, to; double size; int dabs; };
    const Case cases[] = {
        {{20, 20}, {22, 21}, 6, 1},     // shorter than the brush: one dab, on the new position
        {{10, 30}, {70, 30}, 6, 10},    // ten sizes long: ten dabs at equal steps
        {{10, 10}, {50.5, 52.7}, 5, 11},
        {{40, 40}, {40, 40}, 4, 1},     // no movement still dabs once
    };
    const ZGeneralPixelMap guide = make_guide(96, 80);
    for (const int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::Alpha16)}) {
        for (const Case& c : cases) {
            ZGeneralPixelMap mask(96, 80, type);
            mask.clear();
            B3MaskBrush brush;
            brush.set_guide(&guide);
            brush.begin_stroke(&mask, c.from, 1, 1.0, c.size, 1.0, 0, 1.0);
            ZIntRect changed;
            brush.stroke_to(c.to, changed, true);
            const std::vector<ZIntPoint> dabs = expected_dabs(c.from, c.to, c.size);
            ASSERT_EQ(size_t(c.dabs), dabs.size());
            EXPECT_EQ(dabs.back().x, int(c.to.x));
            // Hardness below 3 counts as 3: hardness 3 / size in the segmenter.
            const ZGeneralPixelMap expected = painted_directly(96, 80, type, dabs, c.size, 3.0 / c.size, 1.0, 1);
            EXPECT_TRUE(same_pixels(expected, mask)) << c.size << " " << c.dabs;
            ZIntRect taken;
            brush.take_stroke_rect(taken);
            EXPECT_EQ(changed, taken);
        }
    }
}

TEST(B3MaskBrush, SmallBrushesCountAsThreeAndUnchangedBrushesAreNotRebuilt)
{
    const ZGeneralPixelMap guide = make_guide(40, 40);
    ZGeneralPixelMap mask(40, 40, ZGeneralPixelMap::Alpha8);
    mask.clear();
    B3MaskBrush brush;
    brush.set_guide(&guide);
    brush.begin_stroke(&mask, {20, 20}, 1, 1.0, 1.0, 0.5, 0, 1.0);
    GraphCutSegmenter* seg = brush.inq_segmenter();
    ASSERT_NE(nullptr, seg);
    // size 3, hardness 3 / 3 = 1: outer radius trunc(3 x 1.5 - 1 / 3) = 4, inner 3.
    EXPECT_EQ(4, seg->inq_outer_radius());
    EXPECT_EQ(3, seg->inq_inner_radius());
    EXPECT_EQ(1, brush.inq_brush_updates());
    // confidence scale max(256, 1024 / 3): shift trunc(ln(341^2)) = 11.
    EXPECT_EQ(11, seg->inq_confidence_shift());
    EXPECT_EQ(255, seg->limit);
    // The same brush again: no new stamp, but value, limit and scale are sent again.
    brush.begin_stroke(&mask, {20, 20}, 0, 1.0, 2.0, 1.0, 0, 0.5);
    EXPECT_EQ(2, brush.inq_brush_updates());  // the opacity (1.0 x 0.5) changed
    brush.begin_stroke(&mask, {20, 20}, 0, 0.5, 2.5, 2.0, 0, 1.0);
    EXPECT_EQ(2, brush.inq_brush_updates());  // size 3, hardness 1, opacity 0.5 as before
    EXPECT_EQ(0, seg->inq_paint_mode());
    EXPECT_EQ(255, seg->limit);
    brush.begin_stroke(&mask, {20, 20}, 1, 0.5, 2.5, 2.0, 1, 1.0);
    EXPECT_EQ(3, brush.inq_brush_updates());  // the mode changed
    EXPECT_EQ(1, seg->inq_paint_mode());
}

TEST(B3MaskBrush, ErasingLowersTheMaskFromItsBeforeStrokeState)
{
    const ZGeneralPixelMap guide = make_guide(48, 48);
    ZGeneralPixelMap mask(48, 48, ZGeneralPixelMap::Alpha8);
    mask.fill(200);
    B3MaskBrush brush;
    brush.set_guide(&guide);
    brush.begin_stroke(&mask, {24, 24}, 0, 1.0, 6.0, 6.0, 0, 1.0);
    ZIntRect changed;
    brush.stroke_to({24, 24}, changed, false);
    // Hardness 6 / 6 = 1 keeps a flat top: the centre goes to 200 - 255 -> 0.
    EXPECT_EQ(0, mask.row(24)[24]);
    EXPECT_EQ(200, mask.row(0)[0]);
    EXPECT_EQ(200, brush.inq_mask_before()->row(24)[24]);
}

TEST(B3MaskBrush, UndoRegionsSwapBackAndForth)
{
    const ZGeneralPixelMap guide = make_guide(64, 64);
    ZGeneralPixelMap mask(64, 64, ZGeneralPixelMap::Alpha8);
    mask.clear();
    const ZGeneralPixelMap empty(mask);
    B3MaskBrush brush;
    brush.set_guide(&guide);
    std::unique_ptr<ZGeneralPixelMap> pixels;
    ZIntRect rect;
    brush.take_undo_region(pixels, rect);
    EXPECT_EQ(nullptr, pixels);  // nothing changed yet

    brush.begin_stroke(&mask, {10, 10}, 1, 1.0, 5.0, 5.0, 0, 1.0);
    ZIntRect changed;
    brush.stroke_to({40, 30}, changed, true);
    ZIntRect taken;
    brush.take_stroke_rect(taken);
    brush.end_stroke();
    const ZGeneralPixelMap stroked(mask);
    EXPECT_FALSE(same_pixels(empty, stroked));

    brush.take_undo_region(pixels, rect);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(taken, rect);
    EXPECT_EQ(rect.inq_width(), pixels->width);
    // The region holds the mask as it was before the stroke: all zero.
    EXPECT_EQ(0u, pixels->inq_grey_sum());
    // The stroke is now the before-stroke state.
    EXPECT_TRUE(same_pixels(stroked, *brush.inq_mask_before()));

    // Taking it again without a stroke gives the same rectangle, now matching the mask.
    std::unique_ptr<ZGeneralPixelMap> again;
    ZIntRect rect_again;
    brush.take_undo_region(again, rect_again);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(rect, rect_again);
    EXPECT_TRUE(same_pixels(*again, ZGeneralPixelMap(stroked, rect)));

    // Undo, redo, undo.
    brush.restore_region(pixels.get(), &mask, rect.inq_top_left());
    EXPECT_TRUE(same_pixels(empty, mask));
    EXPECT_TRUE(same_pixels(empty, *brush.inq_mask_before()));
    brush.restore_region(pixels.get(), &mask, rect.inq_top_left());
    EXPECT_TRUE(same_pixels(stroked, mask));
    brush.restore_region(pixels.get(), &mask, rect.inq_top_left());
    EXPECT_TRUE(same_pixels(empty, mask));
}

TEST(B3MaskBrush, HoverPreviewIsTakenBack)
{
    const ZGeneralPixelMap guide = make_guide(64, 64);
    ZGeneralPixelMap mask(64, 64, ZGeneralPixelMap::Alpha16);
    mask.clear();
    const ZGeneralPixelMap empty(mask);
    B3MaskBrush brush;
    brush.set_guide(&guide);
    ZIntRect changed;
    // Without a segmenter the preview does nothing.
    brush.move_brush(&mask, {20, 20}, 1, 1.0, 4.0, 4.0, changed, 0, true, 1.0);
    brush.stroke_to({30, 30}, changed, true);
    brush.erase_footprint(changed);
    EXPECT_TRUE(changed.is_empty());
    EXPECT_TRUE(same_pixels(empty, mask));

    brush.begin_stroke(&mask, {20, 20}, 1, 1.0, 4.0, 4.0, 0, 1.0);
    brush.move_brush(&mask, {20, 20}, 1, 1.0, 4.0, 4.0, changed, 0, true, 1.0);
    EXPECT_GT(reinterpret_cast<const uint16_t*>(mask.row(20))[20], 0);
    brush.move_brush(&mask, {40, 44}, 1, 1.0, 4.0, 4.0, changed, 0, true, 1.0);
    EXPECT_EQ(0, reinterpret_cast<const uint16_t*>(mask.row(20))[20]);
    EXPECT_GT(reinterpret_cast<const uint16_t*>(mask.row(44))[40], 0);
    brush.erase_footprint(changed);
    EXPECT_TRUE(same_pixels(empty, mask));
    EXPECT_TRUE(changed.contains(ZIntRect(16, 16, 25, 25)));
}

// In colour-edge mode the brush's strokes follow the guide's colours: a stroke down the warm
// side of a straight edge fills that side and leaves the cool side beyond the edge, which
// the plain brush crosses.
TEST(B3MaskBrush, SmartStrokesStayOnTheirSideOfAColourEdge)
{
    const int w = 200, h = 160, edge = 100;
    ZGeneralPixelMap guide(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = guide.row(y) + 4 * x;
            const bool left = x < edge;
            const int n = (x * 7 + y * 13) % 9 - 4;
            p[0] = uint8_t((left ? 110 : 200) + n), p[1] = uint8_t((left ? 140 : 90) + n);
            p[2] = uint8_t((left ? 210 : 40) + n), p[3] = 255;
        }
    for (const int mode : {1, 0}) {
        ZGeneralPixelMap mask(w, h, ZGeneralPixelMap::Alpha8);
        mask.clear();
        B3MaskBrush brush;
        brush.set_guide(&guide);
        brush.begin_stroke(&mask, ZDoublePoint(edge - 10, 30), 1, 1.0, 14, 5.6, mode, 1.0);
        ZIntRect changed;
        brush.stroke_to(ZDoublePoint(edge - 7, 130), changed, true);
        int near_side = 0, far_side = 0;
        for (int y = 50; y < 110; ++y) {
            for (int x = edge - 10; x < edge - 4; ++x)
                near_side = std::max(near_side, int(mask.row(y)[x]));
            for (int x = edge + 3; x < edge + 12; ++x)
                far_side = std::max(far_side, int(mask.row(y)[x]));
        }
        if (mode != 0) {
            EXPECT_GE(near_side, 200);
            EXPECT_LE(far_side, 40) << "the smart brush stops at the edge";
        } else {
            EXPECT_GE(far_side, 80) << "the plain brush crosses it";
        }
    }
}
