/*
 * Builds a triangle mesh over a rectangle and keeps a second copy whose vertices can be moved
 * separately, so that points and images can be carried between the two shapes. Both public
 * builders start from the same rounded grid and end in build(), which replaces both meshes, so
 * vertex positions set earlier are lost. The flip tests pair the meshes by triangle index and so
 * rely on the shared triangulation.
 */
#include "Vision/OrvixVisionLib/Geometry/VMeshPair.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

VPoint2DVec rounded_grid(const VRect& rect)
{
    return VPoint2D::square_grid_vector(rect, static_cast<unsigned>(VMeshPair::inq_grid_divisions())).inq_rounded();
}

double distance_to_segments(const VPoint2D& p, const std::vector<VLineSegment2D>& segments)
{
    // With no segments the result stays at 1e20, so in practice the whole grid is kept.
    double best = 1e20;
    for (const VLineSegment2D& s : segments) {
        best = std::min(best, s.inq_dist_to_point(p, false, false));
        if (best == 0.0)
            break;
    }
    return best;
}

} // namespace

void VMeshPair::build(const VRect& rect, const VPoint2DVec& grid, const VPoint2DVec& extra,
                      const std::vector<VLineSegment2D>& segments)
{
    source = VMesh();
    source.create_triangulator(rect);
    // The first four grid points are the corners, which the mesh already has from the rectangle,
    // so only the rest are added.
    if (grid.size() > 4)
        source.add_points(grid.inq(4, static_cast<unsigned>(grid.size() - 1)));
    if (!extra.empty())
        source.add_points(extra);
    for (const VLineSegment2D& s : segments) {
        if (!s.inq_point_1().valid || !s.inq_point_2().valid)
            break;
        source.add_segment(s);
    }
    source.update();
    // Copied after update(), so triangle i joins the same vertex indices in both meshes.
    target = source;
}

void VMeshPair::build_around_segments(const VRect& rect, const std::vector<VLineSegment2D>& segments, double density)
{
    const VPoint2DVec grid = rounded_grid(rect);
    VPoint2DVec kept;
    // 40 points leave 39 gaps, so density counts in steps of width / 39: width 390 and density 0.5
    // drop points within 5 of a segment.
    const double threshold = rect.width * density / 39.0;
    for (int i = 0; i < grid.size(); ++i) {
        // The corners stay whatever their distance, because build() skips the first four entries
        // as corners.
        if (i < 4 || density <= 0.0 || distance_to_segments(grid[i], segments) > threshold)
            kept.append_point(grid[i]);
    }
    build(rect, kept, VPoint2DVec(), segments);
}

void VMeshPair::build_with_points(const VRect& rect, const VPoint2DVec& points)
{
    build(rect, rounded_grid(rect), points, {});
}

void VMeshPair::set_source_points(VPoint2DVec points)
{
    source.set_points(points);
}

void VMeshPair::set_target_points(VPoint2DVec points)
{
    target.set_points(points);
}

VPoint2D VMeshPair::map_to_target(const VPoint2D& p) const
{
    return source.map_point(p, target);
}

VPoint2D VMeshPair::map_to_source(const VPoint2D& p) const
{
    return target.map_point(p, source);
}

bool VMeshPair::has_flipped_triangle() const
{
    const int n = std::min(source.inq_no_triangles_as_stored(), target.inq_no_triangles_as_stored());
    for (int i = 0; i < n; ++i) {
        VTriangle2D a, b;
        source.inq_triangle_points(i, a);
        target.inq_triangle_points(i, b);
        // Moving vertices keeps their order within a triangle, so a changed orientation means that
        // the triangle was turned over.
        if (a.inq_is_clockwise() != b.inq_is_clockwise())
            return true;
    }
    return false;
}

double VMeshPair::inq_flipped_area_percent() const
{
    const VPoint2DVec& vertices = source.inq_vertex_vector();
    if (vertices.size() < 4)
        return 0.0;
    // Vertices 0 to 3 are the rectangle's corners, the order build() relies on.
    const VRect corners = vertices.inq(0, 3).inq_bounding_rect();
    const double area = corners.width * corners.height;
    // Written as a negated comparison so that a NaN area also returns 0.
    if (!(area > 0.0))
        return 0.0;
    double flipped = 0.0;
    const int n = std::min(source.inq_no_triangles_as_stored(), target.inq_no_triangles_as_stored());
    for (int i = 0; i < n; ++i) {
        VTriangle2D a, b;
        source.inq_triangle_points(i, a);
        target.inq_triangle_points(i, b);
        // Source areas are summed: flipped triangles covering 25 of a 100 x 50 rectangle give 0.5
        // percent.
        if (a.inq_is_clockwise() != b.inq_is_clockwise())
            flipped += a.inq_area();
    }
    return 100.0 * flipped / area;
}

VImage VMeshPair::warp_to_target(VImage& out, const VImage& in) const
{
    out = VWarpImage::non_linear_warp(in, source, target.inq_vertex_vector(), in.inq_rect());
    return VImage(out);
}

VImage VMeshPair::warp_to_source(VImage& out, const VImage& in) const
{
    out = VWarpImage::non_linear_warp(in, target, source.inq_vertex_vector(), in.inq_rect());
    return VImage(out);
}

void VMeshPair::draw_to_target(ZPixelMapPyramid& picture, ZGeneralPixelMap& canvas, const VRect& region) const
{
    VWarpImage::render_mesh_warp(picture, canvas, region, source, target.inq_vertex_vector());
}

} // namespace OrvixVisionLib
