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
