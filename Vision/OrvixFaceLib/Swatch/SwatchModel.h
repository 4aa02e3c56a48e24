#pragma once

class ZGeneralPixelMap;
class ZShortVector;

// The colour model of a kind of image region. Only the empty model (no palettes, no
// sliders) exists so far: it serves to sample the colours of an image region.
class SwatchModel
{
public:
    SwatchModel() = default;

    int inq_model_count() const { return model_count; }

    // Samples a palette of the region where the mask (or the whole image without one)
    // reaches the threshold: `out` receives min(count, 2048) colours as (B, G, R) values in
    // 8-bit units (16-bit images divided by 257); count 0 takes 128 colours.
    void extract_palette(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, ZShortVector& out,
                         double threshold, int count) const;

private:
    int model_count = 0;
};
