#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"

#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using BodySculpting::SkinMap;
using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;

namespace {

constexpr int W = 120;
constexpr int H = 100;

struct Fixture
{
    // The face: an upright ellipse 40 wide and 30 high about vision point (90, 70), that
    // is pixel row 29.
    explicit Fixture(const VEllipse& face = VEllipse(VPoint2D(90, 70), 40, 30, 0))
        : photo(W, H, ZGeneralPixelMap::BGRA8), pyramid(photo, true, false)
    {
        photo.fill_pixel(0xff806040u);
        engine = std::make_unique<SkinBrushEngine>(pyramid, 8.0, face);
    }
    ZGeneralPixelMap photo;
    ZPixelMapPyramid pyramid;
    std::unique_ptr<SkinBrushEngine> engine;
};

int max_in(const ZGeneralPixelMap& map, const ZIntRect& r)
{
    int top = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            top = std::max(top, int(map.row(y)[x]));
    return top;
}

// A skin map whose probability is `p` everywhere and whose edit byte is `m` everywhere.
SkinMap make_skin_map(int p, int m)
{
    VImage image(H, W);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>(p);
    SkinMap map(image);
    ZGeneralPixelMap edits(W, H, ZGeneralPixelMap::Alpha8);
    edits.fill(m);
    map.paste_edit_region(edits, ZIntRect(0, 0, W, H));
    return map;
}

} // namespace

TEST(SkinBrushEngine, ToolTableSetsBrushLevelShapeAndCursors)
{
    Fixture f;
    SkinBrushEngine& e = *f.engine;
    EXPECT_EQ(e.inq_tool_kind(), SkinToolAddSkin);
    EXPECT_EQ(e.inq_strength(), 1.0);
    EXPECT_EQ(e.inq_detector_size(), 0.3);
    EXPECT_EQ(e.inq_neutral_level(), 64);
    e.set_strength(0.5);
    struct Case { const char* name; SkinToolKind kind; int level; int outer; const char* opposite; bool markup; };
    // radius 8: detector tools' stamp trunc(9.6 - hardness / 3), plain tools' trunc(12 - hardness / 3).
    for (const Case& c : {Case{"add skin", SkinToolAddSkin, 63, 9, "remove skin", true},
                          Case{"remove skin", SkinToolRemoveSkin, 64, 9, "add skin", true},
                          Case{"smooth skin", SkinToolSmoothSkin, 64, 9, "", false},
                          Case{"remove blemish", SkinToolRemoveBlemish, 255, 11, "", false},
                          Case{"restore", SkinToolRestore, 255, 12, "", false},
                          Case{"dodge", SkinToolDodge, 255, 12, "burn", false},
                          Case{"burn", SkinToolBurn, 255, 12, "dodge", false}}) {
        SCOPED_TRACE(c.name);
        e.set_tool(c.name);
        EXPECT_EQ(e.inq_tool_kind(), c.kind);
        EXPECT_EQ(e.inq_brush_level(), c.level);
        EXPECT_EQ(e.inq_segmenter().inq_outer_radius(), c.outer);
        EXPECT_EQ(e.inq_segmenter().is_smart(), c.kind <= SkinToolSmoothSkin);
        EXPECT_EQ(e.inq_segmenter().inq_paint_mode(), 1);
        EXPECT_EQ(e.inq_opposite_tool(), QString(c.opposite));
        EXPECT_EQ(e.is_markup_tool(), c.markup);
        EXPECT_EQ(e.is_touchup_tool(), !c.markup);
        EXPECT_EQ(e.inq_left_cursor_radius(), c.markup ? 8.0 : 0.0);
        EXPECT_EQ(e.inq_right_cursor_radius(), c.markup ? 0.0 : 8.0);
    }
    // Strength changes the level only for smooth skin.
    e.set_strength(0.3);
    EXPECT_EQ(e.inq_brush_level(), 255);
    e.set_tool("smooth skin");
    e.set_strength(1.0);
    EXPECT_EQ(e.inq_brush_level(), 128);
    // An unknown name: no tool, no cursors, the brush left as it was.
    e.set_tool("paint it black");
    EXPECT_EQ(e.inq_tool_kind(), SkinToolNone);
    EXPECT_EQ(e.inq_left_cursor_radius(), 0.0);
    EXPECT_EQ(e.inq_right_cursor_radius(), 0.0);
    EXPECT_EQ(e.inq_brush_level(), 128);
    EXPECT_TRUE(e.dab(20, 70).is_empty());
    // A face width of 0 counts as 1.
    EXPECT_EQ(SkinBrushEngine::inq_size_value(8.0, 0.0), 31.0);
    EXPECT_EQ(SkinBrushEngine::inq_size_value(8.0, 64.0), -0.5);
}

