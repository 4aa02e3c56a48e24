#pragma once

#include <cstdint>

class ZByteBuffer;

// The byte scrambling of the model containers. Each byte is XORed with the low
// byte of a 32-bit state, and the state then advances from the plain byte
// through a fixed table, multiplier and modulus, so every output byte depends
// on all plain bytes before it. Each chunk of a container is scrambled or
// descrambled from a freshly reset state.
class ZDescrambler
{
public:
    ZDescrambler() { reset(); }

    // The state takes its fixed start value.
    void reset();
    // Undoes the scrambling in place.
    void descramble(uint8_t* bytes, int count);
    // Scrambles in place (the inverse of descramble from the same state).
    void scramble(uint8_t* bytes, int count);
    void scramble(ZByteBuffer& buffer);

private:
    uint32_t state = 0;
};

// Resets the descrambler to its start state.
void descrambler_reset(ZDescrambler& descrambler);
// Descrambles the buffer's bytes in place.
void descrambler_apply(ZDescrambler& descrambler, ZByteBuffer& buffer);
