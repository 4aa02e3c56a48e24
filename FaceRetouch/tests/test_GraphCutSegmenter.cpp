#include "FaceRetouch/Selection/GraphCutSegmenter.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The stamp value at offset (di, dj) from the centre, straight from the fall-off formula.
int stamp_value(int g, double hardness, int di, int dj)
{
    const double h = (g + hardness / 3.0) / 1.5;
    const double q = (di * di + dj * dj) / (h * h);
    return int(255.0 * std::exp(-2.0 * std::pow(q, 4.0 * hardness * hardness + 1.0)));
}

struct Masks
{
    Masks(int w, int h, int type) : mask(w, h, type), base(w, h, type)
    {
        mask.clear();
        base.clear();
    }
    ZGeneralPixelMap mask;
    ZGeneralPixelMap base;
};

} // namespace

TEST(GraphCutSegmenter, BrushRadiiAndStampFollowTheFallOff)
{
    Masks m(64, 64, ZGeneralPixelMap::Alpha8);
    GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
    struct Case { double size, hardness; bool smart; int outer, inner; };
    for (const Case& c : {Case{10, 0.0, true, 12, 1}, Case{10, 1.0, false, 14, 10}, Case{7, 0.3, true, 8, 2},
                          Case{4, 0.5, false, 5, 2}}) {
        seg.set_brush(c.size, c.hardness, 1.0, c.smart, false);
        SCOPED_TRACE(c.size);
        EXPECT_EQ(seg.inq_outer_radius(), c.outer);
        EXPECT_EQ(seg.inq_inner_radius(), c.inner);
        const ZGeneralPixelMap* stamp = seg.inq_stamp();
        ASSERT_NE(stamp, nullptr);
        ASSERT_EQ(stamp->width, 2 * c.outer + 1);
        ASSERT_EQ(stamp->height, 2 * c.outer + 1);
        EXPECT_EQ(stamp->row(c.outer)[c.outer], 255);
        for (int i = 0; i < stamp->height; ++i)
            for (int j = 0; j < stamp->width; ++j)
                ASSERT_EQ(stamp->row(i)[j], stamp_value(c.outer, c.hardness, i - c.outer, j - c.outer)) << i << "," << j;
    }
    EXPECT_EQ(seg.inq_strength(), 255);
}

TEST(GraphCutSegmenter, LevelIsTheFirstAtMost512High)
{
    for (auto [height, level] : {std::pair{2000, 2}, {512, 0}, {513, 1}, {1025, 2}}) {
        ZGeneralPixelMap photo(3, height, ZGeneralPixelMap::BGRA8);
        ZPixelMapPyramid pyramid(photo, true, true);
        ZGeneralPixelMap mask(3, height, ZGeneralPixelMap::Alpha8), base(3, height, ZGeneralPixelMap::Alpha8);
        EXPECT_EQ(GraphCutSegmenter(&mask, &base, &pyramid).inq_level(), level) << height;
    }
}

TEST(GraphCutSegmenter, PlainDabsTakeTheLargerValueAndClipToTheMask)
{
    for (int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::Alpha16)}) {
        SCOPED_TRACE(type);
        Masks m(40, 30, type);
        GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
        seg.set_brush(6, 0.0, 1.0, false, false);
        seg.set_value(1);
        const int g = seg.inq_outer_radius();
        auto value = [&](int x, int y) {
            return type == 0 ? int(m.mask.row(y)[x]) : int(reinterpret_cast<const uint16_t*>(m.mask.row(y))[x]);
        };
        auto expected = [&](int u) {
            const int o = u * 255;
            if (type == 1)
                return o;
            return o >= 256 ? (o >> 8) : 0;
        };
        ZIntRect changed;
        // A dab at the corner paints only the part of its stamp inside the mask.
        const ZIntRect r = seg.fill_region(0, 0, changed, true);
        EXPECT_EQ(r, ZIntRect(0, 0, g + 1, g + 1));
        EXPECT_EQ(changed, r);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(value(x, y), x <= g && y <= g ? expected(stamp_value(g, 0.0, y, x)) : 0) << x << "," << y;
        // A second, overlapping dab: the larger of the two, never the sum.
        seg.fill_region(3, 2, changed, false);
        EXPECT_EQ(changed, ZIntRect(0, 0, 3 + g + 1, 2 + g + 1));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                int want = 0;
                if (x <= g && y <= g)
                    want = expected(stamp_value(g, 0.0, y, x));
                if (std::abs(x - 3) <= g && std::abs(y - 2) <= g)
                    want = std::max(want, expected(stamp_value(g, 0.0, y - 2, x - 3)));
                ASSERT_EQ(value(x, y), want) << x << "," << y;
            }
        // Off the mask: nothing.
        ZIntRect none;
        EXPECT_TRUE(seg.fill_region(-50, -50, none, false).is_empty());
        EXPECT_TRUE(none.is_empty());
    }
}

