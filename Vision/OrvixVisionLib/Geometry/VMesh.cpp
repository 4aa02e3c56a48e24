/*
 * Keeps a mesh as plain lists of vertices, triangles and edges, next to a triangulator that can
 * refill them. Points and constraint segments go to the triangulator alone and clear up_to_date;
 * update() then retriangulates and copies the result into the lists. Moving vertices, removing
 * triangles and point location work on the lists and leave the triangulator as it was. So an
 * addition after a move brings the triangulator's own positions and triangles back at the next
 * update. Point location uses a grid built on the first query that needs it, which must be dropped
 * whenever positions or triangles change.
 */
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VMeshTriangleGrid.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Handed out by reference for a bad index, so it has to outlive the call. Its corners are 0, 0, 0,
// which also look like valid vertex indices.
const VMeshTriangle no_triangle;
const VPoint2DVec no_points;

// Runs add over the items, stopping at the first refusal; empty input is true.
template <class Items, class Add>
bool add_each(const Items& items, Add add)
{
    // There is no rollback: items accepted before a refusal stay in the mesh.
    for (const auto& item : items)
        if (!add(item))
            return false;
    return true;
}

} // namespace

VMesh::VMesh() = default;

VMesh::VMesh(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4)
{
    // Only the triangulator exists after this; the lists stay empty until the first update.
    create_triangulator(p1, p2, p3, p4);
}

VMesh::VMesh(const VRect& rect)
{
    create_triangulator(rect);
}

VMesh::VMesh(const VQuad& quad)
{
    create_triangulator(quad.inq_point_1(), quad.inq_point_2(), quad.inq_point_3(), quad.inq_point_4());
}

VMesh::VMesh(const VArrayBase& image)
{
    create_triangulator(image);
}

VMesh::VMesh(const VPoint2DVec& points)
{
    // The answer is dropped. With fewer than four points the mesh stays empty and has no
    // triangulator, so later additions are refused.
    create(points);
}

VMesh::VMesh(const VMesh& other)
    : triangles(other.triangles), edges(other.edges), vertices(other.vertices), up_to_date(other.up_to_date)
{
    // A source that was never brought up to date hands over what its
    // triangulator holds, so the copy does not come out empty.
    if (!other.up_to_date && other.triangulator) {
        // The source is const and cannot be updated here, so this reads the triangulator's lists
        // without running its update().
        take_lists_from(*other.triangulator);
        up_to_date = true;
    }
    // A triangulator needs four corners, so a copy with fewer vertices has none and refuses
    // additions.
    if (vertices.size() >= 4) {
        const bool state = up_to_date;
        VPoint2DVec kept = vertices;
        std::vector<VMeshTriangle> kept_triangles = triangles;
        std::vector<VMeshEdge> kept_edges = edges;
        create(kept);
        // The fresh triangulator serves later additions only: the copied
        // lists and positions stay until the mesh is changed again.
        vertices = std::move(kept);
        triangles = std::move(kept_triangles);
        edges = std::move(kept_edges);
        // create() cleared the flag. Putting it back is what keeps the next update() from
        // replacing the copied lists with the fresh triangulation.
        up_to_date = state;
    }
}

VMesh::VMesh(VMesh&& other) noexcept = default;

VMesh& VMesh::operator=(const VMesh& other)
{
    // Without this test a self-assignment would throw away the mesh's own triangulator.
    if (this == &other)
        return *this;
    // Unlike the copy constructor, no new triangulator is made, so additions are refused until
    // create_triangulator or create is called.
    triangulator.reset();
    drop_triangle_grid();
    triangles = other.triangles;
    edges = other.edges;
    vertices = other.vertices;
    up_to_date = other.up_to_date;
    if (!up_to_date && other.triangulator) {
        take_lists_from(*other.triangulator);
        up_to_date = true;
    }
    return *this;
}

VMesh& VMesh::operator=(VMesh&& other) noexcept = default;

// Defined here, like the moves, because the header only declares VTriangulator and unique_ptr
// needs the complete type to delete it.
VMesh::~VMesh() = default;

// The old lists stay readable through the queries that do not update; the next update() replaces
// them.
void VMesh::replace_triangulator(std::unique_ptr<VTriangulator> t)
{
    triangulator = std::move(t);
    up_to_date = false;
}

bool VMesh::create_triangulator(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4)
{
    replace_triangulator(std::make_unique<VConstrainedDelaunay>(p1, p2, p3, p4));
    return true;
}

