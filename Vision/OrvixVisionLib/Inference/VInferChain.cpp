/*
 * Solves chains of discrete variables exactly by dynamic programming, giving either the cheapest
 * path or log marginals. Unary costs live in the base class; pairwise costs are kept here as one
 * matrix shared by all edges or one matrix per edge, with per_edge telling which. The pairwise
 * setters switch between the two forms and discard the old one, so the last kind used decides.
 * Both inference methods first require costs_ready and limit state changes to max_state_change,
 * though infer_map also lets state 0 precede any state.
 */
#include "Vision/OrvixVisionLib/Inference/VInferChain.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace OrvixVisionLib {

namespace {

// log(sum exp(x_i)) over n values, shifted by the largest of them (never
// below -1e100, so a list of -inf gives a finite, very small result).
double log_sum_exp(const double* x, int n)
{
    // Subtracting the largest value keeps the exponentials at 1 or below, so they cannot overflow
    // and the largest does not vanish. For -1000 and -1000 the sum is 2 and the result about
    // -999.31, where a direct exp would give 0.
    double m = -1e100;
    for (int i = 0; i < n; ++i)
        m = std::max(m, x[i]);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::exp(x[i] - m);
    return std::log(sum) + m;
}

} // namespace

VInferChain::VInferChain(int no_variables_in, int no_states_in)
{
    initialise(no_variables_in, no_states_in);
    // A band as wide as the number of states does not restrict any change.
    max_state_change = no_states;
}

VInferChain::VInferChain(const VArray& unary_costs_array)
{
    initialise(unary_costs_array.inq_no_cols(), unary_costs_array.inq_no_rows());
    max_state_change = no_states;
    set_unary_costs(unary_costs_array);
}

// The pairwise model and the band are copied, but the unary costs start at 0 in the copy and have
// to be set again before inference.
VInferChain::VInferChain(const VInferChain& other)
    : VInferBase(), pairwise_costs(other.pairwise_costs), per_edge(other.per_edge),
      max_state_change(other.max_state_change)
{
    copy_sizes_from(other);
}

VInferChain::~VInferChain() = default;

// Rows are states and columns are variables. The chain is not resized: cells beyond its sizes are
// reported one by one and ignored, and a smaller array leaves the remaining costs as they were.
void VInferChain::set_unary_costs(const VArray& unary_costs_array)
{
    const int cols = unary_costs_array.inq_no_cols(), rows = unary_costs_array.inq_no_rows();
    for (int v = 0; v < cols; ++v)
        for (int s = 0; s < rows; ++s)
            set_unary_cost(v, s, unary_costs_array(s, v));
}

// Sets one entry of the matrix shared by all edges. Entries that were not set cost 0.
void VInferChain::set_pairwise_cost(int state1, int state2, double cost)
{
    if (static_cast<unsigned>(state1) >= static_cast<unsigned>(no_states) ||
        static_cast<unsigned>(state2) >= static_cast<unsigned>(no_states)) {
        report_diagnostic("VInferChain::set_pairwise_cost -- the state is out of range.  Ensure that base class "
                          "has been initialized\n");
        return;
    }
    const std::size_t s = static_cast<std::size_t>(no_states);
    // Per-edge matrices cannot be merged into a shared one, so the first shared entry drops them
    // all.
    if (per_edge) {
        pairwise_costs.clear();
        per_edge = 0;
    }
    if (pairwise_costs.empty())
        pairwise_costs.assign(s * s, 0.0);
    // state1 belongs to the left variable and varies fastest: with 4 states, state1 = 1 and state2
    // = 2 use element 9. The costs of all left states for one right state are thus contiguous, as
    // the inner loop of infer_map expects.
    pairwise_costs[static_cast<std::size_t>(state1) + static_cast<std::size_t>(state2) * s] = cost;
}

