/*
 * Makes normal draws in pairs from uniform ones, returning one and keeping the other for the
 * thread's next call.
 */
#include "Utility/Maths/ZGaussian.h"

#include <cmath>

#include "Utility/Core/ZRandom.h"

namespace {

struct Spare {
    bool waiting = false;
    double value = 0;
};

thread_local Spare spare;

}  // namespace

double gaussian(ZRandom& generator)
{
    if (spare.waiting) {
        spare.waiting = false;
        return spare.value;
    }
    double u, v, q;
    // Keeps only points inside the unit circle and off its centre, where log(q) / q has no finite
    // value. For q in (0, 1) the logarithm is negative, so the root is real.
    do {
        u = 2 * generator.next_double() - 1;
        v = 2 * generator.next_double() - 1;
        q = u * u + v * v;
    } while (q >= 1 || q == 0);
    const double f = std::sqrt(-2 * std::log(q) / q);
    spare.value = f * u;
    spare.waiting = true;
    return f * v;
}

double gaussian()
{
    return gaussian(ZRandom::global());
}
