// Mesh warp of a pixel map: coverage over random meshes, exact copies, agreement with
// OpenCV's affine warp, banded drawing, sampler choice and the point services.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include "GeometryTestSupport.h"
#include "MeshWarpTestSupport.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Geometry/ZQuad.h"
#include "Utility/Geometry/ZSimilarity.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZMeshWarp.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

using namespace mesh_test;
using geometry_test::ReportLog;

namespace {

ZGeneralPixelMap filled(int w, int h, int type, const void* pixel)
{
    ZGeneralPixelMap m(w, h, type);
    fill_pixel(m, pixel);
    return m;
}

ZIntVector triangle_list(std::initializer_list<int32_t> v)
{
    return ZIntVector(std::vector<int32_t>(v));
}

// A cv::Mat header over a BGRA8 pixel map's rows.
cv::Mat mat_of(ZGeneralPixelMap& m)
{
    return cv::Mat(m.height, m.width, CV_8UC4, m.data, size_t(m.stride));
}

// Draws the same warp in `bands` horizontal bands, one per OpenMP thread.
void warp_in_bands(ZGeneralPixelMap& destination, ZPixelMapPyramid& source, const Mesh& mesh, int bands)
{
#pragma omp parallel for num_threads(bands) schedule(static)
    for (int b = 0; b < bands; ++b) {
        const ZIntRect band(0, destination.height * b / bands, destination.width,
                            destination.height * (b + 1) / bands);
        destination.warp_from_pyramid_in_rect(source, mesh.source, mesh.destination, mesh.triangles, band);
    }
}

} // namespace

TEST(MeshWarp, SharedEdgesDrawEveryCoveredPixelExactlyOnce)
{
    // Random meshes over a rectangle whose border is not on pixel boundaries; interior
    // vertices on half pixels, so that many edges run exactly through pixel centres. Each
    // triangle is drawn alone into a zeroed map to count how often each pixel is drawn.
    const int w = 57, h = 43;
    const uint8_t full = 255, zero = 0;
    const ZGeneralPixelMap source = filled(w, h, ZGeneralPixelMap::Alpha8, &full);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const double x0 = 2.3, y0 = 1.7, x1 = 53.9, y1 = 40.45;
        const Mesh mesh = grid_mesh(9, 7, x0, y0, x1, y1, identity, 0.25, seed, true);
        // No triangle may fold over: all have the same orientation.
        for (int k = 0; k < mesh.triangles.count / 3; ++k) {
            const ZIntVector& d = mesh.destination;
            const int a = mesh.triangles[3 * k], b = mesh.triangles[3 * k + 1], c = mesh.triangles[3 * k + 2];
            const double area = double(d[2 * b] - d[2 * a]) * (d[2 * c + 1] - d[2 * a + 1])
                              - double(d[2 * c] - d[2 * a]) * (d[2 * b + 1] - d[2 * a + 1]);
            ASSERT_GT(area, 0.0) << "seed " << seed << " triangle " << k;
        }
        std::vector<int> count(size_t(w) * h, 0);
        for (int k = 0; k < mesh.triangles.count / 3; ++k) {
            ZGeneralPixelMap target = filled(w, h, ZGeneralPixelMap::Alpha8, &zero);
            target.warp(source, mesh.source, mesh.destination, ZIntVector(mesh.triangles, 3 * k, 3), 3);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    count[size_t(y) * w + x] += target.row(y)[x] != 0;
        }
        // The union is the rectangle: a centre strictly right of / below its left and top
        // edges and up to and including its right and bottom edges.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool covered = x0 < x + 0.5 && x + 0.5 <= x1 && y0 < y + 0.5 && y + 0.5 <= y1;
                ASSERT_EQ(count[size_t(y) * w + x], covered ? 1 : 0) << "seed " << seed << " at " << x << "," << y;
            }
    }
}

