#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

namespace OrvixVisionLib {
class VArrayBase;
class VImage;
}

namespace BodySculpting {

// Blurs one pixel map in place, or blurs other maps into it: the front of the decimated
// Gaussian blur (8- or 16-bit instance chosen by the pixel type), the alpha-weighted blur
// of BGRA maps and the mask-guided blurs. The map is borrowed. The object's own kernels
// serve the alpha-weighted and mask-guided blurs, so one object is used by one thread at
// a time.
class PixelMapBlur
{
public:
    explicit PixelMapBlur(ZGeneralPixelMap& map) : target_map(&map) {}
    ~PixelMapBlur();
    PixelMapBlur(const PixelMapBlur&) = delete;
    PixelMapBlur& operator=(const PixelMapBlur&) = delete;

    // The whole map, colour or grey (types 0, 1, 3, 4; others are left alone), from a copy
    // of itself, with parallel bands. Nothing for a radius below 1. `fast` changes nothing.
    void blur_int(int radius, bool fast);
    // The whole map as one channel: type 0 through blur_grey8, every other type through
    // blur_grey16 (which blurs only 16-bit grey maps). Radii below 0.001 count as 0.001.
    // Slot -1 lets the blur split into parallel bands; a slot 0 .. 63 is the caller's own
    // (the caller already runs in parallel). `fast` changes nothing.
    void blur(double radius, int slot, bool fast);
    void blur_grey8(double radius, int slot);
    void blur_grey16(double radius, int slot);
    // The colour of `source_rect` of a BGRA source blurred into the held map at `at`,
    // each tap weighted by its alpha (taps below a quarter of full alpha do not count);
    // the output alpha is the source's. Source and held map of one type (3, or 4); nothing
    // for other types, an empty rectangle, a rectangle outside the source or a
    // destination block outside the held map.
    void blur_alpha_weighted(double radius, const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                             const ZIntPoint& at);

    // Phase tables of the alpha-weighted blur: weights[i][j] = trunc(scale exp(-0.5 beta
    // c^2 / x^2)) as in the decimated blur's phase kernels.
    void build_phase_tables(int h, double x, int k, double scale);

    // ---- mask-guided blurs (PixelMapBlurGuided.cpp) -------------------------------------
    // Both smooth `source_rect` of the source into the held map at `at` only where a grey
    // mask allows it, at full resolution with sparse taps. The mask sample of source pixel
    // (x, y) is at (x, y) - rect corner + mask_point; taps stay in the overlap of source and
    // mask. An Alpha8 mask selects the 8-bit pass (BGRA8 or Alpha8 source), an Alpha16 mask
    // the 16-bit pass. Radii from 10 (5 with `fast`) on run a coarse pass with step e =
    // trunc(0.2 r) (0.4 with `fast`) into a temporary map, then a fine pass of radius e.
    // Nothing is written for a source of the wrong kind, a block outside the overlap or the
    // held map, or mask samples outside the mask.

    // Edge-preserving, BGRA sources: each tap weighs its spatial weight times tolerance /
    // (tolerance + d^2), d the difference of sample 2 from the centre's, times its sample 0
    // and its mask; the mask blends the result into the picture. Tolerances below 1 count
    // as 1.
    void range_blur(double radius, int tolerance, const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                    const ZGeneralPixelMap& mask, const ZIntPoint& mask_point, const ZIntPoint& at, bool fast);
    // Mask-weighted Gaussian of a one-channel source, no range term and no blend.
    void masked_gaussian_blur(double radius, const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                              const ZGeneralPixelMap& mask, const ZIntPoint& mask_point, const ZIntPoint& at,
                              bool fast);
    // Mode 0 range blur, 1 masked Gaussian.
    void guided_blur(double radius, int tolerance, const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                     const ZGeneralPixelMap& mask, const ZIntPoint& mask_point, const ZIntPoint& at, int mode,
                     bool fast);
    // One pass of radius x and tap step s into `destination` (the held map or a temporary).
    void guided_blur_pass(double x, int s, int tolerance, const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                          const ZGeneralPixelMap& mask, const ZIntPoint& mask_point, ZGeneralPixelMap& destination,
                          const ZIntPoint& at, int mode);
    // spatial_kernel[i] = trunc(scale exp(-1.5 (i - d)^2 / radius^2)), i = 0 .. 2d.
    void build_spatial_kernel(int d, double radius, double scale);
    const std::vector<int32_t>& inq_spatial_kernel() const { return spatial_kernel; }

    ZGeneralPixelMap* inq_map() const { return target_map; }

private:
    template <class Pixel>
    void alpha_weighted(double radius, const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                        const ZIntPoint& at);

    ZGeneralPixelMap* target_map;
    int32_t phase_count = 0;
    int32_t tap_count = 0;
    std::vector<int32_t> spatial_kernel;
    std::vector<std::vector<int32_t>> phase_tables;
};

// The decimated Gaussian blur of an 8-bit image (or any 8-bit array) of one or three
// layers; a new image of the same size and layers. Radii below 0.001 count as 0.001.
OrvixVisionLib::VImage blur_image(const OrvixVisionLib::VArrayBase& image, double radius);

} // namespace BodySculpting
