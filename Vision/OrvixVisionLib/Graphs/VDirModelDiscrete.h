#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// A variable of a discrete Bayesian network: its number of states and its
// table of conditional log-probabilities given at most three parents. The
// table's dimensions in (rows, columns, layers, fourth) order are (own
// states, first parent's states, second's, third's). A variable of one state
// is observed: its one-row table holds the log-likelihood of the observation
// given its parents. A table of the wrong size leaves a variable of 0 states.
class VDirModelDiscreteVertex : public VGraphVertex
{
public:
    // 0 states, empty table.
    VDirModelDiscreteVertex();
    // A root with the prior (log-probabilities) as its table; a matrix is
    // reported and gives 0 states.
    explicit VDirModelDiscreteVertex(const VArray& prior);
    // Each table must have at most 2, 3 or 4 dimensions with the parents'
    // state counts as its columns, layers and fourth extents; otherwise
    // reported, 0 states and an empty table.
    VDirModelDiscreteVertex(const VDirModelDiscreteVertex& parent, const VArray& table);
    VDirModelDiscreteVertex(const VDirModelDiscreteVertex& parent1, const VDirModelDiscreteVertex& parent2,
                            const VArray& table);
    VDirModelDiscreteVertex(const VDirModelDiscreteVertex& parent1, const VDirModelDiscreteVertex& parent2,
                            const VDirModelDiscreteVertex& parent3, const VArray& table);
    ~VDirModelDiscreteVertex() override;

    unsigned inq_no_states() const { return no_states; }
    bool is_observed() const { return observed; }
    const VArray& inq_table() const { return log_prob_table; }
    VArray inq_log_prob_table() const { return log_prob_table; }

    // The no_states x 1 column for the parents' states (missing parents at
    // state 0). The states must lie within the table.
    VArray inq_conditional(const std::vector<int>& parent_states) const;
    // One table element; the states must lie within the table.
    double inq_log_prob(int state, int a) const;
    double inq_log_prob(int state, int a, int b) const;
    double inq_log_prob(int state, int a, int b, int c) const;

private:
    void take_table(const VArray& table, int max_dims, const std::vector<unsigned>& parent_states, const char* message);
    double element(int state, int a, int b, int c) const;

    std::uint32_t no_states = 0;
    VArray log_prob_table;
    bool observed = false;
};

// An edge of a Bayesian network, directed from the parent (vertex1) to the
// child (vertex2). Its constructor enters it in both ends' incident lists.
class VDirModelDiscreteEdge : public VGraphEdge
{
public:
    VDirModelDiscreteEdge(VGraphVertex* parent, VGraphVertex* child);
    ~VDirModelDiscreteEdge() override;
};

// A Bayesian network over discrete variables (each with at most three
// parents), in the log domain. Evidence enters as observed single-state
// children. It samples (ancestral sampling, or Gibbs sweeps when evidence
// must be conditioned on), answers exact or loopy queries through the factor
// graph built from it, and scores complete assignments.
//
// Variables are added with their parents, which must exist already, so the
// network stays acyclic; nothing is ever removed. Samplers draw from the
// calling thread's generator. The orderings write the vertices' visited flags.
//
// Assignments and samples hold one state per variable: solutions list the
// unobserved variables in vertex order, samples every variable (observed ones
// at their state 0). A model holding a variable of 0 states (left by a table
// of the wrong size) answers every sampler and query with a report and an
// empty result.
class VDirModelDiscrete : public VGraph
{
public:
    VDirModelDiscrete() = default;
    ~VDirModelDiscrete() override;
    VDirModelDiscrete(VDirModelDiscrete&&) noexcept = default;
    VDirModelDiscrete& operator=(VDirModelDiscrete&&) noexcept = default;

    // A root of no_states states with a uniform (all-zero) log table;
    // observed when no_states is below 2.
    bool add_variable(int no_states);
    // A child of the given parents with its conditional table. A missing
    // parent is reported and nothing is added (false); a table of the wrong
    // size is reported and still adds a variable of 0 states with its edges.
    bool add_variable(int parent, const VArray& table);
    bool add_variable(int parent1, int parent2, const VArray& table);
    bool add_variable(int parent1, int parent2, int parent3, const VArray& table);
    // By the number of parents: none adds nothing (true); more than three
    // are refused with a report.
    bool add_variable(const std::vector<int>& parents, const VArray& table);

    VDirModelDiscreteVertex* inq_model_vertex(int i) const
    {
        return static_cast<VDirModelDiscreteVertex*>(inq_vertex(i));
    }
    VDirModelDiscreteEdge* inq_model_edge(int i) const { return static_cast<VDirModelDiscreteEdge*>(inq_edge(i)); }

    int inq_no_unobserved() const;
    // The unobserved variables, parents before children, smaller indices
    // first among those that are ready.
    std::vector<int> inq_topological_order();
    // Log-probability of a solution (one state per unobserved variable):
    // every variable's table at its state and its parents'. A solution of the
    // wrong length or with a state outside its variable is reported: -1e30.
    double inq_log_prob(const VArray& solution);
    // One ancestral sample, 1 x n.
    VArray inq_sample();
    // One Gibbs sweep from the state (1 x n; empty starts from uniform draws),
    // each variable redrawn given all others in a random order; the new state.
    VArray inq_gibbs_sample(VArray state);
    // Sampled marginals of the unobserved variables, in vertex order:
    // ancestral samples when no observed variable has a parent, otherwise
    // Gibbs sweeps (100 of burn-in, then every 10th).
    std::vector<VArray> inq_marginals_by_sampling(int no_samples);
    // 1 x k: the most frequent state of each unobserved variable.
    VArray inq_solution_by_sampling(int no_samples);
    // k x 1: max-product on the factor graph, for the variables of more than
    // one state.
    VArray inq_map_solution();
    // Sum-product marginals of the variables of more than one state.
    std::vector<VArray> inq_marginals();
    // 1 x k: the first largest entry of each of those marginals.
    VArray inq_max_marginal_solution();
    // True when no observed variable has a parent.
    bool can_sample_directly() const;

private:
    bool add_child(const std::vector<int>& parents, const VArray& table);
    VDirModelDiscreteVertex* model_vertex(std::size_t i) const
    {
        return static_cast<VDirModelDiscreteVertex*>(vertices[i].get());
    }
    // False, with a report under the method's name, when a variable has no states.
    bool check_states(const char* method) const;
    // The variable's conditional column for the states held in x.
    VArray conditional_given(const VDirModelDiscreteVertex* v, const std::vector<int>& x) const;
    // Draws a state from a column of unnormalised log-probabilities.
    static int draw_from_log(const VArray& log_values);
    std::vector<int> sample_states();
    void gibbs_sweep(std::vector<int>& x);
};

} // namespace OrvixVisionLib
