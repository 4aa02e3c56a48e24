#include "Vision/OrvixVisionLib/Core/VRandomGenerator.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <cmath>
#include <ctime>

namespace OrvixVisionLib {

VRandomGenerator::VRandomGenerator() : engine(5489u) {}

VRandomGenerator::VRandomGenerator(std::uint32_t seed_value) : engine(seed_value) {}

VRandomGenerator& VRandomGenerator::instance()
{
    static VRandomGenerator generator(5489u);
    return generator;
}

void VRandomGenerator::seed(std::uint32_t seed_value)
{
    engine.seed(seed_value);
}

void VRandomGenerator::seed_from_time()
{
    engine.seed(static_cast<std::uint32_t>(std::time(nullptr)));
}

double VRandomGenerator::unit()
{
    return (engine() & 0x7FFFFFFFu) * (1.0 / 2147483647.0);
}

double VRandomGenerator::uniform(double a, double b)
{
    return unit() * (b - a) + a;
}

double VRandomGenerator::normal()
{
    double u1 = unit();
    while (u1 == 0.0)
        u1 = unit();
    const double u2 = unit();
    return std::cos(6.283185307179586 * u2) * std::sqrt(-2.0 * std::log(u1));
}

int VRandomGenerator::uniform_int(int a, int b)
{
    const std::uint32_t range = static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a) + 1u;
    if (range == 0)
        return a;
    return static_cast<int>(static_cast<std::uint32_t>(a) + (engine() & 0x7FFFFFFFu) % range);
}

int VRandomGenerator::uniform_index(int n)
{
    return n > 0 ? uniform_int(0, n) : 0;
}

VArray VRandomGenerator::sample_indices(int n, int k)
{
    if (n < k)
        return VArray();
    VArray result(1, k);
    // Sequential selection: candidate t is taken with probability
    // needed / (n - t), so exactly k are taken, in ascending order. A unit
    // draw can be exactly 1; a candidate that is needed to reach k is then
    // taken anyway, so the walk never runs past n - 1.
    int selected = 0;
    for (int t = 0; selected < k && t < n; ++t) {
        const int needed = k - selected;
        const double u = unit();
        if (u * (n - t) >= needed && n - t > needed)
            continue;
        result(selected++) = t;
    }
    return result;
}

} // namespace OrvixVisionLib
