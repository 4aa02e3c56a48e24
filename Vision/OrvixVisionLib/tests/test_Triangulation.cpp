// The quad-edge records and the constrained Delaunay triangulation: the edge
// algebra, the rectangle start, point and segment insertion with their merges
// and refusals, excluded regions, and seeded random runs checked for a valid
// tiling, kept constraints and the empty-circumcircle property.

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VQuadEdge.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <random>
#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Twice the signed area, y up.
double tri_area(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// The in-circle determinant with the points taken relative to d: positive
// when d lies inside the circle through the counter-clockwise a, b, c.
double in_circle_det(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c, const VPoint2D& d)
{
    const double adx = a.x - d.x, ady = a.y - d.y;
    const double bdx = b.x - d.x, bdy = b.y - d.y;
    const double cdx = c.x - d.x, cdy = c.y - d.y;
    const double a2 = adx * adx + ady * ady, b2 = bdx * bdx + bdy * bdy, c2 = cdx * cdx + cdy * cdy;
    return adx * (bdy * c2 - b2 * cdy) - ady * (bdx * c2 - b2 * cdx) + a2 * (bdx * cdy - bdy * cdx);
}

using EdgeKey = long long;

EdgeKey key(int a, int b)
{
    return static_cast<long long>(std::min(a, b)) << 32 | std::max(a, b);
}

// The triangles as counter-clockwise triples of vertex positions.
struct Mesh {
    std::vector<VPoint2D> vertices;
    std::vector<VTriangleIndices> triangles; // counter-clockwise
    std::vector<VEdgeIndices> edges;
    std::unordered_map<EdgeKey, std::vector<int>> opposite; // edge -> third vertices of its triangles
};

Mesh read_mesh(const VConstrainedDelaunay& t)
{
    Mesh m;
    const VPoint2DVec v = t.inq_vertices();
    for (int i = 0; i < v.size(); ++i)
        m.vertices.push_back(v[i]);
    m.edges = t.inq_edges();
    for (VTriangleIndices tri : t.inq_triangles()) {
        if (tri_area(m.vertices[tri[0]], m.vertices[tri[1]], m.vertices[tri[2]]) < 0)
            std::swap(tri[1], tri[2]);
        m.triangles.push_back(tri);
        for (int k = 0; k < 3; ++k)
            m.opposite[key(tri[k], tri[(k + 1) % 3])].push_back(tri[(k + 2) % 3]);
    }
    return m;
}

// The triangles tile the quadrilateral of the first four vertices: each is
// proper, the areas add up, every listed edge bounds one or two triangles
// (two with their third vertices on opposite sides inside), and Euler's
// formula for a disc holds.
void expect_valid_tiling(const Mesh& m, double relative_tolerance = 1e-9)
{
    const VPoint2D* c = m.vertices.data();
    const double total = 0.5 * (tri_area(c[0], c[1], c[2]) + tri_area(c[0], c[2], c[3]));
    double area = 0.0;
    int degenerate = 0;
    for (const VTriangleIndices& t : m.triangles) {
        const double a = 0.5 * tri_area(m.vertices[t[0]], m.vertices[t[1]], m.vertices[t[2]]);
        if (!(a > 0))
            ++degenerate;
        area += a;
    }
    EXPECT_EQ(degenerate, 0);
    EXPECT_NEAR(area, total, relative_tolerance * total);
    int bad_edges = 0;
    int boundary = 0;
    std::set<EdgeKey> listed;
    for (const VEdgeIndices& e : m.edges) {
        listed.insert(key(e.first, e.second));
        const auto it = m.opposite.find(key(e.first, e.second));
        if (it == m.opposite.end()) {
            ++bad_edges;
            continue;
        }
        if (it->second.size() == 1) {
            ++boundary;
            continue;
        }
        const VPoint2D& p = m.vertices[e.first];
        const VPoint2D& q = m.vertices[e.second];
        if (it->second.size() != 2 ||
            tri_area(p, q, m.vertices[it->second[0]]) * tri_area(p, q, m.vertices[it->second[1]]) >= 0)
            ++bad_edges;
    }
    EXPECT_EQ(bad_edges, 0);
    EXPECT_EQ(listed.size(), m.opposite.size());
    EXPECT_GE(boundary, 4);
    EXPECT_EQ(static_cast<long>(m.vertices.size()) - static_cast<long>(m.edges.size()) +
                  static_cast<long>(m.triangles.size()),
              1);
}

// Every interior edge is locally Delaunay, which for a triangulation means
// that no vertex lies inside any triangle's circumcircle.
int count_non_delaunay_edges(const Mesh& m)
{
    int bad = 0;
    for (const auto& [edge, thirds] : m.opposite) {
        if (thirds.size() != 2)
            continue;
        VPoint2D a = m.vertices[edge >> 32];
        VPoint2D b = m.vertices[edge & 0xffffffff];
        const VPoint2D& c = m.vertices[thirds[0]];
        if (tri_area(a, b, c) < 0)
            std::swap(a, b);
        if (in_circle_det(a, b, c, m.vertices[thirds[1]]) > 1e-6)
            ++bad;
    }
    return bad;
}

int count_vertices_in_circumcircles(const Mesh& m)
{
    int bad = 0;
    for (const VTriangleIndices& t : m.triangles)
        for (std::size_t v = 0; v < m.vertices.size(); ++v)
            if (static_cast<int>(v) != t[0] && static_cast<int>(v) != t[1] && static_cast<int>(v) != t[2] &&
                in_circle_det(m.vertices[t[0]], m.vertices[t[1]], m.vertices[t[2]], m.vertices[v]) > 1e-6)
                ++bad;
    return bad;
}

// The segment is present as a chain of edges from vertex `start` to vertex
// `end`, every vertex of the chain on the segment and further along it.
bool has_edge_chain(const Mesh& m, const std::vector<std::vector<int>>& neighbours, const VLineSegment2D& s, int start,
                    int end)
{
    int v = start;
    double t = -1.0;
    for (std::size_t steps = 0; v != end && steps < m.vertices.size(); ++steps) {
        int next = -1;
        double next_t = 2.0;
        for (int w : neighbours[v]) {
            if (w == end) {
                next = w;
                break;
            }
            const VPoint2D& p = m.vertices[w];
            const double tw = s.inq_projection_param(p);
            if (tw > t && tw < next_t && s.inq_dist_to_point(p, false, false) < 1e-5) {
                next = w;
                next_t = tw;
            }
        }
        if (next < 0)
            return false;
        v = next;
        t = next_t;
    }
    return v == end;
}

// Inserts the segment after its end points, whose vertex indices go to ends.
bool insert_segment(VConstrainedDelaunay& t, const VLineSegment2D& s, std::vector<std::pair<int, int>>& ends)
{
    // An edge handle is read at once: a later insertion may flip it.
    VDelaunayEdge* a = t.insert_point(s.inq_point_1());
    if (!a)
        return false;
    const int first = a->org()->index;
    VDelaunayEdge* b = t.insert_point(s.inq_point_2());
    if (!b)
        return false;
    ends.emplace_back(first, b->org()->index);
    return t.insert_segment(s);
}

std::vector<std::vector<int>> neighbour_lists(const Mesh& m)
{
    std::vector<std::vector<int>> n(m.vertices.size());
    for (const VEdgeIndices& e : m.edges) {
        n[e.first].push_back(e.second);
        n[e.second].push_back(e.first);
    }
    return n;
}

VConstrainedDelaunay square(double side)
{
    return VConstrainedDelaunay(VPoint2D(0, 0), VPoint2D(side, 0), VPoint2D(side, side), VPoint2D(0, side));
}

} // namespace

