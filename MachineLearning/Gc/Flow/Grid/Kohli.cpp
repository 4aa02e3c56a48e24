/*
 * Capacities are collected in flat arrays and turned into a new solver graph on each FindMaxFlow
 * call, so no solver state outlives a solve. Init must come first and discards whatever an earlier
 * grid held. The setters then fill in capacities, FindMaxFlow records each node's side in _origin,
 * and NodeOrigin reads it back. The flags _initialised and _flowFound enforce that order.
 */
#include "MachineLearning/Gc/Flow/Grid/Kohli.h"

#include "MachineLearning/Pgm/drwnBKMaxFlow.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace Gc::Flow::Grid {

Kohli<2, int, int, int, 0>::Kohli() = default;

Kohli<2, int, int, int, 0>::~Kohli() = default;

void Kohli<2, int, int, int, 0>::checkInitialised(const char* operation) const
{
    if (!_initialised) throw std::logic_error(std::string("Kohli::") + operation + ": grid not initialised");
}

void Kohli<2, int, int, int, 0>::checkNode(unsigned int node, const char* operation) const
{
    // Checked first, so a call before Init is reported as such and not as a bad node number.
    checkInitialised(operation);
    if (node >= _sourceCap.size()) {
        throw std::out_of_range(std::string("Kohli::") + operation + ": node " + std::to_string(node) +
                                " outside the grid of " + std::to_string(_sourceCap.size()) + " nodes");
    }
}

void Kohli<2, int, int, int, 0>::Init(const Math::Algebra::Vector<2, unsigned int>& size,
                                      const Energy::Neighbourhood<2, int>& nb)
{
    // Multiplied in 64 bits because 65536 x 65536 would wrap to 0 in 32; the limit is that of int
    // because FindMaxFlow numbers the nodes with int. Both checks run before any field changes, so
    // a refused call leaves the previous grid usable.
    const unsigned long long nodes = static_cast<unsigned long long>(size[0]) * size[1];
    if (nodes > static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
        throw std::length_error("Kohli::Init: grid too large");
    }
    for (std::size_t a = 0; a < nb.Elements(); a++) {
        if (nb[a][0] == 0 && nb[a][1] == 0) throw std::invalid_argument("Kohli::Init: an arc from a node to itself");
    }
    _width = size[0];
    _height = size[1];
    _offsets.assign(nb.Elements(), {});
    for (std::size_t a = 0; a < nb.Elements(); a++) _offsets[a] = nb[a];
    _arcCap.assign(static_cast<std::size_t>(nodes) * _offsets.size(), 0);
    _sourceCap.assign(static_cast<std::size_t>(nodes), 0);
    _sinkCap.assign(static_cast<std::size_t>(nodes), 0);
    _origin.assign(static_cast<std::size_t>(nodes), Free);
    _initialised = true;
    _flowFound = false;
}

void Kohli<2, int, int, int, 0>::SetArcCap(unsigned int node, unsigned int arc, int cap)
{
    checkNode(node, "SetArcCap");
    if (arc >= _offsets.size()) {
        throw std::out_of_range("Kohli::SetArcCap: arc " + std::to_string(arc) + " outside the neighbourhood");
    }
    if (cap < 0) throw std::invalid_argument("Kohli::SetArcCap: negative arc capacity");
    if (_flowFound) throw std::logic_error("Kohli::SetArcCap: arc capacities cannot change after a flow");
    // With 4 arcs per node, arc 2 of node 5 lies at 5 * 4 + 2 = 22.
    _arcCap[static_cast<std::size_t>(node) * _offsets.size() + arc] = cap;
}

void Kohli<2, int, int, int, 0>::SetTerminalArcCap(unsigned int node, int csrc, int csnk)
{
    // Allowed after a flow, unlike arc capacities; _origin keeps the sides of the last solve until
    // FindMaxFlow runs again.
    checkNode(node, "SetTerminalArcCap");
    _sourceCap[node] = csrc;
    _sinkCap[node] = csnk;
}

int Kohli<2, int, int, int, 0>::FindMaxFlow()
{
    checkInitialised("FindMaxFlow");
    const int n = static_cast<int>(_sourceCap.size());
    drwnBKMaxFlow solver(static_cast<unsigned>(n));
    solver.addNodes(n);
    for (int u = 0; u < n; u++) {
        solver.addSourceEdge(u, _sourceCap[u]);
        solver.addTargetEdge(u, _sinkCap[u]);
    }
    const std::size_t arcs = _offsets.size();
    for (unsigned int y = 0; y < _height; y++) {
        for (unsigned int x = 0; x < _width; x++) {
            const int u = static_cast<int>(y * _width + x);
            for (std::size_t a = 0; a < arcs; a++) {
                const int cap = _arcCap[static_cast<std::size_t>(u) * arcs + a];
                if (cap == 0) continue;
                const long long nx = static_cast<long long>(x) + _offsets[a][0];
                const long long ny = static_cast<long long>(y) + _offsets[a][1];
                // In a grid 4 wide, offset (1, 0) from x = 3 gives column 4, whose index would be
                // that of the first node in the next row.
                if (nx < 0 || ny < 0 || nx >= _width || ny >= _height) continue;
                solver.addEdge(u, static_cast<int>(ny * _width + nx), cap, 0.0);
            }
        }
    }
    const double flow = solver.solve();
    for (int u = 0; u < n; u++) {
        // A node the solver puts on neither side becomes Free.
        _origin[u] = solver.isSourceSide(u) ? Source : (solver.isTargetSide(u) ? Sink : Free);
    }
    // Set before the range check, so after an overflow_error the sides can still be read and the
    // arc capacities stay locked.
    _flowFound = true;
    // Integer capacities give an exact integer flow; one beyond int is reported, not wrapped.
    if (!(flow >= std::numeric_limits<int>::min() && flow <= std::numeric_limits<int>::max())) {
        throw std::overflow_error("Kohli::FindMaxFlow: flow outside the range of int");
    }
    return static_cast<int>(flow);
}

Origin Kohli<2, int, int, int, 0>::NodeOrigin(unsigned int node) const
{
    checkNode(node, "NodeOrigin");
    if (!_flowFound) throw std::logic_error("Kohli::NodeOrigin: no flow computed yet");
    return _origin[node];
}

}  // namespace Gc::Flow::Grid
