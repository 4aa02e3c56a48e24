// Chain inference against brute force over every path of a small chain: the
// MAP path (banded, with the jump from state 0 always allowed) and the log
// marginals (banded, without that jump), shared and per-edge, and the edge
// cases of the setters.

#include "Vision/OrvixVisionLib/Inference/VInferChain.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// The enumeration visits kStates^kVariables paths, 4^6 = 4096 per trial here, so a small rise in
// either number makes the brute force much slower.
constexpr int kVariables = 6;
constexpr int kStates = 4;

// Takes the generator by reference, so successive calls continue one random sequence; adding or
// reordering calls changes the data of all later ones. Values lie in [lo, hi), which keeps the
// default costs non-negative.
VArray random_array(int rows, int cols, std::mt19937& rng, double lo = 0.0, double hi = 5.0)
{
    std::uniform_real_distribution<double> u(lo, hi);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = u(rng);
    return a;
}

// Calls f(path) for every assignment of states 0 ... S - 1 to V variables.
void for_each_path(int V, int S, const std::function<void(const std::vector<int>&)>& f)
{
    // The path counts like an odometer in base S with the last variable as the fastest digit: for
    // V = 2 and S = 3 it runs (0,0), (0,1), (0,2), (1,0) and so on.
    std::vector<int> path(static_cast<std::size_t>(V), 0);
    while (true) {
        f(path);
        int v = V - 1;
        // A digit that reaches S goes back to 0 and carries to the variable on its left. When
        // every digit carries, v ends at -1, which is the sign that the last path has been seen.
        while (v >= 0 && ++path[static_cast<std::size_t>(v)] == S)
            path[static_cast<std::size_t>(v--)] = 0;
        if (v < 0)
            return;
    }
}

// Sums the unary costs, indexed (state, variable), and the pairwise costs as the chain itself
// reports them, so one function serves the shared and the per-edge layout. It takes no notice of
// the band; callers must leave out forbidden paths themselves.
double path_cost(const VInferChain& chain, const VArray& unary, const std::vector<int>& path)
{
    double c = 0.0;
    for (int v = 0; v < static_cast<int>(path.size()); ++v) {
        c += unary(path[v], v);
        if (v > 0)
            c += chain.inq_pairwise_cost(v - 1, v, path[v - 1], path[v]);
    }
    return c;
}

// One layout of the pairwise costs with one limit on the state change. A band of kStates = 4 is
// above the largest possible jump of 3 and so restricts nothing, while a band of 0 lets a state
// only repeat.
struct BandCase {
    bool per_edge;
    int band;
};

class ChainAgainstBruteForce : public ::testing::TestWithParam<BandCase>
{
};

