/*
 * Checks two max-flow solvers on hand-worked graphs, misuse, random graphs small enough to
 * enumerate, reuse after reset and clear, and large graphs. A RawGraph is generated once, poured
 * into a solver with fill(), solved, and compared by flow value and by the side of each node.
 * Where a cut is rebuilt from isSourceSide, its energy must equal the flow. Generated capacities
 * are whole numbers held in doubles, which is why flows are compared exactly. The parameterized
 * tests run once per solver, while the large ones name their solvers directly.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Pgm/drwnBKMaxFlow.h"
#include "MachineLearning/Pgm/drwnEdmondsKarpMaxFlow.h"

#include "MachineLearningTestSupport.h"
#include "MaxFlowTestSupport.h"


#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace maxflow_test;

// Builds a graph of 1 to 12 nodes, so there are at most 2^12 = 4096 ways to split it. Terminal and
// pair capacities may be negative, but each pair call keeps a sum of at least zero because addEdge
// refuses anything less.
RawGraph randomSmallGraph(std::mt19937& rng)
{
    std::uniform_int_distribution<int> nodes(1, 12);
    std::uniform_int_distribution<int> terminal(-6, 10);
    std::uniform_int_distribution<int> pair(-5, 10);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RawGraph g(nodes(rng));
    // Drawn once per graph, so the trials range from almost no pairs to almost all of them.
    const double density = unit(rng);
    for (int u = 0; u < g.n; u++) {
        // Many nodes without one terminal or both, so free nodes and ties occur.
        if (unit(rng) < 0.6) g.source[u] = terminal(rng);
        if (unit(rng) < 0.6) g.target[u] = terminal(rng);
    }
    for (int u = 0; u < g.n; u++) {
        for (int v = u + 1; v < g.n; v++) {
            if (unit(rng) >= density) continue;
            // About a fifth of the chosen pairs are added twice, to exercise accumulation on an
            // existing pair.
            const int calls = unit(rng) < 0.2 ? 2 : 1;
            for (int c = 0; c < calls; c++) {
                double uv = pair(rng);
                double vu = pair(rng);
                // Repairs a negative sum. With uv = -5 and vu = 2, vu becomes 5 plus 0 to 3, so
                // the sum is 0 to 3.
                if (uv + vu < 0) vu = -uv + std::uniform_int_distribution<int>(0, 3)(rng);
                // The second call on a pair may name it the other way round.
                if (c == 1 && unit(rng) < 0.5) {
                    // Ends and capacities are swapped together, so the call means the same as the
                    // one in the other branch.
                    g.arcs.push_back({v, u, vu, uv});
                } else {
                    g.arcs.push_back({u, v, uv, vu});
                }
            }
        }
    }
    return g;
}

using SolverMaker = std::function<std::unique_ptr<drwnMaxFlow>()>;

// Holds a factory and not a solver, so that each case or trial starts from a fresh object.
struct SolverCase
{
    const char* name;
    SolverMaker make;
};

// The 4 given to the constructors is not a node limit: the random tests add up to 12 nodes. Nodes
// come into being through addNodes.
const SolverCase kSolvers[] = {
    {"BK", [] { return std::unique_ptr<drwnMaxFlow>(new drwnBKMaxFlow(4)); }},
    {"EdmondsKarp", [] { return std::unique_ptr<drwnMaxFlow>(new drwnEdmondsKarpMaxFlow(4)); }},
};

class drwnMaxFlowTest : public LoggerTest, public testing::WithParamInterface<SolverCase>
{
};

// The names become test name suffixes, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Solvers, drwnMaxFlowTest, testing::ValuesIn(kSolvers),
                         [](const testing::TestParamInfo<SolverCase>& info) { return std::string(info.param.name); });

TEST_P(drwnMaxFlowTest, EdgeCases)
{
    struct Case
    {
        const char* name;
        int nodes;
        std::function<void(drwnMaxFlow&)> build;
        double flow;
        std::vector<int> sides;  // 1 source, 2 target, 0 neither
    };
    // A negative terminal capacity is a constant plus a positive capacity on the other terminal.
    // Source -2 costs -2 when the node is on the target side and 0 otherwise, so the flow is -2
    // and the node is on the target side. The lone pair -1 / 3 likewise costs -1 when node 0 is on
    // the source side and node 1 on the target side.
    const std::vector<Case> cases = {
        {"no nodes", 0, [](drwnMaxFlow&) {}, 0.0, {}},
        {"both terminals 5 and 3", 1,
         [](drwnMaxFlow& g) {
             // Three units pass and two remain on the source edge, so the node stays on the source
             // side.
             g.addSourceEdge(0, 5);
             g.addTargetEdge(0, 3);
         },
         3.0, {1}},
        {"negative source capacity", 1, [](drwnMaxFlow& g) { g.addSourceEdge(0, -2); }, -2.0, {2}},
        {"negative target capacity", 1, [](drwnMaxFlow& g) { g.addTargetEdge(0, -2); }, -2.0, {1}},
        {"chain 4, 2, 4", 2,
         [](drwnMaxFlow& g) {
             // The middle edge of 2 is the bottleneck. Both terminal edges keep 2 units, which
             // puts the nodes on opposite sides.
             g.addSourceEdge(0, 4);
             g.addEdge(0, 1, 2, 0);
             g.addTargetEdge(1, 4);
         },
         2.0, {1, 2}},
        {"pair -1 / 3 alone", 2, [](drwnMaxFlow& g) { g.addEdge(0, 1, -1, 3); }, -1.0, {1, 2}},
        {"second addEdge accumulates", 2,
         [](drwnMaxFlow& g) {
             g.addSourceEdge(0, 10);
             g.addTargetEdge(1, 10);
             g.addEdge(0, 1, 2, 0);
             // Named the other way round, this adds 3 to the direction 0 to 1, giving 2 + 3 = 5.
             g.addEdge(1, 0, 0, 3);
         },
         5.0, {1, 2}},
        {"isolated node stays free", 3,
         [](drwnMaxFlow& g) {
             // Nodes 0 and 1 repeat the chain above. Node 2 has no edges, so neither terminal
             // reaches it and both side queries are false.
             g.addSourceEdge(0, 4);
             g.addEdge(0, 1, 2, 0);
             g.addTargetEdge(1, 4);
         },
         2.0, {1, 2, 0}},
        {"accumulated terminal calls", 1,
         [](drwnMaxFlow& g) {
             // The source sums to 3 + 4 = 7 and the target to 6 - 1 = 5. Five units pass and two
             // are left on the source edge.
             g.addSourceEdge(0, 3);
             g.addSourceEdge(0, 4);
             g.addTargetEdge(0, 6);
             g.addTargetEdge(0, -1);
         },
         5.0, {1}},
        {"negative pair capacity moved to the terminals", 2,
         [](drwnMaxFlow& g) {
             // With node 0 on the target side and node 1 on the source side the cost is 3. Putting
             // both on one side costs 10, and the opposite split costs -1 + 10 + 10 = 19.
             g.addEdge(0, 1, -1, 3);
             g.addSourceEdge(1, 10);
             g.addTargetEdge(0, 10);
         },
         3.0, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = GetParam().make();
        g->addNodes(c.nodes);
        c.build(*g);
        EXPECT_EQ(g->solve(), c.flow);
        // Stops here on a wrong node count, because c.sides is indexed by node below.
        ASSERT_EQ(static_cast<int>(c.sides.size()), g->numNodes());
        for (int u = 0; u < g->numNodes(); u++) {
            EXPECT_EQ(g->isSourceSide(u), c.sides[u] == 1) << "node " << u;
            EXPECT_EQ(g->isTargetSide(u), c.sides[u] == 2) << "node " << u;
        }
        // Solving again continues from the residual graph and finds nothing more.
        EXPECT_EQ(g->solve(), c.flow);
    }
}

TEST_P(drwnMaxFlowTest, MisuseIsFatal)
{
    struct Case
    {
        const char* name;
        std::function<void(drwnMaxFlow&)> call;
        // Matched against the condition text in the exception, so renaming _nodes, it or jt in the
        // solvers breaks these cases.
        const char* text;
    };
    const std::vector<Case> cases = {
        {"source edge out of range", [](drwnMaxFlow& g) { g.addSourceEdge(3, 1); }, "(u >= 0) && (u < (int)_nodes.size())"},
        {"target edge negative index", [](drwnMaxFlow& g) { g.addTargetEdge(-1, 1); }, "(u >= 0) && (u < (int)_nodes.size())"},
        {"edge v out of range", [](drwnMaxFlow& g) { g.addEdge(0, 3, 1, 1); }, "(v >= 0) && (v < (int)_nodes.size())"},
        {"self loop", [](drwnMaxFlow& g) { g.addEdge(1, 1, 1, 1); }, "u != v"},
        {"new pair with negative sum", [](drwnMaxFlow& g) { g.addEdge(0, 1, -3, 2); }, "cap_uv + cap_vu >= 0.0"},
        {"existing pair driven negative",
         [](drwnMaxFlow& g) {
             g.addEdge(0, 1, 1, 1);
             // In terms of the first call this adds -1 to 0 to 1 and -2 to 1 to 0, leaving 0 and
             // -1. On an existing pair the accumulated sum is what is checked.
             g.addEdge(1, 0, -2, -1);
         },
         "it->second + jt->second >= 0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = GetParam().make();
        // Valid indices are 0 to 2, so 3 and -1 lie just outside the range.
        g->addNodes(3);
        ConsoleCapture capture;
        try {
            c.call(*g);
            ADD_FAILURE() << "no fatal check";
        } catch (const drwnFatalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

TEST_P(drwnMaxFlowTest, RandomSmallGraphsMatchEnumeration)
{
    // The fixed seed gives both solvers the same 200 graphs and makes a reported trial number
    // repeatable.
    std::mt19937 rng(78);
    for (int trial = 0; trial < 200; trial++) {
        const RawGraph raw = randomSmallGraph(rng);
        const Enumeration best = enumerate(raw);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(raw.n) + " nodes");
        auto g = GetParam().make();
        g->addNodes(raw.n);
        raw.fill(*g);
        const double flow = g->solve();
        ASSERT_EQ(flow, best.minimum);
        std::vector<bool> side(raw.n);
        for (int u = 0; u < raw.n; u++) {
            // A node reachable from the source in the residual graph is on the source side of
            // every minimum cut, and the target side mirrors this. Nodes that can go either way
            // must report neither.
            EXPECT_EQ(g->isSourceSide(u), static_cast<bool>(best.alwaysSource[u])) << "node " << u;
            EXPECT_EQ(g->isTargetSide(u), static_cast<bool>(best.alwaysTarget[u])) << "node " << u;
            // Free nodes count as target side here. The nodes reachable from the source form a
            // minimum cut by themselves, so the energy must still equal the flow.
            side[u] = g->isSourceSide(u);
        }
        EXPECT_EQ(raw.energy(side), flow);
        EXPECT_EQ(g->solve(), flow);
    }
}

TEST_P(drwnMaxFlowTest, ResetRefillsTheSameShapeAndClearEmpties)
{
    std::mt19937 rng(7);
    RawGraph first = randomSmallGraph(rng);
    while (first.n < 6 || first.arcs.empty()) first = randomSmallGraph(rng);
    // A second problem of the same shape with new capacities.
    RawGraph second = first;
    // No negative values, so no pair can fail the sum check in addEdge.
    std::uniform_int_distribution<int> cap(0, 9);
    for (int u = 0; u < second.n; u++) {
        second.source[u] = cap(rng);
        second.target[u] = cap(rng);
    }
    for (auto& a : second.arcs) {
        a.uv = cap(rng);
        a.vu = cap(rng);
    }

    auto g = GetParam().make();
    g->addNodes(first.n);
    first.fill(*g);
    EXPECT_EQ(g->solve(), enumerate(first).minimum);
    // Keeps the nodes but drops flow, capacities and sides, so the second problem must solve as if
    // it were new.
    g->reset();
    EXPECT_EQ(g->flowValue(), 0.0);
    EXPECT_EQ(g->numNodes(), first.n);
    for (int u = 0; u < g->numNodes(); u++) EXPECT_FALSE(g->isSourceSide(u) || g->isTargetSide(u));
    second.fill(*g);
    const Enumeration best = enumerate(second);
    EXPECT_EQ(g->solve(), best.minimum);
    for (int u = 0; u < second.n; u++) EXPECT_EQ(g->isSourceSide(u), static_cast<bool>(best.alwaysSource[u]));

    g->clear();
    EXPECT_EQ(g->numNodes(), 0);
    EXPECT_EQ(g->flowValue(), 0.0);
    EXPECT_EQ(g->solve(), 0.0);
    // After clear, numbering starts again at 0, and the calls below depend on that.
    EXPECT_EQ(g->addNodes(2), 0);
    g->addSourceEdge(0, 1);
    g->addEdge(0, 1, 5, 0);
    g->addTargetEdge(1, 2);
    // The path allows min(1, 5, 2) = 1.
    EXPECT_EQ(g->solve(), 1.0);
}

// Makes n * degree / 2 random draws, for example 10000 * 6 / 2 = 30000. Draws with equal ends are
// skipped because addEdge refuses self loops. Repeated pairs stay in and accumulate.
RawGraph randomLargeGraph(std::mt19937& rng, int n, int degree)
{
    RawGraph g(n);
    std::uniform_int_distribution<int> cap(0, 100);
    std::uniform_int_distribution<int> node(0, n - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int u = 0; u < n; u++) {
        if (unit(rng) < 0.3) g.source[u] = cap(rng);
        if (unit(rng) < 0.3) g.target[u] = cap(rng);
    }
    for (int i = 0; i < n * degree / 2; i++) {
        const int u = node(rng);
        const int v = node(rng);
        if (u != v) g.arcs.push_back({u, v, double(cap(rng)), double(cap(rng))});
    }
    return g;
}

// An eight-connected grid with image-like capacities: smooth terminal ramps with noise
// and strong pair terms except across a few edges.
RawGraph gridGraph(std::mt19937& rng, int w, int h)
{
    RawGraph g(w * h);
    std::uniform_int_distribution<int> noise(0, 20);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int u = y * w + x;
            // A disc around the centre with squared radius w * h / 8, which is 1250 or about 35
            // pixels for a 100 by 100 grid. Nodes inside lean to the source and the others to the
            // target.
            const bool inside = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (w * h) / 8;
            g.source[u] = (inside ? 40 : 5) + noise(rng);
            g.target[u] = (inside ? 5 : 40) + noise(rng);
            // Right, down-left, down and down-right. The other four neighbours are reached from
            // their own side, so each pair is added once.
            const int dx[] = {1, -1, 0, 1};
            const int dy[] = {0, 1, 1, 1};
            for (int k = 0; k < 4; k++) {
                const int xx = x + dx[k];
                const int yy = y + dy[k];
                // No test for yy < 0 is needed because dy is never negative.
                if (xx < 0 || xx >= w || yy >= h) continue;
                const double c = 10 + noise(rng);
                g.arcs.push_back({u, yy * w + xx, c, c});
            }
        }
    }
    return g;
}

TEST(drwnMaxFlowLargeTest, BKMatchesBoostOnLargeGraphs)
{
    // One generator feeds all four graphs in turn, so changing or reordering one changes those
    // after it.
    std::mt19937 rng(2026);
    std::vector<std::pair<std::string, RawGraph>> graphs;
    graphs.emplace_back("random 10^4 nodes", randomLargeGraph(rng, 10000, 6));
    graphs.emplace_back("random 3*10^4 nodes", randomLargeGraph(rng, 30000, 4));
    graphs.emplace_back("grid 100x100", gridGraph(rng, 100, 100));
    graphs.emplace_back("grid 320x320", gridGraph(rng, 320, 320));
    for (const auto& [name, raw] : graphs) {
        SCOPED_TRACE(name);
        drwnBKMaxFlow g(raw.n);
        g.addNodes(raw.n);
        raw.fill(g);
        const double flow = g.solve();
        EXPECT_EQ(flow, boostMaxFlow(raw));
        std::vector<bool> side(raw.n);
        for (int u = 0; u < raw.n; u++) side[u] = g.isSourceSide(u);
        EXPECT_EQ(raw.energy(side), flow);
    }
}

TEST(drwnMaxFlowLargeTest, EdmondsKarpMatchesBKOnMidSizeGraph)
{
    std::mt19937 rng(31);
    const RawGraph raw = randomLargeGraph(rng, 2000, 5);
    drwnBKMaxFlow bk;
    drwnEdmondsKarpMaxFlow ek;
    bk.addNodes(raw.n);
    ek.addNodes(raw.n);
    raw.fill(bk);
    raw.fill(ek);
    // BK serves as the reference here. Sides are compared as well as flow, since they depend on
    // the graph and not on which maximum flow was found.
    const double flow = bk.solve();
    EXPECT_EQ(ek.solve(), flow);
    for (int u = 0; u < raw.n; u++) {
        EXPECT_EQ(ek.isSourceSide(u), bk.isSourceSide(u)) << u;
        EXPECT_EQ(ek.isTargetSide(u), bk.isTargetSide(u)) << u;
    }
}

}  // namespace
