// The edge-preserving smart blur: its kernel, the one- and two-stage block entry and the
// entry points over images and pixel maps.

#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPass.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace BodySculpting {

using smart_blur_pass::Block;
using smart_blur_pass::DepthOf;

// Only the radius is clamped; the quality is stored as given. No kernel is built here, because
// process derives the step and the kernels from both values on every call.
void SmartBlurInternal::set_radius(float r, float q)
{
    radius = smart_blur_pass::floor_radius(r);
    quality = q;
}

int SmartBlurInternal::inq_coarse_step() const
{
    // The factor runs from 0.2 at quality 1 to 0.3 at quality 0, so lower quality samples more
    // sparsely. At quality 1, radius 12 gives 2.4 and so step 2, while radius 4 gives 0.8, which
    // is raised to 1.
    const float a = static_cast<float>(0.3 * (1.0 - quality) + 0.2 * quality);
    const float ra = radius * a;
    return static_cast<int>(std::max(static_cast<double>(ra), 1.0));
}

template <class Pixel, class Sum>
SmartBlurInternalTyped<Pixel, Sum>::SmartBlurInternalTyped(int32_t channels) : SmartBlurInternal(channels)
{
}

template <class Pixel, class Sum>
SmartBlurInternalTyped<Pixel, Sum>::~SmartBlurInternalTyped() = default;

template <class Pixel, class Sum>
Sum SmartBlurInternalTyped<Pixel, Sum>::update_integer_threshold(float fraction, bool coarse) const
{
    const float l = coarse ? 0.6f : 1.0f;
    float v = l * fraction * 255.0f;
    // The added 1 keeps T above zero at fraction 0, so T + D can divide even at the centre tap,
    // where D is 0. Fraction 0.2 in 8 bits gives 51 squared plus 1 = 2602, or 937 for the coarse
    // stage. 16-bit levels are 257 times larger, hence the factor 257 squared.
    v = (v * v + 1.0f) * DepthOf<Pixel>::threshold_scale;
    return v > 0 ? static_cast<Sum>(v) : Sum(0);
}

template <class Pixel, class Sum>
void SmartBlurInternalTyped<Pixel, Sum>::build_slot_kernel(int slot, float r, uint32_t step)
{
    if (slot >= 0 && slot < slot_count)
        slot_kernels[slot].build(r, step);
}

// Filters one block, using the slot's kernel as scratch space, so calls running at the same time
// need different slots. Unusable arguments return early and leave the destination as it was.
template <class Pixel, class Sum>
void SmartBlurInternalTyped<Pixel, Sum>::process(std::span<const ZGeneralPixelMap* const> inputs,
                                                 std::span<const ZIntRect> rects,
                                                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin,
                                                 void*, int slot)
{
    if (slot < 0 || slot >= slot_count || inputs.empty() || rects.empty() || outputs.empty())
        return;
    const ZGeneralPixelMap* source = inputs[0];
    const ZGeneralPixelMap* mask = nullptr;
    ZIntRect rect = rects[0];
    ZIntRect mask_rect = rect;
    if (use_mask) {
        if (inputs.size() < 2 || rects.size() < 2)
            return;
        mask = inputs[1];
        mask_rect = rects[1];
    }
    ZGeneralPixelMap* destination = outputs[0];
    if (rect.is_empty() || !smart_blur_pass::types_fit<Pixel>(source, channels, destination, mask))
        return;
    // Held by reference and rebuilt before each stage, so a stage must finish filtering before the
    // next build.
    SmartBlurKernel& kernel = slot_kernels[slot];
    const int c = inq_coarse_step();
    if (c == 1) {
        kernel.build(radius, 1);
        const Sum t = update_integer_threshold(edge_threshold, false);
        smart_blur_pass::filter<Pixel, Sum>(Block{source, rect, mask, mask_rect, destination, origin}, kernel, t,
                                            channels);
        return;
    }
    // Two stages. The sparse stage fills a map of the block widened by c (clipped to the
    // source); the dense stage, whose taps reach c at most, reads only that widened block.
    const ZIntRect source_bounds(0, 0, source->width, source->height);
    // The clipping below would hide a block that sticks out of the source: the widened block would
    // pass the filter's own bounds check although the inner one no longer matched it.
    if (!source_bounds.contains(rect))
        return;
    ZIntRect wide = rect;
    wide.inflate(c);
    wide.intersect(source_bounds);
    ZIntRect wide_mask = mask_rect;
    if (use_mask)  // the mask keeps its offset from the source
        wide_mask = wide.translated(ZIntPoint(mask_rect.left - rect.left, mask_rect.top - rect.top));
    // Has the source's type because the second pass checks and reads it as its own source. Its
    // fourth sample is never filled, and the filter does not use a source's fourth sample.
    ZGeneralPixelMap temp(wide.inq_width(), wide.inq_height(), source->type);
    const float a = static_cast<float>(0.3 * (1.0 - quality) + 0.2 * quality);
    const Sum t = update_integer_threshold(edge_threshold, true);
    // Radius 20 at full quality gives c = 4, so this kernel has radius 18.8, R = 19, and takes
    // every fourth neighbour.
    kernel.build(static_cast<float>(static_cast<double>(radius) - 0.3 * c), static_cast<uint32_t>(c));
    smart_blur_pass::filter<Pixel, Sum>(Block{source, wide, mask, wide_mask, &temp, ZIntPoint(0, 0)}, kernel, t,
                                        channels);
    const float ca = static_cast<float>(c) * a;
    // The dense step is again a fraction of its radius: c = 4 gives 0.8, raised to 1, while c = 10
    // gives 2.
    const uint32_t s2 = static_cast<uint32_t>(std::max(static_cast<double>(ca), 1.0));
    kernel.build(static_cast<float>(c), s2);
    // The block in the temporary map's coordinates: a left edge of 10 with c = 4 becomes 4, but an
    // edge of 0 stays 0. Dense windows are therefore cut only where the source itself ends, not at
    // band borders.
    const ZIntRect inner(rect.left - wide.left, rect.top - wide.top, rect.right - wide.left, rect.bottom - wide.top);
    // The original mask rectangle fits here because inner has the same size and corner as the
    // block it stands for.
    smart_blur_pass::filter<Pixel, Sum>(Block{&temp, inner, mask, mask_rect, destination, origin}, kernel, t,
                                        channels);
}

