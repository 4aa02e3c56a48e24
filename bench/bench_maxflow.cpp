// Minimum s-t cuts: the framework's Boykov-Kolmogorov solver, given the graph directly
// and through the Gc grid adapter, beside Boost's boykov_kolmogorov_max_flow on the same
// graphs (each side builds its graph and solves in every iteration): a 512 x 512
// eight-connected grid with image-like capacities and a 3,000-node CRF graph with six
// neighbours per node.

#include "BenchAgainst.h"

#include "MachineLearning/Gc/Flow/Grid/Kohli.h"
#include "MachineLearning/Pgm/drwnBKMaxFlow.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Synthetic cut problems are generated once in a neutral form, and each solver builds its own
// graph from that form inside the timed call. Terminal capacities are stored per node and the
// remaining arcs in a directed list, while the grid generator also fills a dense table for the Gc
// adapter. Before timing, both sides solve the problem once and their flow values must agree. A
// mismatch throws, so no times are taken for differing results.
struct Arc
{
    int u, v, cap;
};

// The source and sink vectors hold one capacity per node, and n leaves out the two terminals. An
// arc carries flow capacity from u to v only; the opposite direction needs an entry of its own.
struct Problem
{
    int n = 0;
    std::vector<int> source, sink;
    std::vector<Arc> arcs;
};

// A bright disc on a dark noisy background: terminal costs from the grey level, pair
// capacities falling off with the grey difference, as the selection brush builds them.
Problem imageGrid(int w, int h, Gc::Energy::Neighbourhood<2, int>& nb, std::vector<int>& arcCap)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 18.0);
    std::vector<double> grey(size_t(w) * h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const double r = std::hypot(x - w / 2.0, y - h / 2.0);
            grey[size_t(y) * w + x] = (r < w / 3.0 ? 180.0 : 70.0) + noise(rng);
        }
    }
    // The neighbourhood must be filled before the table is sized, since its element count is the
    // table's row length.
    nb.Box(Gc::Math::Algebra::Vector<2, int>(1, 1), false);
    Problem p;
    p.n = w * h;
    p.source.resize(p.n);
    p.sink.resize(p.n);
    // Entry u * Elements() + a belongs to the a-th neighbour of node u. Neighbours outside the
    // image keep this zero.
    arcCap.assign(size_t(p.n) * nb.Elements(), 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int u = y * w + x;
            const double g = std::clamp(grey[u], 0.0, 255.0);
            // Both capacities are truncated: a grey of 180.7 gives 180 towards the source and 74
            // towards the sink.
            p.source[u] = int(g);
            p.sink[u] = int(255 - g);
            for (size_t a = 0; a < nb.Elements(); a++) {
                const int nx = x + nb[a][0];
                const int ny = y + nb[a][1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const double d = grey[u] - grey[size_t(ny) * w + nx];
                // Equal greys give 512 - 16 = 496, a difference of 64 gives 69 - 16 = 53, and a
                // step of 110 across the disc's edge ends at 0. The difference is squared, so the
                // capacity is the same seen from either pixel.
                const int cap = std::max(0, int(512 * std::exp(-d * d / 2048.0)) - 16);
                arcCap[size_t(u) * nb.Elements() + a] = cap;
                // Arcs of zero capacity carry no flow, so leaving them out keeps the list shorter
                // without changing the maximum flow the dense table gives.
                if (cap > 0) p.arcs.push_back({u, ny * w + nx, cap});
            }
        }
    }
    return p;
}

// Superpixel-like CRF: nodes on a 60 x 50 hexagonal layout, six neighbours each, unary
// costs from a noisy two-class score and contrast-scaled Potts pair terms.
Problem crfGraph()
{
    const int w = 60;
    const int h = 50;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> unary(0, 1000);
    std::uniform_int_distribution<int> pair(50, 400);
    Problem p;
    p.n = w * h;
    p.source.resize(p.n);
    p.sink.resize(p.n);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int u = y * w + x;
            const int bias = (x < w / 2) ? 300 : -300;
            // The bias pulls the left half to the source and the right half to the sink. On the
            // left, draws of 450 and 200 give 750 and max(0, 200 - 300) = 0.
            p.source[u] = std::max(0, unary(rng) + bias);
            p.sink[u] = std::max(0, unary(rng) - bias);
            // Right, and the two neighbours of the next row on a hexagonal layout.
            const int shift = y % 2;
            // Odd rows are shifted half a cell right: (5, 2) links down to (4, 3) and (5, 3), but
            // (5, 3) links to (5, 4) and (6, 4). Listing three neighbours per node visits each
            // pair once; the other three links come from the left and upper nodes.
            const int nbrs[3][2] = {{x + 1, y}, {x - 1 + shift, y + 1}, {x + shift, y + 1}};
            for (const auto& q : nbrs) {
                // Rows only go forward, so q[1] needs no test against zero.
                if (q[0] < 0 || q[0] >= w || q[1] >= h) continue;
                const int c = pair(rng);
                // One draw serves both directions, so separating the two nodes costs the same
                // whichever side each falls on.
                p.arcs.push_back({u, q[1] * w + q[0], c});
                p.arcs.push_back({q[1] * w + q[0], u, c});
            }
        }
    }
    return p;
}

