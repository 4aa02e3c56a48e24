#include "FaceRetouch/Selection/GraphCutSegmenter.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>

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

// A photograph with a straight vertical colour edge at column `edge`: warm skin-like
// colours on the left, a cool blue on the right, with a little texture on both.
ZGeneralPixelMap edge_photo(int w, int h, int edge)
{
    ZGeneralPixelMap photo(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = photo.row(y) + 4 * x;
            const bool left = x < edge;
            const int n = (x * 7 + y * 13) % 9 - 4;
            p[0] = uint8_t((left ? 110 : 200) + n);
            p[1] = uint8_t((left ? 140 : 90) + n);
            p[2] = uint8_t((left ? 210 : 40) + n);
            p[3] = 255;
        }
    return photo;
}

int max_in(const ZGeneralPixelMap& map, const ZIntRect& r)
{
    int top = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            top = std::max(top, int(map.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(map.row(y))[x]
                                                                        : map.row(y)[x]));
    return top;
}

// A stroke down the left side of the edge: one learning dab, then dabs along the edge.
void edge_stroke(GraphCutSegmenter& seg, int edge, bool smart, int limit)
{
    seg.set_brush(14, 0.4, 1.0, smart, false);
    seg.set_value(1);
    seg.limit = limit;
    ZIntRect changed;
    seg.fill_region(edge - 10, 30, changed, true);
    for (int y = 36; y <= 130; y += 6)
        seg.fill_region(edge - 7, y, changed, false);
    seg.set_rect(changed);
}

TEST(GraphCutSegmenter, SmartDabsStayOnTheirSideOfAColourEdge)
{
    EXPECT_TRUE(GraphCutSegmenter::follows_colour_edges());
    const int w = 200, h = 160, edge = 100;
    ZGeneralPixelMap photo = edge_photo(w, h, edge);
    ZPixelMapPyramid pyramid(photo, true, false);
    for (bool smart : {true, false}) {
        Masks m(w, h, ZGeneralPixelMap::Alpha8);
        GraphCutSegmenter seg(&m.mask, &m.base, &pyramid);
        edge_stroke(seg, edge, smart, 200);
        // The brushed side reaches the limit in the cores of the dabs along the edge.
        const int near_side = max_in(m.mask, ZIntRect(edge - 10, 60, edge - 4, 100));
        const int far_side = max_in(m.mask, ZIntRect(edge + 3, 40, edge + 12, 120));
        if (smart) {
            EXPECT_EQ(near_side, 200);
            EXPECT_LE(far_side, 40) << "the far side of the edge stays low";
            EXPECT_LE(max_in(m.mask, ZIntRect(0, 0, w, h)), 200);
        } else {
            EXPECT_GE(far_side, 100) << "plain dabs cross the edge";
        }
    }
}

TEST(GraphCutSegmenter, SmartDabsTakeTheLargerValueNeverTheSum)
{
    const int w = 200, h = 160, edge = 100;
    ZGeneralPixelMap photo = edge_photo(w, h, edge);
    ZPixelMapPyramid pyramid(photo, true, false);
    Masks m(w, h, ZGeneralPixelMap::Alpha8);
    GraphCutSegmenter seg(&m.mask, &m.base, &pyramid);
    seg.set_brush(14, 0.4, 0.5, true, false);
    seg.set_value(1);
    ZIntRect changed;
    seg.fill_region(90, 60, changed, true);
    const int one = m.mask.row(60)[90];
    EXPECT_GE(one, 120);
    EXPECT_LE(one, 128) << "p x 128 / 256 at most";
    for (int k = 0; k < 4; ++k)
        seg.fill_region(90 - k, 60, changed, false);
    EXPECT_LE(int(m.mask.row(60)[90]), 128) << "overlapping dabs of one stroke never add up";
    EXPECT_GE(int(m.mask.row(60)[90]), one);
    // Committed, the next stroke builds on the new base.
    seg.inq_rect(changed);
    seg.commit_changes();
    seg.fill_region(90, 60, changed, true);
    EXPECT_GE(int(m.mask.row(60)[90]), 240);
}

