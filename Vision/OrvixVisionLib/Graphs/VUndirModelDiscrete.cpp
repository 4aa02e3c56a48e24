/*
 * Builds a pairwise energy model and evaluates assignments of states to its unobserved variables.
 * The add operations expand the caller's costs to a full matrix over both ends' states, so later
 * reads need no special layout for observed ends. An energy is the sum of unary costs, gathered
 * from edges to observed variables, and of the costs on edges between unobserved ones. Inference
 * builds a factor graph from the model on each call, so changed costs take effect at the next
 * query. Variables must be added before the edges that name them.
 */
#include "Vision/OrvixVisionLib/Graphs/VUndirModelDiscrete.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Graphs/VFactorGraph.h"

#include <algorithm>

namespace OrvixVisionLib {

namespace {

// Stands in for the energy when a solution has the wrong length. Since lower is more probable,
// such a solution ranks as extremely unlikely.
constexpr double size_mismatch_energy = 1e30;

VArray two_by_two(double c00, double c01, double c10, double c11)
{
    VArray m(2, 2);
    m(0, 0) = c00;
    m(0, 1) = c01;
    m(1, 0) = c10;
    m(1, 1) = c11;
    return m;
}

} // namespace

// ---- VUndirModelDiscreteVertex ---------------------------------------------------------

VUndirModelDiscreteVertex::~VUndirModelDiscreteVertex() = default;

std::vector<VUndirModelDiscreteEdge*> VUndirModelDiscreteVertex::inq_observed_edges() const
{
    std::vector<VUndirModelDiscreteEdge*> result;
    for (VGraphEdge* e : edges)
        if (static_cast<const VUndirModelDiscreteVertex*>(inq_other_end(e))->is_observed())
            result.push_back(static_cast<VUndirModelDiscreteEdge*>(e));
    return result;
}

// An observed variable stands at state 0, so the lookup uses row 0 when the observed end is
// vertex1 and column 0 when it is vertex2. With costs (3, 5) repeated in each row of an observed
// first end, state 1 reads entry (0, 1) and adds 5. Without observed neighbours the total is 0.
double VUndirModelDiscreteVertex::inq_unary_cost(int state) const
{
    double total = 0.0;
    for (const VUndirModelDiscreteEdge* e : inq_observed_edges()) {
        const bool observed_first = e->inq_vertex1_index() != index;
        total += observed_first ? e->inq_cost(0, state) : e->inq_cost(state, 0);
    }
    return total;
}

VArray VUndirModelDiscreteVertex::inq_unary_costs() const
{
    VArray column(static_cast<int>(no_states), 1);
    for (int s = 0; s < static_cast<int>(no_states); ++s)
        column(s) = inq_unary_cost(s);
    return column;
}

// ---- VUndirModelDiscreteEdge ---------------------------------------------------------------

VUndirModelDiscreteEdge::VUndirModelDiscreteEdge(VUndirModelDiscreteVertex* first, VUndirModelDiscreteVertex* second)
    : VGraphEdge(first, second, false), costs(static_cast<int>(first->inq_no_states()), static_cast<int>(second->inq_no_states()))
{
    // Because construction already fills the incident lists, the finished edge must be stored with
    // the add_edge that only takes ownership; VGraph's attach_edge would list it twice at each
    // end.
    attach_to_ends();
}

VUndirModelDiscreteEdge::VUndirModelDiscreteEdge(VUndirModelDiscreteVertex* first, VUndirModelDiscreteVertex* second,
                                                 const VArray& costs_in)
    : VUndirModelDiscreteEdge(first, second)
{
    // The delegated constructor has already attached the edge and sized the costs, so a mismatch
    // leaves a usable edge with zero costs. The dimension test is needed as well, since an array
    // of more dimensions could match in rows and columns alone.
    if (costs_in.inq_no_dims() <= 2 && costs_in.inq_no_rows() == static_cast<int>(first->inq_no_states()) &&
        costs_in.inq_no_cols() == static_cast<int>(second->inq_no_states()))
        costs = costs_in;
    else
        report_diagnostic("VUndirModelDiscreteEdge::VUndirModelDiscreteEdge -- the cost matrix is not the right size\n");
}

VUndirModelDiscreteEdge::~VUndirModelDiscreteEdge() = default;

void VUndirModelDiscreteEdge::attach_to_ends()
{
    vertex1->attach_edge(this);
    vertex2->attach_edge(this);
}

double VUndirModelDiscreteEdge::inq_cost(int row, int col) const
{
    // The cast turns a negative index into a very large unsigned value, so one comparison rejects
    // both too small and too large indices.
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(costs.inq_no_rows()) ||
        static_cast<unsigned>(col) >= static_cast<unsigned>(costs.inq_no_cols())) {
        report_diagnostic("VUndirModelDiscreteEdge::inq_cost - indices are out of range\n");
        return 0.0;
    }
    return costs(row, col);
}

