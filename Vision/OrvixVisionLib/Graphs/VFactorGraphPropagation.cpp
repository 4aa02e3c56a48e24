// Belief propagation on VFactorGraph: the exact two-pass schedule on trees
// and the loopy sweeps, for max-product and sum-product.

#include "Vision/OrvixVisionLib/Graphs/VFactorGraph.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Compared with the summed differences of a whole message, not with one entry: four entries that
// each move by 0.00003 add up to 0.00012 and count as a change.
constexpr double change_tolerance = 1e-4;

// Sum of absolute element differences; equal entries (equal infinities
// included) count 0, and messages of different sizes differ.
double message_change(const VArray& before, const VArray& after)
{
    if (before.inq_no_elements() != after.inq_no_elements())
        return HUGE_VAL;
    double change = 0.0;
    for (int k = 0; k < after.inq_no_elements(); ++k)
        if (before(k) != after(k))
            change += std::fabs(after(k) - before(k));
    return change;
}

// A message turned into log-probabilities: shifted by its largest entry,
// exponentiated, divided by the sum, and the logarithm taken.
void normalise_log_message(VArray& message)
{
    const int n = message.inq_no_elements();
    if (n == 0)
        return;
    // Subtracting the largest entry first keeps every exponent at or below 0, so exp cannot
    // overflow and the sum is at least 1. For (0, ln 3) the scaled values are 1/3 and 1, the sum
    // is 4/3, and the result is (ln 1/4, ln 3/4).
    double top = message(0);
    for (int k = 1; k < n; ++k)
        top = std::max(top, message(k));
    if (!std::isfinite(top))
        return;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += std::exp(message(k) - top);
    const double log_sum = std::log(sum);
    for (int k = 0; k < n; ++k)
        message(k) = message(k) - top - log_sum;
}

} // namespace

// Peels the graph from its leaves: a node is taken once at most one neighbour is unvisited, and
// that neighbour then joins the candidates. On the chain 0-1-2 the candidates start as 0 and 2;
// taking 0 adds 1, which is ready at once, giving 0, 1, 2.
std::vector<int> VFactorGraph::inq_elimination_order()
{
    clear_visited();
    std::vector<int> order;
    std::vector<VGraphVertex*> candidates;
    for (auto& v : vertices)
        if (v->inq_no_unvisited_neighbours() < 2)
            candidates.push_back(v.get());
    while (!candidates.empty()) {
        std::sort(candidates.begin(), candidates.end(),
                  [](const VGraphVertex* a, const VGraphVertex* b) { return a->inq_index() < b->inq_index(); });
        auto ready = std::find_if(candidates.begin(), candidates.end(),
                                  [](const VGraphVertex* v) { return v->inq_no_unvisited_neighbours() <= 1; });
        // Only a graph with a cycle leaves no candidate ready.
        if (ready == candidates.end())
            break;
        // The pointer is kept because push_back below may invalidate the iterator, which is why
        // the erase searches for the node again.
        VGraphVertex* v = *ready;
        for (VGraphVertex* w : v->inq_neighbours()) {
            if (!w->is_visited()) {
                if (std::find(candidates.begin(), candidates.end(), w) == candidates.end())
                    candidates.push_back(w);
                break;
            }
        }
        order.push_back(v->inq_index());
        v->set_visited(true);
        candidates.erase(std::find(candidates.begin(), candidates.end(), v));
    }
    return order;
}

