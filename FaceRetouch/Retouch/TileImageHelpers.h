#pragma once

#include <cstdint>
#include <memory>

class B3RetouchWorkspace;
class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;
class ZIntVector;
class ZVector;

// The engine keeps its working images in level slots and fills them tile by tile. These
// helpers make a slot hold an image of the right size and type, fill it from a level image
// (copy, reduction, enlargement or a warp through the face mesh), convert a rectangle
// between colour and HSV, blend the photograph back through a mask and paint a flat colour
// through a mask (the mask display).

// Makes the slot hold a map of the rectangle's size (with `use_rect`) or the model's size,
// of the model's pixel type. False when it already held exactly that; true when the map
// was made or re-laid (the caller then treats its contents as lost).
bool ensure_tile_image_like(const ZGeneralPixelMap& model, std::unique_ptr<ZGeneralPixelMap>& slot, bool use_rect,
                            const ZIntRect& rect);
// The same with the given pixel type.
bool ensure_tile_image(const ZGeneralPixelMap& model, std::unique_ptr<ZGeneralPixelMap>& slot, bool use_rect,
                       const ZIntRect& rect, int type);

// What resample_into_tile fills in and from where.
struct TileResampleRequest {
    // Mesh points (x, y pairs, level-0 pixels) of the source and of the target, and the
    // triangles (three point indices each); used only when `warp` is set.
    const ZVector* source_points = nullptr;
    const ZVector* target_points = nullptr;
    const ZIntVector* triangles = nullptr;
    // Off: the source is a tile image (its coordinates are the level's minus the origin).
    bool relative = true;
    int source_level = 0;
    int target_level = 0;
    bool warp = false;
    bool copy = true;
    // On: the warp copies the nearest pixel; off: it interpolates bilinearly.
    bool nearest_sampler = false;
    // A level-0 image to take the copy (and the extra region) from instead of the source.
    const ZGeneralPixelMap* second_source = nullptr;
    // Where the extra rectangle (level 0) lands, in level-0 pixels.
    int offset_x = 0;
    int offset_y = 0;
    const ZIntRect* extra_rect = nullptr;
    // The fill of the target box before anything is drawn: the grey byte for one-channel
    // targets, the packed colour (B lowest, A highest) for four-channel targets when its
    // alpha is not 0.
    uint8_t grey_fill = 0;
    uint32_t colour_fill = 0;
};

// Fills the rectangle (level coordinates at the target level) of the target at
// the rectangle's corner minus the origin: fill, then the plain copy, reduction or
// enlargement of the source, then the extra region, then the mesh warp clipped to the box.
void resample_into_tile(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                        const ZIntRect& rect, const ZIntPoint& origin, const TileResampleRequest& request);

// The rectangle of the source (moved by minus the origin unless `relative`) converted into
// the slot's map at the rectangle's corner minus the origin: colour to HSV (BGRA16 gives the
// 16-bit HSV layout), HSV to colour, or colour to its one-channel value. An empty rectangle
// converts nothing.
void convert_to_hsv(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, bool relative, const ZIntRect& rect,
                    const ZIntPoint& origin);
void convert_hsv_to_rgb(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, bool relative,
                        const ZIntRect& rect, const ZIntPoint& origin);
void extract_value(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, bool relative, const ZIntRect& rect,
                   const ZIntPoint& origin);

// Over the rectangle moved by minus the origin (output, mask and source share those
// coordinates): each colour channel of the output becomes (output x m + source x (M - m))
// / M for the mask value m (M = 255 for an 8-bit mask, 65535 for a 16-bit one); 0 restores
// the source, full scale keeps the output. Alpha is kept. BGRA8 and BGRA16 outputs with a
// source of the same type; other types report "Unsupported image type".
void blend_back(ZGeneralPixelMap& output, const ZGeneralPixelMap& mask, const ZGeneralPixelMap& source,
                const ZIntRect& rect, const ZIntPoint& origin);

// A colour of four components in 0 .. 1.
struct MaskPaintColour {
    double red = 0, green = 0, blue = 0, opacity = 0;
};

// Paints the colour over the rectangle moved by minus the origin: per pixel the weight
// w = strength x min(cap, mask >> (bits - 8)) (strength 2a and cap 128 for the first mask,
// a and 255 otherwise, a = the opacity in 256ths) mixes the colour into the source as
// (colour x w + source x (65536 - w)) >> 16, written to the target's blue, green and red.
void paint_mask_colour(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, const ZGeneralPixelMap& mask,
                       const MaskPaintColour& colour, bool first_mask, const ZIntPoint& origin,
                       const ZIntRect& rect);