bool VUndirModelDiscreteEdge::set_costs(const VArray& costs_in)
{
    // The current matrix fixes the required size, which came from the ends' state counts at
    // construction; on failure the old costs stay.
    if (!costs_in.is_same_size(costs)) {
        report_diagnostic("VUndirModelDiscreteEdge::set_costs(costs)-- the costs matrix is not the correct size\n");
        return false;
    }
    costs = costs_in;
    return true;
}

// This separates pairwise terms from unary ones: energy_of takes an edge with one observed end
// through inq_unary_cost instead, so it is not counted twice. An edge between two observed
// variables adds nothing.
bool VUndirModelDiscreteEdge::joins_unobserved() const
{
    return !end1()->is_observed() && !end2()->is_observed();
}

// ---- VUndirModelDiscrete -------------------------------------------------------------------

VUndirModelDiscrete::VUndirModelDiscrete(int label_count_in) : label_count(static_cast<std::uint32_t>(label_count_in)) {}

VUndirModelDiscrete::~VUndirModelDiscrete() = default;

bool VUndirModelDiscrete::add_variable(int no_states)
{
    // Clamping comes before the unsigned conversion, which would otherwise turn -1 into a huge
    // state count.
    return VGraph::add_vertex(std::make_unique<VUndirModelDiscreteVertex>(static_cast<unsigned>(std::max(no_states, 0)), false));
}

bool VUndirModelDiscrete::add_observed_variable(int no_states)
{
    return VGraph::add_vertex(std::make_unique<VUndirModelDiscreteVertex>(static_cast<unsigned>(std::max(no_states, 0)), true));
}

bool VUndirModelDiscrete::append_edge(VUndirModelDiscreteVertex* first, VUndirModelDiscreteVertex* second,
                                      const VArray& costs)
{
    // The edge's constructor reads both ends' state counts and enters the edge in their lists, so
    // callers must pass non-null vertices.
    return VGraph::add_edge(std::make_unique<VUndirModelDiscreteEdge>(first, second, costs));
}

bool VUndirModelDiscrete::add_edge(int first, int second, const VArray& costs)
{
    VUndirModelDiscreteVertex* a = inq_model_vertex(first);
    VUndirModelDiscreteVertex* b = inq_model_vertex(second);
    if (a == nullptr || b == nullptr)
        return false;
    const int n1 = static_cast<int>(a->inq_no_states());
    const int n2 = static_cast<int>(b->inq_no_states());
    const bool two_dims = costs.inq_no_dims() <= 2;
    VArray matrix(n1, n2);
    bool fits = false;
    // When both variables are observed this branch decides, so a 1 x n2 row is expected. With n1 =
    // 3 and n2 = 2, the row (4, 7) becomes three rows of (4, 7).
    if (a->is_observed()) {
        // A row over the second variable's states, repeated for every state
        // of the first.
        fits = two_dims && costs.inq_no_rows() == 1 && costs.inq_no_cols() == n2;
        for (int r = 0; fits && r < n1; ++r)
            for (int c = 0; c < n2; ++c)
                matrix(r, c) = costs(0, c);
    } else if (b->is_observed()) {
        // Here the column is repeated sideways: for n1 = 2 and n2 = 3, the column (4, 7) becomes
        // the rows (4, 4, 4) and (7, 7, 7).
        fits = two_dims && costs.inq_no_rows() == n1 && costs.inq_no_cols() == 1;
        for (int r = 0; fits && r < n1; ++r)
            for (int c = 0; c < n2; ++c)
                matrix(r, c) = costs(r, 0);
    } else {
        fits = two_dims && costs.inq_no_rows() == n1 && costs.inq_no_cols() == n2;
        if (fits)
            matrix = costs;
    }
    if (!fits) {
        report_diagnostic("VUndirModelDiscrete::add_edge - edge cost are not the right dimension\n");
        return false;
    }
    return append_edge(a, b, matrix);
}

bool VUndirModelDiscrete::add_binary_edge(int first, int second, double c00, double c01, double c10, double c11)
{
    VUndirModelDiscreteVertex* a = inq_model_vertex(first);
    VUndirModelDiscreteVertex* b = inq_model_vertex(second);
    if (a == nullptr || b == nullptr)
        return false;
    if (a->is_observed() || b->is_observed()) {
        report_diagnostic("VUndirModelDiscrete::add_binary_edge -- too many costs if one of the variables is observed\n");
        return false;
    }
    // Equality passes. Costs 0, 1, 1, 0, which favour equal states, give 0 <= 2 and are accepted;
    // 1, 0, 0, 1 give 2 > 0 and are refused. Both variables need two states for the 2 x 2 matrix
    // to fit.
    if (c00 + c11 > c01 + c10) {
        report_diagnostic("VUndirModelDiscrete::add_binary_edge -- the costs are not submodular\n");
        return false;
    }
    return append_edge(a, b, two_by_two(c00, c01, c10, c11));
}

