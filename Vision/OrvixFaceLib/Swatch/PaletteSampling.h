#pragma once

#include <cstdint>

class ZGeneralPixelMap;

// Representative colours of an image region: `samples` receives n colours as (B, G, R)
// triples of 32-bit integers in the image's channel units. With a mask (one channel of the
// image's depth and size) the region is where the mask reaches int(threshold x full
// scale); the first six samples are then the region's extreme colours (least and most
// blue, green, red), the rest come from a reduced copy of the image in row order. A mask
// that never reaches the threshold, even halved down to 1/32 of the full scale, gives n
// black samples. Without a mask the whole image is sampled from a reduced copy. When the
// region holds fewer than n colours, the taken ones repeat in order. The images are BGRA
// 8-bit for the first and BGRA 16-bit for the second; other maps give black samples.
void sample_palette_8(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, int32_t* samples, int n,
                      double threshold);
void sample_palette_16(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, int32_t* samples, int n,
                       double threshold);

class ZShortVector;

// Per-channel gain curves: 32 multipliers in 1/256 (256 = unity) for each of B, G, R, learnt
// from a source palette (the colours as they are) and a target palette (the colours wanted),
// B, G, R triples in 8-bit units paired by position, and smoothed over the 32 bins. False
// (curves all 256) when the palettes hold no whole pair.
bool build_channel_gain_curves(const ZShortVector& target, const ZShortVector& source, int32_t curves[3][32]);

// Learns the curves and applies them in place to a BGRA8 (BGRA16) image; the protection
// mask (one channel of the image's depth and size, or null for none) holds pixels back:
// full scale keeps a pixel, 0 lets the whole change through. Palettes without a whole pair
// leave the image unchanged; other maps are left alone.
void apply_channel_gain_curves_8(ZGeneralPixelMap& image, const ZGeneralPixelMap* protection, ZShortVector target,
                                 const ZShortVector& source);
void apply_channel_gain_curves_16(ZGeneralPixelMap& image, const ZGeneralPixelMap* protection, ZShortVector target,
                                  const ZShortVector& source);
