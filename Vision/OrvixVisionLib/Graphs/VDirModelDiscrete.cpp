/*
 * Models discrete variables as a directed graph whose vertices hold log probability tables given
 * up to three parents. Parents have to be added before their children, because add_child looks
 * them up by index and checks the table against their state counts. The queries work on a state
 * vector indexed by vertex, from which conditional_given picks the parents' states. Sampling runs
 * from parents to children, or by Gibbs sweeps when an observed variable has a parent, while exact
 * marginals and the best joint solution come from a VFactorGraph.
 */
#include "Vision/OrvixVisionLib/Graphs/VDirModelDiscrete.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Graphs/VFactorGraph.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace OrvixVisionLib {

namespace {

// Returned by inq_log_prob for rejected input; being finite, it can still be added and compared.
constexpr double impossible_log_prob = -1e30;
constexpr int gibbs_burn_in = 100;
constexpr int gibbs_thinning = 10;

VArray row_of(const std::vector<int>& values)
{
    VArray row(1, static_cast<int>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        row(static_cast<int>(k)) = values[k];
    return row;
}

} // namespace

// ---- VDirModelDiscreteVertex -------------------------------------------------------

VDirModelDiscreteVertex::VDirModelDiscreteVertex() = default;

VDirModelDiscreteVertex::VDirModelDiscreteVertex(const VArray& prior)
{
    if (!prior.is_vector()) {
        report_diagnostic(
            "VDirModelDiscreteVertex::VDirModelDiscreteVertex(VArray) - prior probabilities must take vector input");
        return;
    }
    log_prob_table = prior.inq_reshape_to_column();
    no_states = static_cast<std::uint32_t>(log_prob_table.inq_no_elements());
    // With fewer than two states there is nothing to infer, so the variable counts as observed.
    observed = no_states < 2;
}

VDirModelDiscreteVertex::VDirModelDiscreteVertex(const VDirModelDiscreteVertex& parent, const VArray& table)
{
    take_table(table, 2, {parent.no_states},
               "VDirModelDiscreteVertex::VDirModelDiscreteVertex(parent, log_prob -- probability table is wrong size\n");
}

VDirModelDiscreteVertex::VDirModelDiscreteVertex(const VDirModelDiscreteVertex& parent1,
                                                 const VDirModelDiscreteVertex& parent2, const VArray& table)
{
    take_table(table, 3, {parent1.no_states, parent2.no_states},
               "VDirModelDiscreteVertex::VDirModelDiscreteVertex(parent, parent, log_prob -- probability table is "
               "wrong size\n");
}

VDirModelDiscreteVertex::VDirModelDiscreteVertex(const VDirModelDiscreteVertex& parent1,
                                                 const VDirModelDiscreteVertex& parent2,
                                                 const VDirModelDiscreteVertex& parent3, const VArray& table)
{
    take_table(table, 4, {parent1.no_states, parent2.no_states, parent3.no_states},
               "VDirModelDiscreteVertex::VDirModelDiscreteVertex(parent, parent, parent, log_prob -- probability "
               "table is wrong size\n");
}

VDirModelDiscreteVertex::~VDirModelDiscreteVertex() = default;

// Dimension 0 of the table runs over the child's own states and dimension k + 1 over those of
// parent k. A child with 3 states and parents with 2 and 4 states needs a 3 by 2 by 4 table. A
// table that does not fit is reported and leaves the members untouched.
void VDirModelDiscreteVertex::take_table(const VArray& table, int max_dims, const std::vector<unsigned>& parent_states,
                                         const char* message)
{
    bool fits = !table.is_empty() && table.inq_no_dims() <= max_dims;
    for (std::size_t k = 0; fits && k < parent_states.size(); ++k)
        fits = static_cast<unsigned>(table.inq_extent(static_cast<int>(k) + 1)) == parent_states[k];
    if (!fits) {
        report_diagnostic("%s", message);
        return;
    }
    log_prob_table = table;
    no_states = static_cast<std::uint32_t>(table.inq_no_rows());
    // A single row means the outcome is already known; the row then holds its log-likelihood for
    // the parents' states.
    observed = no_states == 1;
}

// Within a layer the first parent's state runs fastest, then the child's state; b and c select the
// layer. With 3 rows, 2 columns and 4 layers, state 2, a = 1, b = 3 and c = 0 give 1 + 2 * (2 + 3
// * 3) = 23, the last of 24 elements. The ranges are not checked here.
double VDirModelDiscreteVertex::element(int state, int a, int b, int c) const
{
    const int rows = log_prob_table.inq_extent(0);
    const int cols = log_prob_table.inq_extent(1);
    const int layers = log_prob_table.inq_extent(2);
    return log_prob_table(a + cols * (state + rows * (b + layers * c)));
}

VArray VDirModelDiscreteVertex::inq_conditional(const std::vector<int>& parent_states) const
{
    // Absent parents read as state 0, the only index in a dimension of extent 1, so one element
    // formula serves zero to three parents.
    const auto parent = [&](std::size_t k) { return k < parent_states.size() ? parent_states[k] : 0; };
    VArray column(static_cast<int>(no_states), 1);
    for (int s = 0; s < static_cast<int>(no_states); ++s)
        column(s) = element(s, parent(0), parent(1), parent(2));
    return column;
}

double VDirModelDiscreteVertex::inq_log_prob(int state, int a) const { return element(state, a, 0, 0); }
double VDirModelDiscreteVertex::inq_log_prob(int state, int a, int b) const { return element(state, a, b, 0); }
double VDirModelDiscreteVertex::inq_log_prob(int state, int a, int b, int c) const { return element(state, a, b, c); }

// ---- VDirModelDiscreteEdge -----------------------------------------------------------

VDirModelDiscreteEdge::VDirModelDiscreteEdge(VGraphVertex* parent, VGraphVertex* child) : VGraphEdge(parent, child, true)
{
    // The edge registers itself at both ends so that walks over parents and children find it.
    // Neither pointer may be null.
    parent->attach_edge(this);
    child->attach_edge(this);
}

VDirModelDiscreteEdge::~VDirModelDiscreteEdge() = default;

// ---- VDirModelDiscrete: building -------------------------------------------------------

VDirModelDiscrete::~VDirModelDiscrete() = default;

bool VDirModelDiscrete::add_variable(int no_states)
{
    // A negative count is clamped to 0 before it is used as an array size.
    VArray prior(std::max(no_states, 0), 1);
    auto v = std::make_unique<VDirModelDiscreteVertex>(prior);
    return VGraph::add_vertex(std::move(v));
}

// Expects one to three parents, which the callers ensure. All indices are looked up before
// anything is added, so an unknown parent leaves the graph unchanged. A table of the wrong size
// does not make this return false: the vertex is added without states, and check_states then stops
// the queries.
bool VDirModelDiscrete::add_child(const std::vector<int>& parents, const VArray& table)
{
    std::vector<VDirModelDiscreteVertex*> found;
    for (int p : parents) {
        if (inq_vertex(p) == nullptr)
            return false;
        found.push_back(model_vertex(static_cast<std::size_t>(p)));
    }
    std::unique_ptr<VDirModelDiscreteVertex> v;
    if (found.size() == 1)
        v = std::make_unique<VDirModelDiscreteVertex>(*found[0], table);
    else if (found.size() == 2)
        v = std::make_unique<VDirModelDiscreteVertex>(*found[0], *found[1], table);
    else
        v = std::make_unique<VDirModelDiscreteVertex>(*found[0], *found[1], *found[2], table);
    // The raw pointer is taken before ownership moves to the graph, since the edges still need the
    // child.
    VDirModelDiscreteVertex* child = v.get();
    VGraph::add_vertex(std::move(v));
    // conditional_given matches parent states to table dimensions by position, so the edges are
    // added in the order of the parents.
    for (VDirModelDiscreteVertex* p : found)
        VGraph::add_edge(std::make_unique<VDirModelDiscreteEdge>(p, child));
    return true;
}

bool VDirModelDiscrete::add_variable(int parent, const VArray& table) { return add_child({parent}, table); }

bool VDirModelDiscrete::add_variable(int parent1, int parent2, const VArray& table)
{
    return add_child({parent1, parent2}, table);
}

bool VDirModelDiscrete::add_variable(int parent1, int parent2, int parent3, const VArray& table)
{
    return add_child({parent1, parent2, parent3}, table);
}

bool VDirModelDiscrete::add_variable(const std::vector<int>& parents, const VArray& table)
{
    if (parents.empty())
        return true;
    if (parents.size() > 3) {
        report_diagnostic("VDirModelDiscrete::add_variable -- only implemented for up to three parents at the moment\n");
        return false;
    }
    return add_child(parents, table);
}

// ---- VDirModelDiscrete: queries ------------------------------------------------------------

int VDirModelDiscrete::inq_no_unobserved() const
{
    int n = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (!model_vertex(i)->is_observed())
            ++n;
    return n;
}

// Drawing from parents to children ignores what an observed child says about its parents, so one
// observed variable with an incoming edge rules it out. An observed variable without parents does
// no harm.
bool VDirModelDiscrete::can_sample_directly() const
{
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const VDirModelDiscreteVertex* v = model_vertex(i);
        if (!v->is_observed())
            continue;
        for (const VGraphEdge* e : v->inq_edges())
            if (e->is_directed() && e->inq_vertex2() == v)
                return false;
    }
    return true;
}

