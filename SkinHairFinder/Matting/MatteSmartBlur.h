#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

// Edge-preserving smoothing of a one-channel 8-bit matte guided by a BGRA8 photograph: a
// separable Gaussian whose taps also weigh K / (K + colour difference²), sampled every
// `step` pixels, in one pass for small radii and two (a coarse then a fine one) otherwise.
// Large regions run as 8 row bands in parallel. Integer weights throughout.
//
// One object serves one smoothing at a time (its weights are set per pass).
class MatteSmartBlur
{
public:
    // Smooths `matte_rect` of the matte (which corresponds pixel for pixel to `guide_rect`
    // of the guide) into the output, guide pixel (x, y) landing at origin + (x, y) − guide
    // corner. Input and output may be one map. `mix` (set before) shapes the sampling step:
    // step = max(1, trunc(ceil(sigma) × ((1 − mix) × 0.3 + mix × 0.2))).
    void smooth(const ZGeneralPixelMap& guide, const ZIntRect& guide_rect, const ZGeneralPixelMap& matte,
                const ZIntRect& matte_rect, ZGeneralPixelMap& output, const ZIntPoint& origin, double sigma,
                int colour_constant);

    // weights[i] = trunc(exp(−1.5 (i − R)² / σ²) × (100000 / R)), R = ceil(σ), σ ≥ 0.001.
    void set_sigma(double sigma);
    // One pass with the present weights and step; 8 parallel bands when the guide rectangle
    // is more than 16 rows tall and more than 256 columns wide. The output must not be the
    // matte (smooth takes care of that).
    void filter_region(const ZGeneralPixelMap& guide, const ZIntRect& guide_rect, const ZGeneralPixelMap& matte,
                       const ZIntRect& matte_rect, ZGeneralPixelMap& output, const ZIntPoint& origin) const;
    // One band: a horizontal pass over the band's rows and `radius` rows around them into
    // scratch rows, then a vertical pass into the output.
    void filter_band(const ZGeneralPixelMap& guide, const ZIntRect& guide_rect, const ZGeneralPixelMap& matte,
                     const ZIntRect& matte_rect, ZGeneralPixelMap& output, const ZIntPoint& origin,
                     std::vector<uint32_t>& scratch) const;

    // The number of bands filter_region uses for a guide rectangle.
    static int band_count(const ZIntRect& guide_rect);

    const std::vector<int32_t>& inq_weights() const { return weights; }
    int inq_step() const { return step; }
    int inq_radius() const { return radius; }

    double mix = -2.0;

private:
    std::vector<int32_t> weights;
    int step = 1;
    int radius = 0;
    int colour_k = 1;
};
