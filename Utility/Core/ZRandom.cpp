/*
 * Draws pseudo-random numbers from one 31-bit state that advance() steps; the drawing methods
 * differ in how many steps they take and which bits they hand out. They share `used`, the number
 * of low bytes of the present state already spent, so a draw of another kind decides where
 * next_byte goes on. seed() must leave the state within 1 .. 2^31 - 2, the range advance() needs
 * and keeps.
 */
#include "Utility/Core/ZRandom.h"

#include "Utility/Core/ZDateTime.h"

#include <bit>

namespace
{
constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kQuotient = 127773;     // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;      // kModulus % kMultiplier
} // namespace

ZRandom::ZRandom(int32_t seed_value)
{
    seed(seed_value);
}

int32_t ZRandom::seed(int32_t seed_value)
{
    state = seed_value & 0x7FFFFFFF;
    if (state == 0)
        state = clock_seed();
    // 0 and 2^31 - 1 are fixed points of the recurrence: the generator would
    // return one value for ever.
    if (state == kModulus)
        state = kModulus - 1;
    // Tested after the clock has been asked, since the clock seed can itself be 0.
    if (state == 0)
        state = 1;
    used = 3;
    return state;
}

int32_t ZRandom::clock_seed()
{
    ZDateTime now;
    now.now();
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(now.time));
    const uint32_t rotated = (static_cast<uint32_t>(t) << 16) | static_cast<uint32_t>(t >> 16);
    // 23 bits at most, so that ms << 8 stays below bit 31 and the seed is never negative.
    const uint32_t ms = static_cast<uint32_t>(now.millisecond) & 0x7FFFFF;
    return static_cast<int32_t>((rotated & 0x7FFFFFFF) ^ (ms << 8));
}

ZRandom& ZRandom::global()
{
    static ZRandom generator(0);
    return generator;
}

void ZRandom::advance()
{
    // Schrage's decomposition keeps every product within 32 bits.
    const int32_t hi = state / kQuotient;
    const int32_t lo = state % kQuotient;
    // hi is at most 16807 and lo at most 127772, so t lies within -47664652 .. 2147464004 and
    // adding the modulus once is enough.
    int32_t t = kMultiplier * lo - kRemainder * hi;
    if (t <= 0)
        t += kModulus;
    state = t;
}

int32_t ZRandom::next()
{
    advance();
    used = 0;
    return state;
}

int32_t ZRandom::next_short()
{
    advance();
    // The caller has the low 16 bits, so next_byte may still give bits 16 to 23 of this state.
    used = 2;
    return state;
}

int32_t ZRandom::next_int()
{
    advance();
    const uint32_t s1 = static_cast<uint32_t>(state);
    advance();
    const uint32_t s2 = static_cast<uint32_t>(state);
    used = 2;
    return static_cast<int32_t>((s1 << 16) | (s2 & 0xFFFF));
}

int32_t ZRandom::next_byte()
{
    if (used > 2) {
        advance();
        used = 0;
    }
    const int32_t value = state >> (8 * used);
    ++used;
    return value;
}

double ZRandom::next_double()
{
    advance();
    used = 3;
    return static_cast<double>(state - 1) * 4.656612875245797e-10;
}

int32_t int_sqrt(int32_t a)
{
    const float x = static_cast<float>(a);
    float y = std::bit_cast<float>((0xBE6F0000u - std::bit_cast<uint32_t>(x)) >> 1);
    const float half_x = 0.5f * x;
    y = 1.5f * y - y * y * (y * half_x);
    if (a > 101123)
        y = 1.5f * y - y * y * (y * half_x);
    int32_t r = static_cast<int32_t>(y * x + 0.5f);
    // The estimate is rounded to nearest and may be one too high: 2^31 - 1 gives 46341, whose
    // square needs 64 bits and exceeds a, so the result is 46340.
    if (static_cast<int64_t>(r) * r > a)
        --r;
    return r;
}