// Guards the queries: a variable with no states would give an empty conditional and the empty
// range 0 to -1 for a random start.
bool VDirModelDiscrete::check_states(const char* method) const
{
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (model_vertex(i)->inq_no_states() == 0) {
            report_diagnostic("%s -- variable %d has no states\n", method, static_cast<int>(i));
            return false;
        }
    }
    return true;
}

std::vector<int> VDirModelDiscrete::inq_topological_order()
{
    // Readiness is judged by the visited flags stored in the vertices, so flags left by an earlier
    // walk have to go first.
    clear_visited();
    std::vector<int> order;
    std::vector<VGraphVertex*> candidates;
    for (auto& v : vertices)
        if (v->inq_no_directed_in_edges() == 0)
            candidates.push_back(v.get());
    while (!candidates.empty()) {
        // Sorting by index makes the result repeatable: among the ready variables the lowest index
        // goes first.
        std::sort(candidates.begin(), candidates.end(),
                  [](const VGraphVertex* a, const VGraphVertex* b) { return a->inq_index() < b->inq_index(); });
        auto ready = std::find_if(candidates.begin(), candidates.end(),
                                  [](const VGraphVertex* v) { return v->inq_no_unvisited_parents() == 0; });
        // Variables are added after their parents, so one is always ready;
        // stop rather than loop should that ever not hold.
        if (ready == candidates.end())
            break;
        VGraphVertex* v = *ready;
        // Children join the list as soon as one parent is done and wait there until the others are
        // too. With edges 0 to 2 and 1 to 2, variable 2 joins after 0 but is taken only after 1.
        for (VGraphVertex* child : v->inq_children())
            if (std::find(candidates.begin(), candidates.end(), child) == candidates.end())
                candidates.push_back(child);
        // Observed variables are left out of the order but still marked visited below; otherwise
        // their children would never become ready.
        if (!static_cast<VDirModelDiscreteVertex*>(v)->is_observed())
            order.push_back(v->inq_index());
        v->set_visited(true);
        candidates.erase(std::find(candidates.begin(), candidates.end(), v));
    }
    return order;
}

