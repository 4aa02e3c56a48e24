#pragma once

#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VBlob.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArrayBase;
class VArrayInt;
class VImage;

// Connected regions of a mask image, labelled by a flood fill from every
// unlabelled foreground (non-zero) pixel in raster order: label 0 is the
// background, regions are numbered 1, 2, ... in the raster order of their
// first pixel, 4-connected (left, right, up, down) or 8-connected. The fill
// keeps an explicit stack, so regions of any size are labelled.
class VConnectedComponents
{
public:
    // Sizes labels to the image (one layer), all 0, and labels it; sets the
    // region count and the pixel count per label (background first). An
    // image of more than one layer is reported and leaves the labels 0 and
    // the counts as they were.
    void compute_ccs_no_bounds(const VImage& image, bool four_connected, VArrayInt& labels);
    // The same labelling that also records, per label (background first),
    // the axis-aligned rectangle from the top-left pixel to the bottom-right
    // pixel inclusive (a label without pixels gets the default rectangle).
    void compute_ccs(const VImage& image, bool four_connected, VArrayInt& labels);
    // Labels a fresh label array (with bounds or not), then builds the blobs
    // when asked. The first form converts the array to an 8-bit image first
    // (values rounded and saturated).
    VArrayInt compute_connected_components(const VArrayBase& input, bool four_connected, bool with_bounds,
                                           bool with_blobs);
    VArrayInt compute_connected_components(const VImage& input, bool four_connected, bool with_bounds,
                                           bool with_blobs);
    // blobs: entry 0 the background pixels, entry k the pixels of region k,
    // each in raster order.
    void build_blobs(const VArrayInt& labels);
    // Labels without bounds, builds the blobs and returns a copy of them.
    VBlobVec compute_blobs(const VImage& image, bool four_connected);
    VBlobVec compute_blobs(const VArrayBase& input, bool four_connected);

    int inq_no_components() const { return no_components; }
    VBlobVec inq_blobs() const { return blobs; }
    std::vector<std::int32_t> inq_component_sizes() const { return component_sizes; }
    const std::vector<VRect>& inq_component_bounds() const { return component_bounds; }
    // One layer of the labels' size: 255 where the pixel count of the
    // pixel's label (background included, as label 0) is below (above) the
    // threshold, else 0. A label without a recorded count is never marked.
    VImage inq_small_components_mask(const VArrayInt& labels, int threshold) const;
    VImage inq_large_components_mask(const VArrayInt& labels, int threshold) const;

private:
    void label(const VImage& image, bool four_connected, VArrayInt& labels, bool with_bounds, const char* caller);

    VBlobVec blobs;
    std::int32_t no_components = 0;
    std::vector<std::int32_t> component_sizes;
    std::vector<VRect> component_bounds;
};

// The blobs of an image through a temporary labeller.
VBlobVec compute_blobs(const VImage& image, bool four_connected);
VBlobVec compute_blobs(const VArrayBase& input, bool four_connected);

// Labels without bounds or blobs; count (when given) receives the number of
// regions.
VArrayInt connected_components(const VImage& input, bool four_connected, int* count);
VArrayInt connected_components(const VArrayBase& input, bool four_connected, int* count);

// 1 on every 4-connected region of the mask holding a pixel set in both the
// mask and the seeds, 0 elsewhere. Images of different sizes are reported and
// give all zeros.
VImage components_touching_seeds(const VImage& mask, const VImage& seeds);
// components_touching_seeds with seeds filled over the bounding rectangle of
// every rectangle, clipped to the image.
VImage components_touching_rects(const VImage& mask, const std::vector<VRect>& rects);
// 1 on every 4-connected region of (a or b) that holds a pixel set in a, 0
// elsewhere. Images of different sizes are reported and give a copy of a.
VImage grow_into_connected(const VImage& a, const VImage& b);
// Removes 4-connected regions of fewer than min_size pixels (the others keep
// their values) and, when fill_holes, sets to 1 every 4-connected region of
// zeros of fewer than min_size pixels, enclosed or touching the border.
VImage remove_small_regions(const VImage& mask, bool remove_small, bool fill_holes, int min_size);
// 255 on the largest 4-connected region (the lower label on ties), else 0.
VImage largest_component_mask(const VImage& image);
// 1 on the 4-connected blob (background blob included) that holds the pixel
// of the linear index, else 0; an index outside the image marks nothing.
VImage component_containing(const VImage& mask, int pixel_index);

} // namespace OrvixVisionLib
