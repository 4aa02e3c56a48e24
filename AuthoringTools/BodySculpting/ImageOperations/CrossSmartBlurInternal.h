#pragma once

#include <cstdint>

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurKernel.h"

namespace BodySculpting {

// Smooths a target map (typically a one-channel probability map) with the edge-preserving
// weights of the smart blur computed on a guide (typically the colour photograph): target
// values are averaged only across neighbours whose guide colours are close to the
// centre's, so a skin map is smoothed inside skin and keeps sharp borders where the
// photograph has edges. The first pass smooths the guide along with the target and the
// second pass takes its weights from that smoothed guide. Averages round to nearest.
//
// Inputs of `process`: {guide, target} with their rectangles; output {destination, of the
// target's pixel type}. Channel counts 1 (grey maps) or 3 (the colour of BGRA maps).
// Maps of another type or depth, or blocks that would read or write outside their maps,
// make the call write nothing.
class CrossSmartBlurInternal : public PMOInternal
{
public:
    CrossSmartBlurInternal(int32_t guide_channels, int32_t target_channels)
        : guide_channels(guide_channels), target_channels(target_channels)
    {
    }

    // Stored unchanged (the kernel build floors the radius at 0.001).
    virtual void set_radius(double radius, double quality) = 0;
    virtual void set_threshold(double fraction) = 0;

    int32_t inq_guide_channels() const { return guide_channels; }
    int32_t inq_target_channels() const { return target_channels; }
    double inq_radius() const { return radius; }
    double inq_quality() const { return quality; }
    // The coarse step c: 1 means one stage.
    int inq_coarse_step() const;

protected:
    int32_t guide_channels;
    int32_t target_channels;
    double radius = 0.001;
    double quality = 1.0;
};

template <class Pixel, class Sum>
class CrossSmartBlurInternalTyped : public CrossSmartBlurInternal
{
public:
    CrossSmartBlurInternalTyped(int32_t guide_channels, int32_t target_channels);
    ~CrossSmartBlurInternalTyped() override;

    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux, int slot) override;
    void set_radius(double radius, double quality) override;
    // 8-bit: T = trunc((f 255)^2 + 1); 16-bit: T = trunc((f 65535 + 255)^2); in double.
    void set_threshold(double fraction) override;

    Sum inq_integer_threshold() const { return integer_threshold; }
    void build_slot_kernel(int slot, double radius, uint32_t step);
    const SmartBlurKernel& inq_slot_kernel(int slot) const { return slot_kernels[slot]; }

private:
    Sum integer_threshold = 0;
    SmartBlurKernel slot_kernels[slot_count];
};

extern template class CrossSmartBlurInternalTyped<unsigned char, unsigned int>;
extern template class CrossSmartBlurInternalTyped<unsigned short, unsigned long long>;
using CrossSmartBlurInternal8 = CrossSmartBlurInternalTyped<unsigned char, unsigned int>;
using CrossSmartBlurInternal16 = CrossSmartBlurInternalTyped<unsigned short, unsigned long long>;

// The cross smart blur of the target guided by the guide into the destination (the
// target's pixel type), in min(64, OpenMP threads) bands: the 16-bit instance for targets
// of pixel type 1 or 4, else the 8-bit one. The three maps must have one size; otherwise
// the call is reported and changes nothing.
void cross_smart_blur_pixel_map(ZGeneralPixelMap& destination, const ZGeneralPixelMap& target,
                                const ZGeneralPixelMap& guide, int radius, double quality, double threshold);

} // namespace BodySculpting
