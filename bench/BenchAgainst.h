#pragma once

// Times our operation and a reference one in every iteration, so both see the same
// machine load; the order alternates from one iteration to the next, so neither side
// always runs on caches and pages the other has just warmed. The benchmark's own time is
// ours; the counters give both means and their ratio, named after the reference
// ("ours_ms", "<reference>_ms", "ours_over_<reference>"), and the number of threads an
// OpenMP parallel region really gets.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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

// The time of one part of a step over the iterations: the mean and the best wall time
// ("<name>_ms", "<name>_best_ms") and the mean processor time of all the process's
// threads ("<name>_cpu_ms"), which other work on a shared machine disturbs least.
struct PartTimes
{
    double total = 0;
    double best = 0;
    double cpu = 0;
    long long count = 0;

    struct Mark
    {
        std::chrono::steady_clock::time_point wall;
        double cpu;
    };
    static Mark now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return {std::chrono::steady_clock::now(), double(t.tv_sec) + 1e-9 * double(t.tv_nsec)};
    }

    void add(const Mark& from, const Mark& to)
    {
        const double seconds = std::chrono::duration<double>(to.wall - from.wall).count();
        total += seconds;
        cpu += to.cpu - from.cpu;
        best = count == 0 ? seconds : std::min(best, seconds);
        ++count;
    }
    void report(benchmark::State& state, const std::string& name) const
    {
        const double n = count > 0 ? double(count) : 1.0;
        state.counters[name + "_ms"] = 1000 * total / n;
        state.counters[name + "_best_ms"] = 1000 * best;
        state.counters[name + "_cpu_ms"] = 1000 * cpu / n;
    }
};

// A whole step (ours, timed as `step`) beside the reference timed as `reference`: the
// step's times as "step_...", the reference's best and processor time, the best step over
// the best reference (on a machine shared with other work the fastest of many runs is the
// one least disturbed), and the mean and best step in 60 Hz display frames (within a frame
// when at most 1). Call after run_against.
inline void report_step_beside(benchmark::State& state, const PartTimes& step, const PartTimes& reference,
                               const std::string& reference_name)
{
    step.report(state, "step");
    state.counters[reference_name + "_best_ms"] = 1000 * reference.best;
    state.counters[reference_name + "_cpu_ms"] = 1000 * reference.cpu / double(std::max(1LL, reference.count));
    state.counters["best_step_over_" + reference_name] = step.best / reference.best;
    state.counters["frames_60hz"] = state.counters["ours_ms"] / (1000.0 / 60.0);
    state.counters["best_frames_60hz"] = 1000 * step.best / (1000.0 / 60.0);
}
