#pragma once

#include <cstdint>

// Sizes of the packed unsigned integer of the data streams: one byte for
// values up to 0x7F, two bytes (first byte 0x80 | high bits) up to 0x3FFF,
// four bytes (first byte 0xC0 | top bits) up to 0x3FFFFFFF.

// Largest value a packed integer can carry.
constexpr uint32_t PACKED_INT_MAX = 0x3FFFFFFFu;

// The number of bytes `n` takes as a packed integer: 1, 2 or 4. A value above
// PACKED_INT_MAX cannot be stored; it is reported as a program error and the
// answer is still 4.
int packed_int_size(unsigned n);

// The number of bytes of a packed integer, told by its first byte.
inline int packed_int_size_from_first_byte(uint8_t first)
{
    if ((first & 0x80) == 0)
        return 1;
    return (first & 0x40) == 0 ? 2 : 4;
}

// The value of the packed integer at `p`, whose bytes the caller has checked
// to be there (packed_int_size_from_first_byte(p[0]) of them).
inline uint32_t packed_int_value(const uint8_t* p)
{
    switch (packed_int_size_from_first_byte(p[0]))
    {
    case 1:
        return p[0];
    case 2:
        return (uint32_t(p[0] & 0x3F) << 8) | p[1];
    default:
        return (uint32_t(p[0] & 0x3F) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
}