TEST(MeshWarp, IdentityCopiesPhotosByteForByte)
{
    for (int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16}) {
        const int w = 301, h = 203;
        ZGeneralPixelMap photo(w, h, type);
        fill_random(photo, 17);
        make_opaque(photo);
        for (const auto& [cols, rows] : {std::pair{1, 1}, std::pair{40, 60}}) {
            const Mesh mesh = grid_mesh(cols, rows, 0, 0, w, h, identity);
            ZGeneralPixelMap out(w, h, type);
            fill_random(out, 3);
            out.warp(photo, mesh.source, mesh.destination, mesh.triangles, 3);
            EXPECT_TRUE(same_pixels(out, photo)) << "type " << type << ", " << cols << " x " << rows;
        }
    }
    // The two-triangle form through the identity similarity, with transparent pixels under
    // the all-channel sampler.
    ZGeneralPixelMap picture(64, 48, ZGeneralPixelMap::BGRA8);
    fill_random(picture, 8);
    ZPixelMapPyramid pyramid(picture, true, false);
    ZGeneralPixelMap out(64, 48, ZGeneralPixelMap::BGRA8);
    out.flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRZ;
    out.warp_transformed(pyramid, ZSimilarity());
    EXPECT_TRUE(same_pixels(out, picture));
}

TEST(MeshWarp, ScaledAndRotatedWarpMatchesOpenCV)
{
    const int sw = 320, sh = 240;
    ZGeneralPixelMap photo(sw, sh, ZGeneralPixelMap::BGRA8);
    fill_smooth(photo);
    const cv::Mat src = mat_of(photo);
    const struct
    {
        double scale, angle;
    } cases[] = {{1.7, 0.35}, {0.6, -0.8}, {1.0, std::numbers::pi / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " angle " << c.angle);
        const int dw = 400, dh = 300;
        // Destination point q comes from source point p = centre + R(-a) (q - dest centre) / k.
        const ZSimilarity inverse =
            ZSimilarity::translation({sw / 2.0, sh / 2.0}) * ZSimilarity({0, 0}, -c.angle, 1 / c.scale)
            * ZSimilarity::translation({-dw / 2.0, -dh / 2.0});
        const Mesh mesh = grid_mesh(16, 12, 0, 0, dw, dh, [&](const ZDoublePoint& q) { return inverse.map(q); });
        ZGeneralPixelMap ours(dw, dh, ZGeneralPixelMap::BGRA8);
        const uint8_t clear[4] = {0, 0, 0, 0};
        fill_pixel(ours, clear);
        ours.warp(photo, mesh.source, mesh.destination, mesh.triangles, 3);

        // OpenCV puts pixel centres on integers: destination (j, i) samples the source at
        // inverse((j + 1/2, i + 1/2)) - 1/2.
        const double ca = std::cos(inverse.angle) * inverse.scale, sa = std::sin(inverse.angle) * inverse.scale;
        const ZDoublePoint t = inverse.map({0.5, 0.5}) - ZDoublePoint(0.5, 0.5);
        const cv::Mat m = (cv::Mat_<double>(2, 3) << ca, -sa, t.x, sa, ca, t.y);
        cv::Mat theirs;
        cv::warpAffine(src, theirs, m, cv::Size(dw, dh), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);

        int compared = 0, worst = 0;
        for (int i = 0; i < dh; ++i)
            for (int j = 0; j < dw; ++j) {
                const ZDoublePoint p = inverse.map({j + 0.5, i + 0.5});
                if (p.x < 2 || p.y < 2 || p.x > sw - 2 || p.y > sh - 2)
                    continue;  // interior pixels only
                ++compared;
                for (int ch = 0; ch < 4; ++ch)
                    worst = std::max(worst, std::abs(int(ours.row(i)[4 * j + ch]) - int(theirs.at<cv::Vec4b>(i, j)[ch])));
            }
        EXPECT_GT(compared, 20000);
        EXPECT_LE(worst, 2);
    }
}