TEST(SkinBrushEngine, StrokesAccumulateTheirBoxAndAreClearedAtTheRightTimes)
{
    Fixture f;
    SkinBrushEngine& e = *f.engine;
    // Smart skin brushes follow colour edges: no notice that they do not.
    EXPECT_TRUE(e.take_brush_notice().isEmpty());
    e.set_tool("remove blemish");
    e.clear_stroke();
    const ZIntRect a = e.dab(20, 70);
    const ZIntRect b = e.dab(30, 72);
    EXPECT_EQ(e.inq_stroke_rect(), a.united(b));
    // The plain stamp's centre: 255 x 255 >> 8.
    EXPECT_EQ(max_in(e.inq_stroke_mask(), a), 254);
    auto snap = e.snapshot_stroke(e.inq_stroke_rect());
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->width, e.inq_stroke_rect().inq_width());
    EXPECT_EQ(snap->row(70 - e.inq_stroke_rect().top)[20 - e.inq_stroke_rect().left], 254);
    // A preview dab does not widen the stroke; taking it clears only its own box.
    const ZIntRect p = e.preview_dab(80, 10);
    EXPECT_EQ(e.inq_stroke_rect(), a.united(b));
    EXPECT_GT(max_in(e.inq_stroke_mask(), p), 0);
    EXPECT_EQ(e.take_preview_rect(), p);
    EXPECT_EQ(max_in(e.inq_stroke_mask(), p), 0);
    EXPECT_EQ(max_in(e.inq_stroke_mask(), a), 254);
    // Choosing a touch-up tool keeps the stroke; choosing add skin clears it.
    e.set_tool("burn");
    EXPECT_EQ(max_in(e.inq_stroke_mask(), a), 254);
    e.set_tool("add skin");
    EXPECT_EQ(max_in(e.inq_stroke_mask(), ZIntRect(0, 0, W, H)), 0);
    e.dab(20, 70);
    e.clear_stroke();
    EXPECT_TRUE(e.inq_stroke_rect().is_empty());
    EXPECT_EQ(max_in(e.inq_stroke_mask(), ZIntRect(0, 0, W, H)), 0);
    // Add skin writes at most its level.
    e.dab(20, 70);
    EXPECT_EQ(max_in(e.inq_stroke_mask(), ZIntRect(0, 0, W, H)), 63);
}

