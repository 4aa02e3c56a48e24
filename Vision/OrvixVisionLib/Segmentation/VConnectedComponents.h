#pragma once

#include "Vision/OrvixVisionLib/Segmentation/VBlob.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArrayInt;
class VImage;

// Connected regions of a mask image, labelled by a flood fill from every
// unlabelled foreground (non-zero) pixel in raster order: label 0 is the
// background, regions are numbered 1, 2, ... in the raster order of their
// first pixel, 4-connected (left, right, up, down) or 8-connected.
class VConnectedComponents
{
public:
    // Sizes labels to the image (one layer), all 0, and labels it; sets the
    // region count and the pixel count per label (background first). An
    // image of more than one layer is reported and leaves the labels 0.
    void compute_ccs_no_bounds(const VImage& image, bool four_connected, VArrayInt& labels);
    // blobs: entry 0 the background pixels, entry k the pixels of region k,
    // each in raster order.
    void build_blobs(const VArrayInt& labels);
    // Labels without bounds, builds the blobs and returns a copy of them.
    VBlobVec compute_blobs(const VImage& image, bool four_connected);

    int inq_no_components() const { return no_components; }
    const VBlobVec& inq_blobs() const { return blobs; }
    const std::vector<std::int32_t>& inq_component_sizes() const { return component_sizes; }

private:
    VBlobVec blobs;
    std::int32_t no_components = 0;
    std::vector<std::int32_t> component_sizes;
};

// The blobs of an image through a temporary labeller.
VBlobVec compute_blobs(const VImage& image, bool four_connected);

} // namespace OrvixVisionLib