TEST(MeshWarp, BandsOnEightThreadsMatchOneCall)
{
    // A reducing warp from a fresh multi-level pyramid (the bands must not build levels
    // while others read them) and an enlarging one from a plain 16-bit map.
    ZGeneralPixelMap photo(480, 360, ZGeneralPixelMap::BGRA8);
    fill_smooth(photo);
    const ZSimilarity reduce({-30, 12}, 0.2, 6.0);  // destination to source: about 36 times the area
    const Mesh small = grid_mesh(20, 15, 0, 0, 80, 60, [&](const ZDoublePoint& q) { return reduce.map(q); }, 0.3, 4);
    ZPixelMapPyramid one_call(photo, true, false), banded(photo, true, false);
    ZGeneralPixelMap a(80, 60, ZGeneralPixelMap::BGRA8), b(80, 60, ZGeneralPixelMap::BGRA8);
    const uint8_t clear[4] = {0, 0, 0, 0};
    fill_pixel(a, clear);
    fill_pixel(b, clear);
    a.warp_from_pyramid(one_call, small.source, small.destination, small.triangles, 3);
    warp_in_bands(b, banded, small, 8);
    EXPECT_TRUE(same_pixels(a, b));
    EXPECT_TRUE(banded.inq_is_built(2));

    ZGeneralPixelMap deep(200, 150, ZGeneralPixelMap::BGRA16);
    fill_random(deep, 21);
    const ZSimilarity enlarge({7, -3}, -0.4, 1 / 1.7);
    const Mesh big = grid_mesh(30, 20, 0, 0, 330, 250, [&](const ZDoublePoint& q) { return enlarge.map(q); }, 0.3, 5);
    ZGeneralPixelMap c(330, 250, ZGeneralPixelMap::BGRA16), d(330, 250, ZGeneralPixelMap::BGRA16);
    fill_random(c, 1);
    std::memcpy(d.data, c.data, size_t(c.stride) * c.height);
    c.warp(deep, big.source, big.destination, big.triangles, 3);
#pragma omp parallel for num_threads(8) schedule(static)
    for (int band = 0; band < 8; ++band)
        d.warp_in_rect(deep, big.source, big.destination, big.triangles, ZIntRect(0, 250 * band / 8, 330, 250 * (band + 1) / 8));
    EXPECT_TRUE(same_pixels(c, d));
}

namespace {

// Whether the mesh's warp of the photo into a 96 x 72 map of random pixels, drawn in the
// clips at once from `clipped`, gives the pixels of one call.
bool clips_match_one_call(ZGeneralPixelMap& photo, ZPixelMapPyramid& clipped, const Mesh& mesh,
                          const std::vector<ZIntRect>& clips, unsigned seed)
{
    ZPixelMapPyramid one_call(photo, true, false);
    ZGeneralPixelMap a(96, 72, ZGeneralPixelMap::BGRA8), b(96, 72, ZGeneralPixelMap::BGRA8);
    fill_random(a, seed);
    std::memcpy(b.data, a.data, size_t(a.stride) * a.height);
    a.warp_from_pyramid(one_call, mesh.source, mesh.destination, mesh.triangles, 3);
    warp_from_pyramid_in_rects(b, clipped, mesh.source, mesh.destination, mesh.triangles, clips);
    return same_pixels(a, b);
}

} // namespace

TEST(MeshWarp, ClipsDrawnTogetherMatchOneCall)
{
    // A folded reducing warp (overlapping triangles: list order decides) from a fresh
    // multi-level pyramid, drawn in uneven clips at once, an empty one and one past the
    // map among them, against the same warp drawn in one call.
    ZGeneralPixelMap photo(480, 360, ZGeneralPixelMap::BGRA8);
    fill_smooth(photo);
    const ZSimilarity reduce({-20, 8}, 0.3, 5.0);
    const Mesh folded =
        grid_mesh(24, 18, 0, 0, 96, 72, [&](const ZDoublePoint& q) { return reduce.map(q); }, 0.9, 7);
    ZPixelMapPyramid clipped(photo, true, false);
    const std::vector<ZIntRect> clips = {ZIntRect(0, 0, 96, 5),   ZIntRect(0, 5, 96, 5),   ZIntRect(0, 5, 96, 31),
                                         ZIntRect(0, 31, 96, 32), ZIntRect(0, 32, 96, 72), ZIntRect(0, 72, 96, 90)};
    EXPECT_TRUE(clips_match_one_call(photo, clipped, folded, clips, 3));
    EXPECT_TRUE(clipped.inq_is_built(2));
}