bool VMesh::create_triangulator(const VRect& rect)
{
    // The corners go round the rectangle. interpolate_to_image counts on this order: vertex 0 as
    // origin, vertex 2 for the width and vertex 3 for the height.
    return create_triangulator(rect.inq_top_left(), rect.inq_top_right(), rect.inq_bottom_right(),
                               rect.inq_bottom_left());
}

bool VMesh::create_triangulator(const VArrayBase& image)
{
    return create_triangulator(VRect(image));
}

bool VMesh::create(const VPoint2DVec& points)
{
    if (points.size() < 4)
        return false;
    create_triangulator(points[0], points[1], points[2], points[3]);
    // With six points, 0 to 3 span the quad and 4 and 5 are inserted. The result of a single
    // insertion does not change the answer.
    for (int i = 4; i < points.size(); ++i)
        add_point(points[i]);
    return true;
}

// True means refused: callers return false at once and may use the triangulator without a null
// test otherwise.
bool VMesh::refuse_points() const
{
    if (triangulator)
        return false;
    report_diagnostic("VMesh::add point -- triangulator does not exist");
    return true;
}

bool VMesh::refuse_segments() const
{
    if (triangulator)
        return false;
    report_diagnostic("VMesh::add point -- delaunay triangulation object does not exist");
    return true;
}

bool VMesh::add_point(const VPoint2D& p)
{
    if (refuse_points())
        return false;
    // Cleared before the insertion, so even a refused point makes the next update() read the
    // triangulator again.
    up_to_date = false;
    return triangulator->insert_point(p) != nullptr;
}

bool VMesh::add_points(const VPoint2DVec& points)
{
    return add_each(points.inq_points(), [this](const VPoint2D& p) { return add_point(p); });
}

bool VMesh::add_points(const VArray& points)
{
    // A wrong shape is refused as a whole, before any point is added.
    if (points.inq_no_dims() > 2 || points.inq_no_rows() != 2) {
        report_diagnostic("VMesh::add -- the array is not the correct size\n");
        return false;
    }
    return add_points(VPoint2D::array_to_point_vector(points));
}

bool VMesh::add_segment(const VLineSegment2D& segment)
{
    if (refuse_segments())
        return false;
    // Tested before the flag is cleared, so a refused segment of this kind leaves an up-to-date
    // mesh up to date.
    if (!segment.inq_point_1().valid || !segment.inq_point_2().valid)
        return false;
    up_to_date = false;
    return triangulator->insert_segment(segment);
}

bool VMesh::add_segments(const std::vector<VLineSegment2D>& segments)
{
    // An empty list succeeds even without a triangulator, because the test for one sits in
    // add_segment.
    if (segments.empty())
        return true;
    return add_each(segments, [this](const VLineSegment2D& s) { return add_segment(s); });
}

bool VMesh::add_contour(const VContour& contour)
{
    return add_segments(contour.inq_line_segments().inq_segments());
}

bool VMesh::add_contours(const VContourVec& contours)
{
    for (int i = 0; i < contours.size(); ++i)
        if (!add_contour(contours[i]))
            return false;
    return true;
}

bool VMesh::add_contours(const std::vector<VContour>& contours)
{
    return add_each(contours, [this](const VContour& c) { return add_contour(c); });
}

bool VMesh::add_rect_edges(const VRect& rect)
{
    return add_segments(rect.inq_edges());
}

bool VMesh::add_rects_edges(const std::vector<VRect>& rects)
{
    return add_each(rects, [this](const VRect& r) { return add_rect_edges(r); });
}

void VMesh::drop_triangle_grid()
{
    triangle_grid.reset();
}

// The exchange leaves the source empty, so only one slot deletes the index. The mutex cannot be
// moved; the new slot has its own.
VMesh::TriangleGridSlot::TriangleGridSlot(TriangleGridSlot&& other) noexcept
    : grid(other.grid.exchange(nullptr))
{
}

// The other slot's index is not shared or copied. The target's own one goes, since it described
// the lists being replaced.
VMesh::TriangleGridSlot& VMesh::TriangleGridSlot::operator=(const TriangleGridSlot& other)
{
    if (this != &other)
        reset();
    return *this;
}

VMesh::TriangleGridSlot& VMesh::TriangleGridSlot::operator=(TriangleGridSlot&& other) noexcept
{
    // On a self-move, reset() would delete the index for nothing.
    if (this != &other) {
        reset();
        grid.store(other.grid.exchange(nullptr));
    }
    return *this;
}

