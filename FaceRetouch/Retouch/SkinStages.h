#pragma once

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

class ZGeneralPixelMap;

// The skin retouch of the engine's HSV working image, one channel per stage: hue,
// saturation and value. Each stage blends the photograph's skin towards the colour model's
// rendering of the tile (the target HSV image) under the skin mask, adds the tile's
// shading and feature maps and the skin texture. The working image is 8-bit HSV (BGRA8:
// hue, saturation, value bytes) or 16-bit HSV (BGRX8: hue and saturation bytes, value in
// bytes 2-3); masks are one-channel maps of the same depth. Every stage works on the area
// moved by minus the tile origin, addressed at the same coordinates in all of its tiles,
// clipped to them. Stages keep no state, so the workers run them on their own tiles at once.

// A map laid over the tile: the map's pixel for tile pixel (x, y) is (x - offset.x,
// y - offset.y); it counts only inside its rectangle (tile coordinates). No map: null.
struct SkinTileMap {
    const ZGeneralPixelMap* map = nullptr;
    ZIntRect rect;
    ZIntPoint offset;
};

struct SkinHueParameters {
    double strength = 0;  // how far the hue moves to the target's
    int ref_hue = 0;      // hue of the reference skin colour
    double pull = 0;      // pull towards the reference hue in full skin
    double shade_a = 0;   // strength of shading map A (byte 1 added to the hue)
    double shade_b = 0;
};

// The hue stage: under the mask the working hue becomes the source hue (pulled towards the
// reference hue in full skin) mixed with the target hue across the shorter way round the
// circle; then every pixel covered by shading map A (or else B) has byte 1 of the map,
// scaled, added (modulo 256). A map covers columns strictly inside its rectangle.
void skin_hue_stage(const ZGeneralPixelMap& mask, const ZGeneralPixelMap& source, const ZGeneralPixelMap& target,
                    ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& origin,
                    const SkinHueParameters& parameters, const SkinTileMap& map_a, const SkinTileMap& map_b);

struct SkinSaturationParameters {
    double smooth = 0;      // how far over-saturated skin goes to the target
    double curve_gain = 0;  // cubed here: the linear term of the saturation curve
    double curve_quad = 0;  // its quadratic term
    double lift = 0;        // how far under-saturated skin goes to the target
    double tex_gain = 0;    // texture strength: -1 none, 0 unit
    int ref_sat = 0;        // saturation of the reference skin colour
    double limit = 0;       // cap of skin saturation towards the reference
    bool on = false;        // the skin blend
    bool curve_on = false;  // the saturation curve
    double sat_a = 0, sat_b = 0;    // shading maps' scaling of saturation (byte 1)
    double dark_a = 0, dark_b = 0;  // shading maps' darkening (byte 2 below 127)
};

// The saturation stage (nothing without a texture): under the mask the working saturation
// goes towards the target's, capped towards the reference saturation, with the skin
// texture (byte 1) added; shading maps A or B scale and raise it (a map covers columns from
// its left edge on); the saturation curve last. The texture is tiled over the page from
// level (0, 0), square, so that tiles join.
void skin_saturation_stage(const ZGeneralPixelMap& mask, ZGeneralPixelMap& working, const ZGeneralPixelMap& target,
                           const ZIntRect& area, const ZIntPoint& origin, const SkinSaturationParameters& parameters,
                           const ZGeneralPixelMap* texture, const SkinTileMap& map_a, const SkinTileMap& map_b);

struct SkinValueParameters {
    double keep_dark = 0, keep_light = 0;   // share of the photograph kept in dark / light spots
    double mean_dark = 0, mean_light = 0;   // share of the local mean
    double keep_add = 0, mean_shift = 0;
    double pull = 0;          // pull towards the reference value
    double contrast = 0;      // local contrast against the skin level
    double texture_gain = 0;  // -1 none, 0 unit
    double highlight = 0, shadow = 0;
    double skin_level = 0;    // the colour model's mean skin level, in the working value's units
    int ref_value = 0;        // value of the reference colour, in the working value's units
    bool on = false;
    // Strengths of feature maps 31 .. 37 (index 0 .. 6).
    double map_strength[7] = {0, 0, 0, 0, 0, 0, 0};
    // Darkening of feature maps 33 and 34; strengths of shading maps 38 and 39.
    double dark_a = 0, dark_b = 0;
    double shade_a = 0, shade_b = 0;
};

// The maps of the value stage: feature maps 31 .. 37 (one-channel 8-bit) and shading maps
// 38 and 39 (four-byte, byte 2 read).
struct SkinValueMaps {
    SkinTileMap feature[7];
    SkinTileMap shading[2];
};

// The value stage (nothing without a texture): the skin smoothing. Under the weight mask
// (raised by the feature maps) the photograph's value goes towards the target's and the
// local mean's, is pulled towards the reference value and gets the texture (byte 2) back
// where the smoothing is strong; shading and darkening maps follow; last, under the blend
// mask, highlights are lowered and shadows lifted against the skin level.
void skin_value_stage(const ZGeneralPixelMap& weight_mask, const ZGeneralPixelMap& blend_mask,
                      const ZGeneralPixelMap& target, const ZGeneralPixelMap& mean, ZGeneralPixelMap& working,
                      const ZIntRect& area, const ZIntPoint& origin, const SkinValueParameters& parameters,
                      const ZGeneralPixelMap* texture, const SkinValueMaps& maps);
