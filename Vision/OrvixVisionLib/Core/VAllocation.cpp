/*
 * Holds one byte limit in an atomic and tests requests for element buffers against it. The limit
 * starts as half the physical memory, worked out on first use, and can be replaced at run time.
 */
#include "Vision/OrvixVisionLib/Core/VAllocation.h"

#include <unistd.h>

#include <atomic>
#include <limits>

namespace OrvixVisionLib {

namespace {

std::size_t default_budget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return std::size_t(4) << 30;
    return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
}

std::atomic<std::size_t>& budget()
{
    static std::atomic<std::size_t> bytes{default_budget()};
    return bytes;
}

} // namespace

std::size_t inq_allocation_budget()
{
    return budget().load(std::memory_order_relaxed);
}

void set_allocation_budget(std::size_t bytes)
{
    budget().store(bytes == 0 ? default_budget() : bytes, std::memory_order_relaxed);
}

bool fits_allocation_budget(std::int64_t count, std::size_t element_size)
{
    if (count < 0 || element_size == 0)
        return false;
    const std::size_t limit = inq_allocation_budget();
    // The limit is divided rather than the count multiplied, so no product can overflow: limit 100
    // with 8-byte elements allows 12.
    return static_cast<std::uint64_t>(count) <= limit / element_size;
}

} // namespace OrvixVisionLib