TEST(GraphCutSegmenter, SmartDabsAreHeldUnderTheLimitAndErasingStopsAtZero)
{
    Masks m(30, 30, ZGeneralPixelMap::Alpha8);
    GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
    EXPECT_FALSE(GraphCutSegmenter::follows_colour_edges());
    seg.set_brush(5, 0.3, 1.0, true, false);
    seg.set_value(1);
    seg.limit = 63;
    ZIntRect changed;
    seg.fill_region(15, 15, changed, true);
    seg.fill_region(16, 15, changed, false);
    int top = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            top = std::max(top, int(m.mask.row(y)[x]));
    EXPECT_EQ(top, 63);
    // Erasing from a base of 100 lowers by one dab at most and never below 0.
    m.base.fill(100);
    m.mask.fill(100);
    seg.set_value(0);
    seg.fill_region(15, 15, changed, true);
    EXPECT_EQ(m.mask.row(15)[15], 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_LE(m.mask.row(y)[x], 100);
    // The accumulated rectangle: set_rect unites, inq_rect replaces.
    seg.set_rect(ZIntRect(1, 1, 2, 2));
    seg.set_rect(ZIntRect(5, 6, 7, 8));
    EXPECT_EQ(seg.inq_changed_rect(), ZIntRect(1, 1, 7, 8));
    EXPECT_TRUE(seg.inq_rect(ZIntRect()).is_empty());
}

TEST(GraphCutSegmenter, ConfidenceScaleRestoreAndCommit)
{
    Masks m(32, 32, ZGeneralPixelMap::Alpha8);
    GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
    EXPECT_EQ(10, seg.inq_confidence_shift());
    EXPECT_EQ(1024, seg.inq_confidence_scale());
    EXPECT_EQ(950, seg.inq_confidence_cap());
    seg.set_confidence_scale(256);
    EXPECT_EQ(11, seg.inq_confidence_shift());
    EXPECT_EQ(2048, seg.inq_confidence_scale());
    EXPECT_EQ(1900, seg.inq_confidence_cap());

    seg.set_brush(4, 0.5, 1.0, false, false);
    seg.set_value(1);
    ZIntRect changed;
    seg.fill_region(2, 3, changed, true);
    seg.set_rect(changed);
    EXPECT_GT(m.mask.row(3)[2], 0);
    // A dab near the corner: the restored box is clipped to the mask.
    ZIntRect restored;
    seg.restore_around(restored, 2, 3);
    const int r = seg.inq_outer_radius();
    EXPECT_EQ(ZIntRect(0, 0, 2 + r + 1, 3 + r + 1), restored);
    EXPECT_EQ(0u, m.mask.inq_grey_sum());
    // Painted again and committed: the base takes the mask over the accumulated rectangle.
    seg.fill_region(20, 20, changed, true);
    seg.set_rect(changed);
    seg.commit_changes();
    EXPECT_EQ(m.mask.row(20)[20], m.base.row(20)[20]);
    EXPECT_EQ(m.mask.inq_grey_sum(), m.base.inq_grey_sum());

    // New images: the level follows the new pyramid.
    ZGeneralPixelMap photo(8, 2000, ZGeneralPixelMap::BGRA8);
    photo.clear();
    ZPixelMapPyramid pyramid(photo, true, false);
    ZGeneralPixelMap big(8, 2000, ZGeneralPixelMap::Alpha8), big_base(8, 2000, ZGeneralPixelMap::Alpha8);
    seg.set_images(&big, &big_base, &pyramid);
    EXPECT_EQ(2, seg.inq_level());
    EXPECT_EQ(2000, seg.inq_height());
}
