#pragma once

// Times our operation and a reference one alternately in every iteration, so
// both see the same machine load. The benchmark's own time is ours; the
// counters give both means and their ratio, named after the reference
// ("ours_ms", "<reference>_ms", "ours_over_<reference>"), and the OpenMP
// thread count.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <omp.h>

template <class Ours, class Reference>
void run_against(benchmark::State& state, const std::string& reference_name, Ours&& ours, Reference&& reference)
{
    using clock = std::chrono::steady_clock;
    double ours_total = 0;
    double reference_total = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        ours();
        const auto t1 = clock::now();
        reference();
        const auto t2 = clock::now();
        const double ours_seconds = std::chrono::duration<double>(t1 - t0).count();
        ours_total += ours_seconds;
        reference_total += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(ours_seconds);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours_total / n;
    state.counters[reference_name + "_ms"] = 1000 * reference_total / n;
    state.counters["ours_over_" + reference_name] = ours_total / reference_total;
    state.counters["threads"] = omp_get_max_threads();
}