VMesh::TriangleGridSlot::~TriangleGridSlot()
{
    reset();
}

// Deleting null does nothing, so an empty slot may be reset. A reference from inq_or_build is dead
// afterwards, so a mesh must not be changed while another thread queries it.
void VMesh::TriangleGridSlot::reset()
{
    delete grid.exchange(nullptr);
}

const VMeshTriangleGrid& VMesh::TriangleGridSlot::inq_or_build(const VPoint2DVec& vertices,
                                                              const std::vector<VMeshTriangle>& triangles)
{
    // Pairs with the release store below: a thread that sees the pointer also sees the finished
    // index behind it, without taking the lock.
    const VMeshTriangleGrid* present = grid.load(std::memory_order_acquire);
    if (present == nullptr) {
        const std::lock_guard<std::mutex> hold(lock);
        // Another thread may have built the index while this one waited. Without the second look
        // both would build, and the first index would leak. The mutex already gives the ordering,
        // so a relaxed load is enough.
        present = grid.load(std::memory_order_relaxed);
        if (present == nullptr) {
            // If the construction throws, the slot stays null and the lock is released, so a later
            // query can try again.
            present = new VMeshTriangleGrid(vertices, triangles);
            grid.store(present, std::memory_order_release);
        }
    }
    return *present;
}

VPoint2DVec& VMesh::inq_vertex_vector()
{
    drop_triangle_grid();
    return vertices;
}

void VMesh::take_lists_from(const VTriangulator& t)
{
    drop_triangle_grid();
    triangles.clear();
    edges.clear();
    // Only triangles the triangulator counts as outside its regions are taken, while edges and
    // vertices are copied unfiltered. Some edges may therefore belong to no listed triangle.
    for (const VTriangleIndices& q : t.inq_triangles_outside_regions())
        triangles.push_back({q[0], q[1], q[2]});
    for (const VEdgeIndices& e : t.inq_edges())
        edges.push_back({e.first, e.second});
    vertices = t.inq_vertices();
}

void VMesh::update()
{
    // Without a triangulator the lists are all there is, so they stay as they are whatever the
    // flag says.
    if (up_to_date || !triangulator)
        return;
    triangulator->update();
    take_lists_from(*triangulator);
    up_to_date = true;
}

int VMesh::inq_no_triangles(bool do_update)
{
    if (do_update)
        update();
    return static_cast<int>(triangles.size());
}

int VMesh::inq_no_edges()
{
    update();
    return static_cast<int>(edges.size());
}

int VMesh::inq_no_vertices()
{
    update();
    return vertices.size();
}

VMeshTriangle VMesh::inq_mesh_triangle(int i, bool do_update)
{
    if (do_update)
        update();
    return inq_mesh_triangle_ref(i);
}

// The reference points into the list and is good only until the triangles change;
// inq_mesh_triangle returns a copy instead.
const VMeshTriangle& VMesh::inq_mesh_triangle_ref(int i) const
{
    if (i < 0 || i >= static_cast<int>(triangles.size())) {
        report_diagnostic("VMesh::inq_mesh_triangle -- index out of range\n");
        return no_triangle;
    }
    return triangles[static_cast<std::size_t>(i)];
}

VTriangle2D VMesh::inq_triangle(int i, bool do_update)
{
    if (do_update)
        update();
    if (i < 0 || i >= static_cast<int>(triangles.size())) {
        report_diagnostic("VMesh::inq_triangle -- index out of range\n");
        return VTriangle2D();
    }
    const VMeshTriangle& t = triangles[static_cast<std::size_t>(i)];
    // The corners are read as stored, so a call with do_update false really triggers no update. A
    // corner index out of range is reported and gives a default point.
    return VTriangle2D(inq_vertex(t.a, false), inq_vertex(t.b, false), inq_vertex(t.c, false));
}

std::vector<VTriangle2D> VMesh::inq_triangles()
{
    update();
    std::vector<VTriangle2D> result;
    result.reserve(triangles.size());
    // One update before the loop is enough; the entries keep the order of the triangle list, which
    // interpolate_to_image relies on.
    for (int i = 0; i < static_cast<int>(triangles.size()); ++i)
        result.push_back(inq_triangle(i, false));
    return result;
}

