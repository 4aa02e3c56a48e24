/*
 * Checks the graph classes against an independent implementation and against cases worked by hand.
 * Random and fixed edge lists go through make_graph into a VGraph and through boost_graph into a
 * Boost graph, and the two must agree on hop distances and on whether there is a cycle. The other
 * tests pin down what callers lean on: refused indices and their report texts, incident lists
 * after adding and removing, copies, permutations, and the angles and geometry of plane edges.
 * Vertices and edges are addressed by position from 0 in order of adding, and the expected values
 * rely on that.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph2D.h"

#include "ReportCapture.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/undirected_dfs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using namespace OrvixVisionLib;

namespace {

constexpr double pi = std::numbers::pi;

using Edges = std::vector<std::pair<int, int>>;

// Edges go in one by one in list order, so edge k of the graph is edges[k]; the tests address
// edges that way. The answer of add_undirected_edge is dropped, so a refused pair would show only
// in the edge count.
VGraph make_graph(int n, const Edges& edges)
{
    VGraph g;
    g.add_vertices(n);
    for (const auto& [a, b] : edges)
        g.add_undirected_edge(a, b);
    return g;
}

// The skeleton's tree: 16 joints, 15 bones pointing away from joint 0.
const Edges skeleton_edges = {{0, 1},  {1, 2},  {2, 3},  {2, 6},   {3, 4},   {6, 7},   {4, 5},  {7, 8},
                              {2, 9},  {9, 10}, {9, 13}, {10, 11}, {13, 14}, {11, 12}, {14, 15}};

// Random graphs with several components: a random forest over groups of
// vertices (most vertices hang on an earlier one of their group, so groups
// may split further), then, when `extra` is above 0, that many more edges
// within groups, among them repeats of existing edges (parallel edges).
Edges random_edges(std::mt19937& rng, int n, int groups, int extra)
{
    Edges edges;
    std::uniform_int_distribution<int> percent(0, 99);
    // Each vertex gets at most one edge to an earlier vertex, so this part cannot close a cycle,
    // whatever is drawn.
    for (int v = 0; v < n; ++v) {
        std::vector<int> earlier;
        // Members of a group share v % groups. With 3 groups and v = 7 the candidates are 1 and 4.
        for (int u = v % groups; u < v; u += groups)
            earlier.push_back(u);
        // The first vertex of a group has nothing to hang on; about 15 in 100 of the others are
        // left loose as well.
        if (earlier.empty() || percent(rng) >= 85)
            continue;
        const int u = earlier[std::uniform_int_distribution<std::size_t>(0, earlier.size() - 1)(rng)];
        // Either end may come first, so the results must not depend on the smaller index being the
        // first end.
        if (percent(rng) < 50)
            edges.emplace_back(u, v);
        else
            edges.emplace_back(v, u);
    }
    std::uniform_int_distribution<int> pick(0, n - 1);
    // Refused draws do not count, so the loop ends with exactly `extra` additions. It needs a
    // group of at least two vertices: with single vertices only, every draw would be refused,
    // there would be no edge to repeat, and it would not end.
    for (int added = 0; added < extra;) {
        if (!edges.empty() && percent(rng) < 30) {
            // The pair is taken by value, because emplace_back may move the vector's storage. It
            // goes back in with its ends swapped, so a parallel edge must be recognised in the
            // opposite order too.
            const auto [a, b] = edges[std::uniform_int_distribution<std::size_t>(0, edges.size() - 1)(rng)];
            edges.emplace_back(b, a);
            ++added;
            continue;
        }
        const int a = pick(rng);
        const int b = pick(rng);
        if (a == b || a % groups != b % groups)
            continue;
        edges.emplace_back(a, b);
        ++added;
    }
    return edges;
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                         boost::property<boost::edge_color_t, boost::default_color_type>>;

// The vecS edge lists keep parallel edges, which the cycle check needs; a set-based list would
// drop the repeats. Indices must lie below n, as add_edge would otherwise enlarge the graph.
BoostGraph boost_graph(int n, const Edges& edges)
{
    BoostGraph g(static_cast<std::size_t>(n));
    for (const auto& [a, b] : edges)
        boost::add_edge(static_cast<std::size_t>(a), static_cast<std::size_t>(b), g);
    return g;
}

// Hop distances by Boost's breadth-first search; -1 for unreached vertices.
std::vector<int> boost_distances(int n, const Edges& edges, int start)
{
    const BoostGraph g = boost_graph(n, edges);
    std::vector<int> d(static_cast<std::size_t>(n), -1);
    // The recorder sets a distance only when a tree edge reaches a vertex, as the source's
    // distance plus 1. No tree edge leads to the start, so its 0 must be set beforehand.
    d[static_cast<std::size_t>(start)] = 0;
    boost::breadth_first_search(
        g, boost::vertex(static_cast<std::size_t>(start), g),
        boost::visitor(boost::make_bfs_visitor(boost::record_distances(d.data(), boost::on_tree_edge()))));
    return d;
}

struct CycleFound {
};

// Throwing is the way out of Boost's search at the first back edge; boost_has_cycle catches it and
// turns it into an answer.
struct CycleVisitor : boost::dfs_visitor<> {
    template <class Edge, class Graph>
    void back_edge(Edge, const Graph&)
    {
        throw CycleFound();
    }
};

// Boost's undirected depth-first search: a back edge is a cycle (a repeated
// edge between two vertices counts as one).
bool boost_has_cycle(int n, const Edges& edges)
{
    // Not const, because the search writes colours into the edges. Those colours stop it from
    // taking the tree edge it has just come along for a way back, while a second, parallel edge
    // has its own colour and still counts.
    BoostGraph g = boost_graph(n, edges);
    std::vector<boost::default_color_type> colours(static_cast<std::size_t>(n));
    try {
        boost::undirected_dfs(g, boost::visitor(CycleVisitor())
                                     .vertex_color_map(boost::make_iterator_property_map(
                                         colours.begin(), boost::get(boost::vertex_index, g)))
                                     .edge_color_map(boost::get(boost::edge_color, g)));
    } catch (const CycleFound&) {
        return true;
    }
    return false;
}

// The result must be a single row with one hop count per vertex. The size checks come first and
// leave this helper on failure, so the loop does not read beyond a short array.
void expect_distances(VGraph& g, int n, const Edges& edges, int start)
{
    const VArray d = g.inq_distance_array(start);
    const std::vector<int> expected = boost_distances(n, edges, start);
    ASSERT_EQ(d.inq_no_rows(), 1);
    ASSERT_EQ(d.inq_no_cols(), n);
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(d(k), expected[static_cast<std::size_t>(k)]) << "vertex " << k << " from " << start;
}

// A derived vertex and edge, to see that clones are plain objects.
struct PayloadVertex : VGraphVertex {
    double payload = 7.0;
};

} // namespace

TEST(VGraph, HopDistancesAndTreeTestAgreeWithBoostOnTheSkeleton)
{
    VGraph g = make_graph(16, skeleton_edges);
    // Every joint serves as start, so paths are also walked against the direction in which the
    // bones are listed.
    for (int s = 0; s < 16; ++s)
        expect_distances(g, 16, skeleton_edges, s);
    EXPECT_TRUE(g.is_tree());
    EXPECT_FALSE(boost_has_cycle(16, skeleton_edges));
}

TEST(VGraph, HopDistancesAndTreeTestAgreeWithBoostOnRandomGraphs)
{
    // A fixed seed repeats the same graphs on each run with one standard library; the
    // distributions may draw differently in another.
    std::mt19937 rng(20261214);
    int trees = 0;
    int cyclic = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes run from 4 to 26. For n = 4 the limit is min(4, 2) = 2 groups, and from n = 8 on
        // it is 4.
        const int n = 4 + trial % 23;
        const int groups = 1 + trial % std::min(4, n / 2);  // every group has two vertices or more
        // Even trials stay pure forests. Odd ones get 1 to 3 more edges, which mostly close a
        // cycle but may just join two loose parts of a group, so the expected answer comes from
        // Boost and not from `extra`.
        const int extra = (trial % 2 == 0) ? 0 : 1 + trial % 3;
        const Edges edges = random_edges(rng, n, groups, extra);
        VGraph g = make_graph(n, edges);
        // The graph must keep parallel edges as separate edges, or this count would fall short.
        ASSERT_EQ(g.inq_no_edges(), static_cast<int>(edges.size()));
        for (int s = 0; s < n; s += 3)
            expect_distances(g, n, edges, s);
        const bool tree = g.is_tree();
        EXPECT_EQ(tree, !boost_has_cycle(n, edges)) << "trial " << trial;
        (tree ? trees : cyclic)++;
    }
    // Both answers were exercised.
    EXPECT_GT(trees, 20);
    EXPECT_GT(cyclic, 20);
}

TEST(VGraph, TreeTestCases)
{
    struct Case {
        int n;
        Edges edges;
        bool tree;
    };
    // The answer is about cycles, not about connection: two separate trees, lone vertices and even
    // the empty graph all pass as a tree.
    const Case cases[] = {
        {3, {{0, 1}, {1, 2}}, true},                  // path
        {5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, true},  // star
        {3, {{0, 1}, {1, 2}, {2, 0}}, false},         // triangle
        {6, {{0, 1}, {1, 2}, {3, 4}, {5, 4}}, true},  // two trees
        {4, {}, true},                                // no edges
        {0, {}, true},                                // empty graph
        {2, {{0, 1}, {1, 0}}, false},                 // parallel edges
    };
    for (const Case& c : cases) {
        VGraph g = make_graph(c.n, c.edges);
        EXPECT_EQ(g.is_tree(), c.tree) << c.n << " vertices, " << c.edges.size() << " edges";
    }
}

TEST(VGraph, AddEdgeRefusesBadPositions)
{
    VGraph g;
    g.add_vertices(3);
    ReportCapture capture;
    // The report names add_undirected_edge, which shows that add_edge with false as its last
    // argument ends up there, and with true in add_directed_edge.
    EXPECT_FALSE(g.add_edge(2, 2, false));
    EXPECT_EQ(capture.last(), "VGraph::add_undirected_edge -- vertex indices are the same \n");
    EXPECT_FALSE(g.add_edge(3, 0, true));
    EXPECT_EQ(capture.last(), "VGraph::add_directed_edge -- vertex indices are out of range\n");
    EXPECT_FALSE(g.add_undirected_edge(-1, 0));
    EXPECT_EQ(g.inq_no_edges(), 0);
    EXPECT_EQ(g.inq_vertex(3), nullptr);
    EXPECT_EQ(capture.last(), "VGraph::inq_vertex -- index is out of range\n");
    // A start that is no vertex gives an empty array, not a row of -1.
    EXPECT_TRUE(g.inq_distance_array(5).is_empty());
}

TEST(VGraph, RemoveEdgeWhateverItsDirection)
{
    VGraph g;
    g.add_vertices(3);
    g.add_directed_edge(1, 0);
    g.add_undirected_edge(1, 2);
    // The edge was added as 1 to 0 and is removed as 0 to 1: the order of the ends does not
    // matter, even for a directed edge.
    g.remove_edge(0, 1);
    EXPECT_EQ(g.inq_no_edges(), 1);
    EXPECT_EQ(g.inq_vertex(0)->inq_no_edges(), 0);
    ASSERT_EQ(g.inq_vertex(1)->inq_no_edges(), 1);
    // The remaining edge has moved up from position 1 to position 0, so edge positions do not
    // survive a removal.
    EXPECT_EQ(g.inq_vertex(1)->inq_edge(0), g.inq_edge(0));
    // With no edge left between 0 and 1, the call changes nothing.
    g.remove_edge(0, 1);
    EXPECT_EQ(g.inq_no_edges(), 1);
}

TEST(VGraph, CloneOfADerivedGraphIsAPlainStructuralCopy)
{
    VGraph g;
    for (int k = 0; k < 4; ++k)
        g.add_vertex(std::make_unique<PayloadVertex>());
    g.add_undirected_edge(0, 1);
    g.add_directed_edge(2, 1);
    g.add_undirected_edge(3, 2);
    g.add_undirected_edge(1, 3);
    // Flags go on different objects, so a copy that mixed up its vertices or edges would be
    // noticed.
    g.inq_vertex(1)->mark();
    g.inq_vertex(2)->set_visited(true);
    g.inq_edge(2)->set_marked(true);

    const std::unique_ptr<VGraph> copy = g.clone();
    ASSERT_EQ(copy->inq_no_vertices(), 4);
    ASSERT_EQ(copy->inq_no_edges(), 4);
    for (int k = 0; k < 4; ++k) {
        const VGraphVertex* v = copy->inq_vertex(k);
        const VGraphVertex* source = g.inq_vertex(k);
        EXPECT_EQ(dynamic_cast<const PayloadVertex*>(v), nullptr);
        EXPECT_EQ(v->inq_index(), k);
        EXPECT_EQ(v->is_marked(), source->is_marked());
        EXPECT_EQ(v->is_visited(), source->is_visited());
        ASSERT_EQ(v->inq_no_edges(), source->inq_no_edges());
        // The two graphs hold different edge objects, so the incident lists are compared by edge
        // position. This also fixes their order.
        for (int i = 0; i < v->inq_no_edges(); ++i)
            EXPECT_EQ(copy->inq_edge_index(v->inq_edge(i)), g.inq_edge_index(source->inq_edge(i)));
    }
    for (int e = 0; e < 4; ++e) {
        const VGraphEdge* c = copy->inq_edge(e);
        const VGraphEdge* s = g.inq_edge(e);
        // The ends must be the copy's own vertices; pointers into the source would dangle once the
        // source is gone.
        EXPECT_EQ(c->inq_vertex1(), copy->inq_vertex(s->inq_vertex1_index()));
        EXPECT_EQ(c->inq_vertex2(), copy->inq_vertex(s->inq_vertex2_index()));
        EXPECT_EQ(c->is_directed(), s->is_directed());
        EXPECT_EQ(c->is_marked(), s->is_marked());
    }
}

TEST(VGraph, ForeignEdgeIndices)
{
    VGraph g = make_graph(3, {{0, 1}, {1, 2}});
    VGraph other = make_graph(2, {{0, 1}});
    // A vertex answers -1 for an edge that is not in its list. The graph itself answers 0 for the
    // same foreign edge, so that answer is no proof of membership.
    EXPECT_EQ(g.inq_vertex(1)->inq_edge_index(other.inq_edge(0)), -1);
    EXPECT_EQ(g.inq_edge_index(other.inq_edge(0)), 0);
}

TEST(VGraph, ChainWalksForwardsAndBackwards)
{
    VGraph g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
    // The next edge is the one met at the second end, the previous one that at the first end. At
    // both ends of the chain the answer is a null pointer.
    EXPECT_EQ(g.inq_edge(0)->inq_next_edge(), g.inq_edge(1));
    EXPECT_EQ(g.inq_edge(1)->inq_next_edge(), g.inq_edge(2));
    EXPECT_EQ(g.inq_edge(2)->inq_next_edge(), nullptr);
    EXPECT_EQ(g.inq_edge(2)->inq_previous_edge(), g.inq_edge(1));
    EXPECT_EQ(g.inq_edge(0)->inq_previous_edge(), nullptr);
}

TEST(VGraph, PermuteMovesVerticesAndRefusesWhatIsNoPermutation)
{
    VGraph g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
    std::vector<VGraphVertex*> before;
    for (int k = 0; k < 4; ++k)
        before.push_back(g.inq_vertex(k));
    // Vertex 0 goes to position 2, vertex 1 to 0, vertex 2 to 3 and vertex 3 to 1. The inverse
    // call below takes the same array and undoes the move.
    ASSERT_TRUE(g.permute(VArray(std::vector<double> {2, 0, 3, 1})));
    // The vertex at position i moves to position p[i], and the edges keep
    // their end objects.
    EXPECT_EQ(g.inq_vertex(2), before[0]);
    EXPECT_EQ(g.inq_vertex(0), before[1]);
    EXPECT_EQ(g.inq_vertex(3), before[2]);
    EXPECT_EQ(g.inq_vertex(1), before[3]);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(g.inq_vertex(k)->inq_index(), k);
    EXPECT_EQ(g.inq_edge(0)->inq_vertex1(), before[0]);
    ASSERT_TRUE(g.permute_inverse(VArray(std::vector<double> {2, 0, 3, 1})));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(g.inq_vertex(k), before[static_cast<std::size_t>(k)]);

    ReportCapture capture;
    // In turn: too short, 1 given twice, 4 out of range, a fraction, and a negative position.
    const std::vector<std::vector<double>> refused = {
        {0, 1, 2}, {0, 1, 1, 2}, {0, 1, 2, 4}, {0, 1.5, 2, 3}, {0, -1, 2, 3},
    };
    for (const auto& p : refused) {
        EXPECT_FALSE(g.permute(VArray(p)));
        EXPECT_FALSE(g.permute_inverse(VArray(p)));
    }
    // A 2 by 2 array has the right number of elements but is no vector, so it is refused too.
    EXPECT_FALSE(g.permute(VArray(2, 2)));
    EXPECT_EQ(capture.last(), "VGraph::permute -- input must be vector with length of #vertices\n");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(g.inq_vertex(k), before[static_cast<std::size_t>(k)]);
}

// ---- plane graph -------------------------------------------------------------------

TEST(VGraph2D, AddEdgeEntersBothIncidentLists)
{
    VGraph2D g;
    g.add_vertex();
    g.add_vertex();
    ASSERT_TRUE(g.add_edge(0, 1, false));
    EXPECT_NE(dynamic_cast<VGraph2DEdge*>(g.inq_edge(0)), nullptr);
    EXPECT_EQ(g.inq_vertex(0)->inq_edge(0), g.inq_edge(0));
    EXPECT_EQ(g.inq_vertex(1)->inq_edge(0), g.inq_edge(0));
    EXPECT_FALSE(g.inq_vertex_2d(0)->inq_position().valid);

    ReportCapture capture;
    EXPECT_FALSE(g.add_edge(0, 0, false));
    EXPECT_EQ(capture.last(), "VGraph2D::add_edge -- vertex indices are the same \n");
    EXPECT_FALSE(g.add_edge(0, 5, false));
    EXPECT_EQ(capture.last(), "VGraph2D::add_edge -- vertex indices are out of range\n");
    // The pair is both equal and out of range, and the range report wins. It also shows that
    // add_undirected_edge goes through the plane graph's own add_edge.
    EXPECT_FALSE(g.add_undirected_edge(99, 99));
    EXPECT_EQ(capture.last(), "VGraph2D::add_edge -- vertex indices are out of range\n");
}

TEST(VGraph2D, AnglesBetweenEdges)
{
    // A = (0,0) -> (10,0) and B = (10,0) -> (10,10) continuing it; C apart.
    VGraph2D g;
    g.add_vertex(VPoint2D(0, 0));
    g.add_vertex(VPoint2D(10, 0));
    g.add_vertex(VPoint2D(10, 10));
    g.add_vertex(VPoint2D(50, 50));
    g.add_vertex(VPoint2D(60, 50));
    g.add_edge(0, 1, false);
    g.add_edge(1, 2, false);
    g.add_edge(3, 4, false);
    const VGraph2DEdge& a = *g.inq_edge_2d(0);
    const VGraph2DEdge& b = *g.inq_edge_2d(1);
    const VGraph2DEdge& c = *g.inq_edge_2d(2);

    struct Case {
        double value;
        double expected;
    };
    // Seen from the shared vertex (10,0), A points at pi and B at pi/2. Going up from pi to pi/2
    // takes 3*pi/2, and the other way round pi/2. The form taking a reference gives the same value
    // for (b, a) as for (a, b).
    const Case cases[] = {
        {a.inq_angle(b, true), 3 * pi / 2},
        {a.inq_angle(b, false), pi / 2},
        {a.inq_angle(&b, true), 3 * pi / 2},
        {a.inq_angle(&b, false), pi / 2},
        {b.inq_angle(a, true), 3 * pi / 2},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(k.value, k.expected, 1e-12);

    ReportCapture capture;
    EXPECT_EQ(a.inq_angle(c, true), 0.0);
    EXPECT_EQ(capture.last(), "VGraph2DEdge:: inq_angle -- the two edges are not adjacent\n");
    // The pointer form needs the first edge to end where the second begins. B ends at (10,10) and
    // A begins at (0,0), so it reports and returns 0.0, which could also be read as an angle.
    EXPECT_EQ(b.inq_angle(&a, true), 0.0);
    EXPECT_EQ(capture.last(), "VGraph2DEdge::inq_angle -- vertices do not connect in correct order");

    // B is the only edge at (10,10), so there is no angle to list there.
    EXPECT_TRUE(b.inq_angles_at_vertex2(true).empty());
    const std::vector<double> at1 = b.inq_angles_at_vertex1(true);
    ASSERT_EQ(at1.size(), 1u);
    // From (0,0) - C to (10,10) - C around C = (10,0): from (-10,0) to (0,10).
    EXPECT_NEAR(at1[0], 3 * pi / 2, 1e-12);
}

TEST(VGraph2D, EdgeGeometry)
{
    VGraph2D g;
    g.add_vertex(VPoint2D(-5, 5));
    g.add_vertex(VPoint2D(15, 5));
    g.add_edge(0, 1, false);
    const VGraph2DEdge& e = *g.inq_edge_2d(0);
    EXPECT_DOUBLE_EQ(e.inq_length(), 20.0);
    EXPECT_EQ(e.inq_point_at(0.5), VPoint2D(5, 5));
    // The parameter is not limited to the edge: -5 + 2 * 20 = 35 lies beyond its second end.
    EXPECT_EQ(e.inq_point_at(2.0), VPoint2D(35, 5));
    EXPECT_EQ(e.inq_direction(), VPoint2D(1, 0));
    EXPECT_EQ(e.inq_normal(true), VPoint2D(0, -1));
    EXPECT_EQ(e.inq_normal(false), VPoint2D(0, 1));
    const VRect box(10.0, 10.0);  // (0,0) to (10,10)
    // Both ends lie outside, at x = -5 and x = 15, so a test of the end points alone would miss
    // this crossing.
    EXPECT_TRUE(e.inq_intersects(box));
    EXPECT_FALSE(e.inq_is_inside(box));
    // Centred on (5,5), this box spans x from -15 to 25 and y from -5 to 15. An edge wholly inside
    // counts as intersecting as well.
    EXPECT_TRUE(e.inq_intersects(VRect(VPoint2D(5, 5), 40, 20, 0)));
    EXPECT_TRUE(e.inq_is_inside(VRect(VPoint2D(5, 5), 40, 20, 0)));
    EXPECT_FALSE(e.inq_intersects(VRect(VPoint2D(5, 50), 4, 4, 0)));

    // An edge of no length (both ends on one point) has no direction: a zero vector,
    // never a number that is not one, and the angles it makes stay finite.
    g.add_vertex(VPoint2D(15, 5));
    // The two vertices have different indices, so the edge is accepted although their positions
    // coincide. The reference e is used again afterwards, so adding an edge must not move the
    // existing edge objects.
    g.add_edge(1, 2, false);
    const VGraph2DEdge& point = *g.inq_edge_2d(1);
    EXPECT_EQ(point.inq_length(), 0.0);
    EXPECT_EQ(point.inq_direction(), VPoint2D(0, 0));
    EXPECT_EQ(point.inq_normal(true), VPoint2D(0, 0));
    EXPECT_TRUE(std::isfinite(e.inq_angle(point, true)));
    for (double a : point.inq_angles_at_vertex1(false))
        EXPECT_TRUE(std::isfinite(a));
}
