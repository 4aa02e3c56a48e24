/*
 * Draws pseudo-random numbers from one 32-bit state per thread, so no lock is needed. The uniform,
 * integer and normal draws all advance that state through random_next, which seeds it from the
 * clock when it is still 0. The VRandomIntRange functions stand apart: they use the engine inside
 * the range object and leave the thread's state alone.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"

#include <QDateTime>
#include <QThread>

#include <cmath>
#include <omp.h>

namespace OrvixVisionLib {

namespace {

// 0 means that the thread has not seeded its generator yet.
thread_local std::int32_t random_state = 0;

} // namespace

void seed_random_from_clock()
{
    const std::int64_t ms = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
    const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(QThread::currentThreadId()));
    const auto k = static_cast<std::uint32_t>(omp_get_thread_num());
    const std::uint32_t s = k ^ static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) >> 32) ^
                            static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFu);
    const std::uint32_t state = s ^ id;
    // A mix that happens to be 0 becomes 1, since 0 would read as unseeded.
    random_state = state == 0 ? 1 : static_cast<std::int32_t>(state);
}

void set_random_seed(std::int32_t seed)
{
    if (seed == 0)
        seed_random_from_clock();
    else
        random_state = seed;
}

std::int32_t random_next()
{
    if (random_state == 0)
        seed_random_from_clock();
    // Schrage's method: 2147483647 = 48271 * 44488 + 3399, so no product overflows.
    const std::int32_t s = random_state;
    std::int32_t t = 48271 * (s % 44488) - 3399 * (s / 44488);
    // The result is above 0 after this step, so a draw never leaves the unseeded mark behind.
    // State 1 gives 48271; state 44488 gives -3399, which becomes 2147480248.
    if (t <= 0)
        t += 2147483647;
    random_state = t;
    return t;
}

double random_unit()
{
    return random_next() * (1.0 / 2147483647.0);
}

double random_uniform(double a, double b)
{
    return random_unit() * (b - a) + a;
}

int random_int(int a, int b)
{
    // The width is computed in 64 bits, so even the full int range does not overflow.
    const std::int64_t n = static_cast<std::int64_t>(b) - a + 1;
    if (n <= 1)
        return a;
    return static_cast<int>(a + (random_next() & 0x7FFFFFFF) % n);
}

int random_index(int n)
{
    if (n < 1)
        return 0;
    return static_cast<int>((random_next() & 0x7FFFFFFF) % (static_cast<std::int64_t>(n) + 1));
}

double random_normal()
{
    double u1 = random_unit();
    // The logarithm of 0 is minus infinity, so a zero draw is repeated.
    while (u1 == 0.0)
        u1 = random_unit();
    const double u2 = random_unit();
    return std::cos(6.283185307179586 * u2) * std::sqrt(-2.0 * std::log(u1));
}

// Needs a <= b, as the standard distribution demands. The engine seed is fixed, so two ranges made
// with the same bounds yield the same sequence.
VRandomIntRange make_random_int_range(int a, int b)
{
    return VRandomIntRange {std::mt19937(5489u), std::uniform_int_distribution<int>(a, b)};
}

int random_int_mt(VRandomIntRange& range)
{
    return range.distribution(range.engine);
}

} // namespace OrvixVisionLib
