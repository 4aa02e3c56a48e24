#pragma once

// Boykov-Kolmogorov max-flow: a source and a target search tree grow towards each other,
// each path found is augmented, and nodes cut off from their tree by saturation are
// re-adopted or freed. After a solve the source tree is the source side of the cut and
// the target tree the target side.

#include "MachineLearning/Pgm/drwnMaxFlow.h"

#include <deque>
#include <utility>

class drwnBKMaxFlow : public drwnMaxFlow
{
public:
    explicit drwnBKMaxFlow(unsigned maxNodes = 0);
    ~drwnBKMaxFlow() override;

    void reset() override;
    void clear() override;
    double solve() override;

private:
    using Entry = std::map<int, double>::iterator;
    struct ParentLink
    {
        int parent = 0;
        // The entry along which flow runs towards the target, and its reverse.
        Entry forward{};
        Entry reverse{};
        bool hasHandles = false;
    };

    void resetActiveList();
    void initialiseTrees();
    void activate(int x);
    void deactivate(int x);
    bool isActive(int x) const;
    std::pair<int, int> growTrees();
    void augmentPath(const std::pair<int, int>& path, std::deque<int>& orphans);
    void adoptOrphans(std::deque<int>& orphans);
    // True when the parent chain from w reaches a terminal without passing x.
    bool rootedWithout(int w, int x) const;
    void attach(int x, int parent, int label);

    std::vector<ParentLink> _parent;
    std::vector<std::pair<int, int>> _activeLinks;
    int _activeHead = -1;
    int _activeTail = -1;
};