bool VFactorGraph::run_tree_schedule(bool max)
{
    if (!is_tree())
        return false;
    clear_messages();
    const std::vector<int> order = inq_elimination_order();
    // The ordering pass has marked nodes as visited, and inq_incoming_messages uses only visited
    // neighbours, so the flags must be clear again before the forward pass.
    clear_visited();
    if (order.empty())
        return true;
    // Forward: every node but the root sends to its first neighbour that has
    // not sent yet (its first neighbour when all have).
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        VFactorGraphVertex* v = node(static_cast<std::size_t>(order[k]));
        const std::vector<VGraphVertex*> neighbours = v->inq_neighbours();
        if (!neighbours.empty()) {
            const std::vector<VArray> incoming = v->inq_incoming_messages();
            // Earlier nodes in the order are visited, so the first unvisited neighbour is the one
            // towards the root. In a forest, the root of an earlier component finds none and sends
            // to neighbour 0.
            std::size_t target = 0;
            while (target < neighbours.size() && neighbours[target]->is_visited())
                ++target;
            if (target == neighbours.size())
                target = 0;
            const int b = static_cast<int>(target);
            v->set_message_out_to(neighbours[target],
                                  max ? v->compute_message_max(incoming, b) : v->compute_message_sum(incoming, b));
        }
        v->set_visited(true);
    }
    // The forward loop leaves out the last node, yet its messages must count as incoming when its
    // neighbours send in the backward pass.
    node(static_cast<std::size_t>(order.back()))->set_visited(true);
    // Backward: from the root outwards, every message not yet sent.
    for (std::size_t k = order.size() - 1; k >= 1; --k) {
        VFactorGraphVertex* v = node(static_cast<std::size_t>(order[k]));
        if (max)
            v->send_messages_max();
        else
            v->send_messages_sum();
    }
    return true;
}

bool VFactorGraph::run_loopy_sweeps(bool max)
{
    init_messages();
    for (auto& v : vertices)
        v->set_visited(true);
    int count = 0;
    while (count < max_iterations) {
        bool changed = false;
        for (std::size_t q = 0; q < vertices.size(); ++q) {
            VFactorGraphVertex* v = node(q);
            // Read afresh for each node, so messages sent earlier in the same sweep are already
            // used. Sending below changes only this node's outgoing messages, not these.
            const std::vector<VArray> incoming = v->inq_incoming_messages();
            const std::vector<VGraphVertex*> neighbours = v->inq_neighbours();
            for (std::size_t b = 0; b < neighbours.size(); ++b) {
                const VArray before = v->inq_message_to(neighbours[b]);
                const int target = static_cast<int>(b);
                VArray message = max ? v->compute_message_max(incoming, target)
                                     : v->compute_message_sum(incoming, target);
                // Normalised before the comparison, so that a constant shift of the log-values
                // does not count as a change.
                normalise_log_message(message);
                if (!changed && message_change(before, message) > change_tolerance)
                    changed = true;
                v->set_message_out_to(neighbours[b], message);
            }
        }
        if (!changed)
            return true;
        ++count;
    }
    return false;
}

std::vector<VArray> VFactorGraph::free_variable_marginals() const
{
    std::vector<VArray> result;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (node(i)->is_variable_node() && node(i)->inq_no_states() > 1)
            result.push_back(node(i)->inq_marginal());
    return result;
}

VArray VFactorGraph::max_product()
{
    if (!run_tree_schedule(true)) {
        report_diagnostic("VFactorGraph::max_product-- the graph is not a tree\n");
        return max_product_loopy();
    }
    // Entries follow the variables with more than one state, not the vertex positions: state
    // counts 3, 1, 2 give two entries, for vertices 0 and 2.
    std::vector<double> states;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (node(i)->is_variable_node() && node(i)->inq_no_states() > 1)
            states.push_back(node(i)->inq_map_state());
    return VArray(states);
}

std::vector<VArray> VFactorGraph::sum_product()
{
    if (!run_tree_schedule(false)) {
        report_diagnostic("VFactorGraph::sum_product-- the graph is not a tree\n");
        return sum_product_loopy();
    }
    return free_variable_marginals();
}

VArray VFactorGraph::max_product_loopy()
{
    if (!run_loopy_sweeps(true))
        report_diagnostic("VFactorGraph::max_product_loopy -- did not converge\n");
    std::vector<double> states;
    for (const VArray& marginal : free_variable_marginals())
        states.push_back(marginal.inq_arg_max_index());
    return VArray(states);
}

std::vector<VArray> VFactorGraph::sum_product_loopy()
{
    // Without convergence the marginals are still returned, taken from the messages as the last
    // sweep left them.
    if (!run_loopy_sweeps(false))
        report_diagnostic("VFactorGraph::sum_product_loopy -- did not converge\n");
    return free_variable_marginals();
}

} // namespace OrvixVisionLib