TEST(QuadEdge, AlgebraOfANewGroup)
{
    VQuadEdge q;
    VDelaunayEdge* e = q.edge();
    EXPECT_EQ(e->rot()->rot()->rot()->rot(), e);
    EXPECT_EQ(e->sym()->sym(), e);
    EXPECT_EQ(e->rot()->inv_rot(), e);
    EXPECT_EQ(e->inv_rot(), &q.records[3]);
    EXPECT_EQ(e->onext(), e);
    EXPECT_EQ(e->rot()->onext(), &q.records[3]);
    EXPECT_EQ(e->oprev(), e);
    EXPECT_EQ(e->inq_owner(), &q);
    EXPECT_FALSE(e->is_constrained());
    e->sym()->set_constrained();
    EXPECT_TRUE(e->is_constrained());
}

TEST(QuadEdge, PredicatesAndProjection)
{
    VQuadEdge q;
    VDelaunayVertex o{VPoint2D(0, 0), 0};
    VDelaunayVertex d{VPoint2D(10, 0), 1};
    VDelaunayEdge* e = q.edge();
    e->set_end_points(&o, &d);
    EXPECT_EQ(e->dest(), &d);
    EXPECT_TRUE(is_left_of(VPoint2D(5, 1), e));
    EXPECT_TRUE(is_right_of(VPoint2D(5, -1), e));
    EXPECT_FALSE(is_left_of(VPoint2D(20, 0), e));
    EXPECT_TRUE(is_on_edge(VPoint2D(10 + 5e-7, 0), e));  // near an end point
    EXPECT_FALSE(is_on_edge(VPoint2D(11, 0), e));        // on the line beyond the end
    EXPECT_TRUE(is_on_edge(VPoint2D(4, 9e-7), e));       // near the line between the ends
    EXPECT_FALSE(is_on_edge(VPoint2D(4, 2e-6), e));

    const VDelaunayVertex mid = project_point(VDelaunayVertex{VPoint2D(5, 0), 7}, e);
    EXPECT_EQ(mid.point, VPoint2D(5, 0));
    EXPECT_EQ(mid.index, 7);
    const VDelaunayVertex off = project_point(VDelaunayVertex{VPoint2D(3, 2), 8}, e);
    EXPECT_NEAR(off.point.x, 3, 1e-12);
    EXPECT_NEAR(off.point.y, 0, 1e-12);
    EXPECT_EQ(project_point(VDelaunayVertex{VPoint2D(10, 0), 9}, e).index, 1); // the end point's own record
}