// A segment is a line of dabs a quarter of the radius apart: a quick jump leaves no gap
// along the line where the dabs at its two ends alone leave one, and its middle is as
// strong as a dab's centre; moves no longer than that spacing dab just the new point,
// byte for byte as dabbing every point does; a new stroke starts with a single dab.
TEST(SkinBrushEngine, SegmentsFillQuickMovesAndKeepSlowOnes)
{
    const auto mask_bytes = [](const SkinBrushEngine& e) {
        std::vector<uint8_t> out;
        const ZGeneralPixelMap& m = e.inq_stroke_mask();
        for (int y = 0; y < m.height; ++y)
            out.insert(out.end(), m.row(y), m.row(y) + m.width);
        return out;
    };
    struct Case { const char* tool; int weakest_on_line; };
    for (const Case& c : {Case{"dodge", 240}, Case{"remove skin", 64}}) {
        SCOPED_TRACE(c.tool);
        Fixture quick, two_dabs, slow, each;
        for (Fixture* f : {&quick, &two_dabs, &slow, &each}) {
            f->engine->set_tool(c.tool);
            f->engine->clear_stroke();
        }
        EXPECT_EQ(quick.engine->inq_dab_spacing(), 2.0);

        const ZIntRect first = quick.engine->dab_segment(10, 70);
        EXPECT_EQ(first, two_dabs.engine->dab(10, 70)) << "a stroke's first segment is one dab";
        const ZIntRect jump = quick.engine->dab_segment(100, 75);
        const ZIntRect end = two_dabs.engine->dab(100, 75);
        EXPECT_EQ(quick.engine->inq_stroke_rect(), first.united(jump));
        EXPECT_EQ(jump.united(first), first.united(end)) << "the jump's box reaches from the first dab to the last";
        int gaps = 0, gaps_of_two_dabs = 0, weakest = 255;
        for (int x = 10; x <= 100; ++x) {
            const int y = static_cast<int>(std::lround(70 + 5.0 * (x - 10) / 90.0));
            const int v = quick.engine->inq_stroke_mask().row(y)[x];
            gaps += v == 0 ? 1 : 0;
            weakest = std::min(weakest, v);
            gaps_of_two_dabs += two_dabs.engine->inq_stroke_mask().row(y)[x] == 0 ? 1 : 0;
        }
        EXPECT_GT(gaps_of_two_dabs, 40);
        EXPECT_EQ(gaps, 0);
        EXPECT_GE(weakest, c.weakest_on_line);

        // Slow: steps of (2, 0), (1, 1) and (1, -1) pixels.
        int x = 10, y = 70;
        const ZIntRect slow_first = slow.engine->dab_segment(x, y);
        EXPECT_EQ(slow_first, each.engine->dab(x, y));
        for (int k = 0; k < 60; ++k) {
            x += k % 3 == 0 ? 2 : 1;
            y += k % 3 == 0 ? 0 : (k % 3 == 1 ? 1 : -1);
            EXPECT_EQ(slow.engine->dab_segment(x, y), each.engine->dab(x, y)) << "step " << k;
        }
        EXPECT_EQ(slow.engine->inq_stroke_rect(), each.engine->inq_stroke_rect());
        EXPECT_TRUE(mask_bytes(*slow.engine) == mask_bytes(*each.engine));

        // After clear_stroke the next segment starts over: one dab far from the last.
        quick.engine->clear_stroke();
        Fixture fresh;
        fresh.engine->set_tool(c.tool);
        fresh.engine->clear_stroke();
        EXPECT_EQ(quick.engine->dab_segment(30, 20), fresh.engine->dab(30, 20));
        EXPECT_TRUE(mask_bytes(*quick.engine) == mask_bytes(*fresh.engine));
    }
}

// A drag that leaves the photograph far behind (the view zoomed out) paints only up to a
// brush radius beyond it and costs no more than a move across it; a segment wholly
// outside paints nothing.
TEST(SkinBrushEngine, SegmentsFarOutsideAreCutToThePhotograph)
{
    Fixture f, reference;
    for (Fixture* e : {&f, &reference}) {
        e->engine->set_tool("dodge");
        e->engine->clear_stroke();
    }
    f.engine->dab_segment(10, 70);
    const ZIntRect far = f.engine->dab_segment(2000000000, 70);
    reference.engine->dab_segment(10, 70);
    const ZIntRect near = reference.engine->dab_segment(W + 9, 70);
    EXPECT_EQ(far, near);
    for (int x = 10; x < W; ++x)
        EXPECT_GT(f.engine->inq_stroke_mask().row(70)[x], 0) << x;
    EXPECT_TRUE(f.engine->dab_segment(2000000000, -2000000000).is_empty());
    EXPECT_EQ(f.engine->inq_stroke_rect(), reference.engine->inq_stroke_rect());
}