TEST_P(ChainAgainstBruteForce, MapAndMarginalsMatchEnumeration)
{
    const BandCase param = GetParam();
    // Each parameter pair gets its own fixed seed, so a failure can be repeated: per-edge costs
    // with band 1 give 1234 + 7 + 1 = 1242. The 20 trials then draw on from that one generator.
    std::mt19937 rng(1234u + static_cast<unsigned>(param.band) * 7u + (param.per_edge ? 1u : 0u));
    for (int trial = 0; trial < 20; ++trial) {
        const VArray unary = random_array(kStates, kVariables, rng);
        VInferChain chain(unary);
        if (param.per_edge) {
            // One row for each of the 5 edges and one column for each offset s2 - s1 from -3 to 3,
            // so 7 columns cover every pair of states and the default of 2.5 is not needed.
            ASSERT_TRUE(chain.set_pairwise_cost_banded(random_array(kVariables - 1, 2 * kStates - 1, rng), 2.5));
            // Break the symmetry of the banded layout with a few single entries.
            chain.set_pairwise_cost(2, 3, 0, 3, 0.25);
            // This goes down from state 3 to state 1, against the upward jump 0 to 3 above. With
            // band 1 the upward one stays open to the MAP path, because it leaves state 0, and
            // this one is closed.
            chain.set_pairwise_cost(0, 1, 3, 1, 0.1);
            ASSERT_TRUE(chain.inq_per_edge());
        } else {
            const VArray shared = random_array(kStates, kStates, rng);
            // The overload without variables writes to the matrix that all edges share, so even 16
            // separate writes leave the chain in shared mode.
            for (int s2 = 0; s2 < kStates; ++s2)
                for (int s1 = 0; s1 < kStates; ++s1)
                    chain.set_pairwise_cost(s1, s2, shared(s1, s2));
            ASSERT_FALSE(chain.inq_per_edge());
        }
        chain.set_max_state_change(param.band);

        // MAP: the transitions l -> k allowed are |k - l| <= band, and any from 0.
        double best = std::numeric_limits<double>::infinity();
        std::vector<int> best_path;
        // Marginals: transitions |k - l| <= band only.
        std::vector<std::vector<double>> sums(kStates, std::vector<double>(kVariables, 0.0));
        for_each_path(kVariables, kStates, [&](const std::vector<int>& path) {
            bool map_ok = true, marginal_ok = true;
            for (int v = 1; v < kVariables; ++v) {
                const int jump = std::abs(path[v] - path[v - 1]);
                // The two rules differ only for jumps that leave state 0. With band 0 the path
                // 0,0,2,2,2,2 is a candidate for the MAP but adds nothing to the marginals, which
                // then count constant paths only.
                if (jump > param.band) {
                    marginal_ok = false;
                    if (path[v - 1] != 0)
                        map_ok = false;
                }
            }
            const double c = path_cost(chain, unary, path);
            if (map_ok && c < best) {
                best = c;
                best_path = path;
            }
            if (marginal_ok)
                for (int v = 0; v < kVariables; ++v)
                    sums[path[v]][v] += std::exp(-c);
        });

        const VArrayInt states = chain.inq_map_states();
        ASSERT_EQ(states.inq_no_rows(), 1);
        ASSERT_EQ(states.inq_no_cols(), kVariables);
        std::vector<int> got(kVariables);
        for (int v = 0; v < kVariables; ++v)
            got[v] = states.inq(0, v);
        // The path is compared first and its cost second: a wrong path fails here, and the cost
        // check then shows how far from the optimum it was.
        EXPECT_EQ(got, best_path) << "trial " << trial;
        EXPECT_NEAR(path_cost(chain, unary, got), best, 1e-12);

        const VArray log_marginals = chain.inq_log_marginals();
        ASSERT_EQ(log_marginals.inq_no_rows(), kStates);
        ASSERT_EQ(log_marginals.inq_no_cols(), kVariables);
        for (int v = 0; v < kVariables; ++v) {
            // The normaliser comes out the same for every variable up to rounding, since each
            // permitted path is counted once in every column.
            double z = 0.0;
            for (int s = 0; s < kStates; ++s)
                z += sums[s][v];
            for (int s = 0; s < kStates; ++s) {
                if (sums[s][v] == 0.0)
                    EXPECT_LT(log_marginals(s, v), -200.0);
                else
                    EXPECT_NEAR(log_marginals(s, v), std::log(sums[s][v] / z), 1e-9) << "trial " << trial;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, ChainAgainstBruteForce,
                         ::testing::Values(BandCase{false, kStates}, BandCase{false, 1}, BandCase{false, 0},
                                           BandCase{true, kStates}, BandCase{true, 1}, BandCase{true, 2}));

TEST(VInferChain, EqualCostsChooseTheLowerStates)
{
    // Three states by four variables with no preference anywhere: all paths tie, so the result
    // depends only on how the inference breaks ties, and that must be towards the lowest state.
    VInferChain chain(VArray(3, 4));
    chain.set_pairwise_cost_by_distance(0, 0, 0, 0);
    const VArrayInt states = chain.inq_map_states();
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(states.inq(0, v), 0);
}

TEST(VInferChain, JumpFromStateZeroIsAllowedOnlyInTheMapPass)
{
    // Variable 0 prefers state 0 strongly, variable 1 state 4: only the jump
    // 0 -> 4 reaches both with the band of 1.
    VArray unary = VArray::ones_array(5, 2, 1) * 100.0;
    // Staying in state 0 or in state 4 costs 100, because one of the two variables then pays its
    // high unary cost. The jump from 0 to 4 pays neither, so it wins clearly once it is allowed.
    unary(0, 0) = 0.0;
    unary(4, 1) = 0.0;
    VInferChain chain(unary);
    chain.set_pairwise_cost_by_distance(0, 1, 1, 5);
    chain.set_max_state_change(1);
    const VArrayInt states = chain.inq_map_states();
    EXPECT_EQ(states.inq(0, 0), 0);
    EXPECT_EQ(states.inq(0, 1), 4);
    // The marginals have no such jump: the two cheapest explanations are the
    // pairs (0, 0) and (4, 4), each about half the mass.
    const VArray lm = chain.inq_log_marginals();
    // The paths (0, 1) and (3, 4) cost 101 and weigh exp(-1) = 0.37 of the two cheapest. State 4
    // of variable 1 therefore gets (1 + 0.37) / (2 + 0.74) = 0.5. If the jump were allowed here,
    // it would take nearly all the mass and state 0 of variable 0 would come out near 1.
    EXPECT_NEAR(std::exp(lm(4, 1)), 0.5, 0.01);
    EXPECT_LT(std::exp(lm(0, 0)), 0.7);
}

TEST(VInferChain, SingleVariable)
{
    // States 1 and 3 tie at cost 1 and the lower one must win. No pairwise costs are set, since a
    // single variable has no edge that could need them.
    const VArray unary = column({3.0, 1.0, 2.0, 1.0});
    VInferChain chain(unary);
    const VArrayInt states = chain.inq_map_states();
    ASSERT_EQ(states.inq_no_cols(), 1);
    EXPECT_EQ(states.inq(0, 0), 1);
    const VArray lm = chain.inq_log_marginals();
    double z = 0.0;
    // Without edges the marginal is exp(-cost) over the sum of these terms, which gives a closed
    // form to compare with.
    for (int s = 0; s < 4; ++s)
        z += std::exp(-unary(s));
    for (int s = 0; s < 4; ++s)
        EXPECT_NEAR(lm(s, 0), -unary(s) - std::log(z), 1e-12);
}

TEST(VInferChain, SetterChecksAndModes)
{
    struct Case {
        int v1, v2, s1, s2;
        const char* message;
    };
    // Each case breaks one rule for a chain of 6 variables and 3 states. The pair 5, 6 is
    // adjacent, so it gets past the adjacency rule and fails on the range alone.
    const Case cases[] = {
        {2, 4, 0, 0, "variable 2 must be adjacent and after variable 1"},
        {5, 6, 0, 0, "the variable is out of range"},
        {-1, 0, 0, 0, "the variable is out of range"},
        {1, 2, 0, 3, "the state is out of range"},
        {1, 2, -1, 0, "the state is out of range"},
    };
    for (const Case& c : cases) {
        // A new chain for each case, because a write that got through would switch it to per-edge
        // costs and spoil the next check. This constructor takes variables before states, while
        // the unary array has states as its rows.
        VInferChain chain(6, 3);
        chain.set_pairwise_cost_by_distance(1, 2, 3, 4);
        ReportCapture capture;
        chain.set_pairwise_cost(c.v1, c.v2, c.s1, c.s2, 9.0);
        ASSERT_EQ(capture.count(), 1);
        EXPECT_TRUE(capture.last().contains(c.message)) << capture.last().toStdString();
        // Nothing stored: still shared, entry unchanged.
        EXPECT_FALSE(chain.inq_per_edge());
        EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 0, 0), 1.0);
    }
    VInferChain chain(6, 3);
    chain.set_pairwise_cost_by_distance(1, 2, 3, 4);
    // A write to one edge of a shared chain switches to per-edge storage, and the other entries
    // start at 0 instead of taking over the shared values. A caller who wants those must set them
    // again for each edge.
    chain.set_pairwise_cost(3, 4, 1, 2, 7.0);
    EXPECT_TRUE(chain.inq_per_edge());
    EXPECT_EQ(chain.inq_pairwise_cost(3, 4, 1, 2), 7.0);
    EXPECT_EQ(chain.inq_pairwise_cost(0, 1, 0, 0), 0.0); // the shared matrix is gone
    // The write without variables goes the other way: the per-edge costs are dropped, and the new
    // entry holds for every edge, 3 to 4 included.
    chain.set_pairwise_cost(0, 2, 5.0);
    EXPECT_FALSE(chain.inq_per_edge());
    EXPECT_EQ(chain.inq_pairwise_cost(3, 4, 0, 2), 5.0);

    ReportCapture capture;
    // Variable, then state, then cost: the three calls go just past the last variable, just past
    // the last state and just below the first, and each must report once.
    chain.set_unary_cost(6, 0, 1.0);
    chain.set_unary_cost(0, 3, 1.0);
    chain.set_unary_cost(0, -1, 1.0);
    EXPECT_EQ(capture.count(), 3);
}

TEST(VInferChain, BandedCostsAndDefault)
{
    VInferChain chain(3, 6);
    VArray offsets(2, 5);
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 5; ++c)
            offsets(e, c) = 10 * e + c;
    ASSERT_TRUE(chain.set_pairwise_cost_banded(offsets, 99.0));
    for (int e = 0; e < 2; ++e)
        for (int s1 = 0; s1 < 6; ++s1)
            for (int s2 = 0; s2 < 6; ++s2) {
                // The middle column, 2, stands for no change of state. On edge 1 the step from 4
                // to 3 reads column 1 and costs 11, while the step from 2 to 5 is 3 apart, outside
                // the five columns, and costs the default 99.
                const double expected = std::abs(s2 - s1) <= 2 ? 10 * e + 2 + s2 - s1 : 99.0;
                EXPECT_EQ(chain.inq_pairwise_cost(e, e + 1, s1, s2), expected);
            }
}

