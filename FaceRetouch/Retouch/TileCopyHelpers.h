#pragma once

#include <cstdint>

class B3RetouchWorkspace;
class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

// Moving pixels between the engine's level images and the working images of one tile,
// and smoothing them. Areas are given in level coordinates; a tile's coordinates are the
// level's minus the tile origin. The target is the engine's level or
// working image.

// point_out = the area's top-left corner minus the origin; rect_out = the area, moved by
// minus the origin unless `keep` is set (then it stays in level coordinates).
void to_tile_rect(ZIntPoint& point_out, ZIntRect& rect_out, const ZIntRect& area, const ZIntPoint& origin,
                  bool keep);

// Copies the area of the source (in level coordinates when `source_in_level`, else moved
// into tile coordinates) into the target at the area's tile corner, converting the pixel
// type where the two differ. False when nothing could be copied (the block outside
// either map, or a pair of types the region copy does not convert).
bool copy_area_to_tile(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                       bool source_in_level, const ZIntRect& area, const ZIntPoint& origin);

// Copies one channel of the area (both maps are tile images of one type) into the same
// channel of the target; channel 2 of a 16-bit HSV map is its 16-bit value. Nothing when
// the moved area is empty.
void copy_channel_to_tile(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                          const ZIntRect& area, const ZIntPoint& origin, int channel);

// Smooths the area of the source inside the mask into the target with the masked
// Gaussian (mask-weighted, no tonal term).
void smooth_area_masked(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                        bool keep, const ZGeneralPixelMap& mask, double radius, const ZIntRect& area,
                        const ZIntPoint& origin);

// The tonal tolerance of the weighted smoothing for a weight w: trunc(q^2 x 16000 + 1),
// q = 1 - w in single precision.
int smoothing_tolerance(float w);

// As smooth_area_masked through the edge-preserving range blur with the tolerance of
// smoothing_tolerance(w).
void smooth_area_weighted(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                          bool keep, const ZGeneralPixelMap& mask, double radius, float w, const ZIntRect& area,
                          const ZIntPoint& origin);

// Blurs the whole map in place with the given radius and slot (-1: the blur may split into
// parallel bands; 0 .. 63: the caller's own worker slot).
void blur_map(B3RetouchWorkspace& workspace, ZGeneralPixelMap& map, double radius, int index);