TEST(MeshWarp, WorkBeforeEachClipRunsOnceBeforeItsDrawing)
{
    // Each clip's background written on its worker just before the clip is drawn gives
    // the pixels of the background written first everywhere; every clip is handed over
    // once, the empty one too.
    ZGeneralPixelMap photo(480, 360, ZGeneralPixelMap::BGRA8);
    fill_smooth(photo);
    const ZSimilarity reduce({10, 6}, 0.12, 2.0);
    const Mesh shrunk =
        grid_mesh(24, 18, 10, 8, 70, 60, [&](const ZDoublePoint& q) { return reduce.map(q); }, 0.9, 5);
    const std::vector<ZIntRect> clips = {ZIntRect(0, 0, 96, 9), ZIntRect(0, 9, 96, 9), ZIntRect(0, 9, 96, 40),
                                         ZIntRect(0, 40, 96, 72)};
    const uint32_t background = 0xFF2D2D2Du;
    ZPixelMapPyramid first(photo, true, false), per_clip(photo, true, false);
    ZGeneralPixelMap a(96, 72, ZGeneralPixelMap::BGRA8), b(96, 72, ZGeneralPixelMap::BGRA8);
    fill_random(b, 4);
    a.fill_pixel(background);
    warp_from_pyramid_in_rects(a, first, shrunk.source, shrunk.destination, shrunk.triangles, clips);
    std::vector<int> calls(clips.size(), 0);
    warp_from_pyramid_in_rects(b, per_clip, shrunk.source, shrunk.destination, shrunk.triangles, clips,
                               [&](const ZIntRect& clip) {
                                   for (size_t i = 0; i < clips.size(); ++i)
                                       if (&clips[i] == &clip) {
#pragma omp atomic
                                           ++calls[i];
                                       }
                                   b.fill_rect_pixel32(background, clip);
                               });
    EXPECT_TRUE(same_pixels(a, b));
    EXPECT_EQ(calls, std::vector<int>(clips.size(), 1));
    // The shrunk warp covers part of the map and leaves the rest to the background.
    int uncovered = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, b.row(y) + 4 * x, 4);
            uncovered += pixel == background ? 1 : 0;
        }
    EXPECT_GT(uncovered, 500);
    EXPECT_LT(uncovered, b.width * b.height - 500);
}

TEST(MeshWarp, RefusedClippedWarpStillLaysEachClipsBackground)
{
    // A source of another depth draws nothing, yet every clip gets its background, so no
    // earlier frame's pixels stay in the destination.
    const Mesh mesh = grid_mesh(2, 2, 0, 0, 8, 8, identity);
    const uint8_t colour[8] = {9, 9, 9, 9, 9, 9, 9, 9}, before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ZGeneralPixelMap source = filled(8, 8, ZGeneralPixelMap::BGRA16, colour);
    ZPixelMapPyramid deep(source, true, false);
    ZGeneralPixelMap out = filled(8, 8, ZGeneralPixelMap::BGRA8, before);
    const uint32_t background = 0xFF2D2D2Du;
    ReportLog log;
    warp_from_pyramid_in_rects(out, deep, mesh.source, mesh.destination, mesh.triangles,
                               {ZIntRect(0, 0, 8, 3), ZIntRect(0, 3, 8, 8)},
                               [&](const ZIntRect& clip) { out.fill_rect_pixel32(background, clip); });
    ZGeneralPixelMap expected(8, 8, ZGeneralPixelMap::BGRA8);
    expected.fill_pixel(background);
    EXPECT_TRUE(same_pixels(out, expected));
}

