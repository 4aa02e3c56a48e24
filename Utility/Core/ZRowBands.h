#pragma once

// The one way parallel loops over image rows split their work: the process-wide number of
// OpenMP workers, and the bands of rows cut by it.
//
// The worker count is min(omp_get_max_threads(), 64), 64 being the size of every
// per-band scratch table. The program sets it once at start-up, before any image work
// (set_up); a loop that runs before that reads the value set_up would have made.
//
// Band i of n over rows top .. top + h - 1 holds the rows from top + i h / n up to (not
// including) top + (i + 1) h / n, in integer arithmetic: the bands tile the rows exactly,
// and some are empty when h < n.

#include <cstdint>
#include <type_traits>

#include "Utility/Geometry/ZIntRect.h"

class ZRowBands
{
public:
    // Upper bound of the worker count and of every per-band scratch table.
    static constexpr int32_t max_workers = 64;

    // count = min(omp_get_max_threads(), 64).
    static void set_up();
    // Any count, limited to 1 .. 64 (tests and tools that want a fixed band split).
    static void set_count(int32_t count);
    static int32_t inq_worker_count();
    // The same bound computed now, without the stored value.
    static int32_t inq_current_limit();

    // The first row of band i of n over `rows` rows from `top` (i = n gives the end).
    static int32_t inq_band_top(int32_t top, int32_t rows, int i, int n);
    // Band i of n of the rectangle's rows, at the rectangle's full width.
    static ZIntRect inq_band(const ZIntRect& rect, int i, int n);

    // Calls work(band, i) for each band i of n (limited to 1 .. 64) of `rect`, empty bands
    // included: in parallel with a static schedule when `parallel` is true (band i on
    // worker i when there are n workers), else in turn on the calling thread. What a band's
    // work throws is thrown here once every band has ended; the bands not yet begun by then
    // are skipped.
    template <class Work>
    static void for_each(const ZIntRect& rect, int n, bool parallel, Work&& work)
    {
        using W = std::remove_reference_t<Work>;
        run(rect, n, parallel, [](void* context, const ZIntRect& band, int i) { (*static_cast<W*>(context))(band, i); },
            const_cast<void*>(static_cast<const void*>(&work)));
    }

private:
    static void run(const ZIntRect& rect, int n, bool parallel, void (*call)(void*, const ZIntRect&, int),
                    void* context);
};