TEST(QuadEdge, LegaliseLeavesConstrainedEdgesAlone)
{
    // The rectangle's diagonal c -> a is legal while the corners are
    // co-circular; with corner d moved inside the circle through a, b, c it is
    // not: legalise flips a free diagonal to b - d and leaves a constrained one.
    for (const bool constrained : {false, true}) {
        VConstrainedDelaunay t(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(2, 1), VPoint2D(0, 1));
        VDelaunayEdge* diagonal = t.insert_point(VPoint2D(0, 0)); // an edge leaving corner a
        ASSERT_NE(diagonal, nullptr);
        while (diagonal->dest()->index != 2)
            diagonal = diagonal->onext();
        if (constrained)
            diagonal->set_constrained();
        ASSERT_EQ(diagonal->onext()->dest()->index, 3); // corner d, left of a -> c
        diagonal->onext()->dest()->point = VPoint2D(0.2, 0.9);
        legalise(diagonal);
        const std::set<int> ends{diagonal->org()->index, diagonal->dest()->index};
        EXPECT_EQ(ends, constrained ? (std::set<int>{0, 2}) : (std::set<int>{1, 3}));
    }
}

TEST(Triangle2D, AreaOrientationAndContainment)
{
    const VTriangle2D unit;
    EXPECT_EQ(unit.inq_area(), 0.5);
    EXPECT_FALSE(unit.inq_is_clockwise());
    EXPECT_TRUE(VTriangle2D(VPoint2D(0, 0), VPoint2D(0, 1), VPoint2D(1, 0)).inq_is_clockwise());
    EXPECT_FALSE(VTriangle2D(VPoint2D(0, 0), VPoint2D(1, 1), VPoint2D(2, 2)).inq_is_clockwise());
    const struct {
        VPoint2D p;
        bool inside;
    } cases[] = {{VPoint2D(0, 0), true},   {VPoint2D(1, 0), true},  {VPoint2D(0, 1), false},
                 {VPoint2D(0.25, 0.25), true}, {VPoint2D(1, 1), false}, {VPoint2D(-0.1, 0.2), false}};
    for (const auto& c : cases)
        EXPECT_EQ(unit.inq_contains(c.p), c.inside) << c.p.x << ", " << c.p.y;
    const VBarycentric b = unit.inq_barycentric(VPoint2D(0.2, 0.3));
    EXPECT_NEAR(b.l1, 0.5, 1e-15);
    EXPECT_EQ(unit.inq_point_from_barycentric(b), VPoint2D(0.2, 0.3));
    EXPECT_FALSE(VTriangle2D(VPoint2D(0, 0), VPoint2D(1, 1), VPoint2D(2, 2)).inq_contains(VPoint2D(1, 1)));

    const std::vector<VTriangle2D> list{VTriangle2D(VPoint2D(5, 5), VPoint2D(6, 5), VPoint2D(5, 6)), unit,
                                        VTriangle2D(VPoint2D(1, 0), VPoint2D(1, 1), VPoint2D(0, 1))};
    EXPECT_EQ(VTriangle2D::find_containing_triangle(list, VPoint2D(0.5, 0.5)), 1); // shared edge: first wins
    EXPECT_EQ(VTriangle2D::find_containing_triangle(list, VPoint2D(0.9, 0.9)), 2);
    EXPECT_EQ(VTriangle2D::find_containing_triangle(list, VPoint2D(9, 9)), -1);
    EXPECT_EQ(VTriangle2D::find_containing_triangle({}, VPoint2D(0, 0)), -1);
}

