#pragma once

#include <cstdint>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"

namespace BodySculpting {

// A separable grey-scale dilation (soft maximum) or erosion (soft minimum) whose weights
// fall off as a Gaussian, so that a bright spot spreads into a soft disc instead of a
// square. One channel for grey maps, or the B, G and R samples of BGRA pixels (alpha is
// never written). Optionally blended with its input through a per-pixel mask.
class SoftMaxInternal : public PMOInternal
{
public:
    // channels: 1 (grey) or 3 (B, G, R of four-sample pixels).
    explicit SoftMaxInternal(int32_t channels) : channels(channels) {}

    // Builds the kernel: sigma = max(sigma, 0.00001), radius = ceil(sigma),
    // weights[i] = trunc(exp(-1.5 (i - radius)^2 / sigma^2) x 900000 / radius) for
    // i = 0 .. 2 radius, divisor max(1, trunc(900000 / radius)), and the sampling step
    // max(1, trunc(radius / ((1 - quality) x 2 + quality x 64))) in single precision.
    virtual void setup(double sigma, double quality) = 0;

    // The four filters of one block; the typed operation implements them.
    virtual void soft_max(const ZGeneralPixelMap&, const ZIntRect&, ZGeneralPixelMap&, const ZIntPoint&) {}
    virtual void soft_min(const ZGeneralPixelMap&, const ZIntRect&, ZGeneralPixelMap&, const ZIntPoint&) {}
    virtual void masked_soft_max(const ZGeneralPixelMap&, const ZIntRect&, const ZGeneralPixelMap&, const ZIntRect&,
                                 ZGeneralPixelMap&, const ZIntPoint&)
    {
    }
    virtual void masked_soft_min(const ZGeneralPixelMap&, const ZIntRect&, const ZGeneralPixelMap&, const ZIntRect&,
                                 ZGeneralPixelMap&, const ZIntPoint&)
    {
    }

    int32_t channels;
    // Use the masked filters: inputs {source, mask}, rectangles {rect, mask rect}.
    bool masked = false;
    // 0 soft maximum, 1 soft minimum; any other value does nothing.
    int32_t mode = 0;
    float sigma = 0.00001f;
    int32_t radius = 1;
    int32_t size = 3;
    std::vector<int32_t> weights;
    int32_t divisor = 1;
    int32_t step = 1;
};

// Sample: unsigned char (8-bit grey and BGRA8 maps).
template <class Sample>
class SoftMaxInternalTyped : public SoftMaxInternal
{
public:
    explicit SoftMaxInternalTyped(int32_t channels) : SoftMaxInternal(channels) {}
    ~SoftMaxInternalTyped() override = default;

    void setup(double sigma, double quality) override;

    // Filters inputs[0] over rects[0] into outputs[0] with the rectangle's top-left at
    // `origin`, by `masked` and `mode`; the masked filters read inputs[1] over rects[1]
    // (a mask position outside the mask counts as 0). Reads the source up to `radius`
    // beyond the rectangle, clipped to the source; writes only the block. Keeps no state,
    // so calls on different blocks may run together.
    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux, int slot) override;

    void soft_max(const ZGeneralPixelMap& source, const ZIntRect& rect, ZGeneralPixelMap& destination,
                  const ZIntPoint& origin) override;
    void soft_min(const ZGeneralPixelMap& source, const ZIntRect& rect, ZGeneralPixelMap& destination,
                  const ZIntPoint& origin) override;
    void masked_soft_max(const ZGeneralPixelMap& source, const ZIntRect& rect, const ZGeneralPixelMap& mask,
                         const ZIntRect& mask_rect, ZGeneralPixelMap& destination, const ZIntPoint& origin) override;
    void masked_soft_min(const ZGeneralPixelMap& source, const ZIntRect& rect, const ZGeneralPixelMap& mask,
                         const ZIntRect& mask_rect, ZGeneralPixelMap& destination, const ZIntPoint& origin) override;

private:
    void filter(const ZGeneralPixelMap& source, const ZIntRect& rect, const ZGeneralPixelMap* mask,
                const ZIntRect* mask_rect, ZGeneralPixelMap& destination, const ZIntPoint& origin, bool minimum);
};

extern template class SoftMaxInternalTyped<unsigned char>;

} // namespace BodySculpting
