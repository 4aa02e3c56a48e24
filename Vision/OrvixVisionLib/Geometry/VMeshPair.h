#pragma once

#include "Vision/OrvixVisionLib/Geometry/VMesh.h"

#include <vector>

class ZGeneralPixelMap;
class ZPixelMapPyramid;

namespace OrvixVisionLib {

class VImage;
class VLineSegment2D;
class VRect;

// Two triangle meshes with one triangulation: a source mesh built over a
// rectangle and a target mesh that starts as its copy and whose vertices are
// then moved. Points and images map from one to the other, and triangles
// that the movement turned over are found.
class VMeshPair
{
public:
    VMeshPair() = default;

    // A grid of inq_grid_divisions() over the rectangle (corners first, each
    // point rounded), the points no farther than width x density / 39 from a
    // segment dropped when density > 0, then the segments as constraint edges
    // up to the first with an invalid end.
    void build_around_segments(const VRect& rect, const std::vector<VLineSegment2D>& segments, double density);
    // The grid plus the points as further vertices.
    void build_with_points(const VRect& rect, const VPoint2DVec& points);

    // The vertex count must equal the mesh's (else reported, unchanged).
    void set_source_points(VPoint2DVec points);
    void set_target_points(VPoint2DVec points);

    const VMesh& inq_target() const { return target; }
    const VMesh& inq_source() const { return source; }
    VPoint2DVec inq_source_points() const { return source.inq_vertex_vector(); }
    VPoint2DVec inq_target_points() const { return target.inq_vertex_vector(); }
    static int inq_grid_divisions() { return 40; }

    // Barycentric transfer into the same triangle of the other mesh; a point
    // in no triangle comes back unchanged.
    VPoint2D map_to_target(const VPoint2D& p) const;
    VPoint2D map_to_source(const VPoint2D& p) const;

    // Some triangle's orientation differs between the meshes.
    bool has_flipped_triangle() const;
    // 100 x the source area of the flipped triangles over the corner
    // rectangle's area (0 for a rectangle without area).
    double inq_flipped_area_percent() const;

    // The one-layer image warped from source to target (or back), over the
    // input's rectangle.
    VImage warp_to_target(VImage& out, const VImage& in) const;
    VImage warp_to_source(VImage& out, const VImage& in) const;
    // The picture warped from source to the target points, drawn into the
    // canvas within the region (cleared first).
    void draw_to_target(ZPixelMapPyramid& picture, ZGeneralPixelMap& canvas, const VRect& region) const;

private:
    void build(const VRect& rect, const VPoint2DVec& grid, const VPoint2DVec& extra,
               const std::vector<VLineSegment2D>& segments);

    VMesh source;
    VMesh target;
};

} // namespace OrvixVisionLib
