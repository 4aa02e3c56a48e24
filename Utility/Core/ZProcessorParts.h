#pragma once

// Work cut into one static part per processor of the machine (not per OpenMP worker):
// loops whose results depend on where the parts begin (a search window that restarts at
// each part) give the same answer whatever the thread settings.

#include <cstdint>

#include "Utility/Core/ZParallelFailure.h"

// The machine's processor count (omp_get_num_procs), at least 1.
int32_t z_processor_count();

// Calls body(part, first, end) for each of the z_processor_count() parts of [0, n): part
// c holds [n c / parts, n (c + 1) / parts). The parts run in parallel with a static
// schedule when `parallel` is true, else in turn on the calling thread. What a part
// throws is thrown here once every part has ended; the parts not yet begun are skipped.
template <class F>
void for_processor_parts(int64_t n, bool parallel, F&& body)
{
    const int parts = z_processor_count();
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (parallel)
    for (int c = 0; c < parts; ++c)
        failure.run([&] { body(c, n * c / parts, n * (c + 1) / parts); });
    failure.rethrow_if_failed();
}