// x holds one state for each vertex, observed ones included. The result is the column of log
// probabilities of v's own states.
VArray VDirModelDiscrete::conditional_given(const VDirModelDiscreteVertex* v, const std::vector<int>& x) const
{
    std::vector<int> parent_states;
    for (std::int32_t p : v->inq_parent_indices())
        parent_states.push_back(x[static_cast<std::size_t>(p)]);
    return v->inq_conditional(parent_states);
}

// The solution lists states for the unobserved variables only, in vertex order. With variable 1 of
// three observed, the solution (1, 0) becomes the full vector (1, 0, 0). The result is the sum of
// each variable's log probability given its parents.
double VDirModelDiscrete::inq_log_prob(const VArray& solution)
{
    if (!check_states("VDirModelDiscrete::inq_log_prob"))
        return impossible_log_prob;
    if (solution.inq_no_elements() != inq_no_unobserved()) {
        report_diagnostic("VDirModelDiscrete::inq_log_prob -- solution size does not match the unobserved variables\n");
        return impossible_log_prob;
    }
    std::vector<int> x(vertices.size(), 0);
    int k = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const VDirModelDiscreteVertex* v = model_vertex(i);
        if (v->is_observed())
            continue;
        const double s = solution(k++);
        // Written as a negated range test so that a not-a-number entry is rejected too; the cast
        // below then always gives a valid index.
        if (!(s >= 0.0 && s < v->inq_no_states())) {
            report_diagnostic("VDirModelDiscrete::inq_log_prob -- state out of range\n");
            return impossible_log_prob;
        }
        x[i] = static_cast<int>(s);
    }
    double total = 0.0;
    for (int i : inq_topological_order()) {
        const VDirModelDiscreteVertex* v = model_vertex(static_cast<std::size_t>(i));
        total += conditional_given(v, x)(x[static_cast<std::size_t>(i)]);
    }
    // Observed variables: the log-likelihood of their observation (state 0)
    // given their parents' states.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const VDirModelDiscreteVertex* v = model_vertex(i);
        if (v->is_observed() && v->inq_no_directed_in_edges() > 0)
            total += conditional_given(v, x)(0);
    }
    return total;
}

