/*
 * Checks a discrete Bayesian-network model against answers worked out by brute force. Random
 * networks are kept as plain log-probability tables, and those same tables both build the model
 * and score every joint assignment, so exact marginals and the best assignment are available for
 * comparison. Observed variables have a single state and take no place in solutions or marginals,
 * so results are matched by position in the list of unobserved variables and not by variable
 * number. Two random sources are in play: a local engine that makes the networks, and the
 * library's global generator, which must be seeded before sampling for repeatable results.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Graphs/VDirModelDiscrete.h"

#include "DiscreteModelTestSupport.h"
#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// A Bayesian network made in the test: per variable its state count, its
// parents and its table over (itself, parents...). Roots have uniform (zero)
// tables, as the model gives them; other unobserved variables get normalised
// random conditionals; observed variables (one state) random likelihoods.
struct TestNetwork
{
    // The index is the variable number. It follows the order of the add() calls and has to agree
    // with the numbers the model gives out in build(). A count of 1 marks an observed variable.
    std::vector<int> states;
    // In tables[v], vars[0] is v itself and the parents follow. The variable's own state runs
    // fastest, so each block of states[v] consecutive values belongs to one parent configuration.
    std::vector<TestTable> tables;

    // Parents must have been added earlier, since they are named by their index in states. The new
    // state count is pushed before the table is drawn because the table's first axis is the new
    // variable itself.
    void add(std::mt19937& rng, int no_states, const std::vector<int>& parents)
    {
        const int v = static_cast<int>(states.size());
        states.push_back(no_states);
        std::vector<int> vars {v};
        vars.insert(vars.end(), parents.begin(), parents.end());
        TestTable t = random_table(rng, vars, states, 1.0);
        if (parents.empty()) {
            // A root adds 0 to the joint whatever its state. That leaves out the constant log(1 /
            // states), so log_joint() is not normalised.
            std::fill(t.values.begin(), t.values.end(), 0.0);
        } else if (no_states > 1) {
            // Each parent configuration's column of log-probabilities sums to 1.
            for (std::size_t first = 0; first < t.values.size(); first += static_cast<std::size_t>(no_states)) {
                // With two states whose exponentials are 1 and 3 the sum is 4, and the entries
                // become log(0.25) and log(0.75). A one-state variable never gets here:
                // normalising it would turn each likelihood into probability 1 and wipe out the
                // evidence.
                double sum = 0.0;
                for (int s = 0; s < no_states; ++s)
                    sum += std::exp(t.values[first + static_cast<std::size_t>(s)]);
                // A second loop is needed because the sum must be complete before any entry of the
                // column changes.
                for (int s = 0; s < no_states; ++s)
                    t.values[first + static_cast<std::size_t>(s)] -= std::log(sum);
            }
        }
        tables.push_back(t);
    }

    // Variables are added in index order, so model vertex v is test variable v and parent numbers
    // carry over unchanged.
    VDirModelDiscrete build() const
    {
        VDirModelDiscrete model;
        for (std::size_t v = 0; v < states.size(); ++v) {
            const TestTable& t = tables[v];
            // vars[0] is the variable itself, so the parents start at the second entry.
            const std::vector<int> parents(t.vars.begin() + 1, t.vars.end());
            if (parents.empty())
                model.add_variable(states[v]);
            else
                model.add_variable(parents, t.to_array());
        }
        return model;
    }

    // x holds one state for each variable, observed ones included, and those can only be 0. That
    // makes it longer than a model solution; solution_of() converts between the two.
    double log_joint(const std::vector<int>& x) const
    {
        double s = 0.0;
        for (const TestTable& t : tables)
            s += t.at(x);
        return s;
    }

    // Ascending variable numbers, the order in which the tests expect solutions and marginals. In
    // the tree network position 4 is variable 6, because 4 and 5 are observed.
    std::vector<int> unobserved() const
    {
        std::vector<int> result;
        for (std::size_t v = 0; v < states.size(); ++v)
            if (states[v] > 1)
                result.push_back(static_cast<int>(v));
        return result;
    }

    // Drops the entries of observed variables: a full assignment of the tree network has 11
    // entries, its solution 8.
    VArray solution_of(const std::vector<int>& x) const
    {
        std::vector<double> values;
        for (int v : unobserved())
            values.push_back(x[static_cast<std::size_t>(v)]);
        return VArray(values);
    }
};

// A network whose factor graph is a tree: a branching chain with evidence
// under two of its leaves, and a variable with three root parents and
// evidence under it.
TestNetwork tree_network(std::mt19937& rng)
{
    // The unobserved variables have 3*2*3*2*2*3*2*3 = 1296 joint assignments, few enough to
    // enumerate in each trial.
    TestNetwork n;
    n.add(rng, 3, {});        // 0
    n.add(rng, 2, {0});       // 1
    n.add(rng, 3, {1});       // 2
    n.add(rng, 2, {1});       // 3
    n.add(rng, 1, {2});       // 4: evidence
    n.add(rng, 1, {3});       // 5: evidence
    n.add(rng, 2, {});        // 6
    n.add(rng, 3, {});        // 7
    n.add(rng, 2, {});        // 8
    n.add(rng, 3, {6, 7, 8}); // 9
    n.add(rng, 1, {9});       // 10: evidence
    return n;
}

// A small network with a loop (1 and 2 share parent 0 and child 3) and
// evidence under 3.
TestNetwork loop_network(std::mt19937& rng, bool evidence)
{
    // The evidence comes last, so with or without it the unobserved variables are 0 to 3 and a
    // solution position equals a variable number. The Gibbs test indexes solutions by variable on
    // that ground.
    TestNetwork n;
    n.add(rng, 2, {});
    n.add(rng, 3, {0});
    n.add(rng, 2, {0});
    n.add(rng, 3, {1, 2});
    if (evidence)
        n.add(rng, 1, {3});
    return n;
}

// The constants missing from the root tables are the same for every assignment, so they alter
// neither the normalised marginals nor the best assignment.
Enumeration posterior(const TestNetwork& n)
{
    return enumerate(n.states, [&](const std::vector<int>& x) { return n.log_joint(x); });
}

// sampled[k] belongs to variable free[k]. A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void expect_sampled_marginals_near(const std::vector<VArray>& sampled, const TestNetwork& n, double tolerance)
{
    const Enumeration exact = posterior(n);
    const std::vector<int> free = n.unobserved();
    ASSERT_EQ(sampled.size(), free.size());
    for (std::size_t k = 0; k < free.size(); ++k)
        for (int s = 0; s < n.states[static_cast<std::size_t>(free[k])]; ++s)
            EXPECT_NEAR(sampled[k](s), exact.marginals[static_cast<std::size_t>(free[k])][static_cast<std::size_t>(s)],
                        tolerance)
                << "variable " << free[k] << " state " << s;
}

} // namespace

TEST(VDirModelDiscrete, LogProbabilityIsTheSumOfTableEntries)
{
    std::mt19937 rng(2511);
    const TestNetwork n = tree_network(rng);
    VDirModelDiscrete model = n.build();
    EXPECT_EQ(model.inq_no_unobserved(), 8);
    // One state per variable; an observed one is drawn from the range 0 to 0 and so stays 0.
    std::vector<int> x(n.states.size(), 0);
    for (int trial = 0; trial < 50; ++trial) {
        for (std::size_t v = 0; v < x.size(); ++v)
            x[v] = std::uniform_int_distribution<int>(0, n.states[v] - 1)(rng);
        EXPECT_NEAR(model.inq_log_prob(n.solution_of(x)), n.log_joint(x), 1e-9);
    }
    // A solution of the wrong length, or with a state its variable lacks.
    ReportCapture reports;
    EXPECT_EQ(model.inq_log_prob(VArray(3, 1)), -1e30);
    VArray bad = n.solution_of(x);
    // Variable 0 has three states, 0 to 2, so 3 is the first value out of range.
    bad(0) = 3;
    EXPECT_EQ(model.inq_log_prob(bad), -1e30);
    // One report for the wrong length and one for the bad state; the 50 valid solutions above ran
    // before the capture began.
    EXPECT_EQ(reports.count(), 2);
}

TEST(VDirModelDiscrete, ExactQueriesMatchTheEnumeratedPosterior)
{
    std::mt19937 rng(2512);
    for (int trial = 0; trial < 5; ++trial) {
        const TestNetwork n = tree_network(rng);
        const Enumeration exact = posterior(n);
        VDirModelDiscrete model = n.build();
        const std::vector<int> free = n.unobserved();
        ReportCapture reports;
        const VArray map = model.inq_map_solution();
        ASSERT_EQ(map.inq_no_elements(), static_cast<int>(free.size()));
        // This is the jointly best assignment, which can differ from picking the best state of
        // each variable on its own as the max-marginal solution does further down.
        for (std::size_t k = 0; k < free.size(); ++k)
            EXPECT_EQ(map(static_cast<int>(k)), exact.best[static_cast<std::size_t>(free[k])]);
        const std::vector<VArray> marginals = model.inq_marginals();
        ASSERT_EQ(marginals.size(), free.size());
        const VArray max_marginal = model.inq_max_marginal_solution();
        for (std::size_t k = 0; k < free.size(); ++k) {
            const auto& expected = exact.marginals[static_cast<std::size_t>(free[k])];
            for (std::size_t s = 0; s < expected.size(); ++s)
                EXPECT_NEAR(marginals[k](static_cast<int>(s)), expected[s], 1e-9);
            const auto best = std::max_element(expected.begin(), expected.end()) - expected.begin();
            EXPECT_EQ(max_marginal(static_cast<int>(k)), static_cast<double>(best));
        }
        EXPECT_EQ(max_marginal.inq_no_rows(), 1);
        EXPECT_EQ(reports.count(), 0);
    }
}

TEST(VDirModelDiscrete, SampledMarginalsApproachTheEnumeratedOnes)
{
    // The global seed fixes the model's sampling draws, while rng fixes only the network tables.
    set_random_seed(2513);
    std::mt19937 rng(2513);
    // Without evidence: ancestral samples.
    const TestNetwork prior = loop_network(rng, false);
    VDirModelDiscrete prior_model = prior.build();
    ASSERT_TRUE(prior_model.can_sample_directly());
    // With 20000 independent samples the standard error of a marginal is at most 0.5 /
    // sqrt(20000), about 0.0035, so 0.02 leaves more than five of them.
    expect_sampled_marginals_near(prior_model.inq_marginals_by_sampling(20000), prior, 0.02);
    // With evidence under the loop: Gibbs sweeps.
    const TestNetwork with_evidence = loop_network(rng, true);
    VDirModelDiscrete model = with_evidence.build();
    ASSERT_FALSE(model.can_sample_directly());
    expect_sampled_marginals_near(model.inq_marginals_by_sampling(8000), with_evidence, 0.02);
    // The most frequent states are the enumerated marginals' largest entries
    // where those stand clear of the rest.
    const Enumeration exact = posterior(with_evidence);
    const VArray solution = model.inq_solution_by_sampling(8000);
    ASSERT_EQ(solution.inq_no_rows(), 1);
    const std::vector<int> free = with_evidence.unobserved();
    ASSERT_EQ(solution.inq_no_elements(), static_cast<int>(free.size()));
    for (std::size_t k = 0; k < free.size(); ++k) {
        std::vector<double> m = exact.marginals[static_cast<std::size_t>(free[k])];
        const auto best = std::max_element(m.begin(), m.end()) - m.begin();
        const double top = m[static_cast<std::size_t>(best)];
        // Overwriting the top entry with -1, below any probability, lets the next max_element find
        // the runner-up.
        m[static_cast<std::size_t>(best)] = -1.0;
        // If both marginals are off by up to 0.02, their gap can shrink by 0.04, so only a lead
        // above 0.05 settles the winner. Exact values of 0.45 and 0.42 would be skipped.
        if (top - *std::max_element(m.begin(), m.end()) > 0.05) {
            EXPECT_EQ(solution(static_cast<int>(k)), static_cast<double>(best));
        }
    }
}

// Pins the exact schedule and not just the statistics: any change in the number or order of random
// draws breaks this test.
TEST(VDirModelDiscrete, GibbsSamplingCountsEveryTenthSweepAfterTheBurnIn)
{
    std::mt19937 rng(2514);
    const TestNetwork n = loop_network(rng, true);
    VDirModelDiscrete model = n.build();
    set_random_seed(99);
    const std::vector<VArray> marginals = model.inq_marginals_by_sampling(2);
    // Taken straight after sampling, this value shows how far the generator has moved. Equality
    // below proves that both runs used up the same number of draws.
    const std::int32_t next_after_sampling = random_next();
    // The same draws by hand: a random start, then 120 sweeps, of which
    // sweeps 100 and 110 are counted.
    set_random_seed(99);
    std::vector<VArray> counted;
    VArray x;
    // Two samples need 100 + 2 * 10 = 120 sweeps. Sweeps 111 to 119 are not counted, yet they must
    // run for the generator to end in the same place.
    for (int sweep = 0; sweep < 120; ++sweep) {
        // The first call gets an empty array, which makes the sampler choose its own start; each
        // later call continues from the previous sweep.
        x = model.inq_gibbs_sample(x);
        if (sweep == 100 || sweep == 110)
            counted.push_back(x);
    }
    EXPECT_EQ(random_next(), next_after_sampling);
    const std::vector<int> free = n.unobserved();
    ASSERT_EQ(marginals.size(), free.size());
    for (std::size_t k = 0; k < free.size(); ++k) {
        const int v = free[k];
        for (int s = 0; s < n.states[static_cast<std::size_t>(v)]; ++s) {
            // Two counted sweeps give only 0, 0.5 or 1, which doubles hold exactly, so no
            // tolerance is needed.
            const double expected = ((counted[0](v) == s) + (counted[1](v) == s)) / 2.0;
            EXPECT_EQ(marginals[k](s), expected) << "variable " << v << " state " << s;
        }
    }
}

TEST(VDirModelDiscrete, SingleRootAndObservedVariables)
{
    VDirModelDiscrete model;
    ASSERT_TRUE(model.add_variable(3));
    EXPECT_EQ(model.inq_topological_order(), std::vector<int>({0}));
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(model.inq_log_prob(VArray(std::vector<double> {double(s)})), 0.0);
    set_random_seed(2515);
    std::vector<int> counts(3, 0);
    for (int k = 0; k < 30000; ++k) {
        const VArray sample = model.inq_sample();
        ASSERT_EQ(sample.inq_no_cols(), 1);
        ++counts[static_cast<std::size_t>(sample(0))];
    }
    for (int c : counts)
        EXPECT_NEAR(c / 30000.0, 1.0 / 3.0, 0.02);

    // A one-row table makes an observed variable: out of the order, the
    // solutions and the marginals, and its parent is then sampled by Gibbs.
    VArray likelihood(1, 3);
    // The root is flat and these likelihoods sum to 1, so the posterior of variable 0 is 0.1, 0.3,
    // 0.6 and its best state is 2.
    likelihood(0, 0) = std::log(0.1);
    likelihood(0, 1) = std::log(0.3);
    likelihood(0, 2) = std::log(0.6);
    ASSERT_TRUE(model.add_variable(0, likelihood));
    EXPECT_TRUE(model.inq_model_vertex(1)->is_observed());
    EXPECT_EQ(model.inq_topological_order(), std::vector<int>({0}));
    EXPECT_FALSE(model.can_sample_directly());
    EXPECT_EQ(model.inq_map_solution().inq_no_elements(), 1);
    EXPECT_EQ(model.inq_map_solution()(0), 2.0);
    const std::vector<VArray> sampled = model.inq_marginals_by_sampling(5000);
    ASSERT_EQ(sampled.size(), 1u);
    EXPECT_NEAR(sampled[0](0), 0.1, 0.02);
    EXPECT_NEAR(sampled[0](2), 0.6, 0.02);
    // The root adds 0 and the evidence adds its table entry for state 1, so the result is the
    // plain log(0.3).
    EXPECT_NEAR(model.inq_log_prob(VArray(std::vector<double> {1.0})), std::log(0.3), 1e-12);
}

TEST(VDirModelDiscrete, BuildingRefusals)
{
    VDirModelDiscrete model;
    for (int v = 0; v < 4; ++v)
        model.add_variable(2);
    ReportCapture reports;
    EXPECT_FALSE(model.add_variable(std::vector<int> {0, 1, 2, 3}, VArray(2, 2)));
    EXPECT_EQ(reports.last(), "VDirModelDiscrete::add_variable -- only implemented for up to three parents at the moment\n");
    // An empty parent list with a table is accepted but adds no vertex: the count stays at 4.
    EXPECT_TRUE(model.add_variable(std::vector<int> {}, VArray(2, 1)));
    EXPECT_EQ(model.inq_no_vertices(), 4);
    // Parent 0 exists and parent 7 does not. The count afterwards shows that no vertex is left
    // behind when a later parent fails.
    EXPECT_FALSE(model.add_variable(0, 7, VArray(2, 2, 2)));
    EXPECT_EQ(reports.last(), "VGraph::inq_vertex -- index is out of range\n");
    EXPECT_EQ(model.inq_no_vertices(), 4);

    struct SizeCase
    {
        std::vector<int> parents;
        VArray table;
        const char* message;
    };
    // The model below has state counts 2, 2 and 3, and a table needs one axis for the new variable
    // followed by one per parent. The first table has 3 columns for a parent with 2 states, the
    // second has 3 where parent 1 has 2, and the third holds 8 values although its parents alone
    // have 2*2*3 = 12 configurations.
    const SizeCase cases[] = {
        {{0}, VArray(3, 3),
         "VDirModelDiscreteVertex::VDirModelDiscreteVertex(parent, log_prob -- probability table is wrong size\n"},
        {{0, 1}, VArray(2, 2, 3),
         "VDirModelDiscreteVertex::VDirModelDiscreteVertex(parent, parent, log_prob -- probability table is wrong "
         "size\n"},
        {{0, 1, 2}, VArray(2, 2, 2),
         "VDirModelDiscreteVertex::VDirModelDiscreteVertex(parent, parent, parent, log_prob -- probability table is "
         "wrong size\n"},
    };
    for (const SizeCase& c : cases) {
        VDirModelDiscrete m;
        for (int v = 0; v < 3; ++v)
            m.add_variable(v == 2 ? 3 : 2);
        // Unlike a bad parent index, a table of the wrong size still returns true; the report and
        // the zero state count are the only signs of it.
        EXPECT_TRUE(m.add_variable(c.parents, c.table));
        EXPECT_EQ(reports.last(), c.message);
        // The variable is there with no states, joined to its parents.
        ASSERT_EQ(m.inq_no_vertices(), 4);
        EXPECT_EQ(m.inq_model_vertex(3)->inq_no_states(), 0u);
        EXPECT_EQ(m.inq_no_edges(), static_cast<int>(c.parents.size()));
        // Samplers and queries refuse such a model.
        const int before = reports.count();
        EXPECT_TRUE(m.inq_sample().is_empty());
        EXPECT_TRUE(m.inq_gibbs_sample(VArray()).is_empty());
        EXPECT_TRUE(m.inq_marginals_by_sampling(10).empty());
        EXPECT_TRUE(m.inq_solution_by_sampling(10).is_empty());
        EXPECT_TRUE(m.inq_map_solution().is_empty());
        EXPECT_TRUE(m.inq_marginals().empty());
        EXPECT_TRUE(m.inq_max_marginal_solution().is_empty());
        EXPECT_EQ(m.inq_log_prob(VArray(3, 1)), -1e30);
        // As many reports as calls: none of the eight refusals is silent, and a query that relies
        // on another must not report twice.
        EXPECT_EQ(reports.count(), before + 8);
    }
}
