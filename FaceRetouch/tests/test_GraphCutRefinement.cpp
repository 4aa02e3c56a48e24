// The graph-cut refinement of smart dabs on the grid max-flow: its edge weights, the refined
// map of a learning dab beside a colour edge and around an island, its box at a reduced
// pyramid level, and refined dabs that keep to their side of the edge.

#include <gtest/gtest.h>

#include <cmath>

#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

struct Masks {
    Masks(int w, int h, int type) : mask(w, h, type), base(w, h, type)
    {
        mask.clear();
        base.clear();
    }
    ZGeneralPixelMap mask, base;
};

// Warm colours where `inside` holds, cool blue elsewhere, with a little texture.
template <class Inside>
ZGeneralPixelMap two_colour_photo(int w, int h, Inside inside)
{
    ZGeneralPixelMap photo(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = photo.row(y) + 4 * x;
            const bool in = inside(x, y);
            const int n = (x * 7 + y * 13) % 9 - 4;
            p[0] = uint8_t((in ? 110 : 200) + n), p[1] = uint8_t((in ? 140 : 90) + n);
            p[2] = uint8_t((in ? 210 : 40) + n), p[3] = 255;
        }
    return photo;
}

int value(const ZGeneralPixelMap& map, int x, int y)
{
    return map.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(map.row(y))[x] : map.row(y)[x];
}

} // namespace

TEST(GraphCutRefinement, EdgeWeights)
{
    struct Case {
        int index, weight;
    } cases[] = {{0, 496}, {1, 510 - 16}, {256, 188 - 16}, {871, 1}, {872, 0}, {1023, 0}, {5000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GraphCutSegmenter::refine_edge_weight(c.index), c.weight) << c.index;
}

// A refined learning dab beside a vertical edge selects its core outright (strength and
// limit aside), softly towards the edge, and leaves the other side at 0, in 8 and 16 bits.
TEST(GraphCutRefinement, RefinedDabKeepsToItsSideOfTheEdge)
{
    const int w = 200, h = 160, edge = 100;
    ZGeneralPixelMap photo = two_colour_photo(w, h, [&](int x, int) { return x < edge; });
    ZPixelMapPyramid pyramid(photo, true, false);
    for (int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::Alpha16)}) {
        Masks m(w, h, type);
        GraphCutSegmenter seg(&m.mask, &m.base, &pyramid);
        seg.set_brush(14, 0.4, 0.5, true, true);
        seg.set_value(1);
        seg.limit = 100;
        ZIntRect changed;
        ASSERT_FALSE(seg.fill_region(edge - 10, 60, changed, true).is_empty());
        const ZGeneralPixelMap* refined = seg.inq_refined();
        ASSERT_NE(refined, nullptr);
        EXPECT_EQ(seg.inq_level(), 0);
        EXPECT_EQ(refined->width, seg.inq_refine_rect().inq_width());
        const int full = type == ZGeneralPixelMap::Alpha16 ? 65535 : 255;
        EXPECT_EQ(value(m.mask, edge - 10, 60), full) << "the core is selected outright, strength and limit aside";
        EXPECT_GT(value(m.mask, edge - 4, 60), 0);
        for (int y = 45; y <= 75; ++y)
            for (int x = edge + 2; x < edge + 14; ++x)
                ASSERT_EQ(value(m.mask, x, y), 0) << x << "," << y;
        // A following refined dab along the edge keeps to the side too.
        seg.fill_region(edge - 6, 80, changed, false);
        EXPECT_GT(value(m.mask, edge - 4, 80), 0);
        for (int x = edge + 2; x < edge + 14; ++x)
            EXPECT_EQ(value(m.mask, x, 80), 0) << x;
    }
}

// A foreground-coloured island inside the dab but cut off from its core by the background
// colour is dropped; the core survives.
TEST(GraphCutRefinement, IslandApartFromTheCoreIsDropped)
{
    const int w = 120, h = 120;
    ZGeneralPixelMap photo = two_colour_photo(w, h, [](int x, int y) {
        const int dx = x - 50, dy = y - 60;
        const int ix = x - 66, iy = y - 60;
        return dx * dx + dy * dy <= 36 || ix * ix + iy * iy <= 16 || (x >= 100);
    });
    ZPixelMapPyramid pyramid(photo, true, false);
    Masks m(w, h, ZGeneralPixelMap::Alpha8);
    GraphCutSegmenter seg(&m.mask, &m.base, &pyramid);
    seg.set_brush(20, 0.25, 1.0, true, true);
    seg.set_value(1);
    ZIntRect changed;
    ASSERT_FALSE(seg.fill_region(50, 60, changed, true).is_empty());
    const ZGeneralPixelMap& refined = *seg.inq_refined();
    const ZIntRect& box = seg.inq_refine_rect();
    EXPECT_EQ(refined.row(60 - box.top)[50 - box.left], 255);
    EXPECT_EQ(refined.row(60 - box.top)[66 - box.left], 0) << "the island is not connected to the core";
    EXPECT_EQ(m.mask.row(60)[66], 0);
    EXPECT_EQ(m.mask.row(60)[50], 255);
}

// A photograph 1,100 rows high is cut at level 2 (1100, 550, 275): the box is aligned to
// multiples of 4 and the refined map has one node per level pixel.
TEST(GraphCutRefinement, BoxAtAReducedLevel)
{
    const int w = 300, h = 1100, edge = 150;
    ZGeneralPixelMap photo = two_colour_photo(w, h, [&](int x, int) { return x < edge; });
    ZPixelMapPyramid pyramid(photo, true, false);
    Masks m(w, h, ZGeneralPixelMap::Alpha8);
    GraphCutSegmenter seg(&m.mask, &m.base, &pyramid);
    EXPECT_EQ(seg.inq_level(), 2);
    seg.set_brush(40, 0.3, 1.0, true, true);
    seg.set_value(1);
    ZIntRect changed;
    ASSERT_FALSE(seg.fill_region(edge - 30, 503, changed, true).is_empty());
    const ZIntRect& box = seg.inq_refine_rect();
    for (int side : {box.left, box.top, box.right, box.bottom})
        EXPECT_EQ(side % 4, 0) << side;
    EXPECT_LE(box.left, changed.left);
    EXPECT_GE(box.bottom, changed.bottom);
    EXPECT_EQ(seg.inq_refined()->width, box.inq_width() / 4);
    EXPECT_EQ(seg.inq_refined()->height, box.inq_height() / 4);
    EXPECT_GE(m.mask.row(503)[edge - 30], 240) << "the softened cut around the core";
    EXPECT_EQ(m.mask.row(503)[edge + 20], 0);
}
