/*
 * Checks a discrete undirected model against answers worked out outside it. Random tree-shaped
 * energies are turned into models, and a listing of all joint states gives the exact energies,
 * minimum and marginals they have to meet. The remaining tests use small models with hand-picked
 * costs to fix which edges are accepted, how cost matrices are oriented and what a refused call
 * returns.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Graphs/VUndirModelDiscrete.h"

#include "DiscreteModelTestSupport.h"
#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// An energy model made in the test: unobserved variables 0 ... n - 1, each
// with an observed one-state partner n + v carrying its unary costs, and
// pairwise costs on a random tree among the unobserved variables.
struct TestEnergy
{
    std::vector<int> states;
    std::vector<std::vector<double>> unary;
    // cost is indexed by the state of a first and of b second. Either end may have the larger
    // index, so code using a pair must not assume a < b.
    struct Pair
    {
        int a;
        int b;
        std::vector<std::vector<double>> cost;
    };
    std::vector<Pair> pairs;

    // x holds one state index per unobserved variable, in index order. The partners need no entry:
    // with one state they have nothing to choose.
    double energy(const std::vector<int>& x) const
    {
        double e = 0.0;
        for (std::size_t v = 0; v < states.size(); ++v)
            e += unary[v][static_cast<std::size_t>(x[v])];
        for (const Pair& p : pairs)
            e += p.cost[static_cast<std::size_t>(x[static_cast<std::size_t>(p.a)])]
                       [static_cast<std::size_t>(x[static_cast<std::size_t>(p.b)])];
        return e;
    }

    // The order of adding gives the indices the edges use: unobserved variables come first and get
    // 0 ... n - 1, their partners n ... 2n - 1. partner_first turns the unary edges round, which
    // must not change the energy.
    VUndirModelDiscrete build(bool partner_first) const
    {
        const int n = static_cast<int>(states.size());
        VUndirModelDiscrete model(2);
        for (int s : states)
            model.add_variable(s);
        for (int v = 0; v < n; ++v)
            model.add_observed_variable(1);
        for (int v = 0; v < n; ++v) {
            const std::vector<double>& u = unary[static_cast<std::size_t>(v)];
            // The rows of a cost matrix run over the states of the variable named first. For 3
            // states the costs form a 3 x 1 column, so naming the partner first needs the 1 x 3
            // transpose.
            VArray costs(u);
            if (partner_first)
                model.add_edge(n + v, v, costs.inq_transpose());
            else
                model.add_edge(v, n + v, costs);
        }
        for (const Pair& p : pairs) {
            VArray costs(states[static_cast<std::size_t>(p.a)], states[static_cast<std::size_t>(p.b)]);
            for (int r = 0; r < costs.inq_no_rows(); ++r)
                for (int c = 0; c < costs.inq_no_cols(); ++c)
                    costs(r, c) = p.cost[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            model.add_edge(p.a, p.b, costs);
        }
        return model;
    }
};

TestEnergy random_energy(std::mt19937& rng, int n)
{
    TestEnergy t;
    std::uniform_int_distribution<int> state_count(2, 4);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int v = 0; v < n; ++v) {
        t.states.push_back(state_count(rng));
        std::vector<double> u;
        for (int s = 0; s < t.states.back(); ++s)
            u.push_back(normal(rng));
        t.unary.push_back(u);
    }
    // Linking v to one earlier variable gives n - 1 pairs, connected and without a cycle. With n =
    // 1 the loop does not run and the model has unary costs alone.
    for (int v = 1; v < n; ++v) {
        TestEnergy::Pair p {std::uniform_int_distribution<int>(0, v - 1)(rng), v, {}};
        // The swap has to come before the cost table is filled, as its rows are counted from the
        // states of p.a and its columns from those of p.b.
        if (normal(rng) > 0)
            std::swap(p.a, p.b);
        for (int r = 0; r < t.states[static_cast<std::size_t>(p.a)]; ++r) {
            p.cost.emplace_back();
            for (int c = 0; c < t.states[static_cast<std::size_t>(p.b)]; ++c)
                p.cost.back().push_back(normal(rng));
        }
        t.pairs.push_back(p);
    }
    return t;
}

} // namespace

TEST(VUndirModelDiscrete, MapAndMarginalsMatchTheBruteForceEnergy)
{
    std::mt19937 rng(2521);
    for (int trial = 0; trial < 30; ++trial) {
        // At most 6 variables with 4 states make 4^6 = 4096 assignments, few enough to enumerate
        // in a trial.
        const int n = std::uniform_int_distribution<int>(1, 6)(rng);
        const TestEnergy t = random_energy(rng, n);
        const VUndirModelDiscrete model = t.build(trial % 2 == 0);
        // The enumeration works with scores, where higher is better, so the energy goes in
        // negated. best_score is then minus the lowest energy.
        const Enumeration exact = enumerate(t.states, [&](const std::vector<int>& x) { return -t.energy(x); });
        SCOPED_TRACE(trial);
        ReportCapture reports;
        // The energy of every assignment, both solution forms.
        for_each_assignment(t.states, [&](const std::vector<int>& x) {
            // inq_log_prob takes state indices and inq_energy the same states as doubles. The log
            // probability is the negated energy, with no normalising constant.
            const std::vector<unsigned> list(x.begin(), x.end());
            std::vector<double> values(x.begin(), x.end());
            ASSERT_NEAR(model.inq_energy(VArray(values)), t.energy(x), 1e-12);
            ASSERT_NEAR(model.inq_log_prob(list), -t.energy(x), 1e-12);
        });
        // The MAP reaches the brute-force minimum energy.
        const VArray map = model.inq_map_solution();
        ASSERT_EQ(map.inq_no_elements(), n);
        EXPECT_NEAR(model.inq_energy(map), -exact.best_score, 1e-12);
        const std::vector<VArray> marginals = model.inq_marginals();
        ASSERT_EQ(marginals.size(), static_cast<std::size_t>(n));
        const VArray max_marginal = model.inq_max_marginal_solution();
        EXPECT_EQ(max_marginal.inq_no_cols(), 1);
        for (int v = 0; v < n; ++v) {
            const auto& expected = exact.marginals[static_cast<std::size_t>(v)];
            for (std::size_t s = 0; s < expected.size(); ++s)
                EXPECT_NEAR(marginals[static_cast<std::size_t>(v)](static_cast<int>(s)), expected[s], 1e-9);
            // max_element returns the first of equal maxima, and its offset is the state index,
            // which the solution stores as a double.
            EXPECT_EQ(max_marginal(v),
                      static_cast<double>(std::max_element(expected.begin(), expected.end()) - expected.begin()));
        }
        EXPECT_EQ(reports.count(), 0);
    }
}

TEST(VUndirModelDiscrete, BinaryEdges)
{
    struct Case
    {
        double c00, c01, c10, c11;
        bool accepted;
    };
    // Costs are accepted when c00 + c11 <= c01 + c10. The first case fails with 3 > 2, the second
    // passes with 3 <= 4, the third shows that equality (2 and 2) is enough, and the last fails by
    // 0.1.
    const Case cases[] = {{0, 1, 1, 3, false}, {0, 2, 2, 3, true}, {1, 1, 1, 1, true}, {0, 0, 0, 0.1, false}};
    for (const Case& c : cases) {
        VUndirModelDiscrete model(2);
        model.add_variable(2);
        model.add_variable(2);
        ReportCapture reports;
        EXPECT_EQ(model.add_binary_edge(0, 1, c.c00, c.c01, c.c10, c.c11), c.accepted);
        EXPECT_EQ(model.inq_no_edges(), c.accepted ? 1 : 0);
        if (!c.accepted)
            EXPECT_EQ(reports.last(), "VUndirModelDiscrete::add_binary_edge -- the costs are not submodular\n");
        else
            EXPECT_EQ(model.inq_energy(VArray(std::vector<double> {1, 0})), c.c10);
    }

    // Unary form: the costs run along the unobserved variable's states.
    VUndirModelDiscrete model(2);
    model.add_variable(2);
    model.add_observed_variable(2);
    model.add_observed_variable(2);
    ASSERT_TRUE(model.add_binary_edge(0, 1, 0.5, 2.0));
    ASSERT_TRUE(model.add_binary_edge(2, 0, 0.25, 4.0));
    // The unary costs add up over both observed partners, whichever place the unobserved variable
    // takes in the call: 0.5 + 0.25 = 0.75 for state 0 and 2 + 4 = 6 for state 1.
    const VArray unary = model.inq_model_vertex(0)->inq_unary_costs();
    EXPECT_EQ(unary(0), 0.75);
    EXPECT_EQ(unary(1), 6.0);
    ReportCapture reports;
    EXPECT_FALSE(model.add_binary_edge(1, 2, 0.0, 1.0));
    EXPECT_EQ(reports.last(), "VUndirModelDiscrete::add_binary_edge -- only one of the variables should be observed\n");
    EXPECT_FALSE(model.add_binary_edge(0, 1, 0, 1, 1, 2));
    EXPECT_EQ(reports.last(), "VUndirModelDiscrete::add_binary_edge -- too many costs if one of the variables is observed\n");
}

TEST(VUndirModelDiscrete, EdgeCostsAndSizeChecks)
{
    VUndirModelDiscrete model(2);
    model.add_observed_variable(1);
    model.add_variable(3);
    VArray row(1, 3);
    row(0, 0) = 5;
    row(0, 1) = 7;
    row(0, 2) = 11;
    ASSERT_TRUE(model.add_edge(0, 1, row));
    // A solution lists unobserved variables only, so its single entry is the state of variable 1,
    // although variable 0 was added first. State 2 picks row(0, 2) = 11.
    EXPECT_EQ(model.inq_energy(VArray(std::vector<double> {2})), 11.0);
    VUndirModelDiscreteEdge* edge = model.inq_model_edge(0);
    EXPECT_FALSE(edge->joins_unobserved());

    ReportCapture reports;
    EXPECT_EQ(edge->inq_cost(1, 0), 0.0);
    EXPECT_EQ(reports.last(), "VUndirModelDiscreteEdge::inq_cost - indices are out of range\n");
    // The edge runs from one state to three, so it needs 1 x 3 costs; the transposed shape is
    // refused here and by add_edge below.
    EXPECT_FALSE(edge->set_costs(VArray(3, 1)));
    EXPECT_EQ(reports.last(), "VUndirModelDiscreteEdge::set_costs(costs)-- the costs matrix is not the correct size\n");
    EXPECT_FALSE(model.add_edge(0, 1, VArray(3, 1)));
    EXPECT_EQ(reports.last(), "VUndirModelDiscrete::add_edge - edge cost are not the right dimension\n");
    EXPECT_EQ(model.inq_no_edges(), 1);
    // Energy requests of the wrong length.
    EXPECT_EQ(model.inq_energy(VArray(2, 1)), 1e30);
    EXPECT_EQ(reports.last(), "VUndirModelDiscrete::solution size does not match graph size\n");
    EXPECT_EQ(model.inq_log_prob(std::vector<unsigned> {0, 1}), -1e30);
    // A ready-made edge of the wrong size keeps zero costs.
    auto wrong = std::make_unique<VUndirModelDiscreteEdge>(model.inq_model_vertex(0), model.inq_model_vertex(1), VArray(2, 2));
    EXPECT_EQ(reports.last(), "VUndirModelDiscreteEdge::VUndirModelDiscreteEdge -- the cost matrix is not the right size\n");
    EXPECT_EQ(wrong->inq_costs().inq_no_cols(), 3);
    EXPECT_EQ(wrong->inq_costs().inq_sum(), 0.0);
    // The move hands the edge over to the model and leaves the pointer empty, so its costs are
    // checked before this line.
    EXPECT_TRUE(model.add_edge(std::move(wrong)));
    EXPECT_EQ(model.inq_model_vertex(1)->inq_observed_edges().size(), 2u);
}
