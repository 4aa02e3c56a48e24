#include "Utility/Core/ZByteBlock.h"

#include <sys/mman.h>

namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t(2) << 20;
// Below this a block gains little: at most one huge page fits inside it.
constexpr std::size_t huge_page_block = std::size_t(4) << 20;

}  // namespace

uint8_t* new_byte_block(std::size_t bytes)
{
    auto* block = new uint8_t[bytes];
    if (bytes >= huge_page_block) {
        // Only the whole huge pages inside the block; the advice is a hint, and a kernel
        // without transparent huge pages simply refuses it.
        const auto begin = (reinterpret_cast<std::uintptr_t>(block) + huge_page - 1) & ~(huge_page - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(huge_page - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return block;
}
