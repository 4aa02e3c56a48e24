#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Graphs/VDirModelDiscrete.h"
#include "Vision/OrvixVisionLib/Graphs/VFactorGraph.h"

#include "DiscreteModelTestSupport.h"
#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

VArray column(const std::vector<double>& values)
{
    return VArray(values);
}

// A factor graph made in the test: variables with their state counts and
// factors over lists of variables, with the brute-force joint beside it.
struct TestFactorGraph
{
    std::vector<int> states;
    std::vector<TestTable> factors;

    VFactorGraph build() const
    {
        VFactorGraph g;
        for (int n : states)
            g.add_variable(n);
        for (const TestTable& t : factors) {
            const int f = g.add_factor(t.to_array());
            for (int v : t.vars)
                g.add_edge(v, f);
        }
        return g;
    }

    Enumeration brute_force() const
    {
        return enumerate(states, [&](const std::vector<int>& x) {
            double s = 0.0;
            for (const TestTable& t : factors)
                s += t.at(x);
            return s;
        });
    }
};

// A random tree of variables: each new variable hangs on an earlier one by a
// pairwise factor (its variables in random order); now and then a factor
// joins two new variables to an earlier one at once, and some variables get
// a unary factor. One variable in five has a single state.
TestFactorGraph random_tree(std::mt19937& rng, int n)
{
    TestFactorGraph g;
    std::uniform_int_distribution<int> state_count(2, 4);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int v = 0; v < n; ++v)
        g.states.push_back(percent(rng) < 20 ? 1 : state_count(rng));
    for (int v = 1; v < n; ++v) {
        const int u = std::uniform_int_distribution<int>(0, v - 1)(rng);
        if (v + 1 < n && percent(rng) < 25) {
            g.factors.push_back(random_table(rng, {v, u, v + 1}, g.states, 1.0));
            ++v;
        } else if (percent(rng) < 50) {
            g.factors.push_back(random_table(rng, {u, v}, g.states, 1.0));
        } else {
            g.factors.push_back(random_table(rng, {v, u}, g.states, 1.0));
        }
    }
    for (int v = 0; v < n; ++v)
        if (n == 1 || percent(rng) < 60)
            g.factors.push_back(random_table(rng, {v}, g.states, 1.0));
    return g;
}

// A ring of variables joined pairwise, each with a unary factor; couplings
// are weaker than the unary terms, where loopy propagation converges.
TestFactorGraph random_ring(std::mt19937& rng, int n)
{
    TestFactorGraph g;
    std::uniform_int_distribution<int> state_count(2, 3);
    for (int v = 0; v < n; ++v)
        g.states.push_back(state_count(rng));
    for (int v = 0; v < n; ++v) {
        g.factors.push_back(random_table(rng, {v}, g.states, 1.0));
        g.factors.push_back(random_table(rng, {v, (v + 1) % n}, g.states, 0.4));
    }
    return g;
}

std::vector<int> free_variables(const std::vector<int>& states)
{
    std::vector<int> free;
    for (std::size_t v = 0; v < states.size(); ++v)
        if (states[v] > 1)
            free.push_back(static_cast<int>(v));
    return free;
}

void expect_marginals_near(const std::vector<VArray>& marginals, const Enumeration& exact,
                           const std::vector<int>& states, double tolerance)
{
    const std::vector<int> free = free_variables(states);
    ASSERT_EQ(marginals.size(), free.size());
    for (std::size_t k = 0; k < free.size(); ++k) {
        const auto& expected = exact.marginals[static_cast<std::size_t>(free[k])];
        ASSERT_EQ(marginals[k].inq_no_elements(), static_cast<int>(expected.size()));
        for (std::size_t s = 0; s < expected.size(); ++s)
            EXPECT_NEAR(marginals[k](static_cast<int>(s)), expected[s], tolerance) << "variable " << free[k];
    }
}

void expect_states(const VArray& result, const Enumeration& exact, const std::vector<int>& states)
{
    const std::vector<int> free = free_variables(states);
    ASSERT_EQ(result.inq_no_elements(), static_cast<int>(free.size()));
    for (std::size_t k = 0; k < free.size(); ++k)
        EXPECT_EQ(result(static_cast<int>(k)), exact.best[static_cast<std::size_t>(free[k])]) << "variable " << free[k];
}

} // namespace

TEST(VFactorGraph, ExactPropagationOnRandomTreesMatchesEnumeration)
{
    std::mt19937 rng(2501);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = std::uniform_int_distribution<int>(1, 8)(rng);
        const TestFactorGraph test = random_tree(rng, n);
        const Enumeration exact = test.brute_force();
        VFactorGraph g = test.build();
        ReportCapture reports;
        SCOPED_TRACE(trial);
        expect_states(g.max_product(), exact, test.states);
        expect_marginals_near(g.sum_product(), exact, test.states, 1e-9);
        EXPECT_EQ(reports.count(), 0) << reports.last().toStdString();
    }
}