// The header declares these two instances extern, so their members are generated here; another
// pixel type would need its own line.
template class SmartBlurInternalTyped<unsigned char, unsigned int>;
template class SmartBlurInternalTyped<unsigned short, unsigned long long>;

// ---- entry points ----------------------------------------------------------------------

namespace {

using OrvixVisionLib::VImage;

template <class Operation>
void run_smart_blur(Operation& operation, const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask,
                    ZGeneralPixelMap& destination, bool parallel)
{
    // Without a mask the source fills the second place, so the list holds no null pointer; process
    // ignores that entry while use_mask is off.
    const ZGeneralPixelMap* inputs[2] = {&source, mask != nullptr ? mask : &source};
    ZGeneralPixelMap* outputs[1] = {&destination};
    run_in_bands(operation, inputs, outputs, parallel ? pmo_band_count() : 1);
}

} // namespace

VImage smart_blur(const VImage& image, const VImage& mask, double radius, bool parallel)
{
    if (image.is_empty())
        return image;
    const bool masked = !mask.is_empty();
    if (masked && (mask.inq_no_rows() != image.inq_no_rows() || mask.inq_no_cols() != image.inq_no_cols())) {
        OrvixVisionLib::report_diagnostic("smart_blur -- the mask and the image differ in size\n");
        return image;
    }
    ZGeneralPixelMap source = image.convert_to_z_general_pixel_map(false, true);
    if (!source.has_pixels())
        return image;
    ZGeneralPixelMap mask_map;
    if (masked)
        mask_map = mask.inq_layer(0).convert_to_z_general_pixel_map(false, true);
    // Starts as a copy because the filter writes only three samples of a BGRA pixel, so the fourth
    // keeps its input value.
    ZGeneralPixelMap destination(source);
    // The count must agree with the converted map's type, or process writes nothing and the copy
    // comes back unblurred.
    SmartBlurInternal8 operation(source.type == ZGeneralPixelMap::Alpha8 ? 1 : 3);
    // A zero or negative radius becomes 0.001, whose neighbour weights truncate to 0, so each
    // pixel keeps its value.
    operation.set_radius(static_cast<float>(std::max(radius, 0.001)), 1.0f);
    operation.set_threshold(0.2f);
    operation.set_use_mask(masked);
    run_smart_blur(operation, source, masked ? &mask_map : nullptr, destination, parallel);
    return VImage(destination);
}

VImage smart_blur(const VImage& image, double radius, bool parallel)
{
    return smart_blur(image, VImage(), radius, parallel);
}

std::unique_ptr<ZGeneralPixelMap> smart_blur_pixel_map(const ZGeneralPixelMap& map, double radius, bool parallel)
{
    // The copy supplies the fourth sample and is also the whole result for types that match
    // neither branch.
    auto result = std::make_unique<ZGeneralPixelMap>(map);
    const float r = static_cast<float>(std::max(radius, 0.001));
    if (map.type == ZGeneralPixelMap::BGRA16) {
        SmartBlurInternal16 operation(3);
        operation.set_radius(r, 1.0f);
        operation.set_threshold(0.2f);
        run_smart_blur(operation, map, nullptr, *result, parallel);
    } else if (map.type == ZGeneralPixelMap::BGRA8) {
        SmartBlurInternal8 operation(3);
        operation.set_radius(r, 1.0f);
        operation.set_threshold(0.2f);
        run_smart_blur(operation, map, nullptr, *result, parallel);
    }
    return result;
}

} // namespace BodySculpting
