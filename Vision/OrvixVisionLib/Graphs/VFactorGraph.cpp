/*
 * Runs max-product and sum-product message passing in the log domain on a graph of variable and
 * factor nodes, built from a directed or an undirected discrete model. The messages live on the
 * edges, one per direction, and an empty message means not yet sent. A node's send step combines
 * what its neighbours sent and fills its unsent outgoing messages; once messages have arrived, a
 * variable node adds them up to give its best state or its marginal. Axis k of a factor's table
 * belongs to the factor's k-th neighbour, so the order in which a factor's edges are added
 * matters.
 */
#include "Vision/OrvixVisionLib/Graphs/VFactorGraph.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Graphs/VDirModelDiscrete.h"
#include "Vision/OrvixVisionLib/Graphs/VUndirModelDiscrete.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace OrvixVisionLib {

namespace {

// The most a factor table can hold: the arrays keep five dimensions.
constexpr int max_table_dims = 5;
// Starting floor of a max message. A state whose combined values are all at or below it, minus
// infinity included, is sent as -1e30, so the message stays finite when later sums add to it.
constexpr double no_value = -1e30;

// Entry s of a message, or 0 for a message not received (empty) or one too
// short to hold the entry.
double message_entry(const VArray& message, int s)
{
    // Zero is neutral in a sum of logs, so an absent message leaves the total unchanged. The index
    // is linear, so a message may be a row or a column.
    return s < message.inq_no_elements() ? message(s) : 0.0;
}

VArray column_of(const std::vector<double>& values)
{
    VArray column(static_cast<int>(values.size()), 1);
    for (std::size_t k = 0; k < values.size(); ++k)
        column(static_cast<int>(k)) = values[k];
    return column;
}

} // namespace

// ---- VFactorGraphVertex --------------------------------------------------------

VFactorGraphVertex::VFactorGraphVertex(unsigned no_states_in) : is_variable(true), no_states(no_states_in) {}

// A factor has 0 states of its own; its sizes come from the table's extents.
VFactorGraphVertex::VFactorGraphVertex(const VArray& table_in) : table(table_in), is_variable(false), no_states(0) {}

VFactorGraphVertex::~VFactorGraphVertex() = default;

// Finds the edge by comparing vertex indices, so w must not be null. The first match wins:
// parallel edges to one vertex would share the first edge's messages. The cast relies on the graph
// holding VFactorGraphEdge objects, which is what add_edge creates.
VFactorGraphEdge* VFactorGraphVertex::inq_edge_to(const VGraphVertex* w) const
{
    const int target = w->inq_index();
    for (VGraphEdge* e : edges)
        if (e->inq_vertex1_index() == target || e->inq_vertex2_index() == target)
            return static_cast<VFactorGraphEdge*>(e);
    return nullptr;
}

VArray VFactorGraphVertex::inq_message_from(const VGraphVertex* w) const
{
    const VFactorGraphEdge* e = inq_edge_to(w);
    if (e == nullptr)
        return VArray();
    // Forward runs from vertex1 to vertex2, so what w sent is the forward message exactly when w
    // is vertex1.
    return e->inq_vertex1_index() == w->inq_index() ? e->message_forward : e->message_backward;
}

VArray VFactorGraphVertex::inq_message_to(const VGraphVertex* w) const
{
    const VFactorGraphEdge* e = inq_edge_to(w);
    if (e == nullptr)
        return VArray();
    return e->inq_vertex2_index() == w->inq_index() ? e->message_forward : e->message_backward;
}

// Overwrites a message already there, unlike the send methods, which skip it.
bool VFactorGraphVertex::set_message_out_to(const VGraphVertex* w, const VArray& message)
{
    VFactorGraphEdge* e = inq_edge_to(w);
    if (e == nullptr) {
        report_diagnostic("VFactorGraphVertex::set_message_out_to -- outgoing edge does not exist\n");
        return false;
    }
    if (e->inq_vertex2_index() == w->inq_index())
        e->message_forward = message;
    else
        e->message_backward = message;
    return true;
}

std::vector<VGraphVertex*> VFactorGraphVertex::inq_unsent_neighbours() const
{
    std::vector<VGraphVertex*> result;
    for (VGraphVertex* w : inq_neighbours())
        if (inq_message_to(w).is_empty())
            result.push_back(w);
    return result;
}

// One slot per neighbour, in neighbour order. A neighbour not marked visited leaves an empty slot
// instead of being dropped, because the position in the list selects the table axis.
std::vector<VArray> VFactorGraphVertex::inq_incoming_messages() const
{
    std::vector<VArray> result;
    for (const VGraphVertex* w : inq_neighbours())
        result.push_back(w->is_visited() ? inq_message_from(w) : VArray());
    return result;
}