TEST(VFactorGraph, LoopyPropagationOnSmallRingsComesCloseToEnumeration)
{
    std::mt19937 rng(2502);
    for (int trial = 0; trial < 20; ++trial) {
        const int n = std::uniform_int_distribution<int>(3, 5)(rng);
        const TestFactorGraph test = random_ring(rng, n);
        const Enumeration exact = test.brute_force();
        VFactorGraph g = test.build();
        ReportCapture reports;
        SCOPED_TRACE(trial);
        // Not a tree: the exact forms report it and hand over to the sweeps.
        expect_marginals_near(g.sum_product(), exact, test.states, 0.03);
        expect_states(g.max_product(), exact, test.states);
        const QStringList messages = reports.inq_messages();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0], "VFactorGraph::sum_product-- the graph is not a tree\n");
        EXPECT_EQ(messages[1], "VFactorGraph::max_product-- the graph is not a tree\n");
    }
}

TEST(VFactorGraph, WorkedExamples)
{
    // A 3-state variable under a one-neighbour factor.
    {
        VFactorGraph g;
        g.add_variable(3);
        g.add_factor(column({std::log(0.2), std::log(0.3), std::log(0.5)}));
        g.add_edge(0, 1);
        const std::vector<VArray> marginals = g.sum_product();
        ASSERT_EQ(marginals.size(), 1u);
        EXPECT_NEAR(marginals[0](0), 0.2, 1e-12);
        EXPECT_NEAR(marginals[0](1), 0.3, 1e-12);
        EXPECT_NEAR(marginals[0](2), 0.5, 1e-12);
        EXPECT_EQ(g.inq_factor_vertex(0)->inq_map_state(), 2);
    }
    // A 2-state variable between two factors: 0.9 * 0.4 against 0.1 * 0.6.
    {
        VFactorGraph g;
        g.add_variable(2);
        g.add_factor(column({std::log(0.9), std::log(0.1)}));
        g.add_factor(column({std::log(0.4), std::log(0.6)}));
        g.add_edge(0, 1);
        g.add_edge(0, 2);
        const std::vector<VArray> marginals = g.sum_product();
        ASSERT_EQ(marginals.size(), 1u);
        EXPECT_NEAR(marginals[0](0), 6.0 / 7.0, 1e-12);
        EXPECT_NEAR(marginals[0](1), 1.0 / 7.0, 1e-12);
        const VArray states = g.max_product();
        ASSERT_EQ(states.inq_no_elements(), 1);
        EXPECT_EQ(states(0), 0.0);
    }
    // Two variables under one factor whose largest entry is (0, 0).
    {
        VFactorGraph g;
        g.add_variable(2);
        g.add_variable(2);
        VArray table(2, 2);
        table(0, 1) = -5;
        table(1, 0) = -1;
        table(1, 1) = -2;
        g.add_factor(table);
        g.add_edge(0, 2);
        g.add_edge(1, 2);
        const VArray states = g.max_product();
        ASSERT_EQ(states.inq_no_elements(), 2);
        EXPECT_EQ(states(0), 0.0);
        EXPECT_EQ(states(1), 0.0);
    }
}

TEST(VFactorGraph, StarResultsFollowVertexOrder)
{
    // Variable 2 in the middle, factors to the others: the schedule reaches
    // the leaves in its own order, the results list them by index.
    TestFactorGraph test;
    test.states = {3, 2, 4, 3, 2};
    std::mt19937 rng(2503);
    for (int v : {0, 1, 3, 4})
        test.factors.push_back(random_table(rng, {2, v}, test.states, 2.0));
    const Enumeration exact = test.brute_force();
    VFactorGraph g = test.build();
    expect_states(g.max_product(), exact, test.states);
    const std::vector<int> order = g.inq_elimination_order();
    EXPECT_EQ(order.size(), static_cast<std::size_t>(g.inq_no_vertices()));
}

TEST(VFactorGraph, ConstructionFromDirectedModel)
{
    VDirModelDiscrete model;
    model.add_variable(2);
    VArray table(2, 2);
    table(0, 0) = std::log(0.7);
    table(1, 0) = std::log(0.3);
    table(0, 1) = std::log(0.2);
    table(1, 1) = std::log(0.8);
    model.add_variable(0, table);
    VFactorGraph g(model);
    EXPECT_EQ(g.inq_no_variables(), 2);
    EXPECT_EQ(g.inq_no_factors(), 2);
    EXPECT_EQ(g.inq_no_free_variables(), 2);
    // The child's factor (the last node) has the child first, then the root.
    const VFactorGraphVertex* factor = g.inq_factor_vertex(g.inq_no_vertices() - 1);
    ASSERT_FALSE(factor->is_variable_node());
    const std::vector<VGraphVertex*> neighbours = factor->inq_neighbours();
    ASSERT_EQ(neighbours.size(), 2u);
    EXPECT_EQ(neighbours[0]->inq_index(), 1);
    EXPECT_EQ(neighbours[1]->inq_index(), 0);
    EXPECT_EQ(g.inq_max_iterations(), 100);
}

