#pragma once

#include "Vision/OrvixVisionLib/Core/VColorRGB.h"

#include <vector>

namespace OrvixVisionLib {

class VArray;

// An indexed list of display colours: label value i is drawn in colour i.
// Copies are deep.
class VPalette
{
public:
    // 256 well-separated colours, index 0 black (the background of a label
    // image).
    static VPalette distinct_palette();
    // 26 well-separated colours.
    static VPalette alphabet_palette();
    // 16 accent colours.
    static VPalette accent_palette();
    // 15 colours from dark blue to dark red.
    static VPalette rainbow_palette();
    // 256-step ramps: a from dark blue through purple, red and orange to
    // yellow; b from light blue through mauve and orange to yellow; c from
    // black through blue, purple, red, orange and yellow to white.
    static VPalette ramp_palette_a();
    static VPalette ramp_palette_b();
    static VPalette ramp_palette_c();

    // Out of range (negative indexes included): reported, black.
    VColorRGB inq(int index) const;
    // Out of range: reported, false.
    bool set(int index, const VColorRGB& colour);
    int inq_size() const { return static_cast<int>(colours.size()); }
    void add_colour(const VColorRGB& colour) { colours.push_back(colour); }
    // The palette as 32 x 32 swatches, 16 to a row on a 36-pixel pitch with a
    // 4-pixel margin at the top and left: rows x cols x 3 (r, g, b as 0..255).
    VArray inq_swatch_image() const;

private:
    std::vector<VColorRGB> colours;
};

} // namespace OrvixVisionLib