TEST(GraphCutSegmenter, SmartDabsWithoutPictureOrOffTheImageChangeNothing)
{
    Masks m(60, 60, ZGeneralPixelMap::Alpha8);
    GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
    seg.set_brush(6, 0.3, 1.0, true, false);
    seg.set_value(1);
    ZIntRect changed;
    EXPECT_TRUE(seg.fill_region(30, 30, changed, true).is_empty());
    EXPECT_TRUE(changed.is_empty());
    EXPECT_EQ(0u, m.mask.inq_grey_sum());
    // With the photograph: a dab whose core lies off the image changes nothing either.
    ZGeneralPixelMap photo = edge_photo(60, 60, 30);
    ZPixelMapPyramid pyramid(photo, true, false);
    seg.set_pyramid(&pyramid);
    EXPECT_TRUE(seg.fill_region(-8, 30, changed, true).is_empty());
    EXPECT_TRUE(changed.is_empty());
    EXPECT_EQ(0u, m.mask.inq_grey_sum());
    // Far from the edge the background holds only the foreground's colours: the model
    // keeps no foreground colour denser than the background and the dab ends unpainted.
    EXPECT_TRUE(seg.fill_region(10, 30, changed, true).is_empty());
    EXPECT_TRUE(changed.is_empty());
    EXPECT_EQ(0u, m.mask.inq_grey_sum());
    // Near the edge, with a brush that reaches across it, it paints.
    seg.set_brush(12, 0.3, 1.0, true, false);
    EXPECT_FALSE(seg.fill_region(24, 30, changed, true).is_empty());
    EXPECT_FALSE(changed.is_empty());
}

TEST(GraphCutSegmenter, ErasingSmartDabsLowerTheBrushedSideOnly)
{
    const int w = 200, h = 160, edge = 100;
    ZGeneralPixelMap photo = edge_photo(w, h, edge);
    ZPixelMapPyramid pyramid(photo, true, false);
    Masks m(w, h, ZGeneralPixelMap::Alpha8);
    m.mask.fill(200);
    m.base.fill(200);
    GraphCutSegmenter seg(&m.mask, &m.base, &pyramid);
    seg.set_brush(14, 0.4, 1.0, true, false);
    seg.set_value(0);
    seg.limit = 255;
    ZIntRect changed;
    seg.fill_region(edge - 10, 30, changed, true);
    for (int y = 36; y <= 130; y += 6)
        seg.fill_region(edge - 7, y, changed, false);
    int low = 255, high = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            low = std::min(low, int(m.mask.row(y)[x]));
            high = std::max(high, int(m.mask.row(y)[x]));
        }
    EXPECT_EQ(high, 200) << "erasing never raises";
    EXPECT_EQ(low, 0) << "and stops at 0";
    EXPECT_LE(max_in(m.mask, ZIntRect(edge - 10, 60, edge - 4, 100)), 10);
    int far_low = 255;
    for (int y = 40; y < 120; ++y)
        for (int x = edge + 3; x < edge + 12; ++x)
            far_low = std::min(far_low, int(m.mask.row(y)[x]));
    EXPECT_GE(far_low, 160);
}

// 16-bit masks follow 8-bit masks (a 16-bit value stands for 257 times an 8-bit one), and
// the painting loops give the same mask on one thread and on eight.
TEST(GraphCutSegmenter, SixteenBitAndThreadCountAgree)
{
    const int w = 420, h = 400, edge = 210;
    ZGeneralPixelMap photo = edge_photo(w, h, edge);
    ZPixelMapPyramid pyramid(photo, true, false);
    auto stroke = [&](int type, int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        auto m = std::make_unique<Masks>(w, h, type);
        GraphCutSegmenter seg(&m->mask, &m->base, &pyramid);
        seg.set_brush(80, 0.3, 1.0, true, false);  // a 193-pixel dab: parallel painting
        seg.set_value(1);
        seg.limit = 230;
        ZIntRect changed;
        seg.fill_region(edge - 90, 120, changed, true);
        for (int y = 140; y <= 300; y += 40)
            seg.fill_region(edge - 40, y, changed, false);
        omp_set_num_threads(saved);
        return m;
    };
    const auto one8 = stroke(ZGeneralPixelMap::Alpha8, 1);
    const auto many8 = stroke(ZGeneralPixelMap::Alpha8, 8);
    const auto one16 = stroke(ZGeneralPixelMap::Alpha16, 1);
    const auto many16 = stroke(ZGeneralPixelMap::Alpha16, 8);
    EXPECT_EQ(0, std::memcmp(one8->mask.data, many8->mask.data, size_t(w) * h));
    EXPECT_EQ(0, std::memcmp(one16->mask.data, many16->mask.data, size_t(w) * h * 2));
    // 16-bit values: within 2 x 257 of 257 times the 8-bit value (the 16-bit probability is
    // truncated once at 65535 scale instead of 255), and the cap is 230 x 257.
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v8 = one8->mask.row(y)[x];
            const int v16 = reinterpret_cast<const uint16_t*>(one16->mask.row(y))[x];
            worst = std::max(worst, std::abs(v16 - 257 * v8));
            ASSERT_LE(v16, 230 * 257);
        }
    EXPECT_LE(worst, 2 * 257);
    EXPECT_EQ(max_in(one16->mask, ZIntRect(0, 0, w, h)), 230 * 257);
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

