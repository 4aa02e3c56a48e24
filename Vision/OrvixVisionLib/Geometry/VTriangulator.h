#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <array>
#include <utility>
#include <vector>

namespace OrvixVisionLib {

class VDelaunayEdge;
class VLineSegment2D;

// A pair of vertex indices (one edge) and a triple (one triangle).
using VEdgeIndices = std::pair<int, int>;
using VTriangleIndices = std::array<int, 3>;

// The triangulator interface of the library: points and constraint segments
// go in one at a time; vertices, edges and triangles come out as index lists.
// It also keeps a list of excluded regions, whose triangles callers can leave
// out.
class VTriangulator
{
public:
    virtual ~VTriangulator();

    // The edge leaving the point's vertex (new or merged), or null when the
    // point cannot be inserted.
    virtual VDelaunayEdge* insert_point(const VPoint2D& p) = 0;
    // Forces the segment from point_1 to point_2 in as constrained edges;
    // false when it could not be inserted completely (what was inserted stays
    // and the triangulation stays valid).
    virtual bool insert_segment(const VLineSegment2D& segment) = 0;
    // Called by users before they read results.
    virtual void update() = 0;
    virtual std::vector<VEdgeIndices> inq_edges() const = 0;
    // Unchecked.
    virtual VPoint2D inq_vertex(int index) const = 0;
    virtual VPoint2DVec inq_vertices() const = 0;
    // Vertices made where a constraint segment crossed a constrained edge.
    virtual const VPoint2DVec& inq_crossing_points() const;
    virtual std::vector<VTriangleIndices> inq_triangles() const = 0;

    // The segments between consecutive points (and the closing one of a
    // closed polyline of more than two points), inserted in order.
    void add_constraint_polyline(const VPoint2DVec& points, bool closed);
    // Records outline + inner points as a region, inserts the outline (a
    // closed polyline, or a point when it has one point) and the inner points.
    void add_excluded_region(const VPoint2DVec& outline, const VPoint2DVec& inner_points);
    // inq_triangles without those whose three vertices all occur in one
    // recorded region.
    std::vector<VTriangleIndices> inq_triangles_outside_regions() const;

protected:
    VTriangulator() = default;

    std::vector<VPoint2DVec> regions;
};

} // namespace OrvixVisionLib
