#pragma once

#include <cstdint>

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"

class ZDoubleRect;

namespace BodySculpting {

// The settings of a tilt-shift depth of field, in pixels of the image (or of a reference
// box): the blur radius where the blur map is full, the sharp row (a row index of the
// pixel map) and the distance from it at which the blur reaches its maximum.
struct DepthOfFieldSettings {
    double max_blur = 0;
    double focus_row = 0;
    double half_depth = 0;
};

// Blurs by a radius that varies per pixel through a resolution pyramid: each level blurs
// by up to a few of its own pixels with 3 x 3 windows and hands larger radii to the next
// coarser level, whose result it blends in. Sharper neighbours lose weight, so sharp
// pixels do not bleed into blurred ones. B, G, R of BGRA maps; alpha is neither read nor
// written.
//
// Inputs of `process`: {source level i, blur map level i, destination level i + 1, blur
// map level i + 1}, one rectangle each (the first is used); output {destination level i}.
// Without `blend_coarse` the coarsest-level rule runs and the two coarser inputs are not
// read.
class DepthOfFieldInternal : public PMOInternal
{
public:
    // Stores the channel count (3) and builds the four 3 x 3 interpolation kernels.
    explicit DepthOfFieldInternal(int32_t channels);

    void set_level(bool blend, int32_t blur)
    {
        blend_coarse = blend;
        level_blur = blur;
    }
    bool inq_blend_coarse() const { return blend_coarse; }
    int32_t inq_level_blur() const { return level_blur; }
    // Weight of window column c and row r of the kernel for column parity px, row parity py.
    uint32_t inq_kernel(int px, int py, int c, int r) const { return kernels[py][px][r][c]; }

protected:
    int32_t channels;
    bool blend_coarse = false;
    int32_t level_blur = 0;
    uint32_t kernels[2][2][3][3];
};

template <class Pixel>
class DepthOfFieldInternalTyped : public DepthOfFieldInternal
{
public:
    explicit DepthOfFieldInternalTyped(int32_t channels) : DepthOfFieldInternal(channels) {}
    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux, int slot) override;
};

extern template class DepthOfFieldInternalTyped<unsigned char>;
extern template class DepthOfFieldInternalTyped<unsigned short>;

// The level loop: from level c = trunc(log2(maximum blur)) (at most the pyramids' top
// level) down to 0, each level blurred by `operation` into the destination's pyramid. An
// empty rectangle means the whole source. A maximum blur below 1 pixel (or not a number)
// copies the rectangle of the source into the destination. The blur map is a grey map of
// the source's size and depth: 0 sharp, full scale the maximum blur.
void dof_blur(DepthOfFieldInternal& operation, const ZGeneralPixelMap& source, const ZGeneralPixelMap& blur_map,
              ZGeneralPixelMap& destination, double maximum_blur, ZIntRect rect);

// Blurs the source into the destination (same size and pixel type, 3 or 4) with a blur
// map that grows from 0 at the focus row to full scale at half_depth rows from it (full
// everywhere when half_depth < 1). The settings are scaled from the reference box's
// height to the image's when the box has a height. Maps of different sizes or types: no
// change; other pixel types: the program-error report "Invalid pixel format".
void blur_image_with_dof(DepthOfFieldSettings settings, ZGeneralPixelMap& destination,
                         const ZGeneralPixelMap& source, const ZDoubleRect& reference_box);

} // namespace BodySculpting
