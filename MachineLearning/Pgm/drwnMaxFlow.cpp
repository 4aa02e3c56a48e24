/*
 * Holds the graph on which the solvers work: per node a source capacity, a target capacity and a
 * map from neighbour to residual capacity. The edge functions keep stored capacities non-negative
 * by moving negative ones to the terminals and booking the constant in _flowValue, which may
 * therefore be below zero before a solve. Solving uses up the capacities in place, so a new
 * problem on the same nodes needs reset and fresh edges.
 */
#include "MachineLearning/Pgm/drwnMaxFlow.h"

#include "MachineLearning/Base/drwnLogger.h"

#include <algorithm>

drwnMaxFlow::drwnMaxFlow(unsigned maxNodes)
{
    _sourceCapacity.reserve(maxNodes);
    _targetCapacity.reserve(maxNodes);
    _nodes.reserve(maxNodes);
}

drwnMaxFlow::~drwnMaxFlow() = default;

int drwnMaxFlow::addNodes(int n)
{
    DRWN_ASSERT(n >= 0);
    // Taken before the resize, so it is the index of the first new node.
    const int first = numNodes();
    _nodes.resize(_nodes.size() + static_cast<size_t>(n));
    _sourceCapacity.resize(_nodes.size(), 0.0);
    _targetCapacity.resize(_nodes.size(), 0.0);
    return first;
}

void drwnMaxFlow::addSourceEdge(int u, double c)
{
    DRWN_ASSERT((u >= 0) && (u < (int)_nodes.size()));
    // With c = -3 the flow takes -3 and the target capacity gains 3. Cutting u from the source
    // then costs -3, and leaving it on the source side costs -3 + 3 = 0, as before the move.
    if (c < 0.0) {
        _flowValue += c;
        _targetCapacity[u] -= c;
    } else {
        _sourceCapacity[u] += c;
    }
}

void drwnMaxFlow::addTargetEdge(int u, double c)
{
    DRWN_ASSERT((u >= 0) && (u < (int)_nodes.size()));
    if (c < 0.0) {
        _flowValue += c;
        _sourceCapacity[u] -= c;
    } else {
        _targetCapacity[u] += c;
    }
}

void drwnMaxFlow::addEdge(int u, int v, double cap_uv, double cap_vu)
{
    DRWN_ASSERT((u >= 0) && (u < (int)_nodes.size()));
    DRWN_ASSERT((v >= 0) && (v < (int)_nodes.size()));
    DRWN_ASSERT(u != v);

    auto it = _nodes[u].find(v);
    if (it == _nodes[u].end()) {
        DRWN_ASSERT(cap_uv + cap_vu >= 0.0);
        // A negative capacity on one direction is moved to the terminals: cutting u -> v
        // costs cap_uv = (cap_uv + cap_vu) on the reverse entry, minus cap_vu paid by
        // source -> u and v -> target, plus the constant cap_uv in the flow.
        if (cap_uv < 0.0) {
            // Capacities -2 and 5 are stored as 0 and 3, with 2 added to source -> u and v ->
            // target and -2 to the flow. Separating v from u the other way still costs 3 + 2 + 2 -
            // 2 = 5.
            _nodes[u][v] = 0.0;
            _nodes[v][u] = cap_uv + cap_vu;
            _sourceCapacity[u] -= cap_uv;
            _targetCapacity[v] -= cap_uv;
            _flowValue += cap_uv;
        } else if (cap_vu < 0.0) {
            _nodes[u][v] = cap_uv + cap_vu;
            _nodes[v][u] = 0.0;
            _sourceCapacity[v] -= cap_vu;
            _targetCapacity[u] -= cap_vu;
            _flowValue += cap_vu;
        } else {
            _nodes[u][v] = cap_uv;
            _nodes[v][u] = cap_vu;
        }
        return;
    }

    // Both directions are inserted together, so the reverse entry exists whenever the forward one
    // does.
    auto jt = _nodes[v].find(u);
    it->second += cap_uv;
    jt->second += cap_vu;
    DRWN_ASSERT(it->second + jt->second >= 0.0);
    // Repeated edges add up, and a sum may turn negative in one direction, but not in both given
    // the check above. Stored 1 and 4 plus -3 and 0 give -2 and 4, which become 0 and 2. The entry
    // is zeroed last because the lines before still read it.
    if (it->second < 0.0) {
        jt->second += it->second;
        _sourceCapacity[u] -= it->second;
        _targetCapacity[v] -= it->second;
        _flowValue += it->second;
        it->second = 0.0;
    } else if (jt->second < 0.0) {
        it->second += jt->second;
        _sourceCapacity[v] -= jt->second;
        _targetCapacity[u] -= jt->second;
        _flowValue += jt->second;
        jt->second = 0.0;
    }
}

void drwnMaxFlow::reset()
{
    _flowValue = 0.0;
    std::fill(_sourceCapacity.begin(), _sourceCapacity.end(), 0.0);
    std::fill(_targetCapacity.begin(), _targetCapacity.end(), 0.0);
    // Entries stay in the maps with capacity 0, so adding the same edge again takes the
    // accumulating branch of addEdge.
    for (auto& m : _nodes) {
        for (auto& e : m) e.second = 0.0;
    }
    std::fill(_cutSide.begin(), _cutSide.end(), 0);
}

void drwnMaxFlow::clear()
{
    _sourceCapacity.clear();
    _targetCapacity.clear();
    _nodes.clear();
    _cutSide.clear();
    _flowValue = 0.0;
}

bool drwnMaxFlow::isSourceSide(int u) const
{
    // The bounds test also covers nodes without a label yet, such as those added after the last
    // solve; they are on neither side.
    return u >= 0 && u < (int)_cutSide.size() && _cutSide[u] == 1;
}

bool drwnMaxFlow::isTargetSide(int u) const
{
    return u >= 0 && u < (int)_cutSide.size() && _cutSide[u] == 2;
}

// Saturates the paths through one or two nodes in a single pass, which spares the search that
// work. Afterwards no node has both terminal capacities above zero: 5 and 3 become 2 and 0, with 3
// added to the flow.
void drwnMaxFlow::augmentDirectPaths()
{
    const int n = numNodes();
    for (int u = 0; u < n; u++) {
        if (_sourceCapacity[u] > 0.0 && _targetCapacity[u] > 0.0) {
            const double m = std::min(_sourceCapacity[u], _targetCapacity[u]);
            _flowValue += m;
            _sourceCapacity[u] -= m;
            _targetCapacity[u] -= m;
        }
        if (_sourceCapacity[u] == 0.0) continue;
        for (auto& e : _nodes[u]) {
            const int v = e.first;
            if (e.second == 0.0 || _targetCapacity[v] == 0.0) continue;
            const double m = std::min({e.second, _sourceCapacity[u], _targetCapacity[v]});
            _sourceCapacity[u] -= m;
            _targetCapacity[v] -= m;
            e.second -= m;
            // The reverse entry lies in another node's map, since addEdge refuses u == v, so the
            // iteration over _nodes[u] is not disturbed.
            _nodes[v][u] += m;
            _flowValue += m;
            if (_sourceCapacity[u] == 0.0) break;
        }
    }
}
