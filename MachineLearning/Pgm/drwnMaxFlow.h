#pragma once

// Maximum flow and minimum s-t cut on a graph of numbered nodes with a source and a
// target terminal. Capacities may be given negative where the energy they come from
// allows it: the part that cannot be a capacity is moved into a constant kept in the
// flow value, so after a solve the flow equals the minimum cut energy.

#include <map>
#include <vector>

class drwnMaxFlow
{
public:
    explicit drwnMaxFlow(unsigned maxNodes = 0);
    virtual ~drwnMaxFlow();

    int numNodes() const { return static_cast<int>(_nodes.size()); }
    // Appends n nodes without capacities; returns the index of the first one.
    int addNodes(int n = 1);

    void addSourceEdge(int u, double c);
    void addTargetEdge(int u, double c);
    // Capacity cap_uv on u -> v and cap_vu on v -> u; repeated calls accumulate.
    void addEdge(int u, int v, double cap_uv, double cap_vu = 0.0);

    // Zeroes every capacity and the flow; the nodes and their adjacency entries stay.
    virtual void reset();
    // Removes every node.
    virtual void clear();
    // Runs the solver on the residual graph left so far and returns the flow value.
    virtual double solve() = 0;

    // Side of node u after a solve: a node reached by neither search is on no side.
    virtual bool isSourceSide(int u) const;
    virtual bool isTargetSide(int u) const;

    double flowValue() const { return _flowValue; }

protected:
    // Pushes flow along source -> u -> target and source -> u -> v -> target paths.
    void augmentDirectPaths();

    std::vector<double> _sourceCapacity;
    std::vector<double> _targetCapacity;
    std::vector<std::map<int, double>> _nodes;
    double _flowValue = 0.0;
    std::vector<unsigned char> _cutSide;
};