TEST(Triangulation, RectangleStartsWithItsListedTrianglesAndEdges)
{
    VConstrainedDelaunay t(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(2, 1), VPoint2D(0, 1));
    EXPECT_EQ(t.inq_triangles(), (std::vector<VTriangleIndices>{{2, 0, 1}, {0, 3, 2}}));
    EXPECT_EQ(t.inq_edges(), (std::vector<VEdgeIndices>{{2, 0}, {3, 0}, {2, 3}, {1, 2}, {0, 1}}));
    EXPECT_EQ(t.inq_edge_count(), 5);
    EXPECT_EQ(t.inq_vertices(), VPoint2DVec(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(2, 1), VPoint2D(0, 1)));
    EXPECT_TRUE(t.inq_crossing_points().empty());
    // The listing leaves no marks behind: a second listing is the same.
    EXPECT_EQ(t.inq_triangles().size(), 2u);

    // A quadrilateral whose diagonal a-c fails the in-circle test takes d-b.
    VConstrainedDelaunay kite(VPoint2D(0, 0), VPoint2D(5, -1), VPoint2D(12, 5), VPoint2D(0, 10));
    EXPECT_EQ(kite.inq_edges().front(), (VEdgeIndices{3, 1}));
}

TEST(Triangulation, PointsMergeOrAreRefused)
{
    VConstrainedDelaunay t = square(10);
    VDelaunayEdge* e = t.insert_point(VPoint2D(3, 4));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->org()->index, 4);
    EXPECT_EQ(t.inq_triangles().size(), 4u);

    const auto edges_before = t.inq_edges();
    const struct {
        VPoint2D p;
        int merged_into; // -1: refused
    } cases[] = {
        {VPoint2D(3 + 5e-7, 4), 4},      // near a new vertex
        {VPoint2D(10 - 4e-7, 10), 2},    // near a corner
        {VPoint2D(-1, 5), -1},           // outside
        {VPoint2D(5, 10.5), -1},         // outside above an edge
    };
    for (const auto& c : cases) {
        VDelaunayEdge* r = t.insert_point(c.p);
        if (c.merged_into < 0) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->org()->index, c.merged_into);
        }
    }
    EXPECT_EQ(t.inq_vertices().size(), 5);
    EXPECT_EQ(t.inq_edges(), edges_before);
}

TEST(Triangulation, PointOnAnEdgeSplitsIt)
{
    // On the free diagonal: both sides are split, four triangles.
    VConstrainedDelaunay t(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(2, 1), VPoint2D(0, 1));
    VDelaunayEdge* e = t.insert_point(VPoint2D(1, 0.5));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->org()->index, 4);
    Mesh m = read_mesh(t);
    EXPECT_EQ(m.triangles.size(), 4u);
    expect_valid_tiling(m);

    // On a constrained side: the vertex sits on the side, the list keeps the
    // point as given, and the halves stay constrained (a segment across them
    // makes a crossing vertex, not a flip).
    VConstrainedDelaunay s = square(10);
    VDelaunayEdge* b = s.insert_point(VPoint2D(5, 5e-7));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->org()->point, VPoint2D(5, 0));
    EXPECT_EQ(s.inq_vertex(4), VPoint2D(5, 5e-7));
    m = read_mesh(s);
    EXPECT_EQ(m.triangles.size(), 3u);
    expect_valid_tiling(m, 1e-7); // the listed point lies 5e-7 off the side
    VDelaunayEdge* spoke = b;
    int constrained_spokes = 0;
    do {
        constrained_spokes += spoke->is_constrained() ? 1 : 0;
        spoke = spoke->onext();
    } while (spoke != b);
    EXPECT_EQ(constrained_spokes, 2);
}