// Sets one entry for a single edge, which is numbered by its left variable. The first such call
// after a shared model discards that model, and every entry not set since then costs 0.
void VInferChain::set_pairwise_cost(int variable1, int variable2, int state1, int state2, double cost)
{
    if (static_cast<unsigned>(variable1) >= static_cast<unsigned>(no_variables) ||
        static_cast<unsigned>(variable2) >= static_cast<unsigned>(no_variables)) {
        report_diagnostic("VInferChain::set_pairwise_cost -- the variable is out of range.  Ensure that base class "
                          "has been initialized\n");
        return;
    }
    if (static_cast<unsigned>(state1) >= static_cast<unsigned>(no_states) ||
        static_cast<unsigned>(state2) >= static_cast<unsigned>(no_states)) {
        report_diagnostic("VInferChain::set_pairwise_cost -- the state is out of range.  Ensure that base class "
                          "has been initialized\n");
        return;
    }
    if (variable2 != variable1 + 1) {
        report_diagnostic("VInferChain::set_pairwise_cost - variable 2 must be adjacent and after variable 1\n");
        return;
    }
    const std::size_t s = static_cast<std::size_t>(no_states);
    if (!per_edge) {
        pairwise_costs.clear();
        per_edge = 1;
    }
    if (pairwise_costs.empty())
        pairwise_costs.assign(static_cast<std::size_t>(no_variables - 1) * s * s, 0.0);
    // With 4 states, variable1 = 2, state1 = 1 and state2 = 3 use element (2 * 4 + 3) * 4 + 1 =
    // 45, which is entry 13 of the matrix starting at 32.
    pairwise_costs[static_cast<std::size_t>(state1) +
                   (static_cast<std::size_t>(variable1) * s + static_cast<std::size_t>(state2)) * s] = cost;
}

// The edge is identified by its left variable alone, so the second argument is not used. The
// states are not checked here.
double VInferChain::inq_pairwise_cost(int variable1, int, int state1, int state2) const
{
    const std::size_t s = static_cast<std::size_t>(no_states);
    return edge_matrix(variable1)[static_cast<std::size_t>(state1) + static_cast<std::size_t>(state2) * s];
}

void VInferChain::set_pairwise_cost_by_distance(double c0, double c1, double c2, double c_far)
{
    // Distance 3 has no cost of its own in this form and gets the far cost.
    set_pairwise_cost_by_distance(c0, c1, c2, c_far, c_far);
}

// Replaces the whole pairwise model with one shared, symmetric matrix, so moving up or down by the
// same number of states costs the same.
void VInferChain::set_pairwise_cost_by_distance(double c0, double c1, double c2, double c3, double c_far)
{
    const std::size_t s = static_cast<std::size_t>(no_states);
    per_edge = 0;
    pairwise_costs.assign(s * s, 0.0);
    const double by_distance[4] = {c0, c1, c2, c3};
    for (int s2 = 0; s2 < no_states; ++s2)
        for (int s1 = 0; s1 < no_states; ++s1) {
            const int d = std::abs(s1 - s2);
            pairwise_costs[static_cast<std::size_t>(s1) + static_cast<std::size_t>(s2) * s] =
                d < 4 ? by_distance[d] : c_far;
        }
}

// Builds one full matrix per edge, filled with default_cost and overwritten near the diagonal from
// that edge's row of the table. A table of unsuitable size is refused before anything changes, and
// rows beyond the last edge are ignored. Memory grows with edges times states squared.
bool VInferChain::set_pairwise_cost_banded(const VArray& offset_costs, double default_cost)
{
    const int edges = std::max(0, no_variables - 1);
    const int cols = offset_costs.inq_no_cols();
    if (offset_costs.inq_no_rows() < edges || cols < 1 || offset_costs.inq_no_layers() > 1) {
        report_diagnostic("VInferChain::set_pairwise_cost_banded -- the offset costs need one row per edge (%d) and "
                          "at least one column, not %d x %d\n",
                          edges, offset_costs.inq_no_rows(), cols);
        return false;
    }
    // An even column count leaves the last column unused: 4 columns give a = 1 and use columns 0
    // to 2.
    const int a = (cols - 1) / 2;
    const std::size_t s = static_cast<std::size_t>(no_states);
    per_edge = 1;
    pairwise_costs.assign(static_cast<std::size_t>(edges) * s * s, default_cost);
    for (int e = 0; e < edges; ++e) {
        double* m = pairwise_costs.data() + static_cast<std::size_t>(e) * s * s;
        // The table column is the change from left to right state, shifted by a. With a = 2, going
        // from state 3 to state 4 reads column 3, and going from 4 to 3 reads column 1.
        for (int s2 = 0; s2 < no_states; ++s2)
            for (int s1 = std::max(0, s2 - a); s1 <= std::min(no_states - 1, s2 + a); ++s1)
                m[static_cast<std::size_t>(s1) + static_cast<std::size_t>(s2) * s] = offset_costs(e, a + s2 - s1);
    }
    return true;
}

