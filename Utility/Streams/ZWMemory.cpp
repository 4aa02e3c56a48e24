#include "Utility/Streams/ZWMemory.h"

#include "Utility/Core/ZByteBuffer.h"

#include <cstdint>
#include <new>

ZWMemory::ZWMemory(ZByteBuffer* b) : target(b)
{
    if (target != nullptr)
        target->reset();
}

ZWMemory::~ZWMemory() = default;

bool ZWMemory::write(const void* p, int n)
{
    if (n <= 0)
        return true;
    // A buffer holds at most INT32_MAX bytes; anything beyond is refused
    // rather than wrapped around.
    if (target == nullptr || n > INT32_MAX - target->size) {
        set_error_state(ERROR_WRITE_REFUSED);
        return false;
    }
    try {
        if (target->append(p, n))
            return true;
    } catch (const std::bad_alloc&) {
    }
    set_error_state(ERROR_WRITE_REFUSED);
    return false;
}