// Adds to each table element the incoming log messages at that element's subscripts, leaving out
// the target's axis, and records the element's subscript along that axis. The callers then reduce
// the values per target state by max or by log-sum. Messages and targets beyond the fifth
// dimension have no axis: such messages are ignored, and such a target gets a single state 0.
void VFactorGraphVertex::combine_incoming(const std::vector<VArray>& incoming, int target, std::vector<double>& values,
                                          std::vector<int>& subscripts, int& target_extent) const
{
    std::array<int, max_table_dims> extent {};
    for (int k = 0; k < max_table_dims; ++k)
        extent[static_cast<std::size_t>(k)] = table.inq_extent(k);
    target_extent = target < max_table_dims ? extent[static_cast<std::size_t>(target)] : 1;
    const int n = table.inq_no_elements();
    values.resize(static_cast<std::size_t>(n));
    subscripts.resize(static_cast<std::size_t>(n));
    const int no_incoming = std::min(static_cast<int>(incoming.size()), max_table_dims);
    // Subscripts in (rows, columns, layers, ...) order; the linear order runs
    // through the columns fastest, then the rows, then the further dimensions.
    std::array<int, max_table_dims> s {};
    for (int e = 0; e < n; ++e) {
        double x = table(e);
        for (int k = 0; k < no_incoming; ++k)
            if (k != target)
                x += message_entry(incoming[static_cast<std::size_t>(k)], s[static_cast<std::size_t>(k)]);
        values[static_cast<std::size_t>(e)] = x;
        subscripts[static_cast<std::size_t>(e)] = target < max_table_dims ? s[static_cast<std::size_t>(target)] : 0;
        // Next subscript: columns, then rows, then layers and beyond.
        static constexpr std::array<int, max_table_dims> order {1, 0, 2, 3, 4};
        // Works like an odometer: a subscript that reaches its extent returns to 0 and carries
        // into the next dimension. In a 2 x 3 table, element 2 is row 0, column 2; the next step
        // wraps the column and moves to row 1, column 0, which is element 3.
        for (int d : order) {
            const auto du = static_cast<std::size_t>(d);
            if (++s[du] < extent[du])
                break;
            s[du] = 0;
        }
    }
}

// A variable sends the sum of the other messages, one entry per state; a factor sends, for each
// target state, the largest combined value. Slot target is skipped, so a full incoming list may be
// passed without echoing the receiver's own message back to it.
VArray VFactorGraphVertex::compute_message_max(const std::vector<VArray>& incoming, int target) const
{
    if (is_variable) {
        std::vector<double> message(no_states, 0.0);
        for (std::size_t k = 0; k < incoming.size(); ++k)
            if (static_cast<int>(k) != target)
                for (unsigned s = 0; s < no_states; ++s)
                    message[s] += message_entry(incoming[k], static_cast<int>(s));
        return column_of(message);
    }
    // With a single neighbour there is nothing to combine, so the table itself is the message.
    if (edges.size() == 1)
        return table;
    std::vector<double> values;
    std::vector<int> subscripts;
    int extent = 0;
    combine_incoming(incoming, target, values, subscripts, extent);
    std::vector<double> message(static_cast<std::size_t>(extent), no_value);
    for (std::size_t e = 0; e < values.size(); ++e) {
        double& best = message[static_cast<std::size_t>(subscripts[e])];
        if (values[e] > best)
            best = values[e];
    }
    return column_of(message);
}

