#pragma once

#include <cstdint>
#include <memory>

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurKernel.h"

namespace OrvixVisionLib {
class VImage;
}

namespace BodySculpting {

// The edge-preserving smoothing filter: every output pixel is a weighted average of its
// neighbours down its column and then along its row, each neighbour weighted by an integer
// Gaussian of its distance times T / (T + D), D the squared colour difference from the
// centre, so flat areas are smoothed while edges survive. With a mask only masked pixels
// change, blended with the input by the mask value. Radii whose coarse step c =
// trunc(max(radius a, 1)) exceeds 1 (a = 0.2 at full quality) run two stages: a sparse
// pass sampling every c-th neighbour, then a short dense pass over its result.
//
// Inputs of `process`: {source, mask} with their rectangles; output {destination}. The
// mask is a one-channel map of the instance's depth; without `use_mask` it is not read.
// Channel count 1 for grey maps (types 0 and 1), 3 for BGRA maps (types 3 and 4, whose
// fourth sample is never written). A source, mask or destination of another pixel type,
// or a block that would read or write outside its map, makes the call write nothing.
class SmartBlurInternal : public PMOInternal
{
public:
    explicit SmartBlurInternal(int32_t channels) : channels(channels) {}

    void set_use_mask(bool use) { use_mask = use; }
    // Stores max(radius, 0.001) (radii that are not numbers count as 0.001; radii above
    // 100000 pixels as 100000) and the quality.
    void set_radius(float radius, float quality);
    void set_threshold(float fraction) { edge_threshold = fraction; }

    int32_t inq_channels() const { return channels; }
    bool inq_use_mask() const { return use_mask; }
    float inq_radius() const { return radius; }
    float inq_quality() const { return quality; }
    float inq_threshold() const { return edge_threshold; }
    // The coarse step c of the present radius and quality: 1 means one stage.
    int inq_coarse_step() const;

protected:
    int32_t channels;
    bool use_mask = false;
    float radius = 0.001f;
    float quality = 1.0f;
    float edge_threshold = 0.2f;
};

// Pixel: unsigned char or unsigned short; Sum: the accumulator (unsigned int or
// unsigned long long).
template <class Pixel, class Sum>
class SmartBlurInternalTyped : public SmartBlurInternal
{
public:
    explicit SmartBlurInternalTyped(int32_t channels);
    ~SmartBlurInternalTyped() override;

    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux, int slot) override;

    // T = trunc(((l f 255)^2 + 1) k) in single precision: l = 0.6 for the coarse stage,
    // else 1; k = 1 (8-bit) or 66049 (16-bit).
    Sum update_integer_threshold(float fraction, bool coarse) const;
    void build_slot_kernel(int slot, float radius, uint32_t step);
    const SmartBlurKernel& inq_slot_kernel(int slot) const { return slot_kernels[slot]; }

private:
    SmartBlurKernel slot_kernels[slot_count];
};

extern template class SmartBlurInternalTyped<unsigned char, unsigned int>;
extern template class SmartBlurInternalTyped<unsigned short, unsigned long long>;
using SmartBlurInternal8 = SmartBlurInternalTyped<unsigned char, unsigned int>;
using SmartBlurInternal16 = SmartBlurInternalTyped<unsigned short, unsigned long long>;

// The smart blur of an 8-bit image of 1 or 3 layers at full quality and threshold 0.2,
// under an optional one-layer mask of the image's size (an empty mask: none), in
// min(64, OpenMP threads) bands when `parallel`, else in one call. A mask of another size
// is reported and the image comes back unchanged.
OrvixVisionLib::VImage smart_blur(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VImage& mask,
                                  double radius, bool parallel);
OrvixVisionLib::VImage smart_blur(const OrvixVisionLib::VImage& image, double radius, bool parallel);
// A new copy of the map, smart-blurred (BGRA8 by the 8-bit instance, BGRA16 by the 16-bit
// one, three channels, no mask); any other pixel type comes back as an unfiltered copy.
std::unique_ptr<ZGeneralPixelMap> smart_blur_pixel_map(const ZGeneralPixelMap& map, double radius, bool parallel);

} // namespace BodySculpting
