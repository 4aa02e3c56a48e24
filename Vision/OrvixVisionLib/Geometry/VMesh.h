#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class ZIntVector;
class ZShortVector;

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VContour;
class VContourVec;
class VLineSegment2D;
class VQuad;
class VRect;
class VTransform2DBase;
class VTriangle2D;
class VTriangulator;
class VMeshTriangleGrid;

// Vertex indices of one triangle, in the order the triangulator lists them
// (the orientation is not uniform over a mesh).
struct VMeshTriangle
{
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
};

struct VMeshEdge
{
    std::int32_t a = 0;
    std::int32_t b = 0;
};

// The triangle mesh the warping code passes around: vertices, the triangles
// and edges over them, and the constrained Delaunay triangulator that made
// them. A mesh starts from a bounding quad (its first four vertices, in the
// order given; a rectangle's top-left, top-right, bottom-right, bottom-left),
// takes points and constraint segments, and is triangulated on demand
// (update). Afterwards the vertex positions may be moved freely (set_points,
// transform, inq_vertex_vector) while the triangles keep their indices: only
// a change of the triangulator makes the mesh out of date again.
//
// Queries marked "updates" bring the lists in line with the triangulator
// first (a hidden cost after points were added); the others read the lists
// as stored. A mesh is used by one thread at a time.
//
// Point location (find_triangle, map_point) goes through a grid index of the
// triangles, built by the first query after the vertex positions or the
// triangle list changed (under a lock: several threads may query one unchanged
// mesh at the same time, as the parallel contour mappings do): every member that changes either drops the index,
// and so does asking for the writable vertex list (inq_vertex_vector), since
// the caller may move vertices through it. A reference to that list kept and
// written after a later query must be asked for again before writing.
class VMesh
{
public:
    VMesh();
    VMesh(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4);
    explicit VMesh(const VRect& rect);
    explicit VMesh(const VQuad& quad);
    // Over the array's rectangle (cols x rows from the origin).
    explicit VMesh(const VArrayBase& image);
    // create(points).
    explicit VMesh(const VPoint2DVec& points);
    // The copy keeps the source's lists, positions and state; it gets a fresh
    // triangulator over the copied vertices (constraint segments are not
    // carried over) when there are at least four.
    VMesh(const VMesh& other);
    VMesh(VMesh&& other) noexcept;
    // Copies the lists and state; the target has no triangulator afterwards.
    VMesh& operator=(const VMesh& other);
    VMesh& operator=(VMesh&& other) noexcept;
    ~VMesh();

    // ---- building ------------------------------------------------------------
    // A new triangulator over the four corners replaces the present one.
    bool create_triangulator(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4);
    bool create_triangulator(const VRect& rect);
    bool create_triangulator(const VArrayBase& image);
    // Points 0-3 form the bounding quad, the others are added; fewer than four
    // points change nothing and answer false.
    bool create(const VPoint2DVec& points);
    bool add_point(const VPoint2D& p);
    bool add_points(const VPoint2DVec& points);
    // The columns of a 2 x N array.
    bool add_points(const VArray& points);
    // A segment with an invalid end point is refused without a report.
    bool add_segment(const VLineSegment2D& segment);
    bool add_segments(const std::vector<VLineSegment2D>& segments);
    bool add_contour(const VContour& contour);
    bool add_contours(const VContourVec& contours);
    bool add_contours(const std::vector<VContour>& contours);
    bool add_rect_edges(const VRect& rect);
    bool add_rects_edges(const std::vector<VRect>& rects);