void VMesh::inq_triangle_points(int i, VTriangle2D& triangle) const
{
    // The corner indices are not checked either. find_triangle calls this only for a triangle
    // whose corners it has already tested.
    const VMeshTriangle& t = triangles[static_cast<std::size_t>(i)];
    triangle.set_points(vertices[t.a], vertices[t.b], vertices[t.c]);
}

VMeshEdge VMesh::inq_edge(int i)
{
    update();
    if (i < 0 || i >= static_cast<int>(edges.size())) {
        report_diagnostic("VMesh::inq_edge -- index is out of range\n");
        return VMeshEdge();
    }
    return edges[static_cast<std::size_t>(i)];
}

std::vector<VMeshEdge> VMesh::inq_edges(bool do_update)
{
    if (do_update)
        update();
    return edges;
}

VPoint2D VMesh::inq_vertex(int i, bool do_update)
{
    if (do_update)
        update();
    if (i < 0 || i >= vertices.size()) {
        report_diagnostic("VMesh::inq_vertex -- index is out of range\n");
        return VPoint2D();
    }
    return vertices[i];
}

VPoint2DVec VMesh::inq_vertices(bool do_update)
{
    if (do_update)
        update();
    return vertices;
}

void VMesh::get_vertices(VPoint2DVec& out, bool do_update)
{
    if (do_update)
        update();
    out = vertices;
}

std::vector<VLineSegment2D> VMesh::inq_triangle_segments()
{
    update();
    std::vector<VLineSegment2D> segments;
    segments.reserve(3 * triangles.size());
    // An edge shared by two triangles comes out twice: a quad split into two triangles gives 6
    // segments for its 5 edges.
    for (int i = 0; i < static_cast<int>(triangles.size()); ++i) {
        const VTriangle2D t = inq_triangle(i, false);
        segments.emplace_back(t.inq_point_1(), t.inq_point_2());
        segments.emplace_back(t.inq_point_2(), t.inq_point_3());
        segments.emplace_back(t.inq_point_3(), t.inq_point_1());
    }
    return segments;
}

std::vector<VMeshTriangle> VMesh::inq_vertex_triangles(int k)
{
    update();
    std::vector<VMeshTriangle> result;
    for (const VMeshTriangle& t : triangles)
        if (t.a == k || t.b == k || t.c == k)
            result.push_back(t);
    return result;
}

std::vector<int> VMesh::inq_adjacent_vertices(int k)
{
    std::vector<int> result;
    // Neighbours repeat when they share two triangles with k. For triangles (0, 1, 2) and (0, 2,
    // 3) and k = 0 the result is 1, 2, 2, 3.
    for (const VMeshTriangle& t : inq_vertex_triangles(k))
        for (const int v : {t.a, t.b, t.c})
            if (v != k)
                result.push_back(v);
    return result;
}

const VPoint2DVec& VMesh::inq_intersection_points() const
{
    // Read straight from the triangulator without an update, and not affected by moved vertices.
    return triangulator ? triangulator->inq_crossing_points() : no_points;
}

ZShortVector VMesh::inq_triangle_indices_short()
{
    update();
    // 32768 vertices still fit, because the highest index is then 32767, the largest signed 16-bit
    // value.
    if (vertices.size() > 32768) {
        report_diagnostic("VMesh::inq_triangle_indices_short -- the mesh has more than 32768 vertices\n");
        return ZShortVector();
    }
    return ZShortVector(static_cast<const VMesh&>(*this).inq_triangle_indices());
}

ZIntVector VMesh::inq_triangle_indices()
{
    update();
    // The cast selects the const overload; without it this function would call itself without end.
    return static_cast<const VMesh&>(*this).inq_triangle_indices();
}

ZIntVector VMesh::inq_triangle_indices() const
{
    ZIntVector result(3 * static_cast<int>(triangles.size()));
    // Triangle i fills places 3i to 3i + 2, so triangle 2 goes to 6, 7 and 8.
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        result[static_cast<int>(3 * i)] = triangles[i].a;
        result[static_cast<int>(3 * i + 1)] = triangles[i].b;
        result[static_cast<int>(3 * i + 2)] = triangles[i].c;
    }
    return result;
}

bool VMesh::set_points(const VPoint2DVec& points)
{
    // Compared with the stored count, without an update: points added since the last one are not
    // counted yet.
    if (points.size() != vertices.size()) {
        report_diagnostic("VMesh::set_points -- different number of points to those in mesh \n");
        return false;
    }
    drop_triangle_grid();
    vertices = points;
    return true;
}

