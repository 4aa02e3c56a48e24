#pragma once

namespace OrvixVisionLib {

class VArray;

// Gaussian smoothing of every layer of an array on its own, through OpenCV,
// with the border pixels replicated. A kernel size of 0 lets OpenCV derive
// the size from sigma (for double arrays the odd number nearest 8 sigma + 1,
// so 9 for sigma 1); otherwise it must be positive and odd.
class GaussianSmoother
{
public:
    double sigma = 1.0;
    int kernel_size = 0;

    // A smoothed copy; the input is not changed.
    VArray smooth(const VArray& array) const;
};

// A GaussianSmoother of the given sigma and kernel size 0, then smooth.
VArray blur_array(const VArray& array, double sigma);

} // namespace OrvixVisionLib
