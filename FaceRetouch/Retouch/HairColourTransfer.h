#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

// Matching the colours of the hair to a swatch (a small picture of hair whose alpha
// marks the hair) by their channel histograms. Images are BGRA8 or BGRA16 (type 4
// selects the 16-bit forms); masks are one-channel maps of the image's depth.

// Three histograms of `bins` bins (256 for 8-bit, 65536 for 16-bit images) of about
// 65,536 sampled pixels under the optional mask. Kind 0 and 2: red, green, blue (kind 2
// counts mask values above a third instead of a half); kind 1: mean level and the blue
// and green offsets from it. Every bin is 1 when no pixel counted; each histogram is
// smoothed with half-width 4 and, when cumulative, becomes its running sum. Each vector
// is resized to `bins`; nothing but the resizing happens for another bin count or an
// image of another type.
void channel_histograms(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, std::vector<uint32_t>& h0,
                        std::vector<uint32_t>& h1, std::vector<uint32_t>& h2, int bins, int kind, bool cumulative);

// Smooths a histogram of 256 or 65536 bins in place (65536 bins at 256-bin resolution,
// spread back); other counts are left alone.
void smooth_histogram(int count, uint32_t* table, int radius);

// How far the hair's colour distribution is from the swatch's: the mean squared
// difference of the normalised histograms, 0 for equal ones. A swatch that is not BGRA8
// (or an image of another type) is infinitely far.
double hair_histogram_distance(const ZGeneralPixelMap& image, const ZGeneralPixelMap* hair_mask,
                               const ZGeneralPixelMap& swatch);

// Fills `table` (3 x 65536 entries) by histogram matching so that the hair's colours
// map onto the swatch's distribution. Nothing without an image or swatch.
void build_hair_colour_table(std::vector<uint16_t>& table, const ZGeneralPixelMap& image,
                             const ZGeneralPixelMap* hair_mask, const ZGeneralPixelMap& swatch);

// Applies the table through the mask to the area moved by minus the tile origin, with
// trunc(strength x 256) / 256 of its effect (strength taken in 0..1); green may not rise
// above red, nor blue above green, by more than before. Nothing for strength 0.
void apply_hair_colour_table(const std::vector<uint16_t>& table, ZGeneralPixelMap& image,
                             const ZGeneralPixelMap& mask, const ZIntRect& area, const ZIntPoint& tile_origin,
                             double strength);