bool VUndirModelDiscrete::add_binary_edge(int first, int second, double cost0, double cost1)
{
    VUndirModelDiscreteVertex* a = inq_model_vertex(first);
    VUndirModelDiscreteVertex* b = inq_model_vertex(second);
    if (a == nullptr || b == nullptr)
        return false;
    if (a->is_observed() && b->is_observed()) {
        report_diagnostic("VUndirModelDiscrete::add_binary_edge -- only one of the variables should be observed\n");
        return false;
    }
    // The costs must vary along the unobserved variable's axis. For costs 2 and 9, an observed
    // first end gives rows (2, 9) and (2, 9); otherwise the rows are (2, 2) and (9, 9). Either way
    // inq_unary_cost(1) finds 9.
    const VArray costs = a->is_observed() ? two_by_two(cost0, cost1, cost0, cost1) : two_by_two(cost0, cost0, cost1, cost1);
    return append_edge(a, b, costs);
}

int VUndirModelDiscrete::inq_no_unobserved() const
{
    int n = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (!model_vertex(i)->is_observed())
            ++n;
    return n;
}

// The solution must hold one entry per unobserved variable, which both inq_energy overloads check
// first. Entries are spread over all vertices while observed ones keep state 0: for unobserved,
// observed, unobserved, the solution (1, 2) becomes (1, 0, 2).
double VUndirModelDiscrete::energy_of(const std::vector<int>& solution) const
{
    std::vector<int> state(vertices.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (!model_vertex(i)->is_observed())
            state[i] = solution[k++];
    double energy = 0.0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (!model_vertex(i)->is_observed())
            energy += model_vertex(i)->inq_unary_cost(state[i]);
    // States are looked up by vertex index, so indices must equal positions in the vertex list. If
    // two variables in states 1 and 0 have unary costs 4 and 0 and their edge costs 2 there, the
    // energy is 6.
    for (const auto& edge : edges) {
        const auto* e = static_cast<const VUndirModelDiscreteEdge*>(edge.get());
        if (e->joins_unobserved())
            energy += e->inq_cost(state[static_cast<std::size_t>(e->inq_vertex1_index())],
                                  state[static_cast<std::size_t>(e->inq_vertex2_index())]);
    }
    return energy;
}

double VUndirModelDiscrete::inq_energy(const VArray& solution) const
{
    if (!solution.is_vector() || solution.inq_no_elements() != inq_no_unobserved()) {
        report_diagnostic("VUndirModelDiscrete::solution size does not match graph size\n");
        return size_mismatch_energy;
    }
    std::vector<int> states;
    // The conversion drops any fraction. A state outside a cost matrix is not refused here;
    // inq_cost reports it and that term adds 0.
    for (int k = 0; k < solution.inq_no_elements(); ++k)
        states.push_back(static_cast<int>(solution(k)));
    return energy_of(states);
}

double VUndirModelDiscrete::inq_energy(const std::vector<unsigned>& solution) const
{
    if (static_cast<int>(solution.size()) != inq_no_unobserved()) {
        report_diagnostic("VUndirModelDiscrete::solution size does not match graph size\n");
        return size_mismatch_energy;
    }
    return energy_of(std::vector<int>(solution.begin(), solution.end()));
}

// The normalising constant is left out, so only differences between solutions of the same model
// are meaningful as log probabilities. A solution of the wrong length gives -1e30.
double VUndirModelDiscrete::inq_log_prob(const VArray& solution) const { return -inq_energy(solution); }

double VUndirModelDiscrete::inq_log_prob(const std::vector<unsigned>& solution) const { return -inq_energy(solution); }

VArray VUndirModelDiscrete::inq_map_solution() const
{
    VFactorGraph graph(*this);
    return graph.max_product();
}

std::vector<VArray> VUndirModelDiscrete::inq_marginals() const
{
    VFactorGraph graph(*this);
    return graph.sum_product();
}

// Each variable is decided on its own, so the combination need not be the most probable joint
// assignment. If (0, 0) has probability 0.4 and (1, 0) and (1, 1) have 0.3 each, the marginals
// choose (1, 0), although (0, 0) is more probable.
VArray VUndirModelDiscrete::inq_max_marginal_solution() const
{
    std::vector<double> states;
    for (const VArray& marginal : inq_marginals())
        states.push_back(marginal.inq_arg_max_index());
    return VArray(states);
}

} // namespace OrvixVisionLib