TEST(SkinBrushEngine, MarkupRulesPerTool)
{
    Fixture f;
    struct Case { SkinToolKind kind; int m; int s; int want; };
    const Case cases[] = {
        {SkinToolAddSkin, 64, 63, 127},      {SkinToolAddSkin, 100, 10, 100},   {SkinToolAddSkin, 20, 30, 94},
        {SkinToolAddSkin, 30, 250, 255},     // held at 255 instead of wrapping to 58
        {SkinToolRemoveSkin, 64, 64, 0},     {SkinToolRemoveSkin, 100, 14, 50}, {SkinToolRemoveSkin, 10, 20, 10},
        {SkinToolRemoveSkin, 100, 90, 0},    // held at 0 instead of wrapping to 230
        {SkinToolSmoothSkin, 64, 128, 255},  {SkinToolSmoothSkin, 64, 40, 167}, {SkinToolSmoothSkin, 200, 40, 240},
        {SkinToolSmoothSkin, 200, 100, 255}, {SkinToolSmoothSkin, 64, 0, 64},
        {SkinToolRemoveBlemish, 64, 128, 127}, {SkinToolRemoveBlemish, 64, 127, 64}, {SkinToolRemoveBlemish, 200, 255, 200},
        {SkinToolRestore, 200, 255, 73},     {SkinToolRestore, 200, 0, 200},    {SkinToolRestore, 50, 255, 0},
        {SkinToolDodge, 64, 20, 84},         {SkinToolDodge, 64, 200, 127},     {SkinToolBurn, 150, 200, 150},
        {SkinToolBurn, 10, 63, 127},         {SkinToolBurn, 64, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " m=" << c.m << " s=" << c.s);
        SkinMap map = make_skin_map(200, c.m);
        const ZIntRect rect(10, 60, 14, 63);
        ZGeneralPixelMap snap(rect.inq_width(), rect.inq_height(), ZGeneralPixelMap::Alpha8);
        snap.fill(c.s);
        snap.row(0)[0] = 0;  // a stroke value of 0 never changes anything
        f.engine->set_tool("dodge");
        f.engine->clear_stroke();
        f.engine->dab(40, 40);
        f.engine->apply_stroke_to_skin_map(map, snap, rect, c.kind);
        EXPECT_TRUE(f.engine->inq_stroke_rect().is_empty());
        const ZGeneralPixelMap& edits = *map.inq_edit_map();
        EXPECT_EQ(edits.row(61)[12], c.want);
        EXPECT_EQ(edits.row(60)[10], c.m);
        EXPECT_EQ(edits.row(63)[12], c.m);  // below the rectangle
        EXPECT_EQ(edits.row(61)[14], c.m);  // right of it
    }
}

