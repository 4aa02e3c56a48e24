/*
 * XORs bytes in place with one running keystream that both scramble overloads advance.
 */
#include "Utility/PacketStream/ZScrambler.h"

#include "Utility/Core/ZByteBuffer.h"

ZScrambler::ZScrambler(int32_t seed) : random(seed)
{
    // Read before any draw, because drawing bytes moves the state on.
    effective_seed = random.inq_state();
}

void ZScrambler::scramble(ZByteBuffer& buffer)
{
    scramble(buffer.data, buffer.size);
}

void ZScrambler::scramble(uint8_t* p, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] ^= uint8_t(random.next_byte());
}

void ZScrambler::reseed(int32_t seed)
{
    effective_seed = random.seed(seed);
}
