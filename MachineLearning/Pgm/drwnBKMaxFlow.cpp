/*
 * Computes the maximum flow by growing two search trees over the residual capacities, which are
 * changed in place. Nodes wait in a doubly linked active list; growTrees scans from its head until
 * the trees touch, augmentPath pushes flow through the contact, and adoptOrphans repairs the links
 * this saturated. _cutSide doubles as the tree label during the search (1 source, 2 target, 0
 * free), so the cut is ready when the active list runs empty. The parent links hold iterators into
 * the maps of _nodes, so the graph must not lose entries during a solve.
 */
#include "MachineLearning/Pgm/drwnBKMaxFlow.h"

#include "MachineLearning/Base/drwnCodeProfiler.h"

#include <algorithm>
#include <limits>

drwnBKMaxFlow::drwnBKMaxFlow(unsigned maxNodes) : drwnMaxFlow(maxNodes) {}

drwnBKMaxFlow::~drwnBKMaxFlow() = default;

void drwnBKMaxFlow::reset()
{
    drwnMaxFlow::reset();
    _parent.clear();
    resetActiveList();
}

void drwnBKMaxFlow::clear()
{
    drwnMaxFlow::clear();
    // The links hold iterators into the maps just destroyed, so they must go too.
    _parent.clear();
    resetActiveList();
}

// Sizes the links from _nodes, so reset and clear call it after the base class has settled the
// node count. A link pair is (previous, next), with -1 for none.
void drwnBKMaxFlow::resetActiveList()
{
    _activeHead = -1;
    _activeTail = -1;
    _activeLinks.assign(_nodes.size(), std::make_pair(-1, -1));
}

double drwnBKMaxFlow::solve()
{
    if (drwnCodeProfiler::enabled()) drwnCodeProfiler::tic(drwnCodeProfiler::getHandle("drwnBKMaxFlow::solve"));

    _cutSide.assign(_nodes.size(), 0);
    _parent.assign(_nodes.size(), ParentLink{});
    resetActiveList();

    augmentDirectPaths();
    initialiseTrees();

    std::deque<int> orphans;
    // growTrees returns either a path or, with the list empty, the pair of -1; in that last round
    // augmentPath does nothing and the loop ends.
    while (_activeHead != -1) {
        const std::pair<int, int> path = growTrees();
        augmentPath(path, orphans);
        if (!orphans.empty()) adoptOrphans(orphans);
    }

    if (drwnCodeProfiler::enabled()) drwnCodeProfiler::toc(drwnCodeProfiler::getHandle("drwnBKMaxFlow::solve"));
    return _flowValue;
}

void drwnBKMaxFlow::initialiseTrees()
{
    const int n = numNodes();
    for (int u = 0; u < n; u++) {
        // augmentDirectPaths has left at most one of the two terminal capacities above zero, so
        // the order of these tests does not matter.
        if (_sourceCapacity[u] > 0.0) {
            _cutSide[u] = 1;
        } else if (_targetCapacity[u] > 0.0) {
            _cutSide[u] = 2;
        } else {
            continue;
        }
        // A parent of -1 marks a root, joined straight to its terminal; the walks up the tree stop
        // there.
        _parent[u].parent = -1;
        _parent[u].hasHandles = false;
        activate(u);
    }
}

bool drwnBKMaxFlow::isActive(int x) const
{
    // The head has no previous node either, so its link alone would make it look inactive.
    return x == _activeHead || _activeLinks[x].first != -1;
}

void drwnBKMaxFlow::activate(int x)
{
    if (isActive(x)) return;
    _activeLinks[x].first = _activeTail;
    _activeLinks[x].second = -1;
    if (_activeTail == -1) {
        _activeHead = x;
    } else {
        _activeLinks[_activeTail].second = x;
    }
    _activeTail = x;
}

void drwnBKMaxFlow::deactivate(int x)
{
    if (x == _activeHead) {
        // For a lone node this sets the head to -1, and the tail must follow or the next activate
        // would link to a removed node.
        _activeHead = _activeLinks[x].second;
        if (x == _activeTail) {
            _activeTail = -1;
        } else {
            _activeLinks[_activeHead].first = -1;
        }
    } else if (x == _activeTail) {
        _activeTail = _activeLinks[x].first;
        _activeLinks[_activeTail].second = -1;
    } else if (_activeLinks[x].first != -1) {
        _activeLinks[_activeLinks[x].first].second = _activeLinks[x].second;
        _activeLinks[_activeLinks[x].second].first = _activeLinks[x].first;
    }
    _activeLinks[x].first = -1;
    _activeLinks[x].second = -1;
}

// The direction depends on the tree: flow runs parent to x in the source tree and x to parent in
// the target tree. The finds rely on addEdge storing both directions of a pair.
void drwnBKMaxFlow::attach(int x, int parent, int label)
{
    ParentLink& link = _parent[x];
    link.parent = parent;
    link.hasHandles = true;
    if (label == 1) {
        link.forward = _nodes[parent].find(x);
        link.reverse = _nodes[x].find(parent);
    } else {
        link.forward = _nodes[x].find(parent);
        link.reverse = _nodes[parent].find(x);
    }
}

