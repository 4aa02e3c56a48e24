#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VDirModelDiscrete;
class VFactorGraphEdge;
class VUndirModelDiscrete;

// A node of a factor graph: a variable with its number of states, or a factor
// with its table of log-potentials. A factor's neighbours, in incident order,
// stand for the table's dimensions in (rows, columns, layers, fourth) order.
class VFactorGraphVertex : public VGraphVertex
{
public:
    // A variable node.
    explicit VFactorGraphVertex(unsigned no_states_in);
    // A factor node holding a copy of the table.
    explicit VFactorGraphVertex(const VArray& table_in);
    ~VFactorGraphVertex() override;

    bool is_variable_node() const { return is_variable; }
    unsigned inq_no_states() const { return no_states; }
    const VArray& inq_table() const { return table; }

    // The first incident edge one of whose ends has w's index; null when none.
    VFactorGraphEdge* inq_edge_to(const VGraphVertex* w) const;
    // A copy of the message w sent to this node (empty when not sent or when
    // there is no edge to w).
    VArray inq_message_from(const VGraphVertex* w) const;
    // A copy of the message this node sent to w (empty when none).
    VArray inq_message_to(const VGraphVertex* w) const;
    // Stores a message on the edge to w; false with a report without one.
    bool set_message_out_to(const VGraphVertex* w, const VArray& message);
    // The neighbours this node has not sent a message to yet.
    std::vector<VGraphVertex*> inq_unsent_neighbours() const;
    // One entry per neighbour in neighbour order: the message that neighbour
    // sent here when it is visited, else an empty array.
    std::vector<VArray> inq_incoming_messages() const;

    // The message to the neighbour at position target, from the incoming
    // messages aligned with the neighbours; empty entries (messages not yet
    // received) are left out of the sums. The max form is not normalised; the
    // sum form is shifted so that its largest entry is 0.
    VArray compute_message_max(const std::vector<VArray>& incoming, int target) const;
    VArray compute_message_sum(const std::vector<VArray>& incoming, int target) const;
    // Sends every message this node has not sent yet, each computed from the
    // messages of all its other neighbours.
    void send_messages_max();
    void send_messages_sum();

    // For a variable: the first index of the largest entry of the sum of its
    // incoming messages. A factor, or a variable that has received nothing,
    // is reported and gives 0.
    int inq_map_state() const;
    // For a variable: the sum of its incoming messages as probabilities. A
    // factor, or a variable that has received nothing, is reported and gives
    // an empty array.
    VArray inq_marginal() const;

private:
    // The sum of the messages received from every neighbour; false when no
    // neighbour has sent one.
    bool sum_incoming(std::vector<double>& total) const;
    // The factor's table plus the incoming messages of every neighbour other
    // than target, element by element in linear order; subscripts[e] is the
    // element's subscript along the target's dimension.
    void combine_incoming(const std::vector<VArray>& incoming, int target, std::vector<double>& values,
                          std::vector<int>& subscripts, int& target_extent) const;
    template <class Compute>
    void send_messages(Compute compute);

    VArray table;
    bool is_variable = true;
    unsigned no_states = 0;
};

// An edge between a variable node and a factor node, carrying the two
// messages that travel along it as columns of log-values over the variable's
// states. An empty message has not been sent yet.
class VFactorGraphEdge : public VGraphEdge
{
public:
    VFactorGraphEdge(VGraphVertex* first, VGraphVertex* second) : VGraphEdge(first, second, false) {}
    ~VFactorGraphEdge() override;

    void clear_messages();
    // Both messages become the log-uniform column over the variable end's
    // states (vertex1's when it is a variable, else vertex2's).
    void init_messages();

    // From vertex1 to vertex2, and back.
    VArray message_forward;
    VArray message_backward;
};

// A bipartite graph of variable and factor nodes on which belief
// propagation runs, everything in the log domain. Built by hand or from a
// discrete directed or undirected model; nodes and edges must be made by the
// operations of this class (the plain graph's forms would make nodes without
// tables and edges without messages).
//
// The exact operations run a two-pass schedule on a tree (a forest passes)
// and fall back, with a report, to the loopy sweeps otherwise. Every run
// overwrites all messages and the nodes' visited flags; the messages stay,
// so variables can be asked for their state or marginal afterwards. Results
// list only variables of more than one state, in vertex order.
class VFactorGraph : public VGraph
{
public:
    VFactorGraph() = default;
    // A variable per model vertex, then a factor per non-empty table joined to
    // its variable and then to its parents in the order of their edges.
    explicit VFactorGraph(const VDirModelDiscrete& model);
    // A variable per model vertex, then a factor per model edge holding the
    // negated costs, joined to the edge's first and then its second end.
    explicit VFactorGraph(const VUndirModelDiscrete& model);
    ~VFactorGraph() override;
    VFactorGraph(VFactorGraph&&) noexcept = default;
    VFactorGraph& operator=(VFactorGraph&&) noexcept = default;

    // Each returns the new node's index.
    int add_variable(int no_states);
    int add_factor(const VArray& table);
    // Out-of-range or equal positions are reported and refused. Whether one
    // end is a variable and the other a factor is not checked.
    bool add_edge(int first, int second);

    VFactorGraphVertex* inq_factor_vertex(int i) const { return static_cast<VFactorGraphVertex*>(inq_vertex(i)); }
    VFactorGraphEdge* inq_factor_edge(int i) const { return static_cast<VFactorGraphEdge*>(inq_edge(i)); }

    void clear_messages();
    void init_messages();
    int inq_no_factors() const;
    int inq_no_variables() const;
    // Variables of more than one state.
    int inq_no_free_variables() const;
    int inq_max_iterations() const { return max_iterations; }
    void set_max_iterations(int n) { max_iterations = n; }

    // The leaf-first order of the tree schedule: every node comes after all
    // but one of its neighbours; the last is the root. On a graph with cycles
    // it stops where no node is ready, so it may not hold every node.
    std::vector<int> inq_elimination_order();
    // k x 1: the most probable state of each variable of more than one state.
    VArray max_product();
    // The marginal (a column of probabilities) of each such variable.
    std::vector<VArray> sum_product();
    VArray max_product_loopy();
    std::vector<VArray> sum_product_loopy();

private:
    VFactorGraphVertex* node(std::size_t i) const { return static_cast<VFactorGraphVertex*>(vertices[i].get()); }
    // The two-pass schedule; false (after no change) when the graph is not a tree.
    bool run_tree_schedule(bool max);
    // Sweeps until no message changes or max_iterations is reached; true when
    // the last sweep changed nothing.
    bool run_loopy_sweeps(bool max);
    std::vector<VArray> free_variable_marginals() const;

    std::int32_t max_iterations = 100;
};

} // namespace OrvixVisionLib