TEST(VInferChain, MissingOrShortCostsAreReported)
{
    // Unary costs alone are not enough for four variables, so each query below must report and
    // return an empty array or a null pointer.
    VInferChain chain(VArray(3, 4));
    {
        ReportCapture capture;
        EXPECT_TRUE(chain.inq_map_states().is_empty());
        EXPECT_EQ(chain.infer_map(), nullptr);
        EXPECT_TRUE(chain.inq_log_marginals().is_empty());
        EXPECT_GE(capture.count(), 3);
        EXPECT_TRUE(capture.inq_messages().front().contains("unary and pairwise costs are not set up correctly"));
    }
    {
        ReportCapture capture;
        // Four variables have three edges, so two rows are too few. The refusal must leave the
        // chain without pairwise costs, not partly filled.
        EXPECT_FALSE(chain.set_pairwise_cost_banded(VArray(2, 3), 1.0));
        EXPECT_EQ(capture.count(), 1);
        EXPECT_FALSE(chain.has_pairwise_costs());
        EXPECT_TRUE(VInferChain::map_path_banded(VArray(3, 4), VArray(1, 3), 1.0).is_empty());
    }
    VInferChain empty(0, 0);
    ReportCapture capture;
    EXPECT_TRUE(empty.inq_map_states().is_empty());
    EXPECT_EQ(capture.count(), 1);
}

