#pragma once

#include <cstdint>
#include <memory>

namespace BodySculpting {

// The integer Gaussian of the edge-preserving blurs, one per band slot: 2R + 1 weights
// trunc(exp(-1.5 (i - R)^2 / x^2) x 100000 / R), R = ceil(x), read every `step` taps.
// Rebuilt by every block call that uses the slot.
struct SmartBlurKernel {
    int32_t R = 0;
    std::unique_ptr<uint32_t[]> weights;
    uint32_t step = 1;

    // The smart blur's form: x^2 formed in single precision, the rest in double.
    void build(float x, uint32_t step);
    // The cross smart blur's form: x rounded to single precision, then raised to at least
    // 0.001, everything else in double.
    void build_cross(double x, uint32_t step);

    // The taps around a centre at p on an axis of extent n: offsets m x step from
    // `first` to `last` (both multiples of the step; 0 is always a tap). The window is
    // clipped to the axis, never padded.
    void tap_range(int p, int n, int& first, int& last) const
    {
        const int s = static_cast<int>(step);
        const int below = p < R ? p : R;
        const int above = n - 1 - p < R ? n - 1 - p : R;
        first = -(below / s) * s;
        last = (above / s) * s;
    }

private:
    void fill(double x, double x_squared);
};

} // namespace BodySculpting
