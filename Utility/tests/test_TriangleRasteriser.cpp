// Triangle rasterisers of the mesh warp: coverage, sampling rules and the two row forms.

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "MeshWarpTestSupport.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/WRenderTriangle.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

using namespace mesh_test;
using Rasteriser = ZGeneralPixelMap::WRenderTriangle;

namespace {

// One triangle, in pixels, drawn into `destination` from `source` with the warp of the
// destination's pixel type and flags.
void draw_triangle(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, const ZDoublePoint d[3],
                   const ZDoublePoint s[3], int orientation_mask = 3)
{
    std::vector<int32_t> sp, dp;
    for (int i = 0; i < 3; ++i) {
        sp.insert(sp.end(), {fixed(s[i].x), fixed(s[i].y)});
        dp.insert(dp.end(), {fixed(d[i].x), fixed(d[i].y)});
    }
    destination.warp(source, ZIntVector(sp), ZIntVector(dp), ZIntVector(std::vector<int32_t>{0, 1, 2}),
                     orientation_mask);
}

ZGeneralPixelMap grey(int w, int h, uint8_t value)
{
    ZGeneralPixelMap m(w, h, ZGeneralPixelMap::Alpha8);
    fill_pixel(m, &value);
    return m;
}

// The row spans drawn into a zeroed grey map: (first column, count) per row, (0, 0) when none.
std::vector<std::pair<int, int>> spans(const ZGeneralPixelMap& m)
{
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < m.height; ++y) {
        int first = -1, count = 0;
        for (int x = 0; x < m.width; ++x)
            if (m.row(y)[x]) {
                if (first < 0)
                    first = x;
                ++count;
            }
        out.push_back({first < 0 ? 0 : first, count});
    }
    return out;
}

} // namespace

