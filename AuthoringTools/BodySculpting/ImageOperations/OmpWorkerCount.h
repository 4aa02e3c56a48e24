#pragma once

#include <cstdint>

#include "Utility/Core/ZRowBands.h"

namespace BodySculpting {

// The process-wide number of OpenMP workers that banded image operations split their
// work into: min(maximum OpenMP threads, 64), the size of every per-band scratch table.
// The program sets it once at start-up, before any image work; an operation that runs
// before that reads the value as set_up would have made it. It is the one count of
// ZRowBands, which every banded loop of the libraries reads.
class OmpWorkerCount
{
public:
    // count = min(omp_get_max_threads(), 64).
    static void set_up() { ZRowBands::set_up(); }
    // Any count, limited to 1 .. 64 (tests and tools that want a fixed band split).
    static void set_count(int32_t count) { ZRowBands::set_count(count); }
    static int32_t inq_count() { return ZRowBands::inq_worker_count(); }
    // The same bound computed now, without the stored value.
    static int32_t inq_current_limit() { return ZRowBands::inq_current_limit(); }

    // Upper bound of every per-band scratch table.
    static constexpr int32_t max_workers = ZRowBands::max_workers;
};

} // namespace BodySculpting