// Draws a state from log values that need not be normalised, which is what gibbs_sweep passes in.
// At least one value must be finite.
int VDirModelDiscrete::draw_from_log(const VArray& log_values)
{
    VArray p(log_values);
    const double top = p.inq_max();
    double sum = 0.0;
    for (int k = 0; k < p.inq_no_elements(); ++k) {
        // Subtracting the largest value keeps the exponentials from all vanishing. Values of -1000
        // and -1001 would both become 0; shifted, they give 1 and 0.368, and after normalising
        // 0.731 and 0.269.
        p(k) = std::exp(p(k) - top);
        sum += p(k);
    }
    for (int k = 0; k < p.inq_no_elements(); ++k)
        p(k) /= sum;
    VProbModelCat categorical;
    categorical.set(p);
    return static_cast<int>(categorical.inq_sample());
}

// The topological order guarantees that the parents' states are in x before a child is drawn.
// Observed variables keep state 0, their only one.
std::vector<int> VDirModelDiscrete::sample_states()
{
    std::vector<int> x(vertices.size(), 0);
    for (int i : inq_topological_order()) {
        const VDirModelDiscreteVertex* v = model_vertex(static_cast<std::size_t>(i));
        x[static_cast<std::size_t>(i)] = draw_from_log(conditional_given(v, x));
    }
    return x;
}

VArray VDirModelDiscrete::inq_sample()
{
    if (!check_states("VDirModelDiscrete::inq_sample"))
        return VArray();
    // The row has an entry for each vertex, with 0 for observed ones, so it can be longer than the
    // solution that inq_log_prob takes.
    return row_of(sample_states());
}

// Redraws each unobserved variable once, in random order, given the current states of the others.
// Only its own table and those of its children depend on its state, so those factors are enough.
void VDirModelDiscrete::gibbs_sweep(std::vector<int>& x)
{
    const int n = inq_no_vertices();
    const VRandPerm order(n);
    for (int k = 0; k < n; ++k) {
        const auto d = static_cast<std::size_t>(order.inq(k));
        const VDirModelDiscreteVertex* v = model_vertex(d);
        if (v->is_observed())
            continue;
        VArray e = conditional_given(v, x);
        std::vector<VGraphVertex*> children = v->inq_children();
        // A child joined to d twice still holds one factor.
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        const int keep = x[d];
        for (const VGraphVertex* c : children) {
            const auto* child = static_cast<const VDirModelDiscreteVertex*>(c);
            // An observed child takes part with state 0, and this is how the evidence reaches its
            // parents.
            const int child_state = x[static_cast<std::size_t>(child->inq_index())];
            for (int t = 0; t < e.inq_no_elements(); ++t) {
                // conditional_given reads the parents' states from x, so the candidate state has
                // to be written there before the child's table is consulted.
                x[d] = t;
                e(t) += conditional_given(child, x)(child_state);
            }
        }
        x[d] = keep;
        x[d] = draw_from_log(e);
    }
}

