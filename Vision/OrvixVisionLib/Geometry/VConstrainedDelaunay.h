#pragma once

#include "Vision/OrvixVisionLib/Geometry/VQuadEdge.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangulator.h"

#include <deque>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VLine2D;

// Incremental constrained Delaunay triangulation on quad-edge records.
//
// It starts from a convex, positively oriented quadrilateral a, b, c, d (a
// rectangle's top-left, top-right, bottom-right, bottom-left) whose corners
// become vertices 0 to 3 and whose sides are constrained; every later point
// must lie inside it. Points are located by walking from the last place
// touched (or, in a large triangulation, from an edge recorded in a coarse
// grid cell near the point) and inserted with Lawson flips; a point closer
// than 1e-6 to an
// existing vertex reuses it. Constraint segments are forced in as chains of
// constrained edges, which are never flipped: the triangles a segment crosses
// are removed and the two sides of the new edge are triangulated again, then
// made constrained Delaunay by flips. Where a segment crosses an earlier
// constrained edge a vertex is made at the crossing and recorded.
//
// Vertex i is the point given for index i (the four corners first, then
// every new point in call order). Triangles are listed once each, from their
// newest edge; their orientation is not uniform.
//
// Not thread-safe: even lookups move the starting edge.
class VConstrainedDelaunay : public VTriangulator
{
public:
    VConstrainedDelaunay(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c, const VPoint2D& d);
    VConstrainedDelaunay(const VConstrainedDelaunay&) = delete;
    VConstrainedDelaunay& operator=(const VConstrainedDelaunay&) = delete;
    ~VConstrainedDelaunay() override;

    // Null, with nothing changed, for a point outside the corner quadrilateral,
    // or inside a triangle but within 1e-6 of another of its edges.
    VDelaunayEdge* insert_point(const VPoint2D& p) override;
    bool insert_segment(const VLineSegment2D& segment) override;
    void update() override {}
    // (org, dest) of every edge, newest first.
    std::vector<VEdgeIndices> inq_edges() const override;
    VPoint2D inq_vertex(int index) const override { return vertices[index]; }
    VPoint2DVec inq_vertices() const override { return vertices; }
    const VPoint2DVec& inq_crossing_points() const override { return crossing_points; }
    // (org, dest, third) for an edge's left triangle, (org, third, dest) of
    // its reverse for the right one.
    std::vector<VTriangleIndices> inq_triangles() const override;
    int inq_edge_count() const { return edge_list_size; }
    // One line per edge to standard output: its running number, then for each
    // of its four records (origin index, origin index of onext, onext's
    // record number), -1 for no origin.
    void print() const;

private:
    enum class SegmentStep { advanced, restart, failed };

    VDelaunayVertex* make_vertex(const VPoint2D& p, int index);
    VDelaunayEdge* make_edge();
    void delete_edge(VDelaunayEdge* e);
    VDelaunayEdge* connect(VDelaunayEdge* a, VDelaunayEdge* b);

    VDelaunayEdge* locate(const VPoint2D& x);
    // The grid cell of a point (clamped to the grid).
    std::size_t hint_cell(const VPoint2D& x) const;
    // Records e as the walk start for the cell of x; grows the grid (and
    // fills it from the edge list) as the vertex count grows.
    void update_hint(const VPoint2D& x, VDelaunayEdge* e);
    // The edge leaving x when x is an end of e or the apex of its left
    // triangle; otherwise null, with e turned so that x is not on its right.
    static VDelaunayEdge* face_towards(const VPoint2D& x, VDelaunayEdge*& e);
    VDelaunayEdge* walk(const VPoint2D& x);
    VDelaunayEdge* locate_exhaustively(const VPoint2D& x);
    VDelaunayEdge* closest_edge(const VPoint2D& x, VDelaunayEdge* e);
    VDelaunayEdge* edge_leaving(VDelaunayVertex* v);

    VDelaunayEdge* insert_inside_triangle(VDelaunayEdge* e, const VPoint2D& x);
    VDelaunayEdge* insert_on_edge(VDelaunayEdge* e, const VPoint2D& x);
    VDelaunayVertex* split_edge(VDelaunayEdge* e, const VPoint2D& x, int index);

    SegmentStep advance_segment(VDelaunayVertex*& c, VDelaunayVertex* b);
    bool split_crossed_constraint(VDelaunayEdge* x, const VLine2D& line);
    // Ear clipping of a counter-clockwise face given by its vertices and, when
    // edges is given, by its boundary edges (edge i from vertex i to i + 1),
    // which are then joined by the new diagonals. Without edges nothing
    // changes: the call only tells whether the face can be triangulated.
    bool clip_ears(std::vector<VDelaunayVertex*> v, std::vector<VDelaunayEdge*>* edges,
                   std::vector<VDelaunayEdge*>* created);
    // Lawson flips from the given edges until every unconstrained edge they
    // reach is locally Delaunay (bounded by an iteration guard).
    void restore_delaunay(std::vector<VDelaunayEdge*> pending);

    int vertex_count = 0;
    VDelaunayEdge* starting_edge = nullptr;
    // The list of all edge groups, newest first.
    VQuadEdge* edge_list_head = nullptr;
    int edge_list_size = 0;
    // Edge groups live in blocks that never move; deleted groups are reused.
    std::vector<std::unique_ptr<VQuadEdge[]>> edge_blocks;
    int used_in_last_block = 0;
    std::vector<VQuadEdge*> free_edges;
    // Walk starts: one edge per cell of a hint_size x hint_size grid over the
    // corners' bounding box (no grid while the triangulation is small).
    std::vector<VDelaunayEdge*> hints;
    int hint_size = 0;
    double hint_x0 = 0.0;
    double hint_y0 = 0.0;
    double hint_scale_x = 0.0;
    double hint_scale_y = 0.0;
    std::deque<VDelaunayVertex> point_records;
    VPoint2DVec vertices;
    VPoint2DVec crossing_points;
};

} // namespace OrvixVisionLib