bool VInferChain::costs_ready() const
{
    // A single variable has no edges and needs no pairwise matrix.
    const bool pairwise_ok = no_variables == 1 || !pairwise_costs.empty();
    return no_variables > 0 && no_states > 0 && !unary_costs.empty() && pairwise_ok;
}

// Finds the cheapest path by keeping, for each state, the cost of the best path ending there and
// the state it came from, then walking back from the cheapest end state. The returned pointer
// refers to labels, which the next call overwrites.
const std::uint32_t* VInferChain::infer_map()
{
    if (!costs_ready()) {
        report_diagnostic("VInferChain::infer_map - unary and pairwise costs are not set up correctly\n");
        return nullptr;
    }
    const int V = no_variables, S = no_states, w = std::max(0, max_state_change);
    const std::size_t s = static_cast<std::size_t>(S);
    std::vector<std::uint32_t> predecessor(static_cast<std::size_t>(V - 1) * s);
    // previous starts as the unary costs of variable 0, since a path of one variable has no
    // pairwise cost.
    std::vector<double> previous(unary_costs.begin(), unary_costs.begin() + S), current(s);
    for (int v = 1; v < V; ++v) {
        const double* p = edge_matrix(v - 1);
        const double* u = unary_costs.data() + static_cast<std::size_t>(v) * s;
        std::uint32_t* pred = predecessor.data() + static_cast<std::size_t>(v - 1) * s;
        for (int k = 0; k < S; ++k) {
            const double* pk = p + static_cast<std::size_t>(k) * s;
            // State 0 is always a candidate, whatever the band.
            double best = pk[0] + previous[0];
            std::uint32_t best_l = 0;
            const int hi = std::min(k + w, S - 1);
            // State 0 has already been tried above, so the band starts at 1 or later.
            for (int l = std::max(1, k - w); l <= hi; ++l) {
                const double c = pk[l] + previous[static_cast<std::size_t>(l)];
                // The strict comparison resolves ties in favour of the lowest state.
                if (c < best) {
                    best = c;
                    best_l = static_cast<std::uint32_t>(l);
                }
            }
            current[static_cast<std::size_t>(k)] = u[k] + best;
            pred[k] = best_l;
        }
        // Swapping reuses both buffers; current is fully rewritten in the next round.
        previous.swap(current);
    }
    std::uint32_t state = 0;
    for (int k = 1; k < S; ++k)
        if (previous[static_cast<std::size_t>(k)] < previous[state])
            state = static_cast<std::uint32_t>(k);
    labels[static_cast<std::size_t>(V - 1)] = state;
    // Each entry names the best left state for a given right state, so the path can only be read
    // from right to left. With change costs 0, 1, 1 and unary costs 4, 0, 9 then 0, 3, 9, the end
    // costs are 1, 3 and 10; the path ends in state 0, whose predecessor is 1, giving 1, 0.
    for (int v = V - 2; v >= 0; --v) {
        state = predecessor[static_cast<std::size_t>(v) * s + state];
        labels[static_cast<std::size_t>(v)] = state;
    }
    return labels.data();
}

VArrayInt VInferChain::inq_map_states()
{
    const std::uint32_t* states = infer_map();
    if (!states)
        return VArrayInt();
    VArrayInt result(1, no_variables);
    for (int v = 0; v < no_variables; ++v)
        *result.inq_ptr(v) = static_cast<int>(states[v]);
    return result;
}

