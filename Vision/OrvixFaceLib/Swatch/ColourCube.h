#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;
class ZShortVector;

// A colour look-up table over a 17 x 17 x 17 grid: node (b, g, r), each 0 .. 16, stands for
// the 8-bit colour (16 b, 16 g, 16 r) and holds `channels` signed offsets (B, G, R in 8-bit
// channel units, then with four channels an alpha factor 0 .. 255, 255 keeping the alpha).
// A colour maps to gain x colour + the trilinear offset of its cell.
struct ColourCube {
    static constexpr int nodes = 17;
    static constexpr int node_count = nodes * nodes * nodes;

    // channels x node_count entries, blue the slowest axis, red the fastest.
    std::vector<int16_t> table;
    // Per colour channel multiplier in 1/256 (256 is unity), B, G, R.
    int16_t gain[3] = {256, 256, 256};
    // 3 (colour offsets) or 4 (colour offsets and an alpha factor).
    int32_t channels = 3;

    int16_t& entry(int b, int g, int r, int c)
    {
        return table[static_cast<std::size_t>(((b * nodes + g) * nodes + r) * channels + c)];
    }
    int16_t entry(int b, int g, int r, int c) const
    {
        return table[static_cast<std::size_t>(((b * nodes + g) * nodes + r) * channels + c)];
    }
    bool has_unit_gains() const { return gain[0] == 256 && gain[1] == 256 && gain[2] == 256; }
};

// A cube of 3 or 4 channels with every entry 0 and unit gains (the identity mapping).
ColourCube create_colour_cube(int channels);

// Fills the gains and every entry so that the cube carries each colour of the source
// palette (B, G, R triples, 8-bit units) onto the colour at the same place of the target
// palette (`channels` values per colour: B, G, R and, for four channels, an alpha factor).
// Palettes without a whole colour leave the identity mapping.
void fit_colour_cube(ColourCube& cube, const ZShortVector& target, const ZShortVector& source);

// Map the source's pixels through the cube into the destination (BGRA 8-bit or 16-bit maps
// of one size; they may be the same map). The mask (one channel, the source's depth and
// size, or null) limits a three-channel cube: where it is 0 the source's colour is copied;
// elsewhere the result is written (mask not soft) or blended by the mask value (soft). A
// four-channel cube ignores the mask and scales the destination's alpha. The variants
// without "gain" take the gains as unity. Maps of other types or sizes are left alone.
void apply_colour_cube_8_gain(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                              const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft);
void apply_colour_cube_8(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                         const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft);
void apply_colour_cube_16_gain(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                               const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft);
void apply_colour_cube_16(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                          const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft);
// Chooses one of the four by the source's depth and by whether the gains are unity.
void apply_colour_cube(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZGeneralPixelMap* mask,
                       const ColourCube& cube, bool soft);

// Carry the source palette's colours onto the target palette's in an image: a three-channel
// cube fitted from the palettes, applied from source image to destination image (which may
// be the same map) with the mask and soft flag as above. The first member serves BGRA8 maps,
// the second BGRA16 maps.
void transfer_palette_colours_8(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                                const ZGeneralPixelMap* mask, ZShortVector target, const ZShortVector& source_palette,
                                bool soft);
void transfer_palette_colours_16(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                                 const ZGeneralPixelMap* mask, ZShortVector target,
                                 const ZShortVector& source_palette, bool soft);