TEST(Triangulation, SegmentsBecomeEdgeChains)
{
    VConstrainedDelaunay t = square(10);
    for (const VPoint2D& p : {VPoint2D(2, 8), VPoint2D(8, 2), VPoint2D(3, 3), VPoint2D(7, 7), VPoint2D(6, 4)})
        t.insert_point(p);
    std::vector<std::pair<int, int>> ends;
    const VLineSegment2D diagonal(VPoint2D(1, 1), VPoint2D(9, 9)); // passes through (3, 3) and (7, 7)
    EXPECT_TRUE(insert_segment(t, diagonal, ends));
    const int vertices = t.inq_vertices().size();
    EXPECT_EQ(vertices, 11); // only its two end points are new
    const auto edges = t.inq_edges();
    EXPECT_TRUE(t.insert_segment(diagonal)); // again: nothing changes
    EXPECT_EQ(t.inq_edges(), edges);
    EXPECT_TRUE(t.insert_segment(VLineSegment2D(VPoint2D(4, 4), VPoint2D(4, 4 + 1e-7)))); // one vertex
    EXPECT_EQ(t.inq_vertices().size(), vertices + 1);

    // A segment across the first one makes a crossing vertex with the next
    // index, on both constraints.
    const VLineSegment2D cross(VPoint2D(1, 9), VPoint2D(9, 1));
    EXPECT_TRUE(insert_segment(t, cross, ends));
    ASSERT_EQ(t.inq_crossing_points().size(), 1);
    EXPECT_NEAR(t.inq_crossing_points()[0].x, 5, 1e-12);
    EXPECT_NEAR(t.inq_crossing_points()[0].y, 5, 1e-12);
    EXPECT_EQ(t.inq_vertex(vertices + 3), t.inq_crossing_points()[0]);
    const Mesh m = read_mesh(t);
    expect_valid_tiling(m);
    const auto n = neighbour_lists(m);
    EXPECT_TRUE(has_edge_chain(m, n, diagonal, ends[0].first, ends[0].second));
    EXPECT_TRUE(has_edge_chain(m, n, cross, ends[1].first, ends[1].second));
}

TEST(Triangulation, ExcludedRegionsDropOnlyTheirTriangles)
{
    VConstrainedDelaunay t = square(10);
    const VPoint2DVec outline(VPoint2D(4, 4), VPoint2D(6, 4), VPoint2D(6, 6), VPoint2D(4, 6));
    t.add_excluded_region(outline, VPoint2DVec());
    const auto all = t.inq_triangles();
    const auto kept = t.inq_triangles_outside_regions();
    EXPECT_EQ(all.size(), kept.size() + 2);
    for (const VTriangleIndices& tri : kept) {
        const VTriangle2D triangle(t.inq_vertex(tri[0]), t.inq_vertex(tri[1]), t.inq_vertex(tri[2]));
        EXPECT_FALSE(triangle.inq_contains(VPoint2D(5, 5)));
    }
    const Mesh m = read_mesh(t);
    const auto n = neighbour_lists(m);
    for (int i = 0; i < 4; ++i) // the outline's vertices are 4 to 7
        EXPECT_TRUE(has_edge_chain(m, n, VLineSegment2D(outline[i], outline[(i + 1) % 4]), 4 + i, 4 + (i + 1) % 4));
}

TEST(Triangulation, DegenerateGridWithCollinearConstraints)
{
    // Co-circular and collinear points everywhere, segments along rows,
    // columns and diagonals through lattice points: every insertion ends, the
    // tiling stays valid and every segment is kept.
    VConstrainedDelaunay t = square(20);
    for (int i = 1; i < 20; ++i)
        for (int j = 1; j < 20; ++j)
            t.insert_point(VPoint2D(i, j));
    std::vector<VLineSegment2D> segments;
    for (int k = 2; k < 19; k += 4) {
        segments.emplace_back(VPoint2D(1, k), VPoint2D(19, k));
        segments.emplace_back(VPoint2D(k, 1), VPoint2D(k, 19));
        segments.emplace_back(VPoint2D(k, 1), VPoint2D(19, 19 - k + 1));
        segments.emplace_back(VPoint2D(0.5, k + 0.25), VPoint2D(19.5, k + 0.75));
    }
    std::vector<std::pair<int, int>> ends;
    for (const VLineSegment2D& s : segments)
        EXPECT_TRUE(insert_segment(t, s, ends));
    const Mesh m = read_mesh(t);
    expect_valid_tiling(m);
    const auto n = neighbour_lists(m);
    for (std::size_t i = 0; i < segments.size(); ++i)
        EXPECT_TRUE(has_edge_chain(m, n, segments[i], ends[i].first, ends[i].second));
}

