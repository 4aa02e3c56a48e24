#pragma once

#include <array>
#include <vector>

class ZDoublePoint;
class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;
struct PixelOutline;

// Eye effects of the render's colour stage on the BGRA working image (type 3: 8 bits,
// any other type: 16 bits): a catch-light picture added into each iris, a contact-lens
// picture blended over it, and a warm darkening around each eye through a feature mask.

// Eye i runs the catch-light member over its outline with strength trunc(k_i x max), the
// picture's corner at eye rectangle i's top-left corner moved by (trunc(w fx_i),
// trunc(h fy_i)). Both eyes run even at strength 0.
void add_catch_lights(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                      const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                      const ZGeneralPixelMap& picture, const ZIntRect eye_rects[2], double k0, double k1, double fx0,
                      double fy0, double fx1, double fy1);

// Eye i blends lens picture i with its corner at eye rectangle i's top-left corner.
void add_contact_lenses(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                        const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                        const ZGeneralPixelMap& lens0, const ZGeneralPixelMap& lens1, const ZIntRect eye_rects[2],
                        double k0, double k1);

// One side of the eye-area darkening: an 8-bit mask whose pixel (x - origin.x, y -
// origin.y) lies under working pixel (x, y) of the feature rectangle.
struct DarkeningSide {
    double strength = 0;
    const ZGeneralPixelMap* mask = nullptr;
    const ZIntRect* rect = nullptr;
    const ZIntPoint* origin = nullptr;
};

// Per side (0 then 1; a side of strength 0 is skipped): e = 255 - strength (255 - mask),
// scaled by 255/256; blue x e / 256, green x (2e + 255) / 768, red x (e + 255) / 512. Only
// pixels inside the working image and the mask are written; strengths are taken in 0..1.
void darken_eye_areas(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                      const DarkeningSide& side0, const DarkeningSide& side1);
