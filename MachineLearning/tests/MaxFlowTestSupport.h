#pragma once

// Oracles of the max-flow tests: a graph kept as the caller gave it, the minimum cut by
// enumerating every labelling, and Boost's Boykov-Kolmogorov solver.

#include "MachineLearning/Pgm/drwnMaxFlow.h"

// Boost's graph code trips GCC's may-be-uninitialised analysis inside its own iterators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>

#include <limits>
#include <vector>

namespace maxflow_test {

// A graph as the caller gave it, raw capacities included, so any labelling's cut energy
// can be computed without the solver's rewriting of negative capacities.
struct RawGraph
{
    int n = 0;
    std::vector<double> source;
    std::vector<double> target;
    struct Arc
    {
        int u, v;
        double uv, vu;
    };
    std::vector<Arc> arcs;

    explicit RawGraph(int nodes) : n(nodes), source(nodes, 0.0), target(nodes, 0.0) {}

    // side[u]: true for the source side.
    double energy(const std::vector<bool>& side) const
    {
        double e = 0.0;
        for (int u = 0; u < n; u++) e += side[u] ? target[u] : source[u];
        for (const Arc& a : arcs) {
            if (side[a.u] && !side[a.v]) e += a.uv;
            if (side[a.v] && !side[a.u]) e += a.vu;
        }
        return e;
    }

    void fill(drwnMaxFlow& g) const
    {
        for (int u = 0; u < n; u++) {
            g.addSourceEdge(u, source[u]);
            g.addTargetEdge(u, target[u]);
        }
        for (const Arc& a : arcs) g.addEdge(a.u, a.v, a.uv, a.vu);
    }
};

struct Enumeration
{
    double minimum = std::numeric_limits<double>::infinity();
    std::vector<bool> alwaysSource;
    std::vector<bool> alwaysTarget;
};

inline Enumeration enumerate(const RawGraph& g)
{
    Enumeration r;
    r.alwaysSource.assign(g.n, true);
    r.alwaysTarget.assign(g.n, true);
    std::vector<bool> side(g.n);
    for (unsigned mask = 0; mask < (1u << g.n); mask++) {
        for (int u = 0; u < g.n; u++) side[u] = (mask >> u) & 1u;
        const double e = g.energy(side);
        if (e < r.minimum) {
            r.minimum = e;
            r.alwaysSource.assign(g.n, true);
            r.alwaysTarget.assign(g.n, true);
        }
        if (e == r.minimum) {
            for (int u = 0; u < g.n; u++) {
                if (!side[u]) r.alwaysSource[u] = false;
                if (side[u]) r.alwaysTarget[u] = false;
            }
        }
    }
    return r;
}

// Boost's Boykov-Kolmogorov solver as the oracle for large graphs (non-negative
// capacities; nodes n and n + 1 are the terminals).
inline double boostMaxFlow(const RawGraph& raw)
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
    Graph g(raw.n + 2);
    auto capacity = boost::get(boost::edge_capacity, g);
    auto reverse = boost::get(boost::edge_reverse, g);
    auto addPair = [&](int a, int b, double ab, double ba) {
        const auto e = boost::add_edge(a, b, g).first;
        const auto r = boost::add_edge(b, a, g).first;
        capacity[e] = ab;
        capacity[r] = ba;
        reverse[e] = r;
        reverse[r] = e;
    };
    const int s = raw.n;
    const int t = raw.n + 1;
    for (int u = 0; u < raw.n; u++) {
        if (raw.source[u] > 0) addPair(s, u, raw.source[u], 0);
        if (raw.target[u] > 0) addPair(u, t, raw.target[u], 0);
    }
    for (const auto& a : raw.arcs) addPair(a.u, a.v, a.uv, a.vu);
    return boost::boykov_kolmogorov_max_flow(g, s, t);
}

}  // namespace maxflow_test

#pragma GCC diagnostic pop