TEST(MeshWarp, ClipsOfAnUnfoldedMeshMatchOneCallInAnyListOrder)
{
    // Without folds no two triangles share a pixel and a clip may draw its triangles in
    // any order: a warp of shuffled triangles drawn in clips at once matches one call.
    ZGeneralPixelMap photo(480, 360, ZGeneralPixelMap::BGRA8);
    fill_smooth(photo);
    const ZSimilarity reduce({-20, 8}, 0.3, 5.0);
    Mesh mesh = grid_mesh(24, 18, -2, 1, 97, 70, [&](const ZDoublePoint& q) { return reduce.map(q); }, 0.3, 3);
    std::vector<int32_t> order(size_t(mesh.triangles.count / 3));
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = int32_t(k);
    std::shuffle(order.begin(), order.end(), std::mt19937(8));
    std::vector<int32_t> shuffled;
    for (const int32_t k : order)
        for (int i = 0; i < 3; ++i)
            shuffled.push_back(mesh.triangles[3 * k + i]);
    mesh.triangles = ZIntVector(shuffled);
    ZPixelMapPyramid clipped(photo, true, false);
    const std::vector<ZIntRect> clips = {ZIntRect(0, 0, 96, 17), ZIntRect(0, 17, 50, 60), ZIntRect(50, 17, 96, 60),
                                         ZIntRect(0, 60, 96, 72)};
    EXPECT_TRUE(clips_match_one_call(photo, clipped, mesh, clips, 5));
}

TEST(MeshWarp, SamplerChoiceByTypesAndFlags)
{
    // Identity warps of a uniform pixel over a uniform destination show which sampler ran.
    const uint16_t deep_pixel[4] = {0x1234, 0x5678, 0x9ABC, 0x8000};
    const uint8_t flat_pixel[4] = {200, 100, 50, 128};
    const uint8_t under8[4] = {1, 2, 3, 255};
    const struct
    {
        int destination_type, source_type, flags;
        std::vector<int> expected;  // destination samples after the warp
    } cases[] = {
        // 16-bit source into 8 bits: B, G, R high bytes; alpha kept unless BGRZ.
        {3, 4, 0, {0x12, 0x56, 0x9A, 255}},
        {3, 4, 1, {0x12, 0x56, 0x9A, 255}},
        {3, 4, 0x11, {0x12, 0x56, 0x9A, 255}},
        {3, 4, 0x8, {0x12, 0x56, 0x9A, 0x80}},
        // 8-bit source into 16 bits: v x 256 with the rounding half kept (255 gives 65408).
        {4, 3, 0, {200 * 256 + 128, 100 * 256 + 128, 50 * 256 + 128, 65535}},
        {4, 3, 0x9, {200 * 256 + 128, 100 * 256 + 128, 50 * 256 + 128, 128 * 256 + 128}},
        // Same types, by flags.
        {3, 3, 5, {200, 100, 50, 255}},
        {3, 3, 9, {200, 100, 50, 128}},
        {3, 3, 0, {200, 100, 50, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.destination_type << " from " << c.source_type << " flags " << c.flags);
        const bool deep_source = c.source_type == ZGeneralPixelMap::BGRA16;
        const ZGeneralPixelMap source =
            filled(16, 16, c.source_type, deep_source ? static_cast<const void*>(deep_pixel) : flat_pixel);
        const uint16_t under16[4] = {1, 2, 3, 65535};
        ZGeneralPixelMap out = filled(16, 16, c.destination_type,
                                      c.destination_type == ZGeneralPixelMap::BGRA16 ? static_cast<const void*>(under16) : under8);
        out.flags = c.flags;
        const Mesh mesh = grid_mesh(2, 2, 0, 0, 16, 16, identity);
        out.warp(source, mesh.source, mesh.destination, mesh.triangles, 3);
        for (int ch = 0; ch < 4; ++ch) {
            const int v = c.destination_type == ZGeneralPixelMap::BGRA16
                              ? reinterpret_cast<const uint16_t*>(out.row(5))[4 * 5 + ch]
                              : out.row(5)[4 * 5 + ch];
            EXPECT_EQ(v, c.expected[size_t(ch)]) << "channel " << ch;
        }
    }
}

TEST(MeshWarp, RefusedWarpsLeaveTheDestinationUnchanged)
{
    const Mesh mesh = grid_mesh(2, 2, 0, 0, 8, 8, identity);
    const uint8_t colour[8] = {9, 9, 9, 9, 9, 9, 9, 9}, before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        // Type 6 is not drawn, and that is not an error.
        ReportLog log;
        const ZGeneralPixelMap source = filled(8, 8, ZGeneralPixelMap::Alpha32, colour);
        ZGeneralPixelMap out = filled(8, 8, ZGeneralPixelMap::Alpha32, before);
        out.warp(source, mesh.source, mesh.destination, mesh.triangles, 3);
        EXPECT_EQ(std::memcmp(out.row(3), before, 4), 0);
        EXPECT_TRUE(log.reports.empty());
    }
    {
        // The rectangle forms convert nothing; other type pairs are refused everywhere.
        ReportLog log;
        const ZGeneralPixelMap deep = filled(8, 8, ZGeneralPixelMap::BGRA16, colour);
        const ZGeneralPixelMap grey = filled(8, 8, ZGeneralPixelMap::Alpha8, colour);
        ZGeneralPixelMap out = filled(8, 8, ZGeneralPixelMap::BGRA8, before);
        out.warp_in_rect(deep, mesh.source, mesh.destination, mesh.triangles, ZIntRect(0, 0, 8, 8));
        out.warp(grey, mesh.source, mesh.destination, mesh.triangles, 3);
        EXPECT_EQ(std::memcmp(out.row(3), before, 4), 0);
        ASSERT_EQ(log.reports.size(), 2u);
        EXPECT_EQ(log.reports[0].file, "ZGeneralPixelMap_warp");
        EXPECT_EQ(log.reports[0].line, 810);
        EXPECT_EQ(log.reports[1].line, 1019);
    }
    {
        // An empty destination without FLAG_BILINEAR has no sampler.
        ReportLog log;
        ZGeneralPixelMap empty;
        empty.flags = 0;
        empty.warp(ZGeneralPixelMap(), mesh.source, mesh.destination, mesh.triangles, 3);
        ASSERT_EQ(log.reports.size(), 1u);
        EXPECT_EQ(log.reports[0].line, 1019);
        EXPECT_EQ(log.reports[0].message, "");
    }
}

