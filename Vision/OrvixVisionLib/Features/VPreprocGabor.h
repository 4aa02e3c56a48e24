#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <vector>

namespace OrvixVisionLib {

// A bank of complex Gabor filters applied by the separable recursive Gabor
// filter of Young, van Vliet and van Ginkel: each filter (standard deviation
// sd_j, orientation theta_j) is a third-order recursion forward and backward
// along every row with the frequency omega_j cos theta_j, then along every
// column with omega_j sin theta_j, omega_j = 2 pi / (sd_j no_wavelength_per_sd).
// The cost per pixel does not depend on the width of the filter. The
// response array has rows x cols x 2 (filters) layers: layer 2 j the real
// part, 2 j + 1 the imaginary part of filter j.
//
// One object serves one thread: it keeps two line buffers of the longest
// side, reallocated when the image size changes.
class VPreprocGabor
{
public:
    VPreprocGabor() = default;

    // The response array; empty (reported) for an image with more than one
    // layer, fewer than three rows or columns or no pixels, for sd and
    // orientation that are not vectors of one length, for a standard
    // deviation below min_sd or not finite, and for a wavelength count that
    // is not positive.
    VArray compute(const VArray& image, const VArray& sd, const VArray& orientation, double no_wavelength_per_sd);
    VArray compute_single(const VArray& image, double sd, double orientation, double no_wavelength_per_sd);

    // One line of n real samples (input stride in_stride) filtered with the
    // frequency omega and standard deviation sigma into the real and
    // imaginary outputs (stride out_stride). n is at least 3.
    void filter_line_real(const double* in, int n, int in_stride, double* out_re, double* out_im, int out_stride,
                          double omega, double sigma);
    // One complex line filtered in place.
    void filter_line_complex(double* re, double* im, int n, int stride, double omega, double sigma);

    // The smallest standard deviation the recursion approximates.
    static constexpr double min_sd = 0.5;

private:
    void filter_all(const VArray& image, VArray& out);
    void reserve_lines(int rows, int cols);

    VArray omega;
    VArray sd_values;
    VArray orientation_values;
    std::vector<double> line_re;
    std::vector<double> line_im;
    int last_cols = 0;
    int last_rows = 0;
};

} // namespace OrvixVisionLib
