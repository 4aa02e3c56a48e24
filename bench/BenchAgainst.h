#pragma once

// Times our operation and a reference one in every iteration, so both see the same
// machine load; the order alternates from one iteration to the next, so neither side
// always runs on caches and pages the other has just warmed. The benchmark's own time is
// ours; the counters give both means and their ratio, named after the reference
// ("ours_ms", "<reference>_ms", "ours_over_<reference>"), and the number of threads an
// OpenMP parallel region really gets.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <omp.h>

// The size of the team a parallel region starts with the current settings.
inline int openmp_team_size()
{
    int team = 1;
#pragma omp parallel
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    return team;
}

template <class Ours, class Reference>
void run_against(benchmark::State& state, const std::string& reference_name, Ours&& ours, Reference&& reference)
{
    using clock = std::chrono::steady_clock;
    double ours_total = 0;
    double reference_total = 0;
    bool ours_first = true;
    for (auto _ : state) {
        const auto t0 = clock::now();
        if (ours_first)
            ours();
        else
            reference();
        const auto t1 = clock::now();
        if (ours_first)
            reference();
        else
            ours();
        const auto t2 = clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        const double ours_seconds = ours_first ? first : second;
        const double reference_seconds = ours_first ? second : first;
        ours_first = !ours_first;
        ours_total += ours_seconds;
        reference_total += reference_seconds;
        state.SetIterationTime(ours_seconds);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours_total / n;
    state.counters[reference_name + "_ms"] = 1000 * reference_total / n;
    state.counters["ours_over_" + reference_name] = ours_total / reference_total;
    state.counters["threads"] = openmp_team_size();
}
