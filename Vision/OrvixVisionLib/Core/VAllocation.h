#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace OrvixVisionLib {

// Element buffers of the vision library's arrays and images come from one
// place. A request is refused (null) when it is negative, when its bytes pass
// the process-wide budget, or when the system has no memory for it; nothing
// throws. Callers answer a refusal by their own contract (an empty array, a
// report and a neutral value).
//
// The budget caps a single buffer. By default it is half the physical memory,
// so one absurd size taken from a file or a transform cannot throw
// std::bad_alloc or wake the out-of-memory killer.
std::size_t inq_allocation_budget();
// 0 restores the default.
void set_allocation_budget(std::size_t bytes);
// True when count elements of element_size bytes fit the budget.
bool fits_allocation_budget(std::int64_t count, std::size_t element_size);

// count uninitialised elements (count 0 gives a valid empty buffer), or null.
template <class T>
std::unique_ptr<T[]> allocate_elements(std::int64_t count)
{
    if (!fits_allocation_budget(count, sizeof(T)))
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(count)]);
}

} // namespace OrvixVisionLib
