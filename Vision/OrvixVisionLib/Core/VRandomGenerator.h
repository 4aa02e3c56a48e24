#pragma once

#include <cstdint>
#include <random>

namespace OrvixVisionLib {

class VArray;

// A Mersenne-Twister (MT19937) generator object with a process-wide
// instance. It has no lock: one thread uses an object at a time.
class VRandomGenerator
{
public:
    VRandomGenerator();
    explicit VRandomGenerator(std::uint32_t seed_value);

    // The process-wide instance, seeded with 5489 on first use.
    static VRandomGenerator& instance();

    void seed(std::uint32_t seed_value);
    void seed_from_time();
    // (output & 0x7FFFFFFF) / (2^31 - 1): in [0, 1], 1 included.
    double unit();
    double uniform(double a, double b);
    double normal();
    // a + (output & 0x7FFFFFFF) mod (b - a + 1) in unsigned arithmetic; a when a = b + 1.
    int uniform_int(int a, int b);
    // uniform_int(0, n) for n > 0, otherwise 0.
    int uniform_index(int n);
    // k distinct indices from 0 ... n - 1 in ascending order as a 1 x k
    // array; the empty array when n < k.
    VArray sample_indices(int n, int k);

private:
    std::mt19937 engine;
};

} // namespace OrvixVisionLib
