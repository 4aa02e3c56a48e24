#pragma once

#include <array>
#include <vector>

class B3RetouchWorkspace;
class ZDoublePoint;
class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;
struct PixelOutline;

// Changes to one channel of the HSV working image (type 3: 8-bit value; type 5: 16-bit
// value in bytes 2-3) inside a mask or inside the lip outlines: the hair's hue shift,
// saturation reshaping and value lift, the global tone curve, and the lips' hue and
// saturation. Each works on `area` moved by minus `tile_origin`, addressed at the same
// coordinates in the image and the mask (a one-channel map of the image's depth; a mask
// value 0 leaves the pixel alone). The first four leave other pixel types untouched.

// H + (k m) >> 8 (>> 16 for a 16-bit mask) with k = trunc(-10 amount), clamped to 0..255.
void shift_hue_masked(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, const ZIntRect& area,
                      const ZIntPoint& tile_origin, double amount);
// S scaled by about 1 + mask (c - b / 4 + d (S / 256)^2 - a (V / M)^2) in fixed point.
void reshape_saturation_masked(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, const ZIntRect& area,
                               const ZIntPoint& tile_origin, double a, double b, double c, double d);
// Pushes values above 1 - 0.8 level of the range towards white, after an offset of
// offset / 2 of the range, blended in by the mask. The table comes from the workspace.
void lift_value_masked(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZGeneralPixelMap& mask,
                       const ZIntRect& area, const ZIntPoint& tile_origin, double level, double offset);
// V through the workspace's tone curve for the three parameters; nothing when all are 0.
void apply_tone_curve(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZIntRect& area,
                      const ZIntPoint& tile_origin, double gain, double contrast, double shadows);
// The hue member over both lip outlines (seven points each) with a turn of 20 x amount.
void adjust_region_hue(ZGeneralPixelMap& image, const ZIntRect& area, const ZIntPoint& tile_origin,
                       const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& outlines,
                       double amount);
// The saturation member over both lip outlines with a factor of 1 + 0.2 x amount.
void adjust_region_saturation(ZGeneralPixelMap& image, const ZIntRect& area, const ZIntPoint& tile_origin,
                              const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& outlines,
                              double amount);