TEST(MeshWarp, TriangleListsAndClips)
{
    const uint8_t full = 255, zero = 0;
    const ZGeneralPixelMap source = filled(8, 8, ZGeneralPixelMap::Alpha8, &full);
    const Mesh mesh = grid_mesh(2, 1, 0, 0, 8, 8, identity);  // four triangles
    auto drawn = [](const ZGeneralPixelMap& m) {
        int n = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                n += m.row(y)[x] != 0;
        return n;
    };
    // Seven elements: two triangles (the left cell), the trailing one ignored.
    ZGeneralPixelMap out = filled(8, 8, ZGeneralPixelMap::Alpha8, &zero);
    out.warp(source, mesh.source, mesh.destination, ZIntVector(mesh.triangles, 0, 7), 3);
    EXPECT_EQ(drawn(out), 32);
    EXPECT_EQ(out.row(7)[3], 255);
    EXPECT_EQ(out.row(0)[4], 0);

    // The clip keeps every write inside it.
    out = filled(8, 8, ZGeneralPixelMap::Alpha8, &zero);
    out.warp_in_rect(source, mesh.source, mesh.destination, mesh.triangles, ZIntRect(3, 2, 20, 5));
    EXPECT_EQ(drawn(out), 15);
    EXPECT_EQ(out.row(2)[3], 255);
    EXPECT_EQ(out.row(5)[3], 0);

    // Vertex numbers outside the lists are skipped (and reported), the rest is drawn.
    ReportLog log;
    out = filled(8, 8, ZGeneralPixelMap::Alpha8, &zero);
    ZIntVector bad = mesh.triangles;
    bad[4] = 6;  // the mesh has six vertices: 0 to 5
    bad[9] = -1;
    out.warp(source, mesh.source, mesh.destination, bad, 3);
    EXPECT_EQ(drawn(out), 32);
    ASSERT_EQ(log.reports.size(), 1u);

    // Triangles below the destination draw nothing; an empty list draws nothing.
    const ZIntVector below(std::vector<int32_t>{0, fixed(8), fixed(8), fixed(8), 0, fixed(12)});
    out = filled(8, 8, ZGeneralPixelMap::Alpha8, &zero);
    out.warp(source, below, below, triangle_list({0, 1, 2}), 3);
    out.warp(source, below, below, ZIntVector(), 3);
    EXPECT_EQ(drawn(out), 0);
}

