#pragma once

#include <cstdint>
#include <vector>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

class ZGeneralPixelMap;

// The outline of a region of the photograph given as a mask (a grey map whose values of
// half the range and above are inside), sampled as boundary points on every s-th row and
// column, s the face height over a divisor. Each point keeps the direction in which the
// mask rises (towards the inside) and the length of the inside run along it, so that the
// whole outline can be pushed outwards or pulled inwards with a smooth falloff; the face
// mesh warps the photograph along with the moved points.
//
// Points are in the mask's pixels (column x, row y). Masks of pixel type 1 (16-bit grey)
// are read as 16 bits; every other type as one byte per pixel.
class B3MaskBoundary
{
public:
    // Recomputes everything from the mask. `features` (x, y pairs) thin out boundary
    // points near them; with `append_features` they follow the boundary points (direction
    // (0, 0)); with `add_corners` the mask's four corners follow; with `triangulate` the
    // points are triangulated (the last four taken as the region's corners).
    void compute(const ZGeneralPixelMap& mask, const ZIntRect& face_rect, const ZVector& features,
                 bool add_corners, bool triangulate, bool append_features, int divisor);

    ZVector inq_points() const { return points; }
    const ZVector& inq_directions() const { return directions; }
    const ZVector& inq_edge_distances() const { return edge_distances; }
    const ZIntVector& inq_triangles() const { return triangles; }
    const std::vector<std::vector<int>>& inq_neighbours() const { return neighbours; }
    double inq_spacing() const { return spacing; }
    int inq_boundary_count() const { return int(neighbours.size()); }
    // The points with every boundary point moved by up to `amount` pixels against its
    // direction (outwards for a positive amount, inwards by at most a third of its inside
    // run for a negative one) where it faces the top of the face, the moves smoothed over
    // neighbouring points.
    ZVector inq_moved_points(double amount) const;

private:
    ZVector points;
    ZVector directions;
    ZVector edge_distances;
    ZIntVector triangles;
    ZIntRect face_rect;
    std::vector<std::vector<int>> neighbours;
    double spacing = 0.0;
    int32_t mask_width = 0;
    int32_t mask_height = 0;
};

// Boundary candidates of the mask on every s-th row and column, thinned (module comment
// above); `add_corners` appends (0, 0), (w - 1, 0), (w - 1, h - 1), (0, h - 1).
ZVector find_mask_boundary(const ZGeneralPixelMap& mask, const ZIntRect& face_rect, const ZVector& features,
                           int divisor, bool add_corners);
// Unit gradient directions of the mask around each point, (0, 0) where it is flat.
ZVector inq_mask_directions(const ZGeneralPixelMap& mask, const ZVector& points);
// Length of the non-zero run from each point along its direction; 0 without direction.
ZVector inq_mask_edge_distances(const ZGeneralPixelMap& mask, const ZVector& points, const ZVector& directions);
// Constrained Delaunay triangles over the points, the last four being the region's
// corners; optional constraint triangles (three indices each) add their edges.
ZIntVector triangulate_points(const ZVector& points, const ZIntVector* constraint_triangles = nullptr);
