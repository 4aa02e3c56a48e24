#pragma once

#include <cstdint>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"

namespace BodySculpting {

// Fills a marked region of a BGRA picture smoothly from the colours along its border: the
// region's border ring is averaged down a resolution pyramid (the push) and the inside is
// interpolated back up, level by level, from the coarser level (the pull). While it works
// the alpha channel carries each pixel's role, the same numbers at both depths: 0 outside
// (never a source), 200 the border ring (region pixels with a 4-neighbour outside it),
// 255 inside (to be filled). `process` is not used.
class RemoveObjectInternal : public PMOInternal
{
public:
    // Sets the alpha markers of the image from channel 0 of an 8-bit mask (BGRA8, or a
    // grey map): a pixel is in the region when low <= value < high and inside when its
    // four neighbours (clamped to the mask) lie in [low, high]; border pixels are appended
    // to the list as (x, y) pairs in row order. Pixels beyond the mask count as outside.
    virtual void mark_region(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, int low, int high,
                             std::vector<int32_t>& boundary) = 0;
    // One step down: every coarse alpha from the fine alpha at (2x, 2y); then for each pair
    // of the list the coarse cell (x / 2, y / 2), appended unless it repeats the last one,
    // becomes the mean of the fine border pixels among (x, y), (x + 1, y), (x, y + 1),
    // (x + 1, y + 1), with alpha 200. `count` ints are read; `output` has room for them.
    virtual void push_boundary(const int32_t* list, int count, int32_t* output, int& output_count,
                               const ZGeneralPixelMap& fine, ZGeneralPixelMap& coarse) = 0;
    // One step up: every inside pixel of the fine level becomes the kernel-weighted mean of
    // the 3 x 3 coarse cells around it that are not outside (inside cells weighing 1 / o,
    // o = trunc(source weight x 10 + 2)), plus b = trunc((1 - smoothness) 32) of mid-grey.
    // In detail mode the result is the difference from that mean around mid-grey, and the
    // border pixels become mid-grey.
    virtual void pull_fill(const ZGeneralPixelMap& coarse, ZGeneralPixelMap& fine, float smoothness,
                           float source_weight, bool detail_mode) = 0;

    // The kernel weight 4 V[r] H[c] of window row r and column c (0 .. 2) for a fine pixel
    // of row parity py and column parity px: V = (2, 3, 1) for even rows, (1, 3, 2) odd.
    static int kernel_weight(int px, int py, int c, int r);
};

// Pixel: the channel type; WeightSum: sums of weighted channels; RoughSum: roughness sums.
template <class Pixel, class WeightSum, class RoughSum>
class RemoveObjectInternalTyped : public RemoveObjectInternal
{
public:
    void mark_region(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, int low, int high,
                     std::vector<int32_t>& boundary) override;
    void push_boundary(const int32_t* list, int count, int32_t* output, int& output_count,
                       const ZGeneralPixelMap& fine, ZGeneralPixelMap& coarse) override;
    void pull_fill(const ZGeneralPixelMap& coarse, ZGeneralPixelMap& fine, float smoothness, float source_weight,
                   bool detail_mode) override;
};

extern template class RemoveObjectInternalTyped<unsigned char, unsigned short, unsigned int>;
extern template class RemoveObjectInternalTyped<unsigned short, unsigned int, unsigned long long>;

// Erases the region where channel 0 of the mask (an 8-bit map, BGRA8 or grey, normally of
// the image's size) is 1, filling it from its border, in place; the image's alpha ends at
// full scale everywhere. Images of types other than 3 and 4 are left alone.
void remove_object(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask);

} // namespace BodySculpting
