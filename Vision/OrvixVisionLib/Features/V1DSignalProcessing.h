#pragma once

namespace OrvixVisionLib {

class VArray;

// Finite differences of a sampled 1-D signal (a 1 x n or n x 1 array).
class V1DSignalProcessing
{
public:
    // The first derivative by central differences of the given accuracy
    // (the stencils -1/2, 0, 1/2; 1/12, -2/3, 0, 2/3, -1/12; -1/60, 3/20,
    // -3/4, 0, 3/4, -3/20, 1/60), divided by the step. Ends and other
    // accuracies as for the second derivative.
    static VArray calculate_first_derivative(const VArray& signal, double step, int accuracy);
    // The second derivative by central differences of the given accuracy
    // (the order 2, 4 or 6: the stencils 1, -2, 1; -1/12, 4/3, -5/2, 4/3,
    // -1/12; 1/90, -3/20, 3/2, -49/18, 3/2, -3/20, 1/90), divided by the
    // divisor (the squared sample spacing gives the true derivative). The
    // result has the signal's shape; its first and last h values, h being the
    // stencil's half-width, stay 0, as does every value of a signal shorter
    // than the stencil. Any other accuracy is reported and gives zeros.
    static VArray calculate_second_derivative(const VArray& signal, double divisor, int accuracy);
};

// The signal correlated with the 7 taps N(i; 3, sigma^2), i = 0 ... 6 (the
// Gaussian density, not renormalised); the first and last 3 values stay 0.
VArray gaussian_smooth_signal(const VArray& signal, double sigma);
// The signal minus its smoothed form (correlation with delta - g), with the
// same zero ends.
VArray gaussian_detrend_signal(const VArray& signal, double sigma);

} // namespace OrvixVisionLib
