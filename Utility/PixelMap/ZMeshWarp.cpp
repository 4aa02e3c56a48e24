#include "Utility/PixelMap/ZMeshWarp.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZQuad.h"
#include "Utility/Geometry/ZSimilarity.h"
#include "Utility/Geometry/ZTriangle.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/WRenderTriangle.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Core/ZParallelFailure.h"

using Rasteriser = ZGeneralPixelMap::WRenderTriangle;

namespace {

const char* const warp_source = "ZGeneralPixelMap_warp";
constexpr int warp_line = 1019;          // the full warp
constexpr int warp_in_rect_line = 810;   // the rectangle forms
// Triangles of a clip reordered by place lie in bands of 2^4 rows.
constexpr int neighbour_band_shift = 4;
// The largest clip whose triangles are reordered (its marks take a bit per pixel).
constexpr int64_t max_reordered_pixels = int64_t(1) << 26;

// Makes rasterisers of a chosen class for one warp.
struct RasteriserMaker
{
    ZGeneralPixelMap& destination;
    ZPixelMapPyramid& pyramid;
    const ZIntVector& source_points;
    const ZIntVector& destination_points;
    int orientation_mask;

    template <class Class>
    std::unique_ptr<Rasteriser> get() const
    {
        return std::make_unique<Class>(destination, pyramid, source_points.data(), destination_points.data(),
                                       orientation_mask);
    }
};

// The rasteriser for a destination and a source of the given types and destination flags,
// or null with a program-error report when there is none (types 5 to 9: null silently).
// With `conversions` the four pairs of different depths are drawn; otherwise, and for every
// other class, the source must have the destination's type: reading a source of another
// layout would run past its rows.
std::unique_ptr<Rasteriser> make_rasteriser(ZGeneralPixelMap& d, ZPixelMapPyramid& pyramid, const ZIntVector& sp,
                                            const ZIntVector& dp, int orientation_mask, bool conversions, int line)
{
    using M = ZGeneralPixelMap;
    const int t = d.type, s = pyramid.inq_level(0).type, f = d.flags;
    if (t < 0 || t > 4)
        return nullptr;
    const RasteriserMaker make{d, pyramid, sp, dp, orientation_mask};
    const bool z = f & M::FLAG_BGRZ;
    if (conversions) {
        if (t == M::BGRA8 && s == M::BGRA16)
            return z ? make.get<M::WRenderTriangleBilinSampleBGRZ16to8>()
                     : make.get<M::WRenderTriangleBilinSampleBGRX16to8>();
        if (t == M::Alpha8 && s == M::Alpha16)
            return make.get<M::WRenderTriangleBilinSampleAlpha16to8>();
        if (t == M::BGRA16 && s == M::BGRA8)
            return z ? make.get<M::WRenderTriangleBilinSampleBGRZ8to16>()
                     : make.get<M::WRenderTriangleBilinSampleBGRX8to16>();
        if (t == M::Alpha16 && s == M::Alpha8)
            return make.get<M::WRenderTriangleBilinSampleAlpha8to16>();
    }
    if (s != t) {
        report_program_error("Unsupported image types", warp_source, line);
        return nullptr;
    }
    if (f & M::FLAG_BILINEAR) {
        switch (t) {
        case M::BGRA8:
            if (z)
                return make.get<M::WRenderTriangleBilinSampleBGRZ8>();
            if (f & M::FLAG_BGRX)
                return make.get<M::WRenderTriangleBilinSampleBGRX8>();
            if (f & M::FLAG_BGRA_COMP)
                return make.get<M::WRenderTriangleBilinSampleBGRAComp8>();
            return make.get<M::WRenderTriangleBilinSampleBGRA8>();
        case M::Alpha8:
            return make.get<M::WRenderTriangleBilinSampleAlpha8>();
        case M::BGRA16:
            if (z)
                return make.get<M::WRenderTriangleBilinSampleBGRZ16>();
            if (f & M::FLAG_BGRX)
                return make.get<M::WRenderTriangleBilinSampleBGRX16>();
            if (f & M::FLAG_BGRA_COMP)
                return make.get<M::WRenderTriangleBilinSampleBGRAComp16>();
            return make.get<M::WRenderTriangleBilinSampleBGRA16>();
        case M::Alpha16:
            return make.get<M::WRenderTriangleBilinSampleAlpha16>();
        default:
            break;
        }
    }
    switch (d.bytes_per_pixel) {
    case 1: return make.get<M::WRenderTrianglePointSample1bpp>();
    case 2: return make.get<M::WRenderTrianglePointSample2bpp>();
    case 4: return make.get<M::WRenderTrianglePointSample4bpp>();
    case 8: return make.get<M::WRenderTrianglePointSample8bpp>();
    default: break;
    }
    report_program_error("", warp_source, line);
    return nullptr;
}

// Vertex numbers outside either vertex list would read past it: such triangles are left
// out (and reported once). Returns the triangles to draw, as vertex-number triples.
std::vector<int> checked_triangles(const ZIntVector& sp, const ZIntVector& dp, const ZIntVector& triangles, int line)
{
    const int vertices = std::min(sp.count, dp.count) / 2;
    const int count = std::max(0, triangles.count) / 3;
    std::vector<int> out;
    out.reserve(size_t(count) * 3);
    bool bad = false;
    for (int k = 0; k < count; ++k) {
        const int q[3] = {triangles[3 * k], triangles[3 * k + 1], triangles[3 * k + 2]};
        if (std::any_of(q, q + 3, [vertices](int v) { return v < 0 || v >= vertices; })) {
            bad = true;
            continue;
        }
        out.insert(out.end(), q, q + 3);
    }
    if (bad)
        report_program_error("Triangle vertex number out of range", warp_source, line);
    return out;
}

// The checked triangles of a warp, in list order and ordered by destination y.
struct PreparedTriangles
{
    std::vector<int> list;
    std::vector<int> ordered;