TEST(MeshWarpPoints, MapPointThroughMeshes)
{
    // Two triangles over the square (0, 0)-(10, 10); the destination moves the centre vertex.
    const ZVector from(std::vector<double>{0, 0, 10, 0, 10, 10, 0, 10});
    const ZVector to(std::vector<double>{0, 0, 20, 0, 20, 20, 0, 20});
    const ZIntVector triangles(std::vector<int32_t>{0, 1, 2, 0, 2, 3});
    const ZDoublePoint centroid(20.0 / 3, 10.0 / 3);
    const ZDoublePoint mapped = warp_map_point(centroid.x, centroid.y, from, to, triangles);
    EXPECT_NEAR(mapped.x, 40.0 / 3, 1e-9);
    EXPECT_NEAR(mapped.y, 20.0 / 3, 1e-9);
    // Outside every triangle: unchanged.
    EXPECT_EQ(warp_map_point(-3, 4, from, to, triangles), ZDoublePoint(-3, 4));
    // A vertex number outside the meshes never reads past them.
    EXPECT_EQ(warp_map_point(6, 2, from, to, ZIntVector(std::vector<int32_t>{0, 1, 9})), ZDoublePoint(6, 2));

    const ZIntPoint offset(3, -2);
    const ZIntRect area(-5, 0, 0, 10);
    EXPECT_EQ(warp_map_point_or_shift(-3, 4, from, to, triangles, offset, area), ZDoublePoint(0, 2));
    EXPECT_EQ(warp_map_point_or_shift(-30, 4, from, to, triangles, offset, area), ZDoublePoint(-30, 4));
    const ZDoublePoint moved = warp_map_point_or_shift(centroid.x, centroid.y, from, to, triangles, offset,
                                                       ZIntRect(0, 0, 100, 100));
    EXPECT_NEAR(moved.x, 40.0 / 3, 1e-9);  // moved by the mesh: no shift
}