// Runs one sweep and returns the full state vector; passing the result back in continues the
// chain. An empty state asks for a random start, otherwise one entry is needed for each vertex,
// observed ones included.
VArray VDirModelDiscrete::inq_gibbs_sample(VArray state)
{
    if (!check_states("VDirModelDiscrete::inq_gibbs_sample"))
        return VArray();
    const std::size_t n = vertices.size();
    std::vector<int> x(n, 0);
    if (state.is_empty()) {
        // The upper bound is the last valid state, so an observed variable starts at 0.
        for (std::size_t i = 0; i < n; ++i)
            x[i] = random_int(0, static_cast<int>(model_vertex(i)->inq_no_states()) - 1);
    } else {
        if (state.inq_no_elements() != static_cast<int>(n)) {
            report_diagnostic("VDirModelDiscrete::inq_gibbs_sample -- state size does not match the variables\n");
            return VArray();
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double s = state(static_cast<int>(i));
            if (!(s >= 0.0 && s < model_vertex(i)->inq_no_states())) {
                report_diagnostic("VDirModelDiscrete::inq_gibbs_sample -- state out of range\n");
                return VArray();
            }
            x[i] = static_cast<int>(s);
        }
    }
    gibbs_sweep(x);
    return row_of(x);
}

std::vector<VArray> VDirModelDiscrete::inq_marginals_by_sampling(int no_samples)
{
    if (!check_states("VDirModelDiscrete::inq_marginals_by_sampling"))
        return {};
    const std::size_t n = vertices.size();
    std::vector<VArray> histograms;
    for (std::size_t i = 0; i < n; ++i)
        histograms.emplace_back(static_cast<int>(model_vertex(i)->inq_no_states()), 1);
    // Adds one full state vector to the histograms, one count for each vertex.
    const auto count = [&](const std::vector<int>& x) {
        for (std::size_t i = 0; i < n; ++i)
            histograms[i](x[i]) += 1.0;
    };
    if (can_sample_directly()) {
        for (int k = 0; k < no_samples; ++k)
            count(sample_states());
    } else {
        std::vector<int> x(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = random_int(0, static_cast<int>(model_vertex(i)->inq_no_states()) - 1);
        // The first sweeps are dropped so the random start can fade, and after that one sweep in
        // ten is counted to weaken the link between neighbouring samples. For 5 samples this makes
        // 150 sweeps, counted at k = 100, 110, 120, 130 and 140.
        const int total = no_samples * gibbs_thinning + gibbs_burn_in;
        for (int k = 0; k < total; ++k) {
            gibbs_sweep(x);
            if (k >= gibbs_burn_in && (k - gibbs_burn_in) % gibbs_thinning == 0)
                count(x);
        }
    }
    std::vector<VArray> marginals;
    // Observed variables are left out, so positions in the result count unobserved variables only
    // and are not vertex indices.
    for (std::size_t i = 0; i < n; ++i)
        if (!model_vertex(i)->is_observed())
            marginals.push_back(histograms[i].inq_normalise_columns());
    return marginals;
}

// Takes the most frequent state of each variable separately, which need not be the best joint
// solution. If (0, 0) has probability 0.4 and (1, 0) and (1, 1) have 0.3 each, the separate
// choices give (1, 0), although (0, 0) is the most probable pair.
VArray VDirModelDiscrete::inq_solution_by_sampling(int no_samples)
{
    if (!check_states("VDirModelDiscrete::inq_solution_by_sampling"))
        return VArray();
    std::vector<int> states;
    for (const VArray& marginal : inq_marginals_by_sampling(no_samples))
        states.push_back(marginal.inq_arg_max_index());
    return row_of(states);
}

VArray VDirModelDiscrete::inq_map_solution()
{
    if (!check_states("VDirModelDiscrete::inq_map_solution"))
        return VArray();
    // The factor graph is built afresh from the current model on each call, so variables added in
    // between are taken into account.
    VFactorGraph graph(*this);
    return graph.max_product();
}

std::vector<VArray> VDirModelDiscrete::inq_marginals()
{
    if (!check_states("VDirModelDiscrete::inq_marginals"))
        return {};
    VFactorGraph graph(*this);
    return graph.sum_product();
}

// The exact counterpart of inq_solution_by_sampling: it also chooses state by state, but from the
// sum-product marginals, so repeated calls do not vary with random draws.
VArray VDirModelDiscrete::inq_max_marginal_solution()
{
    if (!check_states("VDirModelDiscrete::inq_max_marginal_solution"))
        return VArray();
    std::vector<int> states;
    for (const VArray& marginal : inq_marginals())
        states.push_back(marginal.inq_arg_max_index());
    return row_of(states);
}

} // namespace OrvixVisionLib