VArray VFactorGraphVertex::compute_message_sum(const std::vector<VArray>& incoming, int target) const
{
    // A variable node has nothing to sum out, so its message is the same in both algorithms.
    if (is_variable)
        return compute_message_max(incoming, target);
    if (edges.size() == 1)
        return table;
    std::vector<double> values;
    std::vector<int> subscripts;
    int extent = 0;
    combine_incoming(incoming, target, values, subscripts, extent);
    // log sum exp over every element of each target state, shifted by that
    // state's largest element so nothing overflows.
    const double minus_infinity = -std::numeric_limits<double>::infinity();
    // For two values of -1000, a direct exp would underflow to 0. Shifted by the peak, each
    // contributes exp(0) = 1, and the result is -1000 + log 2, about -999.31.
    std::vector<double> peak(static_cast<std::size_t>(extent), minus_infinity);
    for (std::size_t e = 0; e < values.size(); ++e) {
        double& p = peak[static_cast<std::size_t>(subscripts[e])];
        p = std::max(p, values[e]);
    }
    std::vector<double> sums(static_cast<std::size_t>(extent), 0.0);
    for (std::size_t e = 0; e < values.size(); ++e) {
        const auto s = static_cast<std::size_t>(subscripts[e]);
        // With an infinite peak the difference could be infinity minus infinity, which is NaN.
        // Such a state keeps its peak as its message entry.
        if (std::isfinite(peak[s]))
            sums[s] += std::exp(values[e] - peak[s]);
    }
    std::vector<double> message(static_cast<std::size_t>(extent));
    for (std::size_t s = 0; s < message.size(); ++s)
        message[s] = std::isfinite(peak[s]) ? peak[s] + std::log(sums[s]) : peak[s];
    // Shifts the message so that its largest entry is 0. The constant cancels when inq_marginal
    // normalises, and removing it keeps values from growing as messages pass from node to node. An
    // infinite top is left alone, since subtracting it would give NaN.
    const double top = message.empty() ? 0.0 : *std::max_element(message.begin(), message.end());
    if (std::isfinite(top))
        for (double& m : message)
            m -= top;
    return column_of(message);
}

// Fills just the outgoing messages that are still empty. A neighbour not heard from counts as
// zeros, and the result then stays in place, so the order in which nodes send matters. Another
// pass needs clear_messages first.
template <class Compute>
void VFactorGraphVertex::send_messages(Compute compute)
{
    const std::vector<VGraphVertex*> neighbours = inq_neighbours();
    for (std::size_t b = 0; b < neighbours.size(); ++b) {
        if (!inq_message_to(neighbours[b]).is_empty())
            continue;
        std::vector<VArray> incoming;
        incoming.reserve(neighbours.size());
        // The receiver's slot stays empty but is kept, so the later messages still line up with
        // their table axes.
        for (std::size_t k = 0; k < neighbours.size(); ++k)
            incoming.push_back(k == b ? VArray() : inq_message_from(neighbours[k]));
        set_message_out_to(neighbours[b], compute(incoming, static_cast<int>(b)));
    }
}

void VFactorGraphVertex::send_messages_max()
{
    send_messages([this](const std::vector<VArray>& in, int b) { return compute_message_max(in, b); });
}

void VFactorGraphVertex::send_messages_sum()
{
    send_messages([this](const std::vector<VArray>& in, int b) { return compute_message_sum(in, b); });
}

// Adds up the received messages per state. False means that none had arrived, which the callers
// must tell apart from a total of zeros.
bool VFactorGraphVertex::sum_incoming(std::vector<double>& total) const
{
    total.assign(no_states, 0.0);
    bool received = false;
    for (const VGraphVertex* w : inq_neighbours()) {
        const VArray message = inq_message_from(w);
        if (message.is_empty())
            continue;
        received = true;
        for (unsigned s = 0; s < no_states; ++s)
            total[s] += message_entry(message, static_cast<int>(s));
    }
    return received;
}

int VFactorGraphVertex::inq_map_state() const
{
    if (!is_variable) {
        report_diagnostic("VFactorGraphVertex::inq_map_state -- this is not a variable node\n ");
        return 0;
    }
    std::vector<double> total;
    if (!sum_incoming(total)) {
        report_diagnostic("VFactorGraphVertex::inq_map_state -- this variable has no incoming messages\n");
        return 0;
    }
    // The first largest entry.
    return static_cast<int>(std::max_element(total.begin(), total.end()) - total.begin());
}

VArray VFactorGraphVertex::inq_marginal() const
{
    if (!is_variable) {
        report_diagnostic("VFactorGraphVertex::inq_marginal -- this is not a variable node\n ");
        return VArray();
    }
    std::vector<double> total;
    if (!sum_incoming(total)) {
        report_diagnostic("VFactorGraphVertex::inq_marginal -- this variable has no incoming messages\n");
        return VArray();
    }
    if (total.empty())
        return VArray();
    // Subtracting the largest total before exp keeps the values in 0 to 1. Totals of 0 and
    // log(1/3) become 1 and 0.333, with sum 1.333, and so 0.75 and 0.25. If the largest total is
    // not finite, the result is all zeros and the division is skipped.
    const double top = *std::max_element(total.begin(), total.end());
    double sum = 0.0;
    for (double& t : total) {
        t = std::isfinite(top) ? std::exp(t - top) : 0.0;
        sum += t;
    }
    if (sum > 0.0)
        for (double& t : total)
            t /= sum;
    return column_of(total);
}

// ---- VFactorGraphEdge -------------------------------------------------------------

VFactorGraphEdge::~VFactorGraphEdge() = default;