// A point on a triangle's edge or corner moves as the points beside it do: on the edge two
// triangles share, on the mesh's outer edge, at a vertex and inside alike.
TEST(MeshWarpPoints, PointsOnEdgesAndVerticesMoveWithTheMesh)
{
    // Four triangles around a centre vertex over the square (0, 0)-(100, 100); the
    // destination doubles the square and lifts the centre to (100, 60).
    const ZVector from(std::vector<double>{0, 0, 100, 0, 100, 100, 0, 100, 50, 50});
    const ZVector to(std::vector<double>{0, 0, 200, 0, 200, 200, 0, 200, 100, 60});
    const ZIntVector triangles(std::vector<int32_t>{0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4});
    const struct {
        const char* where;
        ZDoublePoint point;
        ZDoublePoint expected;
    } cases[] = {
        {"inside", {50, 20}, {100, 24}},
        {"edge between two triangles", {25, 25}, {50, 30}},
        {"outer edge", {50, 0}, {100, 0}},
        {"outer edge, right side", {100, 30}, {200, 60}},
        {"centre vertex", {50, 50}, {100, 60}},
        {"corner vertex", {100, 100}, {200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const ZDoublePoint mapped = warp_map_point(c.point.x, c.point.y, from, to, triangles);
        EXPECT_NEAR(mapped.x, c.expected.x, 1e-9);
        EXPECT_NEAR(mapped.y, c.expected.y, 1e-9);
    }
    // A point just outside the mesh stays where it is.
    EXPECT_EQ(warp_map_point(-1e-3, 50, from, to, triangles), ZDoublePoint(-1e-3, 50));
    // A degenerate source triangle holds nothing, even a point on its line.
    const ZVector flat(std::vector<double>{0, 0, 10, 0, 20, 0});
    EXPECT_EQ(warp_map_point(5, 0, flat, to, ZIntVector(std::vector<int32_t>{0, 1, 2})), ZDoublePoint(5, 0));

    // The outline of the whole square lies on the mesh's outer edges: its bounds are the
    // doubled square's. An outline crossing the inner edges takes the lifted centre along.
    EXPECT_TRUE(warp_mapped_rect_bounds(ZIntRect(0, 0, 100, 100), from, to, triangles, 5)
                == ZIntRect(0, 0, 200, 200));
    EXPECT_TRUE(warp_mapped_rect_bounds(ZIntRect(0, 50, 100, 50), from, to, triangles, 2)
                == ZIntRect(0, 60, 200, 100));
}

TEST(MeshWarpPoints, RectangleBoundsAndFixedPoints)
{
    const ZVector mesh(std::vector<double>{0, 0, 100, 0, 100, 100, 0, 100});
    const ZIntVector triangles(std::vector<int32_t>{0, 1, 2, 0, 2, 3});
    const ZIntRect r = warp_mapped_rect_bounds(ZIntRect(10, 20, 30, 40), mesh, mesh, triangles, 5);
    EXPECT_TRUE(r == ZIntRect(10, 20, 30, 40));
    EXPECT_TRUE(warp_mapped_rect_bounds(ZIntRect(10, 20, 30, 40), mesh, mesh, triangles, -1).empty);

    // Through a scaling the outline's bounds scale too.
    const ZVector doubled(std::vector<double>{0, 0, 200, 0, 200, 200, 0, 200});
    EXPECT_TRUE(warp_mapped_rect_bounds(ZIntRect(10, 20, 30, 40), mesh, doubled, triangles, 5)
                == ZIntRect(20, 40, 60, 80));
    // Outside the mesh the rectangle is shifted where it lies in the area.
    EXPECT_TRUE(warp_mapped_rect_bounds_or_shift(ZIntRect(200, 200, 210, 220), mesh, doubled, triangles, {5, 5},
                                                 ZIntRect(150, 150, 300, 300))
                == ZIntRect(205, 205, 215, 225));

    const ZIntVector fixed_points = quad_to_fixed_points(ZQuad({0.5 / 256, -0.5 / 256}, {1, 2}, {3.25, 4}, {-1, 0}));
    EXPECT_EQ(fixed_points, ZIntVector(std::vector<int32_t>{0, -1, 256, 512, 832, 1024, -256, 0}));
}

TEST(MeshWarp, NearestPixelClassesCopyWholePixels)
{
    // Without FLAG_BILINEAR (and always for type 2) every sample copies its nearest source
    // pixel whole; four- and eight-byte pixels only where their alpha is not 0.
    for (int type : {ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::Alpha16, ZGeneralPixelMap::Packed16,
                     ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const int w = 23, h = 17;
        ZGeneralPixelMap source(w, h, type), out(w, h, type), before(w, h, type);
        fill_random(source, 50 + type);
        fill_random(out, 60 + type);
        std::memcpy(before.data, out.data, size_t(out.stride) * h);
        const int bpp = source.bytes_per_pixel;
        if (bpp >= 4)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* alpha = source.row(y) + bpp * x + bpp - bpp / 4;
                    if (x % 3 == 0)
                        std::memset(alpha, 0, size_t(bpp / 4));  // clear
                    else
                        alpha[bpp / 4 - 1] |= 1;  // not clear
                }
        out.flags = type == ZGeneralPixelMap::Packed16 ? ZGeneralPixelMap::FLAG_BILINEAR : 0;
        // A quarter pixel of shift: destination pixel (x, y) samples (x + 3/4, y + 1/4), inside source pixel (x, y).
        const Mesh mesh = grid_mesh(3, 2, 0, 0, w, h, [](const ZDoublePoint& p) { return p + ZDoublePoint(0.25, -0.25); });
        out.warp(source, mesh.source, mesh.destination, mesh.triangles, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* got = out.row(y) + bpp * x;
                const uint8_t* from = source.row(y) + bpp * x;
                const bool clear = bpp >= 4 && x % 3 == 0;
                const uint8_t* want = clear ? before.row(y) + bpp * x : from;
                ASSERT_EQ(std::memcmp(got, want, size_t(bpp)), 0) << x << "," << y;
            }
    }
}