TEST(TriangleRasteriser, TwoHalvesOfASquareDrawEveryPixelOnce)
{
    const ZGeneralPixelMap source = grey(4, 4, 255);
    const ZDoublePoint first[3] = {{0, 0}, {4, 0}, {0, 4}};
    const ZDoublePoint second[3] = {{4, 0}, {4, 4}, {0, 4}};
    ZGeneralPixelMap a = grey(4, 4, 0), b = grey(4, 4, 0);
    draw_triangle(a, source, first, first);
    draw_triangle(b, source, second, second);
    EXPECT_EQ(spans(a), (std::vector<std::pair<int, int>>{{0, 4}, {0, 3}, {0, 2}, {0, 1}}));
    EXPECT_EQ(spans(b), (std::vector<std::pair<int, int>>{{0, 0}, {3, 1}, {2, 2}, {1, 3}}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ((a.row(y)[x] != 0) + (b.row(y)[x] != 0), 1) << x << "," << y;
}

TEST(TriangleRasteriser, CoverMarksAreTheDrawnPixels)
{
    // The marks of each triangle of a jittered grid (clipped, vertices on pixel centres
    // and half pixels among them) are exactly the pixels it draws, and no pixel is marked
    // twice; a triangle laid over the grid meets marked pixels.
    const int w = 70, h = 45;
    const ZGeneralPixelMap source = grey(200, 200, 255);
    const Mesh mesh = grid_mesh(9, 6, -3, 2, 73, 41, identity, 0.35, 9, true);
    const ZIntRect clip(5, 4, w - 6, h - 3);
    const int64_t columns = clip.right - clip.left, words = (columns + 63) / 64;
    std::vector<uint64_t> cover(size_t(words * (clip.bottom - clip.top)), 0);
    ZPixelMapPyramid pyramid(const_cast<ZGeneralPixelMap&>(source), false, false);
    for (int k = 0; 3 * k < mesh.triangles.count; ++k) {
        ZGeneralPixelMap drawn = grey(w, h, 0);
        ZGeneralPixelMap::WRenderTrianglePointSample1bpp r(drawn, pyramid, mesh.source.data(),
                                                           mesh.destination.data(), 3);
        r.set_source(source);
        r.set_clip_rect(clip);
        int top, middle, bottom;
        const int q[3] = {mesh.triangles[3 * k], mesh.triangles[3 * k + 1], mesh.triangles[3 * k + 2]};
        Rasteriser::sort_by_destination_y(mesh.destination.data(), q[0], q[1], q[2], top, middle, bottom);
        const std::vector<uint64_t> before = cover;
        EXPECT_TRUE(r.mark_cover(top, middle, bottom, cover.data(), ptrdiff_t(words))) << k;
        r.render_triangle(top, middle, bottom, q[0], q[1], q[2]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = clip.left <= x && x < clip.right && clip.top <= y && y < clip.bottom;
                bool marked = false;
                if (inside) {
                    const size_t word = size_t((y - clip.top) * words + (x - clip.left) / 64);
                    const uint64_t bit = uint64_t(1) << ((x - clip.left) % 64);
                    marked = (cover[word] & bit) != 0 && (before[word] & bit) == 0;
                }
                ASSERT_EQ(marked, drawn.row(y)[x] != 0) << k << " at " << x << "," << y;
            }
    }
    const int32_t over[6] = {fixed(20), fixed(10), fixed(40), fixed(12), fixed(30), fixed(30)};
    ZGeneralPixelMap drawn = grey(w, h, 0);
    ZGeneralPixelMap::WRenderTrianglePointSample1bpp r(drawn, pyramid, over, over, 3);
    r.set_clip_rect(clip);
    EXPECT_FALSE(r.mark_cover(0, 1, 2, cover.data(), ptrdiff_t(words)));
}

TEST(TriangleRasteriser, CentresOnTopAndLeftEdgesAreNotDrawn)
{
    // The triangle's edges pass exactly through pixel centres: x = 0.5 on the left and
    // y = 0.5 at the top are outside, the right and bottom edges inside.
    const ZGeneralPixelMap source = grey(8, 8, 255);
    const ZDoublePoint d[3] = {{0.5, 0.5}, {4.5, 0.5}, {0.5, 4.5}};
    ZGeneralPixelMap m = grey(8, 8, 0);
    draw_triangle(m, source, d, d);
    // Row 0 (centre line 0.5) lies on the top edge; row 1 spans (0.5, 3.5], and so on.
    EXPECT_EQ(spans(m), (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {1, 2}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
}

TEST(TriangleRasteriser, OrientationMaskSelectsTriangles)
{
    const ZGeneralPixelMap source = grey(6, 6, 255);
    const ZDoublePoint clockwise[3] = {{0, 0}, {6, 0}, {0, 6}};      // area 0 or more in list order
    const ZDoublePoint anticlockwise[3] = {{0, 0}, {0, 6}, {6, 0}};  // negative
    const struct
    {
        int mask;
        bool first_drawn, second_drawn;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}};
    for (const auto& c : cases) {
        ZGeneralPixelMap a = grey(6, 6, 0), b = grey(6, 6, 0);
        draw_triangle(a, source, clockwise, clockwise, c.mask);
        draw_triangle(b, source, anticlockwise, anticlockwise, c.mask);
        EXPECT_EQ(a.row(0)[0] != 0, c.first_drawn) << c.mask;
        EXPECT_EQ(b.row(0)[0] != 0, c.second_drawn) << c.mask;
    }
}

TEST(TriangleRasteriser, BoundedFormAtTheSourceEdge)
{
    // Source columns: 10 at column 0, 200 elsewhere. The destination column 0 samples the
    // source at x = 0 exactly (u = -8192): drawn from column 0 alone. Half a pixel further
    // left it would lie outside: left unchanged.
    ZGeneralPixelMap source = grey(4, 4, 200);
    for (int y = 0; y < 4; ++y)
        source.row(y)[0] = 10;
    const ZDoublePoint d[3] = {{0, 0}, {4, 0}, {0, 4}};
    const ZDoublePoint on_edge[3] = {{-0.5, 0.5}, {3.5, 0.5}, {-0.5, 4.5}};
    const ZDoublePoint beyond[3] = {{-0.5 - 1.0 / 256, 0.5}, {3.5 - 1.0 / 256, 0.5}, {-0.5 - 1.0 / 256, 4.5}};
    ZGeneralPixelMap a = grey(4, 4, 77), b = grey(4, 4, 77);
    draw_triangle(a, source, d, on_edge);
    draw_triangle(b, source, d, beyond);
    EXPECT_EQ(a.row(1)[0], 10);
    EXPECT_EQ(b.row(1)[0], 77);
    EXPECT_NE(b.row(1)[1], 77);  // samples inside are still drawn
}

TEST(TriangleRasteriser, OneChannelValueRules)
{
    const ZDoublePoint d[3] = {{0, 0}, {8, 0}, {0, 8}};
    {
        ZGeneralPixelMap source(8, 8, ZGeneralPixelMap::Alpha16), out = grey(8, 8, 0);
        const uint16_t v = 0x1234;
        fill_pixel(source, &v);
        draw_triangle(out, source, d, d);
        EXPECT_EQ(out.row(0)[0], 0x12);
    }
    {
        ZGeneralPixelMap source = grey(8, 8, 255), out(8, 8, ZGeneralPixelMap::Alpha16);
        const uint16_t zero = 0;
        fill_pixel(out, &zero);
        draw_triangle(out, source, d, d);
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(out.row(0))[0], 65408);
    }
    {
        // Bilinear weights between two columns, a quarter of the way.
        ZGeneralPixelMap source = grey(8, 8, 0), out = grey(8, 8, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                source.row(y)[x] = uint8_t(x * 20);
        const ZDoublePoint s[3] = {{0.25, 0}, {8.25, 0}, {0.25, 8}};
        draw_triangle(out, source, d, s);
        EXPECT_EQ(out.row(1)[1], 25);  // between 20 and 40: (20 * 12288 + 40 * 4096 + 8192) >> 14
    }
}

TEST(TriangleRasteriser, AlphaRule)
{
    const ZDoublePoint d[3] = {{0, 0}, {8, 0}, {0, 8}};
    const uint8_t src[4] = {200, 200, 200, 128};
    const struct
    {
        int flags;
        uint8_t destination[4];
        uint8_t expected[4];
    } cases[] = {
        {1, {100, 100, 100, 255}, {150, 150, 150, 128}},     // composited, source alpha
        {0x11, {100, 100, 100, 255}, {150, 150, 150, 255}},  // composited, larger alpha
        {1, {100, 100, 100, 0}, {200, 200, 200, 128}},       // over nothing: the colour itself
        {0x11, {100, 100, 100, 0}, {200, 200, 200, 128}},
        {5, {100, 100, 100, 255}, {200, 200, 200, 255}},     // B, G, R only
        {9, {100, 100, 100, 255}, {200, 200, 200, 128}},     // all four alike
        {0, {100, 100, 100, 255}, {200, 200, 200, 128}},     // nearest pixel, alpha not 0
    };
    for (const auto& c : cases) {
        ZGeneralPixelMap source(8, 8, ZGeneralPixelMap::BGRA8), out(8, 8, ZGeneralPixelMap::BGRA8);
        fill_pixel(source, src);
        fill_pixel(out, c.destination);
        out.flags = c.flags;
        draw_triangle(out, source, d, d);
        EXPECT_EQ(std::vector<uint8_t>(out.row(0), out.row(0) + 4), std::vector<uint8_t>(c.expected, c.expected + 4))
            << "flags " << c.flags << " over alpha " << int(c.destination[3]);
    }

    // A transparent source changes nothing under the BGRA and nearest-pixel classes.
    for (int flags : {0, 1, 0x11}) {
        ZGeneralPixelMap source(8, 8, ZGeneralPixelMap::BGRA8), out(8, 8, ZGeneralPixelMap::BGRA8);
        const uint8_t clear[4] = {9, 9, 9, 0}, before[4] = {1, 2, 3, 4};
        fill_pixel(source, clear);
        fill_pixel(out, before);
        out.flags = flags;
        draw_triangle(out, source, d, d);
        EXPECT_EQ(std::memcmp(out.row(0), before, 4), 0) << flags;
    }
}

TEST(TriangleRasteriser, SixteenBitAlphaRuleMatchesTheEightBitOne)
{
    // The same picture in 16 bits (v x 257) composites to the 16-bit form of the same result
    // within the rounding of the 8-bit one.
    const ZDoublePoint d[3] = {{0, 0}, {8, 0}, {0, 8}};
    const uint16_t src[4] = {200 * 257, 200 * 257, 200 * 257, 128 * 257};
    const uint16_t dst[4] = {100 * 257, 100 * 257, 100 * 257, 65535};
    ZGeneralPixelMap source(8, 8, ZGeneralPixelMap::BGRA16), out(8, 8, ZGeneralPixelMap::BGRA16);
    fill_pixel(source, src);
    fill_pixel(out, dst);
    draw_triangle(out, source, d, d);
    const uint16_t* p = reinterpret_cast<const uint16_t*>(out.row(0));
    // (100 (65535 - 32896) + 32896 x 200) x 257 / 65536
    EXPECT_NEAR(p[0], (100.0 * (65535 - 128 * 257) + 128 * 257 * 200.0) * 257 / 65536, 1.0);
    EXPECT_EQ(p[3], 128 * 257);
}

TEST(TriangleRasteriser, LevelChoice)
{
    const struct
    {
        double ratio;
        int level;
    } cases[] = {{4.0, 1}, {3.99, 0}, {16.0, 2}, {1e6, 9}, {1e30, 9}, {0.25, 0}, {0.0, 0}, {-4.0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Rasteriser::choose_level(2.0, 2.0 * c.ratio, 10), c.level) << c.ratio;
    EXPECT_EQ(Rasteriser::choose_level(2.0, 1e6, 3), 2);  // limited to the last level
    EXPECT_EQ(Rasteriser::choose_level(2.0, 1e6, 1), 0);

    // End to end: levels filled by the test with their own number show which one is sampled.
    ZGeneralPixelMap base(64, 64, ZGeneralPixelMap::Alpha8);
    ZPixelMapPyramid pyramid(base, true, true);
    pyramid.prepare_levels(pyramid.inq_level_count() - 1);
    for (int k = 0; k < pyramid.inq_level_count(); ++k) {
        const uint8_t v = uint8_t(10 * (k + 1));
        fill_pixel(pyramid.inq_level(k), &v);
    }
    const struct
    {
        double scale;  // linear: the source area is scale^2 times the destination's
        uint8_t value;
    } draws[] = {{1.0, 10}, {1.99, 10}, {2.0, 20}, {4.0, 30}, {40.0, 60}};
    for (const auto& c : draws) {
        ZGeneralPixelMap out = grey(16, 16, 0);
        const ZIntVector dp(std::vector<int32_t>{0, 0, fixed(1), 0, 0, fixed(1)});
        const ZIntVector sp(std::vector<int32_t>{0, 0, fixed(c.scale), 0, 0, fixed(c.scale)});
        out.warp_from_pyramid(pyramid, sp, dp, ZIntVector(std::vector<int32_t>{0, 1, 2}), 3);
        EXPECT_EQ(out.row(0)[0], c.value) << c.scale;
    }
}

TEST(TriangleRasteriser, FlatSourceDrawsWithoutSourceWhenAsked)
{
    ZGeneralPixelMap base = grey(32, 32, 200);
    const ZIntVector dp(std::vector<int32_t>{0, 0, fixed(8), 0, 0, fixed(8)});
    const ZIntVector flat(std::vector<int32_t>{0, 0, fixed(4), fixed(4), fixed(8), fixed(8)});
    const ZIntVector list(std::vector<int32_t>{0, 1, 2});
    const struct
    {
        int flags;
        uint8_t expected;
    } cases[] = {{ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_NO_SOURCE_WHEN_FLAT, 0},
                 {ZGeneralPixelMap::FLAG_BILINEAR, 200}};
    for (const auto& c : cases) {
        ZPixelMapPyramid pyramid(base, true, false);
        ZGeneralPixelMap out = grey(8, 8, 99);
        out.flags = c.flags;
        out.warp_from_pyramid(pyramid, flat, dp, list, 3);
        EXPECT_EQ(out.row(1)[1], c.expected) << c.flags;
    }
    // The colour classes leave their spans unchanged instead.
    ZGeneralPixelMap colour(32, 32, ZGeneralPixelMap::BGRA8);
    const uint8_t white[4] = {255, 255, 255, 255}, before[4] = {1, 2, 3, 4};
    fill_pixel(colour, white);
    ZPixelMapPyramid pyramid(colour, true, false);
    ZGeneralPixelMap out(8, 8, ZGeneralPixelMap::BGRA8);
    fill_pixel(out, before);
    out.flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_NO_SOURCE_WHEN_FLAT;
    out.warp_from_pyramid(pyramid, flat, dp, list, 3);
    EXPECT_EQ(std::memcmp(out.row(1) + 4, before, 4), 0);
}

TEST(TriangleRasteriser, RestrictRunMatchesBruteForce)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int64_t> big(-40000, 40000), step(-9000, 9000);
    std::uniform_int_distribution<int> length(0, 40);
    for (int t = 0; t < 5000; ++t) {
        const int64_t a = big(rng), d = t % 7 == 0 ? 0 : step(rng), lo = big(rng), hi = lo + big(rng) / 2 + 20000;
        const int n = length(rng);
        int m0 = 0, m1 = n;
        Rasteriser::restrict_run(a, d, lo, hi, n, m0, m1);
        for (int m = 0; m < n; ++m) {
            const bool in = a + m * d >= lo && a + m * d < hi;
            ASSERT_EQ(in, m >= m0 && m < m1) << a << " " << d << " " << lo << " " << hi << " m=" << m;
        }
        ASSERT_LE(m0, m1);
    }
}

TEST(TriangleRasteriser, UncheckedRowsNeverReadOutsideTheLevel)
{
    // The source is a view inside a larger map whose border holds a marker. Warps whose
    // samples come close to the view's edges must give the same pixels whatever the
    // marker: the unchecked rows may only be used where every neighbour lies inside.
    const int w = 61, h = 47;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> angle(-0.6, 0.6), scale(0.3, 3.0), wiggle(-0.02, 0.02);
    for (int trial = 0; trial < 40; ++trial) {
        ZGeneralPixelMap outer[2] = {ZGeneralPixelMap(w + 4, h + 4, ZGeneralPixelMap::BGRA8),
                                     ZGeneralPixelMap(w + 4, h + 4, ZGeneralPixelMap::BGRA8)};
        const uint8_t marker[2][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}};
        ZGeneralPixelMap picture(w, h, ZGeneralPixelMap::BGRA8);
        fill_random(picture, 100 + trial);
        make_opaque(picture);
        ZGeneralPixelMap result[2];
        // Source meshes hug the last pixel centres or the very edges of the view.
        const double inset = trial % 2 ? 0.5 + wiggle(rng) : wiggle(rng);
        const double a = angle(rng), k = scale(rng);
        const int dw = int(w * k) + 2, dh = int(h * k) + 2;
        const Mesh mesh = grid_mesh(7, 5, 0, 0, dw, dh, [&](const ZDoublePoint& p) {
            const double u = p.x / dw, v = p.y / dh;
            const double sx = inset + u * (w - 2 * inset), sy = inset + v * (h - 2 * inset);
            return ZDoublePoint(sx + a * (v - 0.5), sy - a * (u - 0.5));
        }, 0.3, trial);
        for (int i = 0; i < 2; ++i) {
            fill_pixel(outer[i], marker[i]);
            ZGeneralPixelMap view = ZGeneralPixelMap::view_of(outer[i], ZIntRect(2, 2, 2 + w, 2 + h));
            for (int y = 0; y < h; ++y)
                std::memcpy(view.row(y), picture.row(y), size_t(w) * 4);
            result[i] = ZGeneralPixelMap(dw, dh, ZGeneralPixelMap::BGRA8);
            const uint8_t zero[4] = {0, 0, 0, 0};
            fill_pixel(result[i], zero);
            result[i].flags = trial % 3 ? ZGeneralPixelMap::FLAG_BILINEAR : 0;
            result[i].warp(view, mesh.source, mesh.destination, mesh.triangles, 3);
        }
        EXPECT_TRUE(same_pixels(result[0], result[1])) << "trial " << trial;
    }
}

namespace {

// Edges of a one-row span of n pixels whose pixel m samples (sx + m dx, sy + m dy): left
// edge at x = 0 (pixel 0's centre is half a pixel right of it), right edge at x = n, so
// the row's step is exactly (right - left) / n and pixel 0 samples left + step / 2.
void row_edges(int n, int64_t sx, int64_t sy, int64_t dx, int64_t dy, Rasteriser::Edge& left, Rasteriser::Edge& right)
{
    left.x.value = 0;
    right.x.value = int64_t(n) << 14;
    left.source_x.value = sx - dx / 2;
    left.source_y.value = sy - dy / 2;
    right.source_x.value = left.source_x.value + n * dx;
    right.source_y.value = left.source_y.value + n * dy;
}

// A BGRA8 rasteriser drawing rows given by their edges alone (no vertex lists) of the
// kind: 1 alpha rule, 2 all four channels, 3 colours only, 4 alpha rule keeping the larger alpha.
std::unique_ptr<Rasteriser> bgra8_rasteriser(int kind, ZGeneralPixelMap& out, ZPixelMapPyramid& pyramid)
{
    using M = ZGeneralPixelMap;
    static const int32_t none[2] = {0, 0};
    if (kind == 1)
        return std::make_unique<M::WRenderTriangleBilinSampleBGRA8>(out, pyramid, none, none, 3);
    if (kind == 2)
        return std::make_unique<M::WRenderTriangleBilinSampleBGRZ8>(out, pyramid, none, none, 3);
    if (kind == 3)
        return std::make_unique<M::WRenderTriangleBilinSampleBGRX8>(out, pyramid, none, none, 3);
    return std::make_unique<M::WRenderTriangleBilinSampleBGRAComp8>(out, pyramid, none, none, 3);
}

// The value rules written out from their definitions, for one destination pixel of a
// BGRA8 map from the four neighbours of the sample point (u, v) (half a pixel already
// taken off). kind: 1 alpha rule, 4 alpha rule keeping the larger alpha, 2 all four
// channels, 3 colours only.
void reference_bgra8(uint8_t* d, const ZGeneralPixelMap& level, int64_t u, int64_t v, int kind)
{
    const int64_t x0 = u >> 14, y0 = v >> 14, fx = u & 0x3FFF, fy = v & 0x3FFF;
    const uint32_t w[4] = {uint32_t(((16384 - fx) * (16384 - fy)) >> 14), uint32_t((fx * (16384 - fy)) >> 14),
                           uint32_t(((16384 - fx) * fy) >> 14), 0};
    const uint32_t weights[4] = {w[0], w[1], w[2], 16384 - w[0] - w[1] - w[2]};
    const uint8_t* p[4] = {level.row(int(y0)) + 4 * x0, level.row(int(y0)) + 4 * (x0 + 1),
                           level.row(int(y0 + 1)) + 4 * x0, level.row(int(y0 + 1)) + 4 * (x0 + 1)};
    auto sum = [&](int c) {
        uint32_t s = 0;
        for (int i = 0; i < 4; ++i)
            s += weights[i] * p[i][c];
        return s;
    };
    if (kind == 2 || kind == 3) {
        for (int c = 0; c < (kind == 2 ? 4 : 3); ++c)
            d[c] = uint8_t((sum(c) + 8192) >> 14);
        return;
    }
    const uint32_t sa = sum(3), a = (sa + 8192) >> 14;
    if (a == 255) {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t((sum(c) + 8192) >> 14);
        d[3] = 255;
        return;
    }
    if (a == 0)
        return;
    uint32_t sac[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            sac[c] += weights[i] * p[i][3] * p[i][c];
    if (d[3] != 0) {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t((uint32_t(d[c]) * (255 - a) * 16384 + sac[c] + (1u << 21)) >> 22);
        d[3] = uint8_t(kind == 4 ? std::max<uint32_t>(d[3], a) : a);
    } else {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(sac[c] / sa);
        d[3] = uint8_t(a);
    }
}

} // namespace

TEST(TriangleRasteriser, UncheckedRunsFollowTheValueRules)
{
    // Rows drawn by the unchecked form directly, with edges chosen so that the samples of
    // the row are known: pixel m samples (sx + m dx, sy + m dy).
    const int w = 50, h = 40;
    ZGeneralPixelMap level(w, h, ZGeneralPixelMap::BGRA8);
    fill_random(level, 31);
    std::mt19937 rng(32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rng() % 10 < 7)
                level.row(y)[4 * x + 3] = 255;  // mostly opaque, some partial or clear
    ZPixelMapPyramid pyramid(level, false, false);
    std::uniform_int_distribution<int64_t> start(int64_t(8) << 14, int64_t(30) << 14), step(-300, 300);
    const bool wide = Rasteriser::set_wide_vectors(true);
    for (int pass = 0; pass < 2; ++pass) {
        Rasteriser::set_wide_vectors(pass == 0);  // both vector widths
        for (int kind = 1; kind <= 4; ++kind)
            for (int trial = 0; trial < 30; ++trial) {
                const int n = 37 - trial % 8;  // groups of eight and every length of a last group
                ZGeneralPixelMap out(n, 1, ZGeneralPixelMap::BGRA8);
                fill_random(out, 40 + trial);
                ZGeneralPixelMap expected(out);
                const std::unique_ptr<Rasteriser> r = bgra8_rasteriser(kind, out, pyramid);
                r->set_source(level);
                // Trial 0 samples pixel centres only (the bilinear sample is the pixel itself).
                const int64_t dx = trial == 0 ? 16384 : 2 * step(rng), dy = trial == 0 ? 0 : 2 * step(rng);
                const int64_t sx = trial == 0 ? (int64_t(5) << 14) + 8192 : start(rng);
                const int64_t sy = trial == 0 ? (int64_t(7) << 14) + 8192 : start(rng);
                Rasteriser::Edge left, right;
                row_edges(n, sx, sy, dx, dy, left, right);
                r->render_rows_inside(0, 1, left, right, &level);
                for (int m = 0; m < n; ++m)
                    reference_bgra8(expected.row(0) + 4 * m, level, sx + m * dx - 8192, sy + m * dy - 8192,
                                    kind == 4 ? 4 : kind);
                ASSERT_TRUE(same_pixels(out, expected)) << "pass " << pass << " kind " << kind << " trial " << trial;
            }
    }
    Rasteriser::set_wide_vectors(wide);
}

TEST(TriangleRasteriser, UncheckedRunsWriteOnlyTheirOwnPixels)
{
    // Runs of every length of a last group inside a longer row: the pixels after the run
    // (which a group of eight would reach) keep their values, with both vector widths and
    // all three kinds of BGRA8 groups.
    const int w = 50, h = 40;
    ZGeneralPixelMap level(w, h, ZGeneralPixelMap::BGRA8);
    fill_random(level, 33);
    ZPixelMapPyramid pyramid(level, false, false);
    const bool wide = Rasteriser::set_wide_vectors(true);
    for (int pass = 0; pass < 2; ++pass) {
        Rasteriser::set_wide_vectors(pass == 0);
        for (int kind = 1; kind <= 3; ++kind)
            for (int n = 1; n <= 20; ++n) {
                ZGeneralPixelMap out(n + 8, 1, ZGeneralPixelMap::BGRA8);
                fill_random(out, 50 + n);
                const ZGeneralPixelMap before(out);
                const std::unique_ptr<Rasteriser> r = bgra8_rasteriser(kind, out, pyramid);
                r->set_source(level);
                Rasteriser::Edge left, right;
                row_edges(n, int64_t(9) << 14, int64_t(11) << 14, 5000, 3000, left, right);
                r->render_rows_inside(0, 1, left, right, &level);
                EXPECT_EQ(std::memcmp(out.row(0) + 4 * n, before.row(0) + 4 * n, 32), 0)
                    << "pass " << pass << " kind " << kind << " run " << n;
            }
    }
    Rasteriser::set_wide_vectors(wide);
}

TEST(TriangleRasteriser, UncheckedPlainRunsEqualTheBilinearSum)
{
    // Rows drawn by the unchecked form (whole groups of eight, every length of a last
    // group, and runs shorter than a group) for the samplers that write plain bilinear sums,
    // against the sums with the integer weights: 8-bit grey, BGRA16 with all four channels,
    // with colours only (the destination keeps its alpha), and with the alpha rule on an
    // opaque level; with both vector widths. The eight pixels after each run keep their values.
    using M = ZGeneralPixelMap;
    enum Kind { Grey8, AllChannels16, Colours16, Opaque16 };
    const int w = 50, h = 40;
    const bool wide = Rasteriser::set_wide_vectors(true);
    for (int pass = 0; pass < 2; ++pass)
    for (const Kind kind : {Grey8, AllChannels16, Colours16, Opaque16}) {
        Rasteriser::set_wide_vectors(pass == 0);
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        const int type = kind == Grey8 ? M::Alpha8 : M::BGRA16;
        const int channels = kind == Grey8 ? 1 : 4;
        const int written = kind == Colours16 ? 3 : channels;
        ZGeneralPixelMap level(w, h, type);
        fill_random(level, 33 + int(kind));
        if (kind == Opaque16)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    reinterpret_cast<uint16_t*>(level.row(y))[4 * x + 3] = 65535;
        ZPixelMapPyramid pyramid(level, false, false);
        std::mt19937 rng(34);
        std::uniform_int_distribution<int64_t> start(int64_t(8) << 14, int64_t(30) << 14), step(-300, 300);
        for (int trial = 0; trial < 60; ++trial) {
            const int n = trial < 40 ? 37 - trial % 8 : trial - 39;
            ZGeneralPixelMap out(n + 8, 1, type);
            fill_random(out, 70 + trial);
            ZGeneralPixelMap expected(out);
            const int32_t none[2] = {0, 0};
            std::unique_ptr<Rasteriser> r;
            if (kind == Grey8)
                r = std::make_unique<M::WRenderTriangleBilinSampleAlpha8>(out, pyramid, none, none, 3);
            else if (kind == AllChannels16)
                r = std::make_unique<M::WRenderTriangleBilinSampleBGRZ16>(out, pyramid, none, none, 3);
            else if (kind == Colours16)
                r = std::make_unique<M::WRenderTriangleBilinSampleBGRX16>(out, pyramid, none, none, 3);
            else
                r = std::make_unique<M::WRenderTriangleBilinSampleBGRA16>(out, pyramid, none, none, 3);
            r->set_source(level);
            const int64_t dx = 2 * step(rng), dy = 2 * step(rng), sx = start(rng), sy = start(rng);
            Rasteriser::Edge left, right;
            row_edges(n, sx, sy, dx, dy, left, right);
            r->render_rows_inside(0, 1, left, right, &level);
            auto sample = [&](int y, int64_t x, int c) -> int64_t {
                return kind == Grey8 ? level.row(y)[x] : reinterpret_cast<const uint16_t*>(level.row(y))[4 * x + c];
            };
            for (int m = 0; m < n; ++m) {
                const int64_t u = sx + m * dx - 8192, v = sy + m * dy - 8192;
                const int64_t x0 = u >> 14, y0 = v >> 14, fx = u & 0x3FFF, fy = v & 0x3FFF;
                const int64_t w00 = ((16384 - fx) * (16384 - fy)) >> 14, w10 = (fx * (16384 - fy)) >> 14;
                const int64_t w01 = ((16384 - fx) * fy) >> 14, w11 = 16384 - w00 - w10 - w01;
                for (int c = 0; c < written; ++c) {
                    const int64_t sum = w00 * sample(int(y0), x0, c) + w10 * sample(int(y0), x0 + 1, c)
                                      + w01 * sample(int(y0) + 1, x0, c) + w11 * sample(int(y0) + 1, x0 + 1, c);
                    const int64_t value = (sum + 8192) >> 14;
                    if (kind == Grey8)
                        expected.row(0)[m] = uint8_t(value);
                    else
                        reinterpret_cast<uint16_t*>(expected.row(0))[4 * m + c] = uint16_t(value);
                }
            }
            ASSERT_TRUE(same_pixels(out, expected)) << "trial " << trial;
        }
    }
    Rasteriser::set_wide_vectors(wide);
}
