#pragma once

#include "Vision/OrvixVisionLib/Segmentation/VBlob.h"

namespace OrvixVisionLib {

class VImage;

// 4-connected region labelling by a two-pass scan with an equivalence table,
// carrying one flag per region (it holds a seed pixel, or it touches the
// image border). Regions and their numbers are those of the flood fill of
// VConnectedComponents with 4-connectivity (raster order of each region's
// first pixel). Inputs are one-layer 8-bit images of one size; a mismatch,
// or more than one layer, is reported and gives an empty list or an all-zero
// image of the first input's size.

// Entry 0 empty, then one blob per region of the mask that holds a pixel
// where seeds is not 0.
VBlobVec seeded_region_blobs(const VImage& mask, const VImage& seeds);
// Entry 0 the background pixels with include_background (else empty), then
// one blob per region; a mask without foreground gives entry 0 and an empty
// entry 1.
VBlobVec region_blobs(const VImage& mask, bool include_background);
// 1 on the regions that have a pixel in the first or last row or column.
VImage border_regions(const VImage& mask);
// 1 on the regions that touch no border.
VImage interior_regions(const VImage& mask);
// (grow_into_connected, in VConnectedComponents.h, gives the flagged regions
// of (a or b) for the pixels of a; its result equals seeded_region_blobs of
// (a or b) with the seeds a.)

} // namespace OrvixVisionLib