    // ---- lists ---------------------------------------------------------------
    void update();
    bool inq_up_to_date() const { return up_to_date; }
    bool inq_has_triangulator() const { return triangulator != nullptr; }
    int inq_no_triangles(bool do_update = true);
    int inq_no_triangles_as_stored() const { return static_cast<int>(triangles.size()); }
    int inq_no_edges();     // updates
    int inq_no_vertices();  // updates
    VMeshTriangle inq_mesh_triangle(int i, bool do_update = true);
    const VMeshTriangle& inq_mesh_triangle_ref(int i) const;
    VTriangle2D inq_triangle(int i, bool do_update = true);
    std::vector<VTriangle2D> inq_triangles();  // updates
    // Unchecked: i must be below the triangle count.
    void inq_triangle_points(int i, VTriangle2D& triangle) const;
    VMeshEdge inq_edge(int i);  // updates
    std::vector<VMeshEdge> inq_edges(bool do_update = true);
    VPoint2D inq_vertex(int i, bool do_update = true);
    VPoint2DVec inq_vertices(bool do_update = true);
    void get_vertices(VPoint2DVec& out, bool do_update = true);
    // The stored vertex positions; callers may move them through it (drops
    // the point-location index).
    VPoint2DVec& inq_vertex_vector();
    const VPoint2DVec& inq_vertex_vector() const { return vertices; }
    const std::vector<VMeshTriangle>& inq_mesh_triangles() const { return triangles; }
    // a -> b, b -> c, c -> a of every triangle (updates).
    std::vector<VLineSegment2D> inq_triangle_segments();
    // The triangles holding vertex k, in triangle order (updates).
    std::vector<VMeshTriangle> inq_vertex_triangles(int k);
    // For each triangle holding vertex k, its two other corners (updates).
    std::vector<int> inq_adjacent_vertices(int k);
    // The vertices the triangulator made where constraint segments crossed
    // (empty without a triangulator).
    const VPoint2DVec& inq_intersection_points() const;
    // Flat a0, b0, c0, a1, ... as 16-bit indices (updates). A mesh of more
    // than 32,768 vertices does not fit: reported, and an empty list.
    ZShortVector inq_triangle_indices_short();
    // Flat 32-bit indices: after an update, or as stored.
    ZIntVector inq_triangle_indices();
    ZIntVector inq_triangle_indices() const;

    // ---- moving vertices -----------------------------------------------------
    // Same count required; the up-to-date state is kept.
    bool set_points(const VPoint2DVec& points);
    // Null: reported, false. Otherwise updates, then maps every vertex.
    bool transform(const VTransform2DBase* t);
    // A copy with x scaled by to_w / from_w and y by to_h / from_h (valid).
    VMesh inq_scaled(int from_w, int from_h, int to_w, int to_h) const;
    // A copy with vertex i = (1 - t) this_i + t other_i, t clamped to [0, 1]
    // (NaN taken as 0); vertices the other lacks stay.
    VMesh inq_blended(const VMesh& other, double t) const;
    // Removes the triangles whose three vertices all lie in the set.
    void remove_triangles_within(const std::set<VPoint2D>& points);

    // ---- location and interpolation -----------------------------------------
    // The first triangle containing p in list order, -1 when none (no
    // update); scratch holds the found triangle. Builds the point-location
    // index first when the mesh changed since the last query (a hidden cost
    // of about one scan of the triangles).
    int find_triangle(const VPoint2D& p, VTriangle2D& scratch) const;
    // p carried by its triangle into the other mesh (same triangle list); p
    // itself when no triangle holds it or the other lacks the triangle.
    VPoint2D map_point(const VPoint2D& p, const VMesh& other) const;
    // The vertex data (one column per vertex, one row per value) interpolated
    // linearly over the bounding quad at the given scale: rows x cols x values,
    // zero outside every triangle. Vertices without a data column give 0.
    VArray interpolate_to_image(const VArray& data, double scale);

private:
    void replace_triangulator(std::unique_ptr<VTriangulator> t);
    // The three lists as the triangulator gives them.
    void take_lists_from(const VTriangulator& t);
    bool refuse_points() const;
    bool refuse_segments() const;
    // Called by every member that changes the vertex positions or the
    // triangle list.
    void drop_triangle_grid();

    std::vector<VMeshTriangle> triangles;
    std::vector<VMeshEdge> edges;
    VPoint2DVec vertices;
    std::unique_ptr<VTriangulator> triangulator;
    bool up_to_date = true;
    // The point-location index of the present vertices and triangles, or null:
    // set once under its lock by the first query that needs it, read without
    // the lock afterwards. A copy starts without one; a move takes it along.
    struct TriangleGridSlot
    {
        std::atomic<const VMeshTriangleGrid*> grid{nullptr};
        std::mutex lock;

        TriangleGridSlot() = default;
        TriangleGridSlot(const TriangleGridSlot&) {}
        TriangleGridSlot(TriangleGridSlot&& other) noexcept;
        TriangleGridSlot& operator=(const TriangleGridSlot& other);
        TriangleGridSlot& operator=(TriangleGridSlot&& other) noexcept;
        ~TriangleGridSlot();
        void reset();
        // The index of the given lists, built now when there is none.
        const VMeshTriangleGrid& inq_or_build(const VPoint2DVec& vertices,
                                              const std::vector<VMeshTriangle>& triangles);
    };
    mutable TriangleGridSlot triangle_grid;
};

} // namespace OrvixVisionLib
