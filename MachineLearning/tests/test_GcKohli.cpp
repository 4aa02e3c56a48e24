/*
 * Checks the grid max-flow solver against independent answers. Random problems are built twice
 * with the same numbers, as per-node arc capacities for the grid and as a plain RawGraph, so that
 * flows and node sides can be compared. Small grids are compared with the enumeration of every
 * labelling, large ones with drwnBKMaxFlow and Boost. The remaining tests fix the arc order, the
 * replacing of capacities, and the calls that must throw. In each of them Init comes before the
 * setters, and FindMaxFlow before NodeOrigin.
 */
#include "MachineLearning/Gc/Flow/Grid/Kohli.h"
#include "MachineLearning/Pgm/drwnBKMaxFlow.h"

#include "MaxFlowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using namespace maxflow_test;
using Grid = Gc::Flow::Grid::Kohli<2, int, int, int, 0>;
using Size = Gc::Math::Algebra::Vector<2, unsigned int>;
using Nb = Gc::Energy::Neighbourhood<2, int>;

// Box reaches one step along both axes, and false leaves the centre out, which gives eight
// offsets. Arc indices below follow this order; index 4, for example, is (1, 0), the arc to the
// right.
Nb eightNeighbours()
{
    Nb nb;
    nb.Box(Gc::Math::Algebra::Vector<2, int>(1, 1), false);
    return nb;
}

// One grid problem, kept both for the adapter and as the plain graph it stands for.
struct GridProblem
{
    unsigned w, h;
    RawGraph raw;
    std::vector<std::vector<int>> arcCap;  // per node, per arc
    std::vector<int> source, sink;

    // Sizes raw alone; source, sink and arcCap stay empty until randomGridProblem sets them, and
    // fill must not run before that.
    GridProblem(unsigned width, unsigned height) : w(width), h(height), raw(int(width * height)) {}

    void fill(Grid& g, const Nb& nb) const
    {
        // Init has to come first, as the setters throw on a grid without a size.
        g.Init(Size(w, h), nb);
        for (unsigned u = 0; u < w * h; u++) {
            g.SetTerminalArcCap(u, source[u], sink[u]);
            for (unsigned a = 0; a < arcCap[u].size(); a++) g.SetArcCap(u, a, arcCap[u][a]);
        }
    }
};

// Terminal capacities may start below zero through terminalLow, while arc capacities start at 0
// because SetArcCap refuses negative ones.
GridProblem randomGridProblem(std::mt19937& rng, unsigned w, unsigned h, int terminalLow, int capHigh)
{
    const Nb nb = eightNeighbours();
    GridProblem p(w, h);
    std::uniform_int_distribution<int> terminal(terminalLow, capHigh);
    std::uniform_int_distribution<int> cap(0, capHigh);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = int(w * h);
    p.source.resize(n);
    p.sink.resize(n);
    p.arcCap.assign(n, std::vector<int>(nb.Elements(), 0));
    for (int u = 0; u < n; u++) {
        p.source[u] = unit(rng) < 0.7 ? terminal(rng) : 0;
        p.sink[u] = unit(rng) < 0.7 ? terminal(rng) : 0;
        p.raw.source[u] = p.source[u];
        p.raw.target[u] = p.sink[u];
        // Nodes are numbered row by row: with w = 3, node 5 is x = 2, y = 1.
        const int x = u % int(w);
        const int y = u / int(w);
        for (unsigned a = 0; a < nb.Elements(); a++) {
            // A skipped arc keeps the 0 from assign and gets no entry in raw, so both forms still
            // agree.
            if (unit(rng) < 0.3) continue;
            const int c = cap(rng);
            p.arcCap[u][a] = c;  // set even where the arc leaves the grid: ignored there
            const int nx = x + nb[a][0];
            const int ny = y + nb[a][1];
            // Both axes need the check: with w = 3, going right from node 2 gives nx = 3, and the
            // index 0 * 3 + 3 would be node 3, the start of the next row.
            if (nx < 0 || ny < 0 || nx >= int(w) || ny >= int(h)) continue;
            // The reverse capacity is 0 here because the neighbour adds its own arc back when its
            // turn comes.
            p.raw.arcs.push_back({u, ny * int(w) + nx, double(c), 0.0});
        }
    }
    return p;
}

