// Chain inference on a cost grid of 1000 columns and 300 rows (one variable
// per column, one state per row) with the band of 2 that the path finder
// uses: the banded MAP pass and log marginals beside a full dynamic
// programme over every predecessor state (what an unbanded chain costs).

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Inference/VInferChain.h"

#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// With these sizes the full programme weighs 999 x 300 x 300, about 90 million, predecessor
// candidates a run, which is the work the band cuts down.
constexpr int no_cols = 1000;
constexpr int no_rows = 300;

VArray random_costs()
{
    // The fixed seed gives both benchmarks the same grid in every run.
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    VArray costs(no_rows, no_cols);
    for (int i = 0; i < costs.inq_no_elements(); ++i)
        costs(i) = u(engine);
    return costs;
}

// The plain full dynamic programme: every state of the previous column is a
// candidate predecessor.
std::vector<int> full_dynamic_programme(const VArray& unary, const std::vector<double>& pairwise)
{
    const int S = no_rows, V = no_cols;
    std::vector<double> previous(S), current(S);
    // One block of S entries per variable, indexed v * S + k. The block of column 0 stays zero and
    // is not read, as the first variable has no predecessor.
    std::vector<int> predecessor(static_cast<std::size_t>(S) * V);
    for (int s = 0; s < S; ++s)
        previous[s] = unary(s, 0);
    for (int v = 1; v < V; ++v) {
        for (int k = 0; k < S; ++k) {
            double best = 1e300;
            int best_l = 0;
            for (int l = 0; l < S; ++l) {
                // The predecessor l varies fastest in the table, so this loop reads both arrays in
                // memory order. A caller must pass S * S entries in this layout.
                const double c = pairwise[static_cast<std::size_t>(l) + static_cast<std::size_t>(k) * S] + previous[l];
                // The strict comparison keeps the lowest predecessor state when costs tie.
                if (c < best) {
                    best = c;
                    best_l = l;
                }
            }
            current[k] = unary(k, v) + best;
            predecessor[static_cast<std::size_t>(v) * S + k] = best_l;
        }
        // The swap reuses the two buffers. After the last round previous holds the total costs of
        // the final column, which the search for the end state below reads.
        previous.swap(current);
    }
    std::vector<int> path(V);
    int state = 0;
    for (int s = 1; s < S; ++s)
        if (previous[s] < previous[state])
            state = s;
    // Walks back from the cheapest end state: the state at v is stored first, then replaced by the
    // predecessor recorded for it at v - 1.
    for (int v = V - 1; v >= 0; --v) {
        path[v] = state;
        if (v > 0)
            state = predecessor[static_cast<std::size_t>(v) * S + state];
    }
    return path;
}

void BM_ChainMapBand2(benchmark::State& state)
{
    const VArray unary = random_costs();
    VInferChain chain(unary);
    chain.set_pairwise_cost_by_distance(0.0, 1.0, 1.0, 1000.0);
    chain.set_max_state_change(2);
    // The reference takes its costs from the chain itself, so both sides work on the same problem.
    // They are read for variables 0 and 1 and used for every neighbouring pair; s1, the earlier
    // variable's state, varies fastest, as full_dynamic_programme expects.
    std::vector<double> pairwise(static_cast<std::size_t>(no_rows) * no_rows);
    for (int s2 = 0; s2 < no_rows; ++s2)
        for (int s1 = 0; s1 < no_rows; ++s1)
            pairwise[static_cast<std::size_t>(s1) + static_cast<std::size_t>(s2) * no_rows] =
                chain.inq_pairwise_cost(0, 1, s1, s2);
    run_against(
        state, "full_dp", [&] { benchmark::DoNotOptimize(chain.inq_map_states()); },
        [&] { benchmark::DoNotOptimize(full_dynamic_programme(unary, pairwise)); });
}
BENCHMARK(BM_ChainMapBand2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChainLogMarginalsBand2(benchmark::State& state)
{
    const VArray unary = random_costs();
    VInferChain chain(unary);
    chain.set_pairwise_cost_by_distance(0.0, 1.0, 1.0, 1000.0);
    chain.set_max_state_change(2);
    std::vector<double> pairwise(static_cast<std::size_t>(no_rows) * no_rows);
    for (int s2 = 0; s2 < no_rows; ++s2)
        for (int s1 = 0; s1 < no_rows; ++s1)
            pairwise[static_cast<std::size_t>(s1) + static_cast<std::size_t>(s2) * no_rows] =
                chain.inq_pairwise_cost(0, 1, s1, s2);
    // The reference is the same minimising programme as for the MAP pass, so this ratio sets the
    // log marginals against one full MAP pass, not against unbanded marginals.
    run_against(
        state, "full_dp", [&] { benchmark::DoNotOptimize(chain.inq_log_marginals()); },
        [&] { benchmark::DoNotOptimize(full_dynamic_programme(unary, pairwise)); });
}
BENCHMARK(BM_ChainLogMarginalsBand2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