    size_t count() const { return list.size() / 3; }
};

// Orders every triangle once, and builds the reduced levels the mesh samples before
// drawing: levels are made lazily, and the rectangle forms run on several threads at
// once. Building them here, the same way for every entry point, also makes a warp drawn
// in bands identical to one drawn in a single call.
PreparedTriangles prepare_triangles(ZPixelMapPyramid& pyramid, const ZIntVector& sp, const ZIntVector& dp,
                                    const ZIntVector& triangles, int line)
{
    PreparedTriangles t;
    t.list = checked_triangles(sp, dp, triangles, line);
    const size_t n = t.count();
    t.ordered.resize(t.list.size());
    const bool levels = pyramid.inq_is_multi_level() && pyramid.inq_level_count() > 1;
    int deepest = 0;
    for (size_t k = 0; k < n; ++k) {
        int* o = &t.ordered[3 * k];
        Rasteriser::sort_by_destination_y(dp.data(), t.list[3 * k], t.list[3 * k + 1], t.list[3 * k + 2], o[0], o[1],
                                          o[2]);
        if (levels)
            deepest = std::max(deepest, Rasteriser::triangle_level(sp.data(), dp.data(), o[0], o[1], o[2],
                                                                   pyramid.inq_level_count()));
    }
    if (deepest > 0)
        pyramid.prepare_levels(deepest);
    return t;
}

// Draws the triangles whose destination rows meet the rasteriser's clip, in list order:
// the same pixels as drawing every triangle (one that misses the clip's rows draws
// nothing), without the set-up of the others. A band of a display-size warp meets a few
// rows of the mesh, so the work that stays for the rest is one test of three vertex
// heights. Levels are built for the triangles drawn before any is drawn.
void draw_clipped(Rasteriser& r, ZPixelMapPyramid& pyramid, const ZIntVector& sp, const ZIntVector& dp,
                  const ZIntVector& triangles, int line)
{
    const int vertices = std::min(sp.count, dp.count) / 2;
    const int count = std::max(0, triangles.count) / 3;
    const int32_t* s = sp.data();
    const int32_t* d = dp.data();
    const int32_t* list = triangles.data();
    // The rows a triangle spans as the clip test of warp_from_pyramid_in_rects sees them.
    auto meets = [&r, d](const int32_t* q) {
        const int64_t y0 = d[2 * q[0] + 1], y1 = d[2 * q[1] + 1], y2 = d[2 * q[2] + 1];
        const int64_t top = std::min({y0, y1, y2}) << 6, bottom = std::max({y0, y1, y2}) << 6;
        return bottom >= r.clip_top && top < r.clip_bottom;
    };
    auto valid = [vertices](const int32_t* q) {
        return q[0] >= 0 && q[0] < vertices && q[1] >= 0 && q[1] < vertices && q[2] >= 0 && q[2] < vertices;
    };
    bool bad = false;
    const bool levels = pyramid.inq_is_multi_level() && pyramid.inq_level_count() > 1;
    if (levels) {
        // The levels the clip's triangles sample are built before any is drawn.
        int deepest = 0;
        for (int k = 0; k < count; ++k) {
            const int32_t* q = list + 3 * k;
            if (valid(q) && meets(q)) {
                int o[3];
                Rasteriser::sort_by_destination_y(d, q[0], q[1], q[2], o[0], o[1], o[2]);
                deepest =
                    std::max(deepest, Rasteriser::triangle_level(s, d, o[0], o[1], o[2], pyramid.inq_level_count()));
            }
        }
        if (deepest > 0)
            pyramid.prepare_levels(deepest);
    }
    for (int k = 0; k < count; ++k) {
        const int32_t* q = list + 3 * k;
        if (!valid(q)) {
            bad = true;
            continue;
        }
        if (!meets(q))
            continue;
        int o[3];
        Rasteriser::sort_by_destination_y(d, q[0], q[1], q[2], o[0], o[1], o[2]);
        r.render_triangle(o[0], o[1], o[2], q[0], q[1], q[2]);
    }
    if (bad)
        report_program_error("Triangle vertex number out of range", warp_source, line);
}

void draw(ZGeneralPixelMap& destination, ZPixelMapPyramid& pyramid, const ZIntVector& sp, const ZIntVector& dp,
          const ZIntVector& triangles, int orientation_mask, const ZIntRect* clip, int line)
{
    std::unique_ptr<Rasteriser> r =
        make_rasteriser(destination, pyramid, sp, dp, orientation_mask, clip == nullptr, line);
    if (!r)
        return;
    if (clip) {
        r->set_source(pyramid.inq_level(0));
        r->set_clip_rect(*clip);
        draw_clipped(*r, pyramid, sp, dp, triangles, line);
        return;
    }
    const PreparedTriangles t = prepare_triangles(pyramid, sp, dp, triangles, line);
    r->set_source(pyramid.inq_level(0));
    const std::vector<int>& list = t.list;
    const std::vector<int>& ordered = t.ordered;
    for (size_t k = 0; k < t.count(); ++k)
        r->render_triangle(ordered[3 * k], ordered[3 * k + 1], ordered[3 * k + 2], list[3 * k], list[3 * k + 1],
                           list[3 * k + 2]);
}

// Whether triangle k of a mesh holds the point, on its edges and corners included (within
// a rounding margin); `out` receives the point carried into the destination mesh. A point
// on an edge shared by two triangles is carried alike by both, so the first one decides.
bool map_by_triangle(double x, double y, const ZVector& sm, const ZVector& dm, const ZIntVector& triangles, int k,
                     ZDoublePoint& out)
{
    // Barycentric coordinates this far below 0 still count as on the edge: a point computed
    // on an edge lands a rounding error to either side of it.
    constexpr double on_edge_margin = 1e-9;
    const int vertices = std::min(sm.count, dm.count) / 2;
    int q[3];
    for (int i = 0; i < 3; ++i) {
        q[i] = triangles[3 * k + i];
        if (q[i] < 0 || q[i] >= vertices)
            return false;
    }
    const ZTriangle from({sm[2 * q[0]], sm[2 * q[0] + 1]}, {sm[2 * q[1]], sm[2 * q[1] + 1]},
                         {sm[2 * q[2]], sm[2 * q[2] + 1]});
    if (from.inq_signed_area() == 0.0)
        return false;
    const ZTriangle to({dm[2 * q[0]], dm[2 * q[0] + 1]}, {dm[2 * q[1]], dm[2 * q[1] + 1]},
                       {dm[2 * q[2]], dm[2 * q[2] + 1]});
    // Carried into the triangle (1, 0), (0, 1), (0, 0) the point's coordinates are its first
    // two barycentric coordinates.
    static const ZTriangle frame({1, 0}, {0, 1}, {0, 0});
    ZDoublePoint weights;
    from.map_point({x, y}, weights, frame);
    if (!(weights.x >= -on_edge_margin && weights.y >= -on_edge_margin &&
          1.0 - weights.x - weights.y >= -on_edge_margin))
        return false;
    from.map_point({x, y}, out, to);
    return true;
}

// Samples the outline of a rectangle at i = 0 .. steps and extends the bounds by each point
// carried with `carry`.
template <typename Carry>
ZIntRect outline_bounds(const ZIntRect& r, int steps, Carry carry)
{
    ZIntRect bounds;
    const double step = steps > 0 ? 1.0 / steps : 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double f = i * step;
        const double xi = truncate_to_int32(r.right * f + r.left * (1 - f));
        const double yi = truncate_to_int32(r.bottom * f + r.top * (1 - f));
        const ZDoublePoint samples[4] = {{xi, double(r.top)}, {xi, double(r.bottom)}, {double(r.left), yi},
                                         {double(r.right), yi}};
        for (const ZDoublePoint& p : samples)
            bounds.extend(ZIntPoint(carry(p)));
    }
    return bounds;
}

} // namespace