std::pair<int, int> drwnBKMaxFlow::growTrees()
{
    while (_activeHead != -1) {
        const int a = _activeHead;
        if (_cutSide[a] == 1) {
            for (auto& e : _nodes[a]) {
                if (!(e.second > 0.0)) continue;
                const int v = e.first;
                if (_cutSide[v] == 0) {
                    _cutSide[v] = 1;
                    attach(v, a, 1);
                    activate(v);
                } else if (_cutSide[v] == 2) {
                    // The node stays active on this early return, because its remaining neighbours
                    // are unscanned; the next call starts its scan again.
                    return {a, v};
                }
            }
        } else {
            for (auto& e : _nodes[a]) {
                const int v = e.first;
                if (_cutSide[v] == 2) continue;
                // Flow in the target tree runs from v to a, so the capacity that counts is the
                // entry stored at v.
                if (!(_nodes[v].find(a)->second > 0.0)) continue;
                if (_cutSide[v] == 0) {
                    _cutSide[v] = 2;
                    attach(v, a, 2);
                    activate(v);
                } else {
                    return {v, a};
                }
            }
        }
        deactivate(a);
    }
    return {-1, -1};
}

void drwnBKMaxFlow::augmentPath(const std::pair<int, int>& path, std::deque<int>& orphans)
{
    const int s = path.first;
    const int t = path.second;
    if (s == -1 && t == -1) return;

    const Entry joinForward = _nodes[s].find(t);
    const Entry joinReverse = _nodes[t].find(s);

    // The bottleneck is the least residual over both tree paths, the joining edge and the two
    // terminal capacities. With source 5, join 3 and target 4, m is 3 and the terminals keep 2 and
    // 1.
    double m = joinForward->second;
    int x = s;
    while (_parent[x].parent != -1) {
        m = std::min(m, _parent[x].forward->second);
        x = _parent[x].parent;
    }
    m = std::min(m, _sourceCapacity[x]);
    x = t;
    while (_parent[x].parent != -1) {
        m = std::min(m, _parent[x].forward->second);
        x = _parent[x].parent;
    }
    m = std::min(m, _targetCapacity[x]);

    _flowValue += m;

    x = s;
    while (_parent[x].parent != -1) {
        _parent[x].reverse->second += m;
        _parent[x].forward->second -= m;
        // The exact test against zero works because m is a copy of the smallest residual, and
        // subtracting a value from itself gives exactly 0. Pushing to the front while climbing
        // puts the source orphan nearest the root first.
        if (_parent[x].forward->second == 0.0) orphans.push_front(x);
        x = _parent[x].parent;
    }
    _sourceCapacity[x] -= m;
    if (_sourceCapacity[x] == 0.0) orphans.push_front(x);

    // The joining edge belongs to neither tree, so saturating it makes no orphan.
    joinForward->second -= m;
    joinReverse->second += m;

    x = t;
    while (_parent[x].parent != -1) {
        _parent[x].reverse->second += m;
        _parent[x].forward->second -= m;
        if (_parent[x].forward->second == 0.0) orphans.push_back(x);
        x = _parent[x].parent;
    }
    _targetCapacity[x] -= m;
    if (_targetCapacity[x] == 0.0) orphans.push_back(x);
}

bool drwnBKMaxFlow::rootedWithout(int w, int x) const
{
    // Refusing a parent whose chain contains x keeps the links free of cycles; otherwise x could
    // hang below its own descendant and the walks to the root would never end.
    for (int y = w; y != -1; y = _parent[y].parent) {
        if (y == x) return false;
    }
    return true;
}

void drwnBKMaxFlow::adoptOrphans(std::deque<int>& orphans)
{
    while (!orphans.empty()) {
        const int x = orphans.front();
        orphans.pop_front();
        const int a = _cutSide[x];
        // A node can be queued twice, for its own saturated link and again as the child of a freed
        // parent. If the first visit freed it, nothing is left to do.
        if (a == 0) continue;

        bool adopted = false;
        for (auto& e : _nodes[x]) {
            const int w = e.first;
            if (_cutSide[w] != a) continue;
            // The new link needs residual capacity in the flow direction: w to x in the source
            // tree, x to w in the target tree.
            const double cap = (a == 1) ? _nodes[w].find(x)->second : e.second;
            if (!(cap > 0.0)) continue;
            if (!rootedWithout(w, x)) continue;
            attach(x, w, a);
            adopted = true;
            break;
        }
        if (adopted) continue;

        // Every labelled neighbour becomes active, the orphaned children too: a child that
        // is re-adopted may still have residual capacity towards x, and only an active
        // node's scan can grow its tree back over x. Leaving children passive leaves the
        // source tree open towards free nodes, so the sides no longer form a minimum cut.
        for (auto& e : _nodes[x]) {
            const int w = e.first;
            // Children of x lose their path to the terminal along with it and must look for new
            // parents before the loop ends.
            if (_cutSide[w] == a && _parent[w].parent == x) orphans.push_front(w);
            if (_cutSide[w] != 0) activate(w);
        }
        deactivate(x);
        _cutSide[x] = 0;
    }
}