bool VMesh::transform(const VTransform2DBase* t)
{
    if (t == nullptr) {
        report_diagnostic("VMesh::transform -- transformation pointer is NULL\n");
        return false;
    }
    // Pending additions must come in first. Otherwise they would miss the mapping, and the later
    // update would overwrite the mapped positions.
    update();
    drop_triangle_grid();
    for (int i = 0; i < vertices.size(); ++i)
        vertices[i] = t->apply(vertices[i]);
    return true;
}

VMesh VMesh::inq_scaled(int from_w, int from_h, int to_w, int to_h) const
{
    VMesh copy(*this);
    copy.drop_triangle_grid();
    // The cast avoids integer division: 640 to 320 gives 0.5, not 0. from_w and from_h must not be
    // 0.
    const double sx = static_cast<double>(to_w) / from_w;
    const double sy = static_cast<double>(to_h) / from_h;
    for (int i = 0; i < copy.vertices.size(); ++i)
        copy.vertices[i] = VPoint2D(copy.vertices[i].x * sx, copy.vertices[i].y * sy);
    return copy;
}

VMesh VMesh::inq_blended(const VMesh& other, double t) const
{
    // NaN is tested first because clamp would pass it through. A t of 1.5 becomes 1; with 0.25,
    // coordinates 10 and 20 blend to 12.5.
    const double f = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    VMesh copy(*this);
    copy.drop_triangle_grid();
    const int n = std::min(copy.vertices.size(), other.vertices.size());
    for (int i = 0; i < n; ++i)
        copy.vertices[i] = copy.vertices[i] * (1 - f) + other.vertices[i] * f;
    return copy;
}

void VMesh::remove_triangles_within(const std::set<VPoint2D>& points)
{
    drop_triangle_grid();
    // Looks vertices up by position, not by index. A corner index out of range counts as not
    // within, so its triangle stays.
    const auto within = [&](int v) { return v >= 0 && v < vertices.size() && points.count(vertices[v]) > 0; };
    // Later triangles move down in the list, so indices held by callers go stale. Vertices and
    // edges stay, and the flag is untouched, so the removal lasts until an update refills the
    // lists.
    triangles.erase(std::remove_if(triangles.begin(), triangles.end(),
                                   [&](const VMeshTriangle& t) { return within(t.a) && within(t.b) && within(t.c); }),
                    triangles.end());
}

int VMesh::find_triangle(const VPoint2D& p, VTriangle2D& scratch) const
{
    const int n = vertices.size();
    // Overwrites scratch on each triangle it tests, also when the answer is no. A triangle with a
    // corner index out of range holds nothing.
    const auto contains = [&](std::size_t i) {
        const VMeshTriangle& t = triangles[i];
        if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n)
            return false;
        scratch.set_points(vertices[t.a], vertices[t.b], vertices[t.c]);
        return scratch.inq_contains(p);
    };
    // Small meshes and points that are not finite: every triangle in order.
    constexpr std::size_t fewest_for_grid = 32;
    if (triangles.size() < fewest_for_grid || !std::isfinite(p.x) || !std::isfinite(p.y)) {
        for (std::size_t i = 0; i < triangles.size(); ++i)
            if (contains(i))
                return static_cast<int>(i);
        return -1;
    }
    const VMeshTriangleGrid& grid = triangle_grid.inq_or_build(vertices, triangles);
    // The first accepting candidate of the cell, then any earlier one among the
    // triangles that are candidates everywhere; the lists are in increasing order.
    int found = -1;
    const VMeshTriangleGrid::Candidates cell = grid.inq_cell_candidates(p);
    for (const std::int32_t* i = cell.begin; i != cell.end; ++i)
        if (contains(static_cast<std::size_t>(*i))) {
            found = *i;
            break;
        }
    const VMeshTriangleGrid::Candidates everywhere = grid.inq_everywhere();
    // Keeps the answer equal to a scan in list order. If the cell gave 40 and this list holds 12
    // and 55, 12 is tested and 55 is not; with no cell hit, all are tried until one accepts.
    for (const std::int32_t* i = everywhere.begin; i != everywhere.end && (found < 0 || *i < found); ++i)
        if (contains(static_cast<std::size_t>(*i))) {
            found = *i;
            break;
        }
    // The second loop may have left a rejected triangle in scratch, so the found one is written
    // again.
    if (found >= 0)
        inq_triangle_points(found, scratch);
    return found;
}

