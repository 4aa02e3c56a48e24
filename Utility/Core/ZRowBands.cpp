/*
 * Cuts the rows of a rectangle into bands and runs a callback on each, in parallel or in turn. The
 * number of workers is one process-wide atomic that is stored by set_up or set_count, or else by
 * the first reader. Relaxed order is enough because no other data is published through it.
 */
#include "Utility/Core/ZRowBands.h"

#include <algorithm>
#include <atomic>

#include <omp.h>

#include "Utility/Core/ZParallelFailure.h"

namespace {
// 0 until set: the first reader then sets it up.
std::atomic<int32_t> worker_count{0};
} // namespace

int32_t ZRowBands::inq_current_limit()
{
    return std::clamp<int32_t>(omp_get_max_threads(), 1, max_workers);
}

void ZRowBands::set_up()
{
    worker_count.store(inq_current_limit(), std::memory_order_relaxed);
}

void ZRowBands::set_count(int32_t count)
{
    worker_count.store(std::clamp<int32_t>(count, 1, max_workers), std::memory_order_relaxed);
}

int32_t ZRowBands::inq_worker_count()
{
    int32_t n = worker_count.load(std::memory_order_relaxed);
    if (n == 0) {
        n = inq_current_limit();
        int32_t expected = 0;
        // If another thread stored a count first, the exchange fails and puts that count into
        // `expected`, so both threads return the same one.
        if (!worker_count.compare_exchange_strong(expected, n, std::memory_order_relaxed))
            n = expected;
    }
    return n;
}

int32_t ZRowBands::inq_band_top(int32_t top, int32_t rows, int i, int n)
{
    // 10 rows in 4 bands start at 0, 2, 5 and 7 and end at 10; the product is taken in 64 bits
    // because rows * i can exceed 32.
    return top + static_cast<int32_t>(static_cast<int64_t>(rows) * i / n);
}

ZIntRect ZRowBands::inq_band(const ZIntRect& rect, int i, int n)
{
    const int32_t rows = rect.bottom - rect.top;
    return ZIntRect(rect.left, inq_band_top(rect.top, rows, i, n), rect.right, inq_band_top(rect.top, rows, i + 1, n));
}

void ZRowBands::run(const ZIntRect& rect, int n, bool parallel, void (*call)(void*, const ZIntRect&, int),
                    void* context)
{
    n = std::clamp(n, 1, static_cast<int>(max_workers));
    // An exception must not leave an OpenMP loop, so each band runs through `failure` and the
    // rethrow waits until after the loop.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (parallel && n > 1)
    for (int i = 0; i < n; ++i)
        failure.run([&] { call(context, inq_band(rect, i, n), i); });
    failure.rethrow_if_failed();
}