void VFactorGraphEdge::clear_messages()
{
    message_forward = VArray();
    message_backward = VArray();
}

// Sets both directions to a uniform distribution over the variable end's states, for example
// log(1/4), about -1.386, in each of 4 entries. Messages set this way count as sent, so the send
// methods skip them.
void VFactorGraphEdge::init_messages()
{
    const auto* first = static_cast<const VFactorGraphVertex*>(vertex1);
    const auto* second = static_cast<const VFactorGraphVertex*>(vertex2);
    const unsigned k = first->is_variable_node() ? first->inq_no_states() : second->inq_no_states();
    std::vector<double> uniform(k, k > 0 ? std::log(1.0 / k) : 0.0);
    message_forward = column_of(uniform);
    message_backward = message_forward;
}

// ---- VFactorGraph: building ---------------------------------------------------------

VFactorGraph::VFactorGraph(const VDirModelDiscrete& model)
{
    const int n = model.inq_no_vertices();
    // All variables go in before any factor, so variable i of the model is also vertex i here and
    // model indices can be used directly in add_edge.
    for (int i = 0; i < n; ++i)
        add_variable(static_cast<int>(model.inq_model_vertex(i)->inq_no_states()));
    for (int i = 0; i < n; ++i) {
        const VDirModelDiscreteVertex* v = model.inq_model_vertex(i);
        if (v->inq_table().is_empty())
            continue;
        const int factor = add_factor(v->inq_table());
        // The own variable is attached first and the parents after it, to match the table's rows,
        // columns and layers. For a model 0 -> 1 the factors are vertices 2 and 3, and factor 3 is
        // joined to 1, then 0. The parents' edges must be listed in the order of the table's
        // dimensions.
        add_edge(i, factor);
        for (const VGraphEdge* e : v->inq_edges())
            if (e->inq_vertex2_index() == v->inq_index())
                add_edge(e->inq_vertex1_index(), factor);
    }
}

VFactorGraph::VFactorGraph(const VUndirModelDiscrete& model)
{
    const int n = model.inq_no_vertices();
    for (int i = 0; i < n; ++i)
        add_variable(static_cast<int>(model.inq_model_vertex(i)->inq_no_states()));
    for (int i = 0; i < model.inq_no_edges(); ++i) {
        const VUndirModelDiscreteEdge* e = model.inq_model_edge(i);
        // Costs are negated because messages carry log values, where larger is better: a cost of 2
        // enters as -2. The edge's vertex1 takes the rows and vertex2 the columns.
        const int factor = add_factor(e->inq_costs() * -1.0);
        add_edge(e->inq_vertex1_index(), factor);
        add_edge(e->inq_vertex2_index(), factor);
    }
}

VFactorGraph::~VFactorGraph() = default;

int VFactorGraph::add_variable(int no_states)
{
    // A negative count is raised to 0; cast directly to unsigned it would become a huge number of
    // states.
    VGraph::add_vertex(std::make_unique<VFactorGraphVertex>(static_cast<unsigned>(std::max(no_states, 0))));
    return inq_no_vertices() - 1;
}

int VFactorGraph::add_factor(const VArray& table)
{
    VGraph::add_vertex(std::make_unique<VFactorGraphVertex>(table));
    return inq_no_vertices() - 1;
}

// For a factor, each call takes the next table axis, so its variables must be attached in the
// order of the table's dimensions. Ends that fail the check add nothing.
bool VFactorGraph::add_edge(int first, int second)
{
    if (!check_edge_ends(first, second, "VFactorGraph::add_edge"))
        return false;
    attach_edge(std::make_unique<VFactorGraphEdge>(vertices[static_cast<std::size_t>(first)].get(),
                                                   vertices[static_cast<std::size_t>(second)].get()));
    return true;
}

// Makes each message unsent again, which the send methods need before a new pass.
void VFactorGraph::clear_messages()
{
    for (auto& e : edges)
        static_cast<VFactorGraphEdge*>(e.get())->clear_messages();
}

void VFactorGraph::init_messages()
{
    for (auto& e : edges)
        static_cast<VFactorGraphEdge*>(e.get())->init_messages();
}

int VFactorGraph::inq_no_factors() const
{
    return inq_no_vertices() - inq_no_variables();
}

int VFactorGraph::inq_no_variables() const
{
    int n = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (node(i)->is_variable_node())
            ++n;
    return n;
}

// Variables of one state are left out, since there is nothing to choose for them.
int VFactorGraph::inq_no_free_variables() const
{
    int n = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (node(i)->is_variable_node() && node(i)->inq_no_states() > 1)
            ++n;
    return n;
}

} // namespace OrvixVisionLib