TEST(SkinBrushEngine, FaceMaskKeepsStrokesOutOfTheInnerFace)
{
    Fixture f;
    SkinBrushEngine& e = *f.engine;
    const ZIntRect box = e.inq_face_box();
    EXPECT_EQ(box, ZIntRect(70, 15, 110, 45));
    const ZGeneralPixelMap& face = *e.inq_face_mask();
    // Row 14 passes through the centre; column j lies (j - 20) / 40 of the width off it.
    EXPECT_EQ(face.row(14)[20], 0);
    EXPECT_EQ(face.row(14)[30], int(0.25 * 0.25 * 508));
    EXPECT_EQ(face.row(14)[39], int(0.475 * 0.475 * 508));
    EXPECT_EQ(face.row(0)[0], 255);     // a corner lies outside
    EXPECT_EQ(face.row(29)[2], 255);
    // An add-skin dab on the face centre writes 0 there; a dab far away is whole.
    e.set_tool("add skin");
    e.set_radius(12.0);
    e.clear_stroke();
    e.dab(90, 29);
    EXPECT_EQ(e.inq_stroke_mask().row(29)[90], 0);
    e.dab(20, 20);
    EXPECT_EQ(e.inq_stroke_mask().row(20)[20], 63);
    // A stroke's dab is held by the face only for add skin; a hover preview for every tool
    // but restore.
    for (const char* tool : {"add skin", "remove skin", "smooth skin", "remove blemish", "restore", "dodge", "burn"}) {
        SCOPED_TRACE(tool);
        const bool add = std::string(tool) == "add skin";
        const bool restore = std::string(tool) == "restore";
        e.set_tool(tool);
        e.clear_stroke();
        e.dab(90, 29);
        EXPECT_EQ(e.inq_stroke_mask().row(29)[90] == 0, add);
        e.clear_stroke();
        e.preview_dab(90, 29);
        EXPECT_EQ(e.inq_stroke_mask().row(29)[90] == 0, !restore);
        e.take_preview_rect();
    }
    // Every tool but restore: the markup inside the inner face ends below neutral.
    for (SkinToolKind kind : {SkinToolAddSkin, SkinToolSmoothSkin, SkinToolRemoveBlemish, SkinToolDodge, SkinToolRestore}) {
        SCOPED_TRACE(kind);
        SkinMap map = make_skin_map(200, 100);
        ZGeneralPixelMap snap(W, H, ZGeneralPixelMap::Alpha8);
        snap.fill(255);
        e.apply_stroke_to_skin_map(map, snap, ZIntRect(0, 0, W, H), kind);
        const ZGeneralPixelMap& edits = *map.inq_edit_map();
        for (int i = 0; i < box.inq_height(); ++i)
            for (int j = 0; j < box.inq_width(); ++j) {
                const int m = edits.row(box.top + i)[box.left + j];
                if (kind == SkinToolRestore)
                    ASSERT_EQ(m, 0) << i << "," << j;  // 100 - 127, held at 0, face ignored
                else
                    ASSERT_LE(m, std::max<int>(face.row(i)[j], 0)) << i << "," << j;
            }
        if (kind != SkinToolRestore)
            EXPECT_EQ(edits.row(29)[90], 0);
    }
    // A stroke that does not reach the face box is left as it is.
    SkinMap map = make_skin_map(200, 64);
    ZGeneralPixelMap snap(10, 10, ZGeneralPixelMap::Alpha8);
    snap.fill(40);
    e.apply_stroke_to_skin_map(map, snap, ZIntRect(60, 5, 70, 15), SkinToolDodge);
    EXPECT_EQ(map.inq_edit_map()->row(5)[60], 104);
    EXPECT_EQ(map.inq_edit_map()->row(14)[69], 104);
}

TEST(SkinBrushEngine, StrokePreviewDrawsOnlyIntoIndexedDisplays)
{
    Fixture f{VEllipse()};
    SkinBrushEngine& e = *f.engine;
    const SkinMap map = make_skin_map(100, 64);
    e.set_tool("add skin");
    e.clear_stroke();
    const ZIntRect r = e.dab(30, 20);
    // Images that are not indexed are left alone, also those of one byte a pixel.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8, QImage::Format_Alpha8}) {
        SCOPED_TRACE(format);
        QImage other(W, H, format);
        other.fill(0);
        const QImage other_before = other;
        e.show_stroke_preview(other, map, r);
        EXPECT_EQ(other, other_before);
    }
    QImage display(W, H, QImage::Format_Indexed8);
    display.setColorCount(256);
    display.fill(7);
    e.show_stroke_preview(display, map, r);
    const ZGeneralPixelMap& s = e.inq_stroke_mask();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int v = s.row(y)[x];
            const int want = v == 0 ? 7 : map.inq_combined_value(100, uint8_t(std::max(64, 64 + v)));
            ASSERT_EQ(display.pixelIndex(x, H - 1 - y), want) << x << "," << y;
        }
    EXPECT_NE(display.pixelIndex(30, H - 1 - 20), 7);
    // Remove skin shows min(neutral - s, m); touch-up tools show nothing.
    e.set_tool("remove skin");
    e.clear_stroke();
    e.dab(60, 50);
    display.fill(7);
    e.show_stroke_preview(display, map, e.inq_stroke_rect());
    EXPECT_EQ(display.pixelIndex(60, H - 1 - 50), map.inq_combined_value(100, 0));
    e.set_tool("dodge");
    e.clear_stroke();
    e.dab(60, 50);
    display.fill(7);
    e.show_stroke_preview(display, map, e.inq_stroke_rect());
    EXPECT_EQ(display.pixelIndex(60, H - 1 - 50), 7);
}