void ZGeneralPixelMap::warp_from_pyramid(ZPixelMapPyramid& source, const ZIntVector& source_points,
                                         const ZIntVector& destination_points, const ZIntVector& triangles,
                                         int orientation_mask)
{
    draw(*this, source, source_points, destination_points, triangles, orientation_mask, nullptr, warp_line);
}

void ZGeneralPixelMap::warp_from_pyramid_in_rect(ZPixelMapPyramid& source, const ZIntVector& source_points,
                                                 const ZIntVector& destination_points,
                                                 const ZIntVector& triangles, const ZIntRect& clip)
{
    draw(*this, source, source_points, destination_points, triangles, 3, &clip, warp_in_rect_line);
}

void warp_from_pyramid_in_rects(ZGeneralPixelMap& destination, ZPixelMapPyramid& source,
                                const ZIntVector& source_points, const ZIntVector& destination_points,
                                const ZIntVector& triangles, const std::vector<ZIntRect>& clips,
                                const std::function<void(const ZIntRect&)>& before_clip)
{
    if (clips.empty())
        return;
    if (!make_rasteriser(destination, source, source_points, destination_points, 3, false, warp_in_rect_line)) {
        // Nothing can be drawn, but each clip still gets what the caller lays down first.
        if (before_clip)
            for (const ZIntRect& clip : clips)
                before_clip(clip);
        return;
    }
    const PreparedTriangles t =
        prepare_triangles(source, source_points, destination_points, triangles, warp_in_rect_line);
    // The destination rows each triangle spans (fix14, as the rasteriser's clip test
    // sees them): a clip whose rows it misses draws nothing of it and skips it at once.
    const size_t n = t.count();
    std::vector<int64_t> top(n), bottom(n);
    for (size_t k = 0; k < n; ++k) {
        top[k] = int64_t(destination_points[2 * t.ordered[3 * k] + 1]) << 6;
        bottom[k] = int64_t(destination_points[2 * t.ordered[3 * k + 2] + 1]) << 6;
    }
    // Where each triangle lies for drawing neighbours one after the other: its band of
    // rows, then its leftmost column.
    std::vector<int64_t> place(n);
    for (size_t k = 0; k < n; ++k) {
        const int32_t x[3] = {destination_points[2 * t.list[3 * k]], destination_points[2 * t.list[3 * k + 1]],
                              destination_points[2 * t.list[3 * k + 2]]};
        place[k] = ((top[k] >> 14) >> neighbour_band_shift) * (int64_t(1) << 32) + *std::min_element(x, x + 3);
    }
    const int count = static_cast<int>(clips.size());
    ZParallelFailure failure;
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < count; ++i)
        failure.run([&] {
            const std::unique_ptr<Rasteriser> r =
                make_rasteriser(destination, source, source_points, destination_points, 3, false, warp_in_rect_line);
            r->set_source(source.inq_level(0));
            r->set_clip_rect(clips[static_cast<size_t>(i)]);
            if (before_clip)
                before_clip(clips[static_cast<size_t>(i)]);
            std::vector<uint32_t> meeting;
            for (size_t k = 0; k < n; ++k)
                if (bottom[k] >= r->clip_top && top[k] < r->clip_bottom)
                    meeting.push_back(uint32_t(k));
            // The triangles meeting a clip are drawn in list order, the last of them that
            // covers a pixel deciding it. Where no two of them share a pixel the order
            // changes nothing, and neighbours drawn one after the other find the source and
            // the display in the cache: the clip's pixels are marked triangle by triangle
            // first, and only when none is marked twice are the triangles taken by place.
            const int64_t columns = (r->clip_right - r->clip_left) >> 14, rows = (r->clip_bottom - r->clip_top) >> 14;
            if (meeting.size() >= 2 && columns > 0 && rows > 0 && columns * rows <= max_reordered_pixels) {
                const int64_t words = (columns + 63) / 64;
                std::vector<uint64_t> cover(size_t(words * rows), 0);
                bool alone = true;
                for (size_t m = 0; m < meeting.size() && alone; ++m) {
                    const uint32_t k = meeting[m];
                    alone = r->mark_cover(t.ordered[3 * k], t.ordered[3 * k + 1], t.ordered[3 * k + 2], cover.data(),
                                          ptrdiff_t(words));
                }
                if (alone)
                    std::stable_sort(meeting.begin(), meeting.end(),
                                     [&place](uint32_t a, uint32_t b) { return place[a] < place[b]; });
            }
            for (const uint32_t k : meeting)
                r->render_triangle(t.ordered[3 * k], t.ordered[3 * k + 1], t.ordered[3 * k + 2], t.list[3 * k],
                                   t.list[3 * k + 1], t.list[3 * k + 2]);
        });
    failure.rethrow_if_failed();
}

