#pragma once

#include <cstdint>

// The library's small pseudo-random generator: the minimal standard
// multiplicative congruential generator (state = 16807 * state mod 2^31 - 1),
// with a byte reader that hands out the low three bytes of each state.
// Holds no lock: an instance, the process-wide one included, is drawn from by
// one thread at a time. Not for secrets.
class ZRandom
{
public:
    // Seeds as seed() does.
    explicit ZRandom(int32_t seed_value);

    // state = seed with bit 31 cleared; a seed that is then 0 takes a seed
    // from the clock. 2^31 - 1 (for example seed(-1)), on which the recurrence
    // stands still, is taken as 2^31 - 2. Returns the new state.
    int32_t seed(int32_t seed_value);

    // The process-wide generator, seeded from the clock on first use (the
    // creation is thread-safe).
    static ZRandom& global();

    // Advances once and returns the new state.
    int32_t next();
    // Advances once and returns the new state; callers keep its low 16 bits.
    int32_t next_short();
    // Advances twice (s1, s2) and returns (s1 << 16) | (s2 & 0xFFFF).
    int32_t next_int();
    // The next of the three low bytes of a state, lowest first; advances when
    // none is left. Callers keep the low 8 bits.
    int32_t next_byte();
    // Advances once and returns (state - 1) / (2^31 - 1), in [0, 1).
    double next_double();

    int32_t inq_state() const { return state; }

    // The seed taken from the local time and its milliseconds.
    static int32_t clock_seed();

private:
    void advance();

    int32_t state = 1;
    int32_t used = 3;  // bytes of `state` already handed out by next_byte
};

// floor(sqrt(a)) for a from 0 to 2^31 - 1, through a single-precision
// reciprocal square root estimate.
int32_t int_sqrt(int32_t a);