TEST(Triangulation, LatticeSegmentsWithManyCollinearities)
{
    // Segments between random lattice points cross each other at lattice
    // points, run along earlier segments and through vertices; a segment
    // with an end outside the square is refused and changes nothing.
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        std::mt19937 random(static_cast<unsigned>(1000 + run));
        std::uniform_int_distribution<int> lattice(0, 30);
        VConstrainedDelaunay t = square(30);
        for (int i = 0; i < 150; ++i)
            t.insert_point(VPoint2D(lattice(random), lattice(random)));
        std::vector<VLineSegment2D> segments;
        std::vector<std::pair<int, int>> ends;
        int kept = 0;
        for (int i = 0; i < 60; ++i) {
            segments.emplace_back(VPoint2D(lattice(random), lattice(random)), VPoint2D(lattice(random), lattice(random)));
            kept += insert_segment(t, segments.back(), ends) ? 1 : 0;
        }
        EXPECT_EQ(kept, 60);
        const auto edges = t.inq_edges();
        EXPECT_FALSE(t.insert_segment(VLineSegment2D(VPoint2D(-1, 3), VPoint2D(5, 5))));
        EXPECT_FALSE(t.insert_segment(VLineSegment2D(VPoint2D(3, -1), VPoint2D(5, 5))));
        EXPECT_EQ(t.inq_edges(), edges);
        const Mesh m = read_mesh(t);
        expect_valid_tiling(m);
        const auto n = neighbour_lists(m);
        for (std::size_t i = 0; i < ends.size(); ++i)
            EXPECT_TRUE(has_edge_chain(m, n, segments[i], ends[i].first, ends[i].second)) << i;
    }
}

TEST(Triangulation, SeededRandomRuns)
{
    constexpr double side = 1000.0;
    constexpr double square_area = side * side;
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        std::mt19937 random(static_cast<unsigned>(run));
        std::uniform_real_distribution<double> coordinate(0.0, side);
        VConstrainedDelaunay t = square(side);
        int inserted = 0;
        for (int i = 0; i < 2000; ++i)
            inserted += t.insert_point(VPoint2D(coordinate(random), coordinate(random))) ? 1 : 0;
        EXPECT_EQ(inserted, 2000);

        Mesh m = read_mesh(t);
        expect_valid_tiling(m);
        EXPECT_EQ(count_non_delaunay_edges(m), 0);
        if (run < 2) {
            EXPECT_EQ(count_vertices_in_circumcircles(m), 0);
        }

        std::vector<VLineSegment2D> segments;
        for (int i = 0; i < 300; ++i) {
            const VPoint2D a(coordinate(random), coordinate(random));
            // Half of them long, half short.
            const double reach = i % 2 ? side : 60.0;
            std::uniform_real_distribution<double> offset(-reach, reach);
            VPoint2D b(a.x + offset(random), a.y + offset(random));
            b.clamp(0.0, side, 0.0, side);
            segments.emplace_back(a, b);
        }
        int kept = 0;
        std::vector<std::pair<int, int>> ends;
        for (const VLineSegment2D& s : segments)
            kept += insert_segment(t, s, ends) ? 1 : 0;
        EXPECT_EQ(kept, 300);

        m = read_mesh(t);
        expect_valid_tiling(m);
        double area = 0.0;
        for (const VTriangleIndices& tri : m.triangles)
            area += VTriangle2D(m.vertices[tri[0]], m.vertices[tri[1]], m.vertices[tri[2]]).inq_area();
        EXPECT_NEAR(area, square_area, 1e-9 * square_area);
        const auto n = neighbour_lists(m);
        int chains = 0;
        for (std::size_t i = 0; i < segments.size() && i < ends.size(); ++i)
            chains += has_edge_chain(m, n, segments[i], ends[i].first, ends[i].second) ? 1 : 0;
        EXPECT_EQ(chains, 300);
        EXPECT_GT(t.inq_crossing_points().size(), 0);
    }
}