void ZGeneralPixelMap::warp(const ZGeneralPixelMap& source, const ZIntVector& source_points,
                            const ZIntVector& destination_points, const ZIntVector& triangles, int orientation_mask)
{
    // A one-level pyramid only reads its base.
    ZPixelMapPyramid pyramid(const_cast<ZGeneralPixelMap&>(source), false, false);
    warp_from_pyramid(pyramid, source_points, destination_points, triangles, orientation_mask);
}

void ZGeneralPixelMap::warp_in_rect(const ZGeneralPixelMap& source, const ZIntVector& source_points,
                                    const ZIntVector& destination_points, const ZIntVector& triangles,
                                    const ZIntRect& clip)
{
    ZPixelMapPyramid pyramid(const_cast<ZGeneralPixelMap&>(source), false, false);
    warp_from_pyramid_in_rect(pyramid, source_points, destination_points, triangles, clip);
}

void ZGeneralPixelMap::warp_transformed(ZPixelMapPyramid& source, const ZSimilarity& transform)
{
    const ZDoubleRect r(ZDoublePoint(0, 0), source.inq_width(), source.inq_height());
    const ZIntVector sp = quad_to_fixed_points(ZQuad(r));
    const ZIntVector dp = quad_to_fixed_points(transform.map_rect(r));
    const ZIntVector triangles(std::vector<int32_t>{0, 1, 2, 0, 2, 3});
    warp_from_pyramid(source, sp, dp, triangles, 3);
}