// Runs forward and backward sums over the chain in log space and normalises each variable. The
// band holds strictly for state 0 here too, so a long jump that infer_map allows from state 0 adds
// nothing to these sums.
VArray VInferChain::inq_log_marginals() const
{
    if (!costs_ready()) {
        report_diagnostic("VInferChain::inq_log_marginals -- unary and pairwise costs are not set up correctly\n");
        return VArray();
    }
    const int V = no_variables, S = no_states, w = std::max(0, max_state_change);
    const std::size_t s = static_cast<std::size_t>(S);
    // This uniform term is the same for every state, so it cancels in the normalisation at the
    // end.
    const double log_prior = std::log(1.0 / S);
    VArray forward(S, V), backward(S, V);
    for (int k = 0; k < S; ++k) {
        forward(k, 0) = log_prior - inq_unary_cost(0, k);
        backward(k, V - 1) = log_prior;
    }
    // Large enough for a full window of 2w + 1 states; the width is limited to S so that a huge
    // band does not inflate the buffer.
    std::vector<double> scratch(static_cast<std::size_t>(2 * std::min(w, S) + 1));
    for (int v = 1; v < V; ++v) {
        const double* p = edge_matrix(v - 1);
        for (int k = 0; k < S; ++k) {
            const int lo = std::max(0, k - w), hi = std::min(k + w, S - 1);
            int n = 0;
            for (int t = lo; t <= hi; ++t)
                scratch[static_cast<std::size_t>(n++)] =
                    forward(t, v - 1) - p[static_cast<std::size_t>(t) + static_cast<std::size_t>(k) * s];
            forward(k, v) = log_sum_exp(scratch.data(), n) - inq_unary_cost(v, k);
        }
    }
    // The backward value leaves out the unary cost of its own variable, which the forward value
    // already contains, so their sum counts each unary cost once. The matrix is the one used going
    // forward, but here k is the left state and t the right.
    for (int v = V - 1; v >= 1; --v) {
        const double* p = edge_matrix(v - 1);
        for (int k = 0; k < S; ++k) {
            const int lo = std::max(0, k - w), hi = std::min(k + w, S - 1);
            int n = 0;
            for (int t = lo; t <= hi; ++t)
                scratch[static_cast<std::size_t>(n++)] =
                    backward(t, v) - inq_unary_cost(v, t) -
                    p[static_cast<std::size_t>(k) + static_cast<std::size_t>(t) * s];
            backward(k, v - 1) = log_sum_exp(scratch.data(), n);
        }
    }
    VArray result = forward + backward;
    const VArray log_z = result.inq_exp_sum_log_col();
    // Subtracting the column's total makes the exponentials of each column sum to 1.
    for (int k = 0; k < S; ++k)
        for (int v = 0; v < V; ++v)
            result(k, v) -= log_z(v);
    return result;
}

// The temporary chain has no band limit, so state changes outside the table are possible at
// default_cost. A refused table gives an empty result.
VArrayInt VInferChain::map_path_banded(const VArray& unary_costs_array, const VArray& offset_costs,
                                       double default_cost)
{
    VInferChain chain(unary_costs_array);
    if (!chain.set_pairwise_cost_banded(offset_costs, default_cost))
        return VArrayInt();
    return chain.inq_map_states();
}

VArrayInt VInferChain::map_path_by_distance(const VArray& unary_costs_array, double c0, double c1, double c_far)
{
    VInferChain chain(unary_costs_array);
    // The far cost is also passed for distance 2, so only staying and moving by one state have
    // costs of their own.
    chain.set_pairwise_cost_by_distance(c0, c1, c_far, c_far);
    return chain.inq_map_states();
}

// Expects normalised log marginals with one column per variable. Probabilities of 0.25, 0.5 and
// 0.25 for rows 0 to 2 give mean 1 and variance 0.5. variances is reset before the marginals are
// read, so it must not be the same array.
VArray marginal_statistics(const VArray& log_marginals, VArray& variances)
{
    const int S = log_marginals.inq_no_rows(), V = log_marginals.inq_no_cols();
    variances.zeros(1, V, 1);
    VArray means(1, V);
    double* mean_ptr = means.inq_data_ptr();
    double* var_ptr = variances.inq_data_ptr();
#pragma omp parallel for schedule(static)
    // Columns are independent and each iteration writes only its own two elements, so the threads
    // need no locking.
    for (int v = 0; v < V; ++v) {
        double mean = 0.0;
        for (int k = 0; k < S; ++k)
            mean += k * std::exp(log_marginals(k, v));
        double var = 0.0;
        for (int k = 0; k < S; ++k)
            var += (k - mean) * (k - mean) * std::exp(log_marginals(k, v));
        mean_ptr[v] = mean;
        var_ptr[v] = var;
    }
    return means;
}

} // namespace OrvixVisionLib
