#pragma once

#include <cstdint>
#include <vector>

#include "FaceRetouch/Retouch/PixelOperation.h"

class MakeupLayer;
class ZVector;
struct MakeupListPair;

// Cuts a lipstick frame (8-bit BGRA) to the band between the outer lip contours: the
// region scan visits the whole height of the band's extent, and the alpha fades out over
// the outer fifth of the band on either side and is cleared beyond it.
class LipstickErasor : public PixelOperation<uint8_t, 0, 0>
{
public:
    LipstickErasor() : PixelOperation<uint8_t, 0, 0>(4) {}
    bool uses_full_span() const override { return true; }
    int weight_mode() const override { return 1; }
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double along_weight,
                       const PixelScan& scan) override;
};

// Takes the colour off the teeth: between the inner lip contours the frame's alpha is
// scaled by 1 - (1 - w^4) x the along-falloff, clearing it in the middle of the mouth and
// leaving it at the contours.
class TeethErasor : public PixelOperation<uint8_t, 0, 0>
{
public:
    TeethErasor() : PixelOperation<uint8_t, 0, 0>(4) {}
    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double along_weight,
                       const PixelScan& scan) override;
};

// Runs the lipstick eraser over a frame of the mouth layer: the upper outer lip (first
// list of the first mouth pair) and the lower outer lip (second list of the second pair),
// seven points each from the layer's face points, pushed one `unit` away from the centre
// of the layer's rectangle and refined to 13 points by a four-point interpolation. Lists
// too short or indices outside the face points leave the frame as it is.
void erase_outside_lips(const MakeupLayer& layer, ZGeneralPixelMap& frame, const std::vector<MakeupListPair>& mouth_lists);

// Runs the teeth eraser over the frame with the teeth outline (seven points per curve)
// over `points` (x, y pairs relative to the frame). Unusable lists do nothing.
void erase_teeth(ZGeneralPixelMap& frame, const ZVector& points, const MakeupListPair& teeth_lists);
