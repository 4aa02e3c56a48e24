#pragma once

#include "Utility/Core/ZRandom.h"

#include <cstdint>

class ZByteBuffer;

// The keystream of scrambled packets. Each byte is XORed with the low 8 bits
// of the next ZRandom::next_byte of a minimal-standard generator (multiplier
// 16807, modulus 2^31 - 1), so scrambling and descrambling are the same
// operation. The keystream runs on over every call until the next reseed:
// writer and reader stay in step by passing exactly the same bytes through
// their scramblers in the same order.
class ZScrambler
{
public:
    // Seeds the generator with the low 31 bits of `seed`; a seed whose low 31
    // bits are 0 takes a state from the clock instead.
    explicit ZScrambler(int32_t seed);

    // Scrambles (or descrambles) every byte of the buffer in place.
    void scramble(ZByteBuffer& buffer);
    // Scrambles (or descrambles) `n` bytes at `p` in place.
    void scramble(uint8_t* p, int n);
    // Starts the keystream again from `seed`, as the constructor does.
    void reseed(int32_t seed);

    // The generator's state right after the last seeding: the effective
    // 31-bit seed that a reader needs to build the same keystream, even when
    // the writer was given 0.
    int32_t inq_seed() const { return effective_seed; }

private:
    ZRandom random;
    int32_t effective_seed = 0;
};
