#pragma once

#include <cstdint>

// A small generator with the range of the classic C runtime's rand()
// (0 to 32767), for arithmetic written against 15-bit values:
// x = x * 214013 + 2531011 (mod 2^32), output (x >> 16) & 0x7FFF.
// The same seed gives the same sequence on every platform.
class ZCRand
{
public:
    static constexpr int32_t max_value = 32767;

    explicit ZCRand(uint32_t seed_value = 1) : x(seed_value) {}

    void seed(uint32_t seed_value) { x = seed_value; }
    // The next value, 0 to 32767.
    int32_t next()
    {
        x = x * 214013u + 2531011u;
        return static_cast<int32_t>((x >> 16) & 0x7FFF);
    }

    // The calling thread's own generator, seeded with 1 when the thread first
    // asks for it; callers that want another sequence seed it.
    static ZCRand& thread_generator();

private:
    uint32_t x;
};
