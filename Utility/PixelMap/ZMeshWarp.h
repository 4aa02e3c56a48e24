#pragma once

// Services that carry points and rectangle outlines through a pair of triangle meshes,
// used to find the region that a mesh warp changes. The warps themselves are members of
// ZGeneralPixelMap (warp, warp_in_rect, warp_from_pyramid, warp_from_pyramid_in_rect,
// warp_transformed) and are defined in ZMeshWarp.cpp.
//
// Meshes are ZVectors of x, y pairs in pixels (vertex k at elements 2k and 2k + 1);
// triangle lists are ZIntVectors of vertex numbers, three per triangle. Triangles whose
// vertex numbers lie outside either mesh are skipped.

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

#include <functional>
#include <vector>

class ZGeneralPixelMap;
class ZIntVector;
class ZPixelMapPyramid;
class ZQuad;
class ZVector;

// The same pixels as destination.warp_from_pyramid_in_rect for each clip in turn, the
// clips (which must not overlap) drawn on the OpenMP workers at once. The triangles are
// checked, ordered and their pyramid levels built once for all clips, and each clip
// draws only the triangles whose destination rows meet it. `before_clip`, when given, is
// called with each clip on the worker that draws it, just before the drawing (a clip's
// background is then written while its rows are in the worker's cache).
void warp_from_pyramid_in_rects(ZGeneralPixelMap& destination, ZPixelMapPyramid& source,
                                const ZIntVector& source_points, const ZIntVector& destination_points,
                                const ZIntVector& triangles, const std::vector<ZIntRect>& clips,
                                const std::function<void(const ZIntRect&)>& before_clip = nullptr);

// The pixels inside each clip of what destination.warp_rect (source_rect onto
// destination_rect, with the destination's flags) draws, through warp_from_pyramid_in_rects
// over `source` (a pyramid of warp_rect's source): a part of an enlargement drawn again
// exactly as the whole one drew it.
void warp_rect_in_rects(ZGeneralPixelMap& destination, ZPixelMapPyramid& source, const ZIntRect& source_rect,
                        const ZIntRect& destination_rect, const std::vector<ZIntRect>& clips,
                        const std::function<void(const ZIntRect&)>& before_clip = nullptr);

// The point carried from the source mesh to the destination mesh by the first triangle
// (in list order) that holds it, points on its edges and corners included (a point on a
// mesh edge or vertex moves with its neighbours); the point itself when none does.
// Degenerate source triangles hold nothing.
ZDoublePoint warp_map_point(double x, double y, const ZVector& source_mesh, const ZVector& destination_mesh,
                            const ZIntVector& triangles);
// As warp_map_point; a point that no triangle moves (by more than 1e-5 pixel) and whose
// rounded position lies in `area` is moved by `offset` instead.
ZDoublePoint warp_map_point_or_shift(double x, double y, const ZVector& source_mesh, const ZVector& destination_mesh,
                                     const ZIntVector& triangles, const ZIntPoint& offset, const ZIntRect& area);
// Bounding rectangle of the rectangle's outline carried through the meshes, sampled at
// steps + 1 points per side (steps < 0 gives an empty rectangle).
ZIntRect warp_mapped_rect_bounds(const ZIntRect& rect, const ZVector& source_mesh, const ZVector& destination_mesh,
                                 const ZIntVector& triangles, int steps);
// The same with 6 samples per side and the shift rule of warp_map_point_or_shift.
ZIntRect warp_mapped_rect_bounds_or_shift(const ZIntRect& rect, const ZVector& source_mesh,
                                          const ZVector& destination_mesh, const ZIntVector& triangles,
                                          const ZIntPoint& offset, const ZIntRect& area);
// The four corners in 1/256 pixel (x0, y0, ..., x3, y3), each ceil(256 v - 1/2).
ZIntVector quad_to_fixed_points(const ZQuad& quad);
