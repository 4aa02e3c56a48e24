#pragma once

namespace OrvixVisionLib {

class VArray;
class VImage;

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

// The library's own kernel size for sigma: trunc(2.5 sigma), plus one when
// even (sigma 1 -> 3, 2 -> 5, 4 -> 11, 8 -> 21).
int gaussian_kernel_size(double sigma);

// The forms below blur with gaussian_kernel_size(sigma) in both directions,
// sigma along both axes and the border replicated, and never change their
// input.
// Every layer of a copy of the array.
VArray blur_layers(const VArray& array, double sigma);
// Every 8-bit layer of the image, into a copy.
VImage blur_image(const VImage& image, double sigma);
// blur_array(sigma), then the vector of layer values at every pixel blurred
// along the layers (kernel gaussian_kernel_size(sigma) x 1, the ends
// replicated).
VArray blur_array_3d(const VArray& array, double sigma);
// One 8-bit plane of rows x cols bytes, in place. A null buffer or a plane
// without pixels is left alone.
void blur_byte_buffer(unsigned char* buffer, int rows, int cols, double sigma);

} // namespace OrvixVisionLib
