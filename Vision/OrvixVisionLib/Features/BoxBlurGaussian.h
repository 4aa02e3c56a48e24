#pragma once

namespace OrvixVisionLib {

class VImage;

// A fast approximate Gaussian blur of every 8-bit layer: three box filters
// whose widths (odd, wl or wl + 2 around sqrt(4 sigma^2 + 1)) together give
// the variance of a Gaussian of the integer sigma. Each box pass runs along
// the rows, then along the columns, with running sums (O(1) per pixel), the
// first and last value of a line repeated beyond its ends, and each output
// the sum times 1 / (2 r + 1) in single precision truncated toward zero.
// Rows and columns are spread over OpenMP threads (whole lines each) above a
// size threshold; the result does not depend on the thread count. The input
// is not changed.
VImage box_blur_gaussian(const VImage& image, int sigma);

// The three box radii used for sigma.
void box_blur_radii(int sigma, int radii[3]);

} // namespace OrvixVisionLib
