/*
 * Builds the integer Gaussian weight tables of the smart blurs; both build forms share fill and
 * differ only in how they round the radius and its square.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurKernel.h"

#include <algorithm>
#include <cmath>

namespace BodySculpting {

void SmartBlurKernel::fill(double x, double x_squared)
{
    // Radii that are not numbers or below 0.001 count as 0.001, radii beyond any
    // photograph as 100000.
    if (!(x > 0.001) || !(x <= 100000.0)) {
        // The negated tests above also catch NaN, which ends up as 0.001 here.
        x = x > 100000.0 ? 100000.0 : 0.001;
        x_squared = x * x;
    }
    R = static_cast<int32_t>(std::ceil(x));
    weights.reset(new uint32_t[static_cast<size_t>(2 * R + 1)]);
    // Dividing by R bounds the sum of all weights by 300000, so 8-bit sums fit 32 bits. Radius 2
    // gives 11156, 34364, 50000, 34364, 11156.
    const double scale = 100000.0 / R;
    for (int i = 0; i <= 2 * R; ++i) {
        const double d = i - R;
        weights[static_cast<size_t>(i)] = static_cast<uint32_t>(std::exp(-1.5 * d * d / x_squared) * scale);
    }
}

void SmartBlurKernel::build(float x, uint32_t new_step)
{
    const float x_squared = x * x;
    fill(static_cast<double>(x), static_cast<double>(x_squared));
    // tap_range divides by the step, so 0 must not be stored.
    step = std::max<uint32_t>(new_step, 1);
}

void SmartBlurKernel::build_cross(double x, uint32_t new_step)
{
    const double xs = std::max(static_cast<double>(static_cast<float>(x)), 0.001);
    fill(xs, xs * xs);
    step = std::max<uint32_t>(new_step, 1);
}

} // namespace BodySculpting
