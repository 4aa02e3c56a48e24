#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VUndirModelDiscreteEdge;

// A variable of a pairwise energy model: its number of states and whether it
// is observed (then it stands at state 0 and its edges act as unary costs on
// their other ends).
class VUndirModelDiscreteVertex : public VGraphVertex
{
public:
    VUndirModelDiscreteVertex(unsigned no_states_in, bool observed_in) : no_states(no_states_in), observed(observed_in)
    {
    }
    ~VUndirModelDiscreteVertex() override;

    unsigned inq_no_states() const { return no_states; }
    bool is_observed() const { return observed; }

    // The incident edges whose other end is observed.
    std::vector<VUndirModelDiscreteEdge*> inq_observed_edges() const;
    // The sum over those edges of the cost at the observed end's state 0 and
    // this variable's state (0 for a state outside an edge's costs, reported).
    double inq_unary_cost(int state) const;
    // no_states x 1: the unary cost of every state.
    VArray inq_unary_costs() const;

private:
    std::uint32_t no_states = 0;
    bool observed = false;
};

// An undirected edge carrying a cost matrix over the states of its ends: rows
// are vertex1's states, columns vertex2's; lower is more probable. Its
// constructors enter it in both ends' incident lists.
class VUndirModelDiscreteEdge : public VGraphEdge
{
public:
    // Zero costs of the ends' sizes.
    VUndirModelDiscreteEdge(VUndirModelDiscreteVertex* first, VUndirModelDiscreteVertex* second);
    // The costs when their size fits the ends, else reported and zero costs.
    VUndirModelDiscreteEdge(VUndirModelDiscreteVertex* first, VUndirModelDiscreteVertex* second, const VArray& costs_in);
    ~VUndirModelDiscreteEdge() override;

    // One cost; outside the matrix it is reported and gives 0.
    double inq_cost(int row, int col) const;
    // Replaces the costs with a matrix of the same size; otherwise reported, false.
    bool set_costs(const VArray& costs_in);
    VArray inq_costs() const { return costs; }
    // Neither end is observed.
    bool joins_unobserved() const;

private:
    VUndirModelDiscreteVertex* end1() const { return static_cast<VUndirModelDiscreteVertex*>(vertex1); }
    VUndirModelDiscreteVertex* end2() const { return static_cast<VUndirModelDiscreteVertex*>(vertex2); }
    void attach_to_ends();

    VArray costs;
};

// A pairwise Markov random field over discrete variables written as an
// energy: the sum of every unobserved variable's unary costs (its edges to
// observed variables) and of the pairwise costs of the edges between
// unobserved variables. The most probable assignment and the marginals come
// from belief propagation on its factor graph, whose factors hold the
// negated costs.
//
// Variables and edges are made by this class's operations (or handed over
// ready-made as the model's own kinds); edge positions must name existing
// variables.
class VUndirModelDiscrete : public VGraph
{
public:
    // The label count is kept for the model's users; no operation reads it.
    explicit VUndirModelDiscrete(int label_count);
    ~VUndirModelDiscrete() override;
    VUndirModelDiscrete(VUndirModelDiscrete&&) noexcept = default;
    VUndirModelDiscrete& operator=(VUndirModelDiscrete&&) noexcept = default;

    bool add_variable(int no_states);
    bool add_observed_variable(int no_states);
    // Takes over a variable or an edge made by the caller (the edge is
    // already in its ends' lists).
    bool add_vertex(std::unique_ptr<VUndirModelDiscreteVertex> vertex) { return VGraph::add_vertex(std::move(vertex)); }
    bool add_edge(std::unique_ptr<VUndirModelDiscreteEdge> edge) { return VGraph::add_edge(std::move(edge)); }
    // An edge with a cost matrix: from an observed first variable a 1 x n2
    // row, to an observed second variable an n1 x 1 column, each repeated
    // over the observed variable's states; between unobserved variables an
    // n1 x n2 matrix. Another size is reported and adds nothing.
    bool add_edge(int first, int second, const VArray& costs);
    // Two unobserved variables with submodular costs (c00 + c11 <= c01 + c10).
    bool add_binary_edge(int first, int second, double c00, double c01, double c10, double c11);
    // An unobserved variable and an observed one: the costs of the unobserved
    // variable's two states.
    bool add_binary_edge(int first, int second, double cost0, double cost1);

    VUndirModelDiscreteVertex* inq_model_vertex(int i) const
    {
        return static_cast<VUndirModelDiscreteVertex*>(inq_vertex(i));
    }
    VUndirModelDiscreteEdge* inq_model_edge(int i) const { return static_cast<VUndirModelDiscreteEdge*>(inq_edge(i)); }
    int inq_label_count() const { return static_cast<int>(label_count); }
    int inq_no_unobserved() const;

    // The energy of a solution (a vector with one state per unobserved
    // variable, in vertex order); another length is reported: 1e30.
    double inq_energy(const VArray& solution) const;
    double inq_energy(const std::vector<unsigned>& solution) const;
    // Minus the energy.
    double inq_log_prob(const VArray& solution) const;
    double inq_log_prob(const std::vector<unsigned>& solution) const;
    // k x 1: max-product states of the variables of more than one state.
    VArray inq_map_solution() const;
    // Sum-product marginals of those variables.
    std::vector<VArray> inq_marginals() const;
    // k x 1: the first largest entry of each marginal.
    VArray inq_max_marginal_solution() const;

private:
    VUndirModelDiscreteVertex* model_vertex(std::size_t i) const
    {
        return static_cast<VUndirModelDiscreteVertex*>(vertices[i].get());
    }
    bool append_edge(VUndirModelDiscreteVertex* first, VUndirModelDiscreteVertex* second, const VArray& costs);
    double energy_of(const std::vector<int>& states) const;

    std::uint32_t label_count = 0;
};

} // namespace OrvixVisionLib