TEST(GcKohliTest, NeighbourhoodBoxListsTheEightArcsWithXFastest)
{
    const Nb nb = eightNeighbours();
    const int expected[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    ASSERT_EQ(nb.Elements(), 8u);
    for (int a = 0; a < 8; a++) {
        EXPECT_EQ(nb[a][0], expected[a][0]) << a;
        EXPECT_EQ(nb[a][1], expected[a][1]) << a;
    }
}

TEST(GcKohliTest, SmallGridsMatchEnumeration)
{
    std::mt19937 rng(1978);
    // No grid has more than 12 nodes, so enumerate visits at most 4096 labellings; 80 trials use
    // each size ten times.
    const unsigned sizes[][2] = {{1, 1}, {2, 1}, {1, 5}, {3, 3}, {4, 3}, {3, 4}, {2, 6}, {6, 2}};
    const Nb nb = eightNeighbours();
    for (int trial = 0; trial < 80; trial++) {
        const auto& s = sizes[trial % 8];
        const GridProblem p = randomGridProblem(rng, s[0], s[1], -5, 9);
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Enumeration best = enumerate(p.raw);
        Grid g;
        p.fill(g, nb);
        // The minimum may be below zero because terminals go down to -5. All capacities are whole
        // numbers, so the doubles are exact and the cast loses nothing.
        EXPECT_EQ(g.FindMaxFlow(), int(best.minimum));
        for (int u = 0; u < p.raw.n; u++) {
            // A node has an origin only if every minimum cut puts it on that side; where minimum
            // cuts differ, it must be neither Source nor Sink.
            const Gc::Flow::Origin o = g.NodeOrigin(u);
            EXPECT_EQ(o == Gc::Flow::Source, static_cast<bool>(best.alwaysSource[u])) << u;
            EXPECT_EQ(o == Gc::Flow::Sink, static_cast<bool>(best.alwaysTarget[u])) << u;
        }
    }
}

TEST(GcKohliTest, SecondSetCallReplacesAndTerminalsMayChangeAfterAFlow)
{
    const Nb nb = eightNeighbours();
    Grid g;
    g.Init(Size(2, 1), nb);
    g.SetTerminalArcCap(0, 9, 0);
    g.SetTerminalArcCap(1, 0, 9);
    // Arc 4 of node 0 leads to node 1, so the flow is limited to min(9, 2, 9) = 2.
    g.SetArcCap(0, 4, 7);
    g.SetArcCap(0, 4, 2);  // replaces 7
    EXPECT_EQ(g.FindMaxFlow(), 2);
    EXPECT_EQ(g.NodeOrigin(0), Gc::Flow::Source);
    EXPECT_EQ(g.NodeOrigin(1), Gc::Flow::Sink);
    g.SetTerminalArcCap(0, 1, 0);  // replaces 9; the next flow starts from the stored capacities
    EXPECT_EQ(g.FindMaxFlow(), 1);
    g.Init(Size(2, 1), nb);  // a fresh grid: everything 0 again
    EXPECT_EQ(g.FindMaxFlow(), 0);
    EXPECT_EQ(g.NodeOrigin(0), Gc::Flow::Free);
}

TEST(GcKohliTest, LargeGridsMatchTheSolverGivenTheGraphAndBoost)
{
    std::mt19937 rng(512);
    const Nb nb = eightNeighbours();
    const unsigned sizes[][2] = {{100, 100}, {317, 211}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        // The lower limit is 0 because boostMaxFlow leaves out terminals that are not positive.
        const GridProblem p = randomGridProblem(rng, s[0], s[1], 0, 60);
        Grid g;
        p.fill(g, nb);
        const int flow = g.FindMaxFlow();
        drwnBKMaxFlow direct;
        direct.addNodes(p.raw.n);
        p.raw.fill(direct);
        EXPECT_EQ(double(flow), direct.solve());
        EXPECT_EQ(double(flow), boostMaxFlow(p.raw));
        std::vector<bool> side(p.raw.n);
        for (int u = 0; u < p.raw.n; u++) {
            // Free nodes count as the target side here, as they do for isSourceSide.
            side[u] = g.NodeOrigin(u) == Gc::Flow::Source;
            ASSERT_EQ(side[u], direct.isSourceSide(u)) << u;
        }
        // A labelling whose cut energy equals the flow is itself a minimum cut, which checks the
        // sides without relying on another solver.
        EXPECT_EQ(p.raw.energy(side), double(flow));
    }
}

TEST(GcKohliTest, MisuseThrows)
{
    const Nb nb = eightNeighbours();
    struct Case
    {
        const char* name;
        std::function<void(Grid&)> call;
    };
    // A 3 x 2 grid has nodes 0 to 5 and arcs 0 to 7, so 6 and 8 in the cases below are the first
    // values out of range.
    auto ready = [&](Grid& g) { g.Init(Size(3, 2), nb); };
    const std::vector<Case> cases = {
        {"SetArcCap before Init", [](Grid& g) { g.SetArcCap(0, 0, 1); }},
        {"SetTerminalArcCap before Init", [](Grid& g) { g.SetTerminalArcCap(0, 1, 1); }},
        {"FindMaxFlow before Init", [](Grid& g) { g.FindMaxFlow(); }},
        {"NodeOrigin before Init", [](Grid& g) { g.NodeOrigin(0); }},
        {"arc node out of range", [&](Grid& g) { ready(g); g.SetArcCap(6, 0, 1); }},
        {"terminal node out of range", [&](Grid& g) { ready(g); g.SetTerminalArcCap(6, 1, 1); }},
        {"origin node out of range", [&](Grid& g) { ready(g); g.FindMaxFlow(); g.NodeOrigin(6); }},
        {"arc index out of range", [&](Grid& g) { ready(g); g.SetArcCap(0, 8, 1); }},
        {"negative arc capacity", [&](Grid& g) { ready(g); g.SetArcCap(0, 4, -1); }},
        {"arc change after a flow", [&](Grid& g) { ready(g); g.FindMaxFlow(); g.SetArcCap(0, 4, 1); }},
        {"origin before a flow", [&](Grid& g) { ready(g); g.NodeOrigin(0); }},
        {"neighbourhood with the centre",
         [](Grid& g) {
             Nb box;
             box.Box(Gc::Math::Algebra::Vector<2, int>(1, 1), true);
             g.Init(Size(2, 2), box);
         }},
        {"flow beyond int",
         [&](Grid& g) {
             // Each node alone can pass 2000000000 from source to sink; the two together make
             // 4000000000, above the int limit of 2147483647.
             g.Init(Size(2, 1), nb);
             g.SetTerminalArcCap(0, 2000000000, 2000000000);
             g.SetTerminalArcCap(1, 2000000000, 2000000000);
             g.FindMaxFlow();
         }},
    };
    for (const Case& c : cases) {
        // A new grid for each case keeps the state left by one throw out of the next.
        Grid g;
        EXPECT_ANY_THROW(c.call(g)) << c.name;
    }
}

}  // namespace
