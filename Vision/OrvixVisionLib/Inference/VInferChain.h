#pragma once

#include "Vision/OrvixVisionLib/Inference/VInferBase.h"

namespace OrvixVisionLib {

class VArray;
class VArrayInt;

// A chain of discrete variables, each neighbour pair joined by a pairwise
// cost. The MAP assignment comes from dynamic programming and the log
// marginals from a forward-backward pass in the log domain, both restricted
// to state changes of at most max_state_change between neighbours (the MAP
// pass also always considers state 0 as a predecessor).
//
// Pairwise costs are either one S x S matrix shared by every edge or one
// matrix per edge (edge e joins variables e and e + 1); the cost of going
// from state s1 of the earlier variable to s2 of the later one is element
// s1 + s2 * S of the matrix. The last setter called decides the mode, and
// switching mode drops the other mode's matrices.
class VInferChain : public VInferBase
{
public:
    // Shared mode, no pairwise costs yet, no band restriction.
    VInferChain(int no_variables_in, int no_states_in);
    // One variable per column, one state per row: the unary costs are taken
    // from the array.
    explicit VInferChain(const VArray& unary_costs_array);
    // Sizes, mode, band and pairwise costs; the unary costs start at 0.
    VInferChain(const VInferChain& other);
    ~VInferChain() override;

    using VInferBase::set_pairwise_cost;
    const std::uint32_t* infer_map() override;

    // Shared form: both states checked; a per-edge chain becomes shared.
    void set_pairwise_cost(int state1, int state2, double cost);
    // Per-edge form for the edge variable1 -> variable2 (= variable1 + 1); a
    // shared chain becomes per-edge.
    void set_pairwise_cost(int variable1, int variable2, int state1, int state2, double cost);
    // The stored cost of the edge that starts at variable1 (per-edge) or the
    // shared entry; unchecked.
    virtual double inq_pairwise_cost(int variable1, int variable2, int state1, int state2) const;

    // Every unary cost from a states x variables array (checked per entry).
    void set_unary_costs(const VArray& unary_costs_array);
    // Shared matrix by |state1 - state2|: 0 -> c0, 1 -> c1, 2 -> c2, (3 ->
    // c3), further -> c_far.
    void set_pairwise_cost_by_distance(double c0, double c1, double c2, double c_far);
    void set_pairwise_cost_by_distance(double c0, double c1, double c2, double c3, double c_far);
    // Per-edge matrices from one row per edge of 2a + 1 offset costs (column
    // a + s2 - s1); pairs further apart take default_cost. An array with
    // fewer rows than edges, or without columns, is reported and changes
    // nothing.
    bool set_pairwise_cost_banded(const VArray& offset_costs, double default_cost);

    void set_max_state_change(int w) { max_state_change = w; }
    int inq_max_state_change() const { return max_state_change; }
    bool inq_per_edge() const { return per_edge != 0; }
    bool has_pairwise_costs() const { return !pairwise_costs.empty(); }

    // 1 x V of MAP states; empty (after the report) when the costs are not
    // set up.
    VArrayInt inq_map_states();
    // S x V of log P(variable v in state s); empty when the costs are not set
    // up.
    VArray inq_log_marginals() const;

    static VArrayInt map_path_banded(const VArray& unary_costs_array, const VArray& offset_costs,
                                     double default_cost);
    static VArrayInt map_path_by_distance(const VArray& unary_costs_array, double c0, double c1, double c_far);

private:
    bool costs_ready() const;
    const double* edge_matrix(int edge) const
    {
        const std::size_t s2 = static_cast<std::size_t>(no_states) * static_cast<std::size_t>(no_states);
        return pairwise_costs.data() + (per_edge ? s2 * static_cast<std::size_t>(edge) : 0);
    }

    std::vector<double> pairwise_costs;
    int per_edge = 0;
    int max_state_change = 0;
};

// Expected state per variable (1 x V) of a states x variables log-marginal
// array; variances receives the variance of each (1 x V).
VArray marginal_statistics(const VArray& log_marginals, VArray& variances);

} // namespace OrvixVisionLib
