#pragma once

// Max-flow on a two-dimensional grid: nodes numbered row by row, each with the arcs of a
// neighbourhood and a link to the source and to the sink. The capacities are stored as
// given and solved by the framework's Boykov-Kolmogorov solver; every misuse throws.

#include "MachineLearning/Gc/Energy/Neighbourhood.h"
#include "MachineLearning/Gc/Math/Algebra/Vector.h"

#include <cstdint>
#include <vector>

namespace Gc::Flow {

// The side of the cut a node ends on.
enum Origin
{
    Source,
    Sink,
    Free
};

namespace Grid {

template <std::size_t N, class TFLOW, class TTCAP, class TCAP, std::uint8_t MASK>
class Kohli;

template <>
class Kohli<2, int, int, int, 0>
{
public:
    Kohli();
    virtual ~Kohli();

    // Sizes the grid to size[0] x size[1] nodes with every capacity 0; arcs of the
    // neighbourhood that leave the grid are ignored.
    void Init(const Math::Algebra::Vector<2, unsigned int>& size, const Energy::Neighbourhood<2, int>& nb);
    // Replaces the capacity of the arc from the node along neighbourhood entry arc.
    void SetArcCap(unsigned int node, unsigned int arc, int cap);
    // Replaces the node's source and sink capacities; either may be negative.
    void SetTerminalArcCap(unsigned int node, int csrc, int csnk);
    // Solves the cut of the stored capacities; returns the flow (the minimum cut energy).
    int FindMaxFlow();
    Origin NodeOrigin(unsigned int node) const;

private:
    void checkInitialised(const char* operation) const;
    void checkNode(unsigned int node, const char* operation) const;

    bool _initialised = false;
    bool _flowFound = false;
    unsigned int _width = 0;
    unsigned int _height = 0;
    std::vector<Math::Algebra::Vector<2, int>> _offsets;
    std::vector<int> _arcCap;  // node * arcs + arc
    std::vector<int> _sourceCap;
    std::vector<int> _sinkCap;
    std::vector<Origin> _origin;
};

}  // namespace Grid
}  // namespace Gc::Flow