TEST(VFactorGraph, MessagesAndEdgeCases)
{
    VFactorGraph g;
    g.add_variable(4);
    g.add_factor(column({0.0, 1.0, 2.0, 3.0}));
    ASSERT_TRUE(g.add_edge(1, 0));
    g.init_messages();
    const VFactorGraphEdge* e = g.inq_factor_edge(0);
    ASSERT_EQ(e->message_forward.inq_no_elements(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(e->message_forward(k), std::log(0.25));
        EXPECT_DOUBLE_EQ(e->message_backward(k), std::log(0.25));
    }
    // Messages are stored by direction and read back from either end.
    VFactorGraphVertex* variable = g.inq_factor_vertex(0);
    VFactorGraphVertex* factor = g.inq_factor_vertex(1);
    ASSERT_TRUE(factor->set_message_out_to(variable, column({1, 2, 3, 4})));
    EXPECT_EQ(variable->inq_message_from(factor)(2), 3.0);
    EXPECT_EQ(e->message_forward(2), 3.0);
    g.clear_messages();
    EXPECT_TRUE(variable->inq_message_to(factor).is_empty());
    EXPECT_EQ(variable->inq_unsent_neighbours().size(), 1u);

    ReportCapture reports;
    EXPECT_FALSE(g.add_edge(1, 1));
    EXPECT_EQ(reports.last(), "VFactorGraph::add_edge -- vertex indices are the same \n");
    EXPECT_FALSE(g.add_edge(0, 2));
    EXPECT_EQ(reports.last(), "VFactorGraph::add_edge -- vertex indices are out of range\n");
    EXPECT_EQ(factor->inq_map_state(), 0);
    EXPECT_EQ(reports.last(), "VFactorGraphVertex::inq_map_state -- this is not a variable node\n ");
    EXPECT_TRUE(factor->inq_marginal().is_empty());
    EXPECT_EQ(reports.last(), "VFactorGraphVertex::inq_marginal -- this is not a variable node\n ");

    // A variable without neighbours.
    const int lone = g.add_variable(3);
    EXPECT_EQ(g.inq_factor_vertex(lone)->inq_map_state(), 0);
    EXPECT_EQ(reports.last(), "VFactorGraphVertex::inq_map_state -- this variable has no incoming messages\n");
    EXPECT_TRUE(g.inq_factor_vertex(lone)->inq_marginal().is_empty());
    EXPECT_EQ(reports.last(), "VFactorGraphVertex::inq_marginal -- this variable has no incoming messages\n");
    EXPECT_FALSE(g.inq_factor_vertex(lone)->set_message_out_to(factor, column({0, 0, 0})));
    EXPECT_EQ(reports.last(), "VFactorGraphVertex::set_message_out_to -- outgoing edge does not exist\n");
}

TEST(VFactorGraph, LoopySweepLimitReportsAndKeepsTheLastSweep)
{
    // One sweep already gives the exact answer, but it changed the messages,
    // so a limit of one sweep ends unconverged with that sweep's marginal.
    VFactorGraph g;
    g.add_variable(3);
    g.add_factor(column({std::log(0.2), std::log(0.3), std::log(0.5)}));
    g.add_edge(0, 1);
    g.set_max_iterations(1);
    ReportCapture reports;
    const std::vector<VArray> marginals = g.sum_product_loopy();
    EXPECT_EQ(reports.last(), "VFactorGraph::sum_product_loopy -- did not converge\n");
    ASSERT_EQ(marginals.size(), 1u);
    EXPECT_NEAR(marginals[0](2), 0.5, 1e-12);
    g.set_max_iterations(0);
    const VArray states = g.max_product_loopy();
    EXPECT_EQ(reports.last(), "VFactorGraph::max_product_loopy -- did not converge\n");
    EXPECT_EQ(states.inq_no_elements(), 1);
    // With room to settle, the sweeps converge without a report.
    g.set_max_iterations(100);
    const int before = reports.count();
    EXPECT_EQ(g.max_product_loopy()(0), 2.0);
    EXPECT_EQ(reports.count(), before);
}

TEST(VFactorGraph, EliminationOrderStopsOnACycle)
{
    // Three variables joined pairwise by three factors: nothing is ever ready
    // past the loop, and the order ends instead of spinning.
    VFactorGraph g;
    for (int v = 0; v < 3; ++v)
        g.add_variable(2);
    for (int v = 0; v < 3; ++v) {
        const int f = g.add_factor(VArray(2, 2));
        g.add_edge(v, f);
        g.add_edge((v + 1) % 3, f);
    }
    EXPECT_FALSE(g.is_tree());
    EXPECT_LT(g.inq_elimination_order().size(), 6u);
}
