/*
 * Checks how a rectangle's rows are shared out among workers: where the band boundaries fall, that
 * a run over the bands calls the work once for each band index, and how the worker count is
 * bounded. The run is compared with the boundary function, which is itself checked against literal
 * boundaries. The worker count is process-wide state, so the test that changes it restores it
 * through a guard object.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntRect.h"

namespace {

// Puts the process-wide count back as start-up makes it.
struct CountGuard
{
    // Runs however the test ends, so a changed count does not leak into later tests of the same
    // process.
    ~CountGuard() { ZRowBands::set_up(); }
};

} // namespace

TEST(ZRowBands, BandsTileTheRowsInIntegerSteps)
{
    struct Case
    {
        ZIntRect rect;
        int n;
        std::vector<int> tops;  // n + 1 boundaries
    };
    // Boundary i is top + rows * i / n, rounded down. With 5 rows and 8 bands, boundaries 5 and 6
    // are 25 / 8 = 3 and 30 / 8 = 3, so band 5 is empty.
    const Case cases[] = {
        // Five rows over eight workers: bands 1, 3, 4, 6 and 7 hold one row each.
        {ZIntRect(0, 0, 10, 5), 8, {0, 0, 1, 1, 2, 3, 3, 4, 5}},
        {ZIntRect(3, 10, 7, 20), 3, {10, 13, 16, 20}},
        {ZIntRect(0, -4, 1, 4), 4, {-4, -2, 0, 2, 4}},
        {ZIntRect(0, 7, 5, 7), 2, {7, 7, 7}},
        // Rows whose products with the band index overflow 32 bits.
        {ZIntRect(0, 0, 1, 2000000000), 3, {0, 666666666, 1333333333, 2000000000}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.n; ++i) {
            const ZIntRect band = ZRowBands::inq_band(c.rect, i, c.n);
            EXPECT_EQ(band.left, c.rect.left);
            EXPECT_EQ(band.right, c.rect.right);
            EXPECT_EQ(band.top, c.tops[static_cast<size_t>(i)]) << "band " << i << " of " << c.n;
            EXPECT_EQ(band.bottom, c.tops[static_cast<size_t>(i) + 1]) << "band " << i << " of " << c.n;
        }
    }
}

TEST(ZRowBands, EachBandIsWorkedOnceWithItsIndexInParallelOrNot)
{
    const ZIntRect rect(2, 5, 40, 106);
    for (const bool parallel : {false, true}) {
        for (const int n : {1, 3, 8, 64, 100, 0, -2}) {
            // Requests below 1 run as one band and requests above 64 as 64, so 100 gives 64 and -2
            // gives 1.
            const int expected = n < 1 ? 1 : (n > 64 ? 64 : n);
            // The counters are atomic because bands may run on several threads. `seen` needs no
            // lock as long as each index is worked once, which the counters check.
            std::vector<std::atomic<int>> calls(64);
            std::vector<ZIntRect> seen(64);
            std::atomic<int> teams{0};
            ZRowBands::for_each(rect, n, parallel, [&](const ZIntRect& band, int i) {
                calls[static_cast<size_t>(i)].fetch_add(1);
                seen[static_cast<size_t>(i)] = band;
                // No minimum is expected of `teams` for a parallel run: OpenMP may give it a team
                // of one thread, where omp_in_parallel() is false.
                if (omp_in_parallel())
                    teams.fetch_add(1);
            });
            for (int i = 0; i < 64; ++i) {
                EXPECT_EQ(calls[static_cast<size_t>(i)].load(), i < expected ? 1 : 0) << i << " of " << n;
                if (i < expected)
                    EXPECT_EQ(seen[static_cast<size_t>(i)], ZRowBands::inq_band(rect, i, expected));
            }
            if (!parallel || expected == 1)
                EXPECT_EQ(teams.load(), 0) << "a serial run stays on the calling thread";
        }
    }
}

TEST(ZRowBands, WorkerCountIsOneSharedValueWithinItsBounds)
{
    CountGuard guard;
    for (const int count : {1, 5, 64}) {
        ZRowBands::set_count(count);
        EXPECT_EQ(ZRowBands::inq_worker_count(), count);
    }
    ZRowBands::set_count(0);
    EXPECT_EQ(ZRowBands::inq_worker_count(), 1);
    ZRowBands::set_count(1000);
    EXPECT_EQ(ZRowBands::inq_worker_count(), ZRowBands::max_workers);
    // Start-up takes OpenMP's thread limit, capped at 64. Outside a parallel region the current
    // limit is that same number.
    ZRowBands::set_up();
    EXPECT_EQ(ZRowBands::inq_worker_count(), std::min(omp_get_max_threads(), 64));
    EXPECT_EQ(ZRowBands::inq_current_limit(), std::min(omp_get_max_threads(), 64));
}
