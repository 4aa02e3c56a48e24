#pragma once

#include <cstddef>
#include <cstdint>

// A byte block for pixels and other large buffers, released with delete[] like any
// `new uint8_t[]` block. Blocks of several megabytes ask the kernel for huge pages, so
// the first touch of a fresh image costs one fault per 2 MiB instead of one per 4 KiB:
// on virtual machines that fault is slow enough that filling a new 24-megapixel map took
// longer than the work done in it.
uint8_t* new_byte_block(std::size_t bytes);