TEST(VInferChain, BaseReportsWhatItDoesNotImplement)
{
    VInferBase base;
    ReportCapture capture;
    base.set_pairwise_cost(VArray(2, 2));
    EXPECT_EQ(base.infer_map(), nullptr);
    EXPECT_TRUE(base.max_marginals().is_empty());
    ASSERT_EQ(capture.count(), 3);
    // Index 1 is the second call: the messages are kept in the order in which they were reported.
    EXPECT_TRUE(capture.inq_messages()[1].contains("VInferBase::infer_map -- this routine not implemented"));
}

TEST(VInferChain, CopyKeepsPairwiseCostsButNotUnaryCosts)
{
    std::mt19937 rng(5);
    const VArray unary = random_array(4, 5, rng);
    VInferChain chain(unary);
    chain.set_pairwise_cost_banded(random_array(4, 3, rng), 3.0);
    chain.set_max_state_change(1);
    VInferChain copy(chain);
    // The unary costs do not come along with a copy and read as 0, so they must be set again
    // before inference can give the same path.
    EXPECT_EQ(copy.inq_unary_cost(2, 1), 0.0);
    copy.set_unary_costs(unary);
    EXPECT_EQ(copy.inq_max_state_change(), 1);
    const VArrayInt a = chain.inq_map_states(), b = copy.inq_map_states();
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(a.inq(0, v), b.inq(0, v));
}

TEST(VInferChain, StaticPathsAndMarginalStatistics)
{
    std::mt19937 rng(11);
    const VArray unary = random_array(5, 7, rng);
    VInferChain reference(unary);
    // The static form below takes one cost fewer, so its last value of 2.0 is given twice here to
    // make both describe the same costs.
    reference.set_pairwise_cost_by_distance(0.0, 0.5, 2.0, 2.0);
    const VArrayInt expected = reference.inq_map_states();
    const VArrayInt got = VInferChain::map_path_by_distance(unary, 0.0, 0.5, 2.0);
    for (int v = 0; v < 7; ++v)
        EXPECT_EQ(got.inq(0, v), expected.inq(0, v));

    const VArray lm = reference.inq_log_marginals();
    for (int v = 0; v < 7; ++v) {
        double total = 0.0;
        for (int s = 0; s < 5; ++s)
            total += std::exp(lm(s, v));
        EXPECT_NEAR(total, 1.0, 1e-12);
    }
    VArray variances;
    // The means are returned and the variances come back through the second argument, which may
    // start empty.
    const VArray means = marginal_statistics(lm, variances);
    ASSERT_EQ(means.inq_no_cols(), 7);
    ASSERT_EQ(variances.inq_no_cols(), 7);
    for (int v = 0; v < 7; ++v) {
        double m = 0.0, m2 = 0.0;
        for (int s = 0; s < 5; ++s) {
            // Mean and variance are taken over the state index. Equal mass on states 1 and 3 would
            // give m = 2, m2 = 5 and a variance of 5 - 4 = 1. The subtraction can lose digits, so
            // its tolerance is wider.
            m += s * std::exp(lm(s, v));
            m2 += s * s * std::exp(lm(s, v));
        }
        EXPECT_NEAR(means(v), m, 1e-12);
        EXPECT_NEAR(variances(v), m2 - m * m, 1e-9);
    }
}

} // namespace