VPoint2D VMesh::map_point(const VPoint2D& p, const VMesh& other) const
{
    VTriangle2D scratch;
    const int i = find_triangle(p, scratch);
    // The index is carried over as it is, so both meshes must list their triangles in the same
    // order.
    if (i < 0 || i >= static_cast<int>(other.triangles.size()))
        return p;
    const VMeshTriangle& t = other.triangles[static_cast<std::size_t>(i)];
    const int n = other.vertices.size();
    if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n)
        return p;
    const VTriangle2D moved(other.vertices[t.a], other.vertices[t.b], other.vertices[t.c]);
    // The weights of p in its own triangle are applied to the moved corners: a point with weights
    // 1/3, 1/3, 1/3 lands on the moved triangle's centroid.
    return moved.inq_point_from_barycentric(scratch.inq_barycentric(p));
}

VArray VMesh::interpolate_to_image(const VArray& data, double scale)
{
    // Comes first because it updates the mesh: the vertices read below are then current, and
    // shapes[k] matches triangles[k].
    const std::vector<VTriangle2D> shapes = inq_triangles();
    if (vertices.size() < 4)
        return VArray();
    const VPoint2D origin = vertices[0];
    // The cast cuts off the fraction: a width of 10.5 at scale 1 gives 10 columns, at scale 2 it
    // gives 21.
    const int cols = static_cast<int>((vertices[2].x - origin.x) * scale);
    const int rows = static_cast<int>((vertices[3].y - origin.y) * scale);
    const int values = data.inq_no_rows();
    if (rows <= 0 || cols <= 0 || values <= 0)
        return VArray();
    VArray result(rows, cols, values);
    // Data columns beyond the vertex count are never read; vertices without a
    // column of their own contribute 0.
    const int data_cols = data.inq_no_cols();
    const auto value = [&](int vertex, int v) { return vertex < data_cols ? data(v, vertex) : 0.0; };
    const int n = vertices.size();
    double* out = result.inq_data_ptr();
    // Elements of one value lie together, row by row. With 2 rows and 3 columns, row 1, column 2
    // of value 1 is at 5 + 6 = 11.
    const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
#pragma omp parallel for schedule(static)
    // Rows can run in parallel because each writes only its own elements and has its own cached
    // triangle; the mesh and the data are only read.
    for (int r = 0; r < rows; ++r) {
        // The triangle that held the last located pixel of this row is tried first, since the next
        // pixel often lies in it too.
        std::size_t cached = 0;
        for (int c = 0; c < cols; ++c) {
            // Pixel to mesh position: column 3 at scale 2 with origin x = 10 is x = 11.5.
            const VPoint2D p(c / scale + origin.x, r / scale + origin.y);
            const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + c;
            int on_vertex = -1;
            // A pixel on a vertex takes that vertex's data directly, without weights. This also
            // works for a vertex that no triangle uses; of coinciding vertices the lowest index
            // wins.
            for (int k = 0; k < n; ++k)
                if (std::fabs(vertices[k].x - p.x) < 1e-10 && std::fabs(vertices[k].y - p.y) < 1e-10) {
                    on_vertex = k;
                    break;
                }
            if (on_vertex >= 0) {
                for (int v = 0; v < values; ++v)
                    out[at + plane * v] = value(on_vertex, v);
                continue;
            }
            if (shapes.empty())
                continue;
            VBarycentric b = shapes[cached].inq_barycentric(p);
            if (!b.is_inside()) {
                bool found = false;
                for (std::size_t k = 0; k < shapes.size() && !found; ++k) {
                    b = shapes[k].inq_barycentric(p);
                    if (b.is_inside()) {
                        cached = k;
                        found = true;
                    }
                }
                // Outside the triangles nothing is written, and cached keeps its last hit for the
                // next pixel.
                if (!found)
                    continue;
            }
            // b was computed from shapes[cached] on both paths, so its weights belong to these
            // three corners.
            const VMeshTriangle& t = triangles[cached];
            // Weights 0.5, 0.25, 0.25 on corner values 10, 20, 30 give 5 + 5 + 7.5 = 17.5.
            for (int v = 0; v < values; ++v)
                out[at + plane * v] = b.l1 * value(t.a, v) + b.l2 * value(t.b, v) + b.l3 * value(t.c, v);
        }
    }
    return result;
}

} // namespace OrvixVisionLib
