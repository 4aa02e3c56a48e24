#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;

namespace BodySculpting {

// Three samples of a masked Gaussian average.
struct MaskedSample {
    int32_t s0 = 0;
    int32_t s1 = 0;
    int32_t s2 = 0;
};

// The Gaussian window of the point sampler, owned by the caller and built on first use:
// (2d + 1)^2 entries, d = ceil(x), entry (row i, column j) = trunc(G exp(-1.5 ((j - x)^2 +
// (i - x)^2) / x^2)), peaking at (x, x), with G = 9,000,000 / d^2 (8-bit mask) or that
// over 256 (16-bit mask). It keeps the radius and the form it was built for and is
// rebuilt when a call asks for another.
struct MaskedGaussianWindow {
    double radius = -1;
    bool sixteen = false;
    int32_t d = 0;
    std::vector<int32_t> entries;
};

// The average around (a, b) that counts only pixels near the edge of a soft mask: a sparse
// grid of the (2d + 1)^2 window (step (2d + 1) / 4 + 1, offsets -d, -d + step, ... below
// d), each sample whose mask is at least a quarter of full scale weighted by the window
// and a tent of the mask that peaks at half coverage. Picture and mask are addressed alike;
// the mask (Alpha16: the 16-bit form, Alpha8: the 8-bit form) must cover the picture.
// A grey picture (types 0, 1) gives s0, the truncated mean of its samples; a four-byte
// picture gives s1, the rounded mean of byte 1, and s2, that of the 16-bit sample in
// bytes 2 and 3 (16-bit form) or of byte 2 (8-bit form). Near the border (within d of an
// edge), or where no sample counts, the point's own samples are the result. Sums are 64-bit.
void sample_masked_gaussian(double x, const ZGeneralPixelMap& picture, const ZGeneralPixelMap& mask, int a, int b,
                            MaskedGaussianWindow& window, MaskedSample& result);

} // namespace BodySculpting
