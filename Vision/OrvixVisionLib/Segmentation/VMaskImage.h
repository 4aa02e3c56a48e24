#pragma once

#include "Vision/OrvixVisionLib/Core/VColorRGB.h"

namespace OrvixVisionLib {

class VArrayBase;
class VImage;

// Stateless operations that combine an 8-bit colour image (three layers:
// red, green, blue) with a mask of the same rows and columns, whose first
// layer alone is read (set where not 0): they paint, tint, darken or blend
// the pixels a mask selects so that a region can be looked at. Each returns
// a new image and leaves its inputs unchanged (set_layer_under_mask alone
// works in place). Mixes are integer: (a w1 + b w2) / 255 truncated.
//
// Operations on an image and a mask first check that the two have the same
// rows and columns and that the image has three layers; otherwise they
// report "<name> -- input image and mask are not compatible size" and
// return an empty image.
class VMaskImage
{
public:
    static bool check_compatible(const VImage& image, const VImage& mask, const char* name);

    // Pixels where the mask is 0 get the colour; set pixels keep the image.
    static VImage cut_out(const VImage& image, const VImage& mask, const VColorRGB& colour);
    // The mask (any element type) converted to bytes first.
    static VImage cut_out(const VImage& image, const VArrayBase& mask, VColorRGB colour);
    // The mask is the image's opacity over the colour: d < 255 gives
    // ((255 - d) colour + d in) / 255.
    static VImage cut_out_alpha(const VImage& image, const VImage& mask, const VColorRGB& colour);
    // Layer 0, 1 or 2 becomes 255 where the mask is set.
    static VImage highlight_red(const VImage& image, const VImage& mask);
    static VImage highlight_red(const VImage& image, const VArrayBase& mask);
    static VImage highlight_green(const VImage& image, const VImage& mask);
    static VImage highlight_green(const VImage& image, const VArrayBase& mask);
    static VImage highlight_blue(const VImage& image, const VImage& mask);
    static VImage highlight_blue(const VImage& image, const VArrayBase& mask);
    // A blend towards pure blue at up to half strength: a = alpha / 2.
    static VImage highlight_blue_alpha(const VImage& image, const VImage& alpha);
    // The other two layers become 0 where the mask is set.
    static VImage lowlight_red(const VImage& image, const VImage& mask);
    static VImage lowlight_red(const VImage& image, const VArrayBase& mask);
    static VImage lowlight_green(const VImage& image, const VImage& mask);
    static VImage lowlight_green(const VImage& image, const VArrayBase& mask);
    static VImage lowlight_blue(const VImage& image, const VImage& mask);
    static VImage lowlight_blue(const VImage& image, const VArrayBase& mask);
    // A colour wash of strength h = mask / 2 where h > 0:
    // ((255 - h) in + h colour) / 255.
    static VImage mask_overlay(const VImage& image, const VImage& mask, const VColorRGB& colour);

    // Compositing of a foreground over a background (same rows and columns
    // as the mask, the background with at least the foreground's layers;
    // otherwise reported, empty result). blend: mask m < 255 gives
    // (background (255 - m) + foreground m) / 255 in every foreground layer.
    static VImage blend(const VImage& mask, const VImage& foreground, const VImage& background);
    // Where the mask is 0 the background's values, elsewhere the foreground.
    static VImage composite(const VImage& mask, const VImage& foreground, const VImage& background);

    // One layer: 1 at pixels of exactly (0, 255, 0), else 0; and the
    // complement. An image without three layers is reported (no pixel is
    // green then).
    static VImage inq_green_mask(const VImage& image);
    static VImage inq_non_green_mask(const VImage& image);
    // 3 rows x n columns: red, green, blue of every set mask pixel in
    // row-major order. Sizes that do not fit are reported, empty result.
    static VImage inq_masked_colours(const VImage& image, const VImage& mask);
    // The row-major index of the first set pixel, or -1.
    static int inq_first_set_index(const VImage& mask);
    // In place: the layer of the image becomes value where the mask is set.
    // A mask of other rows or columns, or a layer the image lacks, is
    // reported and changes nothing.
    static void set_layer_under_mask(const VImage& mask, VImage& image, int layer, unsigned char value);
};

// The quadratic ease-in-out curve on [0, 1]: 2x^2 below 0.5, 1 - 2(1 - x)^2
// from 0.5.
double tone_s_curve(double x);
// A soft shoulder: the identity up to the knee k = 1 - width / 2 (and
// wherever top <= 1); above it 1 - (1 - k) ((top - x) / (top - k))^(top
// power), which meets the identity at the knee and reaches 1 at x = top.
// Inputs beyond top give 1.
double tone_roll_off(double x, double top, double width, double power);

} // namespace OrvixVisionLib
