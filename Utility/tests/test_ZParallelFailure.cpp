// An exception thrown by the work of a parallel loop reaches the loop's caller once the
// OpenMP region has ended, through the guard and the shared loop helpers, whether the
// region runs on several threads, on one thread, or not in parallel at all; without the
// guard the program would end. The first exception is the one thrown; iterations not yet
// begun when one failed are skipped.

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "Utility/Core/ZParallelFailure.h"
#include "Utility/Core/ZProcessorParts.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntRect.h"

namespace {

using Work = std::function<void(int)>;

// A loop of at least one iteration (iteration 0 always runs), in parallel or on the
// calling thread, as each of the program's ways of running one runs it.
struct Loop
{
    const char* name;
    std::function<void(bool parallel, const Work& work)> run;
};

const Loop loops[] = {
    {"guarded loop",
     [](bool parallel, const Work& work) {
         ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (parallel)
         for (int i = 0; i < 16; ++i)
             failure.run([&] { work(i); });
         failure.rethrow_if_failed();
     }},
    {"row bands",
     [](bool parallel, const Work& work) {
         ZRowBands::for_each(ZIntRect(0, 0, 4, 64), 16, parallel, [&](const ZIntRect&, int i) { work(i); });
     }},
    {"processor parts",
     [](bool parallel, const Work& work) {
         for_processor_parts(64, parallel, [&](int part, int64_t, int64_t) { work(part); });
     }},
};

// Sets the OpenMP thread count for a scope.
struct Threads
{
    explicit Threads(int n) : before(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(before); }
    int before;
};

} // namespace

TEST(ZParallelFailure, WhatAnIterationThrowsReachesTheCaller)
{
    for (const Loop& loop : loops)
        for (const int threads : {4, 1})
            for (const bool parallel : {true, false}) {
                SCOPED_TRACE(testing::Message() << loop.name << ", " << threads << " threads, parallel " << parallel);
                const Threads set(threads);
                std::atomic<int> ran{0};
                EXPECT_THROW(loop.run(parallel,
                                      [&](int i) {
                                          ran.fetch_add(1);
                                          if (i == 0)
                                              throw std::bad_alloc();
                                      }),
                             std::bad_alloc);
                // On the calling thread alone, the iterations after the failed one are skipped.
                if (!parallel || threads == 1) {
                    EXPECT_EQ(ran.load(), 1);
                }
                // The same loop without a failure runs every iteration and throws nothing.
                std::atomic<int> clean{0};
                EXPECT_NO_THROW(loop.run(parallel, [&](int) { clean.fetch_add(1); }));
                EXPECT_GE(clean.load(), 1);
            }
}

// Of several failures one is kept, with its own type and message (on one thread the
// first one); the others are dropped.
TEST(ZParallelFailure, OneOfSeveralExceptionsIsKept)
{
    for (const int threads : {4, 1}) {
        SCOPED_TRACE(threads);
        const Threads set(threads);
        ZParallelFailure failure;
#pragma omp parallel for schedule(static)
        for (int i = 0; i < 64; ++i)
            failure.run([i] { throw std::runtime_error(std::to_string(i)); });
        EXPECT_TRUE(failure.inq_failed());
        try {
            failure.rethrow_if_failed();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            const int i = std::stoi(e.what());
            EXPECT_TRUE(i >= 0 && i < 64) << e.what();
            if (threads == 1) {
                EXPECT_EQ(i, 0);
            }
        }
    }
    ZParallelFailure untouched;
    EXPECT_FALSE(untouched.inq_failed());
    EXPECT_NO_THROW(untouched.rethrow_if_failed());
}
