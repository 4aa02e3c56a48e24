// The render workers' stage barrier beside pthread_barrier_wait: T threads pass a run of
// stages together, each stage a meeting of all T. Ours keeps a cycle count under a Qt
// mutex and wait condition; the reference is the C library's barrier.

#include "bench/BenchAgainst.h"

#include "FaceRetouch/Engine/B3StageBarrier.h"

#include <pthread.h>

#include <thread>
#include <vector>

namespace {

constexpr int STAGES = 2000;

template <class Meet>
void run_threads(int threads, Meet&& meet)
{
    std::vector<std::thread> team;
    team.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        team.emplace_back([&] {
            for (int s = 0; s < STAGES; ++s)
                meet();
        });
    for (std::thread& t : team)
        t.join();
}

void BM_StageBarrier(benchmark::State& state)
{
    const int threads = int(state.range(0));
    run_against(
        state, "pthread",
        [&] {
            B3StageBarrier barrier;
            barrier.arm(threads);
            run_threads(threads, [&] { barrier.arrive_and_wait(); });
        },
        [&] {
            pthread_barrier_t barrier;
            pthread_barrier_init(&barrier, nullptr, unsigned(threads));
            run_threads(threads, [&] { pthread_barrier_wait(&barrier); });
            pthread_barrier_destroy(&barrier);
        });
    state.counters["stages"] = STAGES;
}

}  // namespace

BENCHMARK(BM_StageBarrier)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();
