#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;
class ZRasterHandle;
class ZStatusPanel;

// Integer Gaussian blurs of a pixel map, in place. The filter points at the map it
// changes; with `owns_map` it deletes the map object (not necessarily its pixels) when it
// is destroyed.
//
// One kernel scheme: R = ceil(sigma) (limited to the map's larger side), weights
// w[i] = trunc(exp(-1.5 (i - R)^2 / sigma^2) x S) for i = 0 .. 2R with a scale S per
// member, taps from max(0, c - R) to min(size - 1, c + R) in the member's tap step;
// taps outside the map are dropped and each result is divided by the weights used.
// A sigma of 0 or below (or not a number) leaves the map unchanged. Each separable blur
// runs a horizontal and then a vertical pass through a copy of the map, rows split over
// the OpenMP workers.
class ZPixelMapFilter
{
public:
    ZPixelMapFilter() = default;
    // A filter on a map the caller keeps (owns false) or hands over (owns true).
    ZPixelMapFilter(ZGeneralPixelMap* map, bool owns) : map(map), owns_map(owns) {}
    // A filter on a new map object that views the raster's pixels (type 3 for a colour
    // raster, else 0); the raster must outlive the filter.
    explicit ZPixelMapFilter(const ZRasterHandle& raster);
    ~ZPixelMapFilter();
    ZPixelMapFilter(const ZPixelMapFilter&) = delete;
    ZPixelMapFilter& operator=(const ZPixelMapFilter&) = delete;

    // Alpha8 goes to gaussian_blur_grey8, every other type to gaussian_blur_grey16.
    void gaussian_blur_grey(double sigma);
    // Alpha8: S = 9,000,000 / R, tap step max(1, R / 16), rounded to nearest.
    void gaussian_blur_grey8(double sigma);
    // Alpha16: S = 35,000 / R, tap step max(1, R / 16), rounded to nearest.
    void gaussian_blur_grey16(double sigma);
    // BGRA8 only, all four channels: S = floor(9,000,000 / R), tap step
    // max(1, (2R + 1) / 8), truncated.
    void gaussian_blur_bgra8(double sigma);
    // B, G, R of BGRA8 (BGRA16 goes to gaussian_blur_bgr16), every tap, truncated.
    void gaussian_blur_bgr(double sigma);
    void gaussian_blur_bgr16(double sigma);
    // B, G, R of the pixels whose alpha is not 0, from the taps whose alpha is not 0.
    void opaque_blur(double sigma);
    void opaque_blur16(double sigma);
    // BGRA16, B, G, R: each tap weighs a w / (a + dB^2 + dG^2 + dR^2), d the 8-bit
    // difference of tap and centre.
    void bilateral_blur16(double sigma, int a);
    // A 2a x 2a Gaussian window (offsets -a .. a - 1), coordinates clamped to the map;
    // B, G, R of BGRA8 (alpha kept), or all four bytes of any four-byte map. a < 1: nothing.
    void blur_2d_bgr(int a);
    void blur_2d_bgra(int a);

    // Region blurs: blur `region` of the source (clipped to the source, and to the mask
    // where there is one) into this filter's map at `origin`, weighting each tap by the
    // source's alpha or a grey mask. R = ceil(sigma), tap step R / 32 + 1. A pixel whose
    // alpha (or mask) is 0 is copied; a tap counts when its alpha (or mask) is above a
    // quarter of full scale. `abort` (may be null) is asked before each row; when it asks
    // to stop, the blur returns with part of the map written.
    //
    // Alpha-weighted, tent weight (alpha rising to the middle and falling again); all four
    // channels in the horizontal pass, B, G, R and the source's alpha in the result.
    // A BGRA8 source goes to the 8-bit member, any other four-channel source to the 16-bit.
    void alpha_blur(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region, const ZIntPoint& origin,
                    ZStatusPanel* abort);
    void alpha_blur8(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region, const ZIntPoint& origin,
                     ZStatusPanel* abort);
    void alpha_blur16(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                      const ZIntPoint& origin, ZStatusPanel* abort);
    // As alpha_blur with the weight proportional to alpha.
    void alpha_linear_blur(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                           const ZIntPoint& origin, ZStatusPanel* abort);
    void alpha_linear_blur8(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                            const ZIntPoint& origin, ZStatusPanel* abort);
    void alpha_linear_blur16(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                             const ZIntPoint& origin, ZStatusPanel* abort);
    // Mask-weighted (tent) with a range term 1 / (a + d^2), d the tap's red minus the
    // centre's (in 8-bit steps); B, G, R written, this map's fourth channel left alone.
    // The mask sample of source pixel (x, y) is at (x, y) - region corner + mask_origin;
    // an Alpha8 mask goes to the 8-bit member, any other to the 16-bit one.
    void masked_bilateral_blur(double sigma, int a, const ZGeneralPixelMap& source, const ZIntRect& region,
                               const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin, const ZIntPoint& origin,
                               ZStatusPanel* abort);
    void masked_bilateral_blur8(double sigma, int a, const ZGeneralPixelMap& source, const ZIntRect& region,
                                const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin, const ZIntPoint& origin,
                                ZStatusPanel* abort);
    void masked_bilateral_blur16(double sigma, int a, const ZGeneralPixelMap& source, const ZIntRect& region,
                                 const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin, const ZIntPoint& origin,
                                 ZStatusPanel* abort);
    // A grey source blurred under a grey mask (clamped linear weight).
    void masked_blur_grey(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                          const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin, const ZIntPoint& origin,
                          ZStatusPanel* abort);
    void masked_blur_grey8(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                           const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin, const ZIntPoint& origin,
                           ZStatusPanel* abort);
    void masked_blur_grey16(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                            const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin, const ZIntPoint& origin,
                            ZStatusPanel* abort);

    ZGeneralPixelMap* map = nullptr;
    bool owns_map = false;
};

// Point queries: the mask-weighted Gaussian average around pixel (x, y) of a grey source
// or an HSV source (hue, saturation, value bytes; a 16-bit value in bytes 2-3 for the
// 16-bit form), under a grey mask of at least the source's size. `result` starts as the
// pixel's own samples (grey: the sample in field 0; HSV: byte 0, byte 1 and the value);
// away from the border (more than R = ceil(sigma) from every edge) taps on a grid of step
// (2R + 1) / 4 + 1 whose mask is above a quarter of full scale, weighted by the kernel
// and the mask's tent, replace the sample (grey) or the saturation and value (HSV). The
// kernel is built into `kernel_cache` when it is empty and reused after; a cache belongs
// to one sigma. Sources of other types are left alone.
void masked_blur_at16(double sigma, const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask, int x, int y,
                      std::vector<int>& kernel_cache, int result[3]);
void masked_blur_at8(double sigma, const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask, int x, int y,
                     std::vector<int>& kernel_cache, int result[3]);
