/*
 * Without OpenMP the count is one, so callers get a single part.
 */
#include "Utility/Core/ZProcessorParts.h"

#include <algorithm>

#ifdef _OPENMP
#include <omp.h>
#endif

int32_t z_processor_count()
{
#ifdef _OPENMP
    return std::max(1, omp_get_num_procs());
#else
    return 1;
#endif
}