// On a photograph above 4,000,000 pixels the weighted dab is computed on the even rows and
// columns and filled in: odd columns of those rows from their neighbours (127 left, 128
// right), then odd rows from the rows above and below, in 8 and 16 bits.
TEST(GraphCutSegmenter, LargePhotographsAreWeighedOnEverySecondPixel)
{
    const int w = 2100, h = 2000, edge = 1050;
    ZGeneralPixelMap photo = edge_photo(w, h, edge);
    ZPixelMapPyramid pyramid(photo, true, false);
    for (int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::Alpha16)}) {
        Masks m(w, h, type);
        GraphCutSegmenter seg(&m.mask, &m.base, &pyramid);
        seg.set_brush(14, 0.4, 1.0, true, false);
        seg.set_value(1);
        const int x = edge - 9, y = 1000, R = seg.inq_outer_radius();
        ZIntRect changed;
        ASSERT_FALSE(seg.fill_region(x, y, changed, true).is_empty());
        const int left = x - R, top = y - R, right = x + R + 1, bottom = y + R + 1;
        ASSERT_EQ(left % 2, 1) << "the fixture starts on an odd column";
        auto v = [&](int i, int j) -> int64_t {
            return type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(m.mask.row(i))[j]
                                                     : m.mask.row(i)[j];
        };
        EXPECT_GT(v(y, x - 1), 0) << "odd columns of computed rows are filled in";
        EXPECT_GT(v(y + 1, x), 0) << "odd rows are filled in";
        for (int i = top + (top & 1); i < bottom + 1; i += 2)
            for (int j = left + 1 - (left & 1); j < right; j += 2)
                ASSERT_EQ(v(i, j), (127 * v(i, j - 1) + 128 * v(i, j + 1)) >> 8) << "row " << i << " column " << j;
        for (int i = top + 1 - (top & 1); i < bottom + 1; i += 2)
            for (int j = left; j < right; ++j)
                ASSERT_EQ(v(i, j), (127 * v(i - 1, j) + 128 * v(i + 1, j)) >> 8) << "row " << i << " column " << j;
    }
}

// The weighted dab's combination of the foreground probability with the stamp's weight.
TEST(GraphCutSegmenter, ProbabilityAndWeightCombineAsOdds)
{
    struct Case {
        int v, w;
        int64_t p8, p16;
    } cases[] = {
        {245, 255, 255, 65535},  // the learning dab's centre: certain
        {9, 128, 9, 9 * 128 * 65535LL / (9 * 128 + 246 * 127)},  // w = 128 leaves v nearly as it is
        {245, 128, 245, 245 * 128 * 65535LL / (245 * 128 + 10 * 127)},
        {127, 128, 127, 127 * 128 * 65535LL / (127 * 128 + 128 * 127)},
        {0, 200, 0, 0},
        {0, 255, 0, 0},          // no odds either way: nothing
        {255, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GraphCutSegmenter::combine_odds(c.v, c.w, 255), c.p8) << c.v << " " << c.w;
        EXPECT_EQ(GraphCutSegmenter::combine_odds(c.v, c.w, 65535), c.p16) << c.v << " " << c.w;
    }
    // The 16-bit product stays in range: 255 x 255 x 65535.
    EXPECT_EQ(GraphCutSegmenter::combine_odds(255, 255, 65535), 65535);
}