double solveOurs(const Problem& p)
{
    drwnBKMaxFlow g(unsigned(p.n));
    g.addNodes(p.n);
    for (int u = 0; u < p.n; u++) {
        g.addSourceEdge(u, p.source[u]);
        g.addTargetEdge(u, p.sink[u]);
    }
    // The last argument gives the opposite direction no capacity, matching the zero-capacity
    // reverse edge on the Boost side.
    for (const Arc& a : p.arcs) g.addEdge(a.u, a.v, a.cap, 0.0);
    return g.solve();
}

double solveBoost(const Problem& p)
{
    using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
    using Graph = boost::adjacency_list<
        boost::vecS, boost::vecS, boost::directedS,
        boost::property<boost::vertex_color_t, boost::default_color_type,
                        boost::property<boost::vertex_distance_t, long,
                                        boost::property<boost::vertex_predecessor_t, Traits::edge_descriptor>>>,
        boost::property<boost::edge_capacity_t, double,
                        boost::property<boost::edge_residual_capacity_t, double,
                                        boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;
    // The two extra vertices are the terminals: p.n is the source and p.n + 1 the sink.
    Graph g(p.n + 2);
    auto capacity = boost::get(boost::edge_capacity, g);
    auto reverse = boost::get(boost::edge_reverse, g);
    // The algorithm needs every edge linked to a reverse edge on which it can return flow. A pair
    // of opposite arcs therefore becomes four edges, which the vector edge lists accept as
    // parallel edges.
    auto addPair = [&](int a, int b, double ab) {
        const auto e = boost::add_edge(a, b, g).first;
        const auto r = boost::add_edge(b, a, g).first;
        capacity[e] = ab;
        capacity[r] = 0;
        reverse[e] = r;
        reverse[r] = e;
    };
    for (int u = 0; u < p.n; u++) {
        if (p.source[u] > 0) addPair(p.n, u, p.source[u]);
        if (p.sink[u] > 0) addPair(u, p.n + 1, p.sink[u]);
    }
    for (const Arc& a : p.arcs) addPair(a.u, a.v, a.cap);
    return boost::boykov_kolmogorov_max_flow(g, p.n, p.n + 1);
}

void check(double ours, double boost)
{
    // Exact comparison works because all capacities are whole numbers. The grid's total is at most
    // 262,144 * 255, about 67 million, which a double holds exactly and a 32-bit int also fits.
    if (ours != boost) throw std::runtime_error("max-flow differs from Boost's");
}

void bk_grid_512_against_boost(benchmark::State& state)
{
    Gc::Energy::Neighbourhood<2, int> nb;
    std::vector<int> arcCap;
    const Problem p = imageGrid(512, 512, nb, arcCap);
    check(solveOurs(p), solveBoost(p));
    run_against(
        state, "boost", [&] { benchmark::DoNotOptimize(solveOurs(p)); },
        [&] { benchmark::DoNotOptimize(solveBoost(p)); });
}

void gc_grid_512_against_boost(benchmark::State& state)
{
    Gc::Energy::Neighbourhood<2, int> nb;
    std::vector<int> arcCap;
    const Problem p = imageGrid(512, 512, nb, arcCap);
    auto viaGc = [&] {
        Gc::Flow::Grid::Kohli<2, int, int, int, 0> grid;
        grid.Init(Gc::Math::Algebra::Vector<2, unsigned int>(512, 512), nb);
        for (int u = 0; u < p.n; u++) {
            grid.SetTerminalArcCap(unsigned(u), p.source[u], p.sink[u]);
            // Index a must follow the same neighbourhood order that imageGrid used for the table,
            // so the same nb is passed to Init.
            for (unsigned a = 0; a < nb.Elements(); a++) grid.SetArcCap(unsigned(u), a, arcCap[size_t(u) * nb.Elements() + a]);
        }
        return grid.FindMaxFlow();
    };
    check(viaGc(), solveBoost(p));
    run_against(
        state, "boost", [&] { benchmark::DoNotOptimize(viaGc()); }, [&] { benchmark::DoNotOptimize(solveBoost(p)); });
}

void bk_crf_3000_against_boost(benchmark::State& state)
{
    const Problem p = crfGraph();
    check(solveOurs(p), solveBoost(p));
    run_against(
        state, "boost", [&] { benchmark::DoNotOptimize(solveOurs(p)); },
        [&] { benchmark::DoNotOptimize(solveBoost(p)); });
}

} // namespace

#pragma GCC diagnostic pop

BENCHMARK(bk_grid_512_against_boost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(gc_grid_512_against_boost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(bk_crf_3000_against_boost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