ZDoublePoint warp_map_point(double x, double y, const ZVector& source_mesh, const ZVector& destination_mesh,
                            const ZIntVector& triangles)
{
    ZDoublePoint out;
    for (int k = 0; 3 * k + 2 < triangles.count; ++k)
        if (map_by_triangle(x, y, source_mesh, destination_mesh, triangles, k, out))
            return out;
    return {x, y};
}

ZDoublePoint warp_map_point_or_shift(double x, double y, const ZVector& source_mesh, const ZVector& destination_mesh,
                                     const ZIntVector& triangles, const ZIntPoint& offset, const ZIntRect& area)
{
    ZDoublePoint q = warp_map_point(x, y, source_mesh, destination_mesh, triangles);
    const double dx = q.x - x, dy = q.y - y;
    if (dx * dx + dy * dy <= 1e-10 && area.contains(ZIntPoint(round_half_down(x), round_half_down(y))))
        q += ZDoublePoint(offset);
    return q;
}

ZIntRect warp_mapped_rect_bounds(const ZIntRect& rect, const ZVector& source_mesh, const ZVector& destination_mesh,
                                 const ZIntVector& triangles, int steps)
{
    if (steps < 0)
        return ZIntRect();
    return outline_bounds(rect, steps, [&](const ZDoublePoint& p) {
        return warp_map_point(p.x, p.y, source_mesh, destination_mesh, triangles);
    });
}

ZIntRect warp_mapped_rect_bounds_or_shift(const ZIntRect& rect, const ZVector& source_mesh,
                                          const ZVector& destination_mesh, const ZIntVector& triangles,
                                          const ZIntPoint& offset, const ZIntRect& area)
{
    return outline_bounds(rect, 5, [&](const ZDoublePoint& p) {
        return warp_map_point_or_shift(p.x, p.y, source_mesh, destination_mesh, triangles, offset, area);
    });
}

ZIntVector quad_to_fixed_points(const ZQuad& quad)
{
    ZIntVector v(8);
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = round_half_down(256 * quad.corners[i].x);
        v[2 * i + 1] = round_half_down(256 * quad.corners[i].y);
    }
    return v;
}
