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
