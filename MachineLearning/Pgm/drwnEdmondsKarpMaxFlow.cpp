/*
 * Repeats a breadth-first search over the residual graph and pushes the bottleneck along the path
 * found, until no node with target capacity can be reached. The parent array serves as both
 * visited mark and path, and is rebuilt for each search. Once the loop has ended,
 * labelCutFromResidual turns the remaining capacities into cut sides; run earlier, it would not
 * describe a minimum cut.
 */
#include "MachineLearning/Pgm/drwnEdmondsKarpMaxFlow.h"

#include "MachineLearning/Base/drwnCodeProfiler.h"

#include <algorithm>

drwnEdmondsKarpMaxFlow::drwnEdmondsKarpMaxFlow(unsigned maxNodes) : drwnMaxFlow(maxNodes) {}

drwnEdmondsKarpMaxFlow::~drwnEdmondsKarpMaxFlow() = default;

double drwnEdmondsKarpMaxFlow::solve()
{
    if (drwnCodeProfiler::enabled()) drwnCodeProfiler::tic(drwnCodeProfiler::getHandle("drwnEdmondsKarpMaxFlow::solve"));

    const int n = numNodes();
    std::vector<int> queue(static_cast<size_t>(n));
    std::vector<int> parent(static_cast<size_t>(n));
    augmentDirectPaths();

    while (true) {
        // -2 means not reached and -1 reached straight from the source. A node is queued only when
        // it leaves -2, so n queue slots are enough.
        std::fill(parent.begin(), parent.end(), -2);
        int head = 0;
        int tail = 0;
        for (int u = 0; u < n; u++) {
            if (_sourceCapacity[u] > 0.0) {
                parent[u] = -1;
                queue[tail++] = u;
            }
        }
        int z = -1;
        while (head < tail) {
            const int u = queue[head++];
            if (_targetCapacity[u] != 0.0) {
                z = u;
                break;
            }
            for (const auto& e : _nodes[u]) {
                if (e.second > 0.0 && parent[e.first] == -2) {
                    parent[e.first] = u;
                    queue[tail++] = e.first;
                }
            }
        }
        if (z == -1) break;

        // The path is read backwards from z to its first node. Source 4, edge 3 and target 5 give
        // c = 3, leaving 1, 0 and 2, while the reverse edge gains 3 so that later paths can undo
        // this flow.
        double c = _targetCapacity[z];
        int x = z;
        while (parent[x] != -1) {
            c = std::min(c, _nodes[parent[x]].find(x)->second);
            x = parent[x];
        }
        c = std::min(c, _sourceCapacity[x]);

        _targetCapacity[z] -= c;
        x = z;
        while (parent[x] != -1) {
            _nodes[parent[x]].find(x)->second -= c;
            _nodes[x].find(parent[x])->second += c;
            x = parent[x];
        }
        _sourceCapacity[x] -= c;
        _flowValue += c;
    }

    labelCutFromResidual();
    if (drwnCodeProfiler::enabled()) drwnCodeProfiler::toc(drwnCodeProfiler::getHandle("drwnEdmondsKarpMaxFlow::solve"));
    return _flowValue;
}

void drwnEdmondsKarpMaxFlow::labelCutFromResidual()
{
    const int n = numNodes();
    _cutSide.assign(static_cast<size_t>(n), 0);
    std::vector<int> queue;
    queue.reserve(static_cast<size_t>(n));

    for (int u = 0; u < n; u++) {
        if (_sourceCapacity[u] > 0.0) {
            _cutSide[u] = 1;
            queue.push_back(u);
        }
    }
    // The queue grows during the loop, so it is walked by index with the size read afresh.
    for (size_t i = 0; i < queue.size(); i++) {
        for (const auto& e : _nodes[queue[i]]) {
            if (e.second > 0.0 && _cutSide[e.first] == 0) {
                _cutSide[e.first] = 1;
                queue.push_back(e.first);
            }
        }
    }

    queue.clear();
    for (int u = 0; u < n; u++) {
        // After the last search no source-side node has target capacity left, so the two sides
        // cannot compete for a node.
        if (_targetCapacity[u] > 0.0 && _cutSide[u] == 0) {
            _cutSide[u] = 2;
            queue.push_back(u);
        }
    }
    for (size_t i = 0; i < queue.size(); i++) {
        const int a = queue[i];
        for (const auto& e : _nodes[a]) {
            const int q = e.first;
            // The search runs against the flow: q joins when it can still send to a, so the entry
            // from q to a is tested.
            if (_cutSide[q] == 0 && _nodes[q].find(a)->second > 0.0) {
                _cutSide[q] = 2;
                queue.push_back(q);
            }
        }
    }
}
