/*
 * Draws catch-light and lens pictures into the irises and darkens the eye surroundings, writing
 * straight into the working tile. The two picture effects move the clip into tile coordinates,
 * turn the factor into channel units, choose the channel depth and let a pixel operation scan the
 * eye outline. The darkening goes without outlines: it checks its inputs, then walks a masked
 * rectangle itself. Each effect reads the pixels earlier calls left behind, so the order of calls
 * shows in the result.
 */
#include "FaceRetouch/Retouch/EyeLightDrivers.h"

#include "FaceRetouch/Retouch/EyePixelOperations.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cmath>

namespace {

template <template <typename> class Op, typename T>
void run_picture(ZGeneralPixelMap& working, const ZIntRect& clip, const std::vector<ZDoublePoint>& points,
                 const PixelOutline& outline, const ZGeneralPixelMap& picture, int x, int y, int strength)
{
    Op<T> op;
    op.picture = &picture;
    op.picture_x = x;
    op.picture_y = y;
    op.strength = strength;
    op.apply(working, clip.left, clip.top, clip.right, clip.bottom, points, outline, 5, 0, 0, 0, 0);
}

template <template <typename> class Op>
void run_picture_any(ZGeneralPixelMap& working, const ZIntRect& clip, const std::vector<ZDoublePoint>& points,
                     const PixelOutline& outline, const ZGeneralPixelMap& picture, int x, int y, double k)
{
    const bool eight = working.type == ZGeneralPixelMap::BGRA8;
    const double max = eight ? 255 : 65535;
    const double s = k * max;
    // Converting a double outside int's range is undefined, so a non-finite or huge product
    // becomes strength 0. A factor of 0.5 gives 127 at 8 bits and 32767 at 16 bits.
    const int strength = std::isfinite(s) && std::fabs(s) < 2e9 ? static_cast<int>(s) : 0;
    if (eight)
        run_picture<Op, uint8_t>(working, clip, points, outline, picture, x, y, strength);
    else
        run_picture<Op, uint16_t>(working, clip, points, outline, picture, x, y, strength);
}

ZIntRect clip_of(const ZIntRect& area, const ZIntPoint& origin)
{
    return ZIntRect(area.left - origin.x, area.top - origin.y, area.right - origin.x, area.bottom - origin.y);
}

}  // namespace

void add_catch_lights(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                      const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                      const ZGeneralPixelMap& picture, const ZIntRect eye_rects[2], double k0, double k1, double fx0,
                      double fy0, double fx1, double fy1)
{
    const ZIntRect clip = clip_of(area, tile_origin);
    const double k[2] = {k0, k1}, fx[2] = {fx0, fx1}, fy[2] = {fy0, fy1};
    for (int i = 0; i < 2; ++i) {
        const ZIntRect& r = eye_rects[i];
        // The rectangles are not moved by tile_origin, so they must already be in working-image
        // coordinates. With left 40, width 30 and fx 0.35 the offset 10.5 is cut to 10 and the
        // picture starts at x = 50.
        const int x = r.left + static_cast<int>(r.inq_width() * fx[i]);
        const int y = r.top + static_cast<int>(r.inq_height() * fy[i]);
        run_picture_any<CatchLightOperation>(working, clip, points, eye_outlines[static_cast<size_t>(i)], picture, x,
                                             y, k[i]);
    }
}

void add_contact_lenses(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                        const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                        const ZGeneralPixelMap& lens0, const ZGeneralPixelMap& lens1, const ZIntRect eye_rects[2],
                        double k0, double k1)
{
    const ZIntRect clip = clip_of(area, tile_origin);
    const ZGeneralPixelMap* lenses[2] = {&lens0, &lens1};
    const double k[2] = {k0, k1};
    // A lens is drawn pixel for pixel, without scaling, so its picture must already have the size
    // of the eye; iris pixels beyond its edge stay as they are.
    for (int i = 0; i < 2; ++i)
        run_picture_any<ContactLensOperation>(working, clip, points, eye_outlines[static_cast<size_t>(i)], *lenses[i],
                                              eye_rects[i].left, eye_rects[i].top, k[i]);
}

namespace {

template <typename T>
void darken_side(ZGeneralPixelMap& working, const DarkeningSide& side)
{
    const ZGeneralPixelMap& mask = *side.mask;
    // e = 255 - strength (255 - mask), times 255/256; strengths outside 0..1 would leave
    // that range.
    const int64_t s = static_cast<int64_t>(255 * std::clamp(side.strength, 0.0, 1.0));
    const ZIntRect& r = *side.rect;
    const ZIntPoint& o = *side.origin;
    // The loops cover the overlap of the rectangle, the working image and the mask. A rectangle
    // spanning rows 10 to 60 with a 30-row mask at origin 20 gives rows 20 to 49; without overlap
    // the loops do not run.
    const int top = std::max({r.top, 0, o.y}), bottom = std::min({r.bottom, working.height, o.y + mask.height});
    const int left = std::max({r.left, 0, o.x}), right = std::min({r.right, working.width, o.x + mask.width});
    for (int y = top; y < bottom; ++y) {
        const uint8_t* m = mask.row(y - o.y);
        T* p = reinterpret_cast<T*>(working.row(y));
        for (int x = left; x < right; ++x) {
            // Low mask values darken most. At strength 0.5 (s = 127) and mask 0, e is 127, so a
            // grey of 200 becomes blue 99, green 132 and red 149, which is the warm cast.
            const int64_t e = (s * (m[x - o.x] - 255) + 65025) >> 8;
            T* c = p + 4 * static_cast<ptrdiff_t>(x);
            c[0] = static_cast<T>((e * c[0]) >> 8);
            c[1] = static_cast<T>(((2 * e + 255) * c[1]) / 768);
            c[2] = static_cast<T>(((e + 255) * c[2]) >> 9);
        }
    }
}

}  // namespace

// The area and tile origin are ignored, so each side's rectangle and mask origin must already be
// in working-image coordinates. Where the two rectangles overlap, side 1 darkens the result of
// side 0.
void darken_eye_areas(ZGeneralPixelMap& working, const ZIntRect&, const ZIntPoint&, const DarkeningSide& side0,
                      const DarkeningSide& side1)
{
    const bool eight = working.type == ZGeneralPixelMap::BGRA8;
    if (!eight && working.type != ZGeneralPixelMap::BGRA16)
        return;
    for (const DarkeningSide* side : {&side0, &side1}) {
        // Strength 0 has to be skipped here because the formula is not neutral: even then e is
        // 254, and a channel of 200 would drop to 198.
        if (side->strength == 0 || side->mask == nullptr || side->rect == nullptr || side->origin == nullptr ||
            side->mask->type != ZGeneralPixelMap::Alpha8 || !side->mask->has_pixels())
            continue;
        if (eight)
            darken_side<uint8_t>(working, *side);
        else
            darken_side<uint16_t>(working, *side);
    }
}
