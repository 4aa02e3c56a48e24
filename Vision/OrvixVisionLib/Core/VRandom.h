#pragma once

#include <cstdint>
#include <random>

namespace OrvixVisionLib {

// The per-thread minimal-standard generator (multiplier 48271, modulus
// 2^31 - 1). Each thread has its own state, seeded from the clock, the
// thread id and the OpenMP thread number on its first draw, so concurrent
// threads draw different sequences; set_random_seed makes one thread's
// sequence reproducible.
std::int32_t random_next();
// random_next / (2^31 - 1): in (0, 1) for valid states.
double random_unit();
double random_uniform(double a, double b);
// Uniform on a ... b inclusive; a itself (no draw) when b < a + 1.
int random_int(int a, int b);
// Uniform on 0 ... n inclusive; 0 for n < 1.
int random_index(int n);
// A standard normal draw (Box-Muller, one value per call).
double random_normal();
// Seed 0 seeds from the clock; any other value becomes the calling thread's state.
void set_random_seed(std::int32_t seed);
void seed_random_from_clock();

// A uniform integer range [a, b] beside its own Mersenne-Twister engine,
// seeded with the standard default seed 5489.
struct VRandomIntRange {
    std::mt19937 engine;
    std::uniform_int_distribution<int> distribution;
};
VRandomIntRange make_random_int_range(int a, int b);
int random_int_mt(VRandomIntRange& range);

} // namespace OrvixVisionLib
