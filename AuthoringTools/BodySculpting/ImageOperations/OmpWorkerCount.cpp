/*
 * Holds the number of workers in one atomic that is filled on first reading if nobody set it
 * before, and limits it to 1 .. max_workers.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"

#include <algorithm>
#include <atomic>

#include <omp.h>

namespace BodySculpting {

namespace {
// 0 until set: the first reader then sets it up.
std::atomic<int32_t> worker_count{0};
} // namespace

int32_t OmpWorkerCount::inq_current_limit()
{
    return std::clamp<int32_t>(omp_get_max_threads(), 1, max_workers);
}

void OmpWorkerCount::set_up()
{
    worker_count.store(inq_current_limit(), std::memory_order_relaxed);
}

void OmpWorkerCount::set_count(int32_t count)
{
    worker_count.store(std::clamp<int32_t>(count, 1, max_workers), std::memory_order_relaxed);
}

int32_t OmpWorkerCount::inq_count()
{
    int32_t n = worker_count.load(std::memory_order_relaxed);
    if (n == 0) {
        n = inq_current_limit();
        // If another thread stored a count first, the failed exchange puts that count into
        // expected, so both threads return the same number.
        int32_t expected = 0;
        if (!worker_count.compare_exchange_strong(expected, n, std::memory_order_relaxed))
            n = expected;
    }
    return n;
}

} // namespace BodySculpting
