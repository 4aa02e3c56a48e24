#include "FaceRetouch/Retouch/TileCopyHelpers.h"

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The masked blurs read the mask at the source's own coordinates: a tap at source column x
// needs mask column x - block corner + mask point, and the block must lie within the
// narrower of source and mask. A level image and a tile mask are in different frames, so a
// level source is viewed from the tile origin on, where its coordinates are the tile's.
template <class Blur>
void in_tile_frame(const ZGeneralPixelMap& source, bool keep, const ZIntRect& rect, const ZIntPoint& origin,
                   Blur&& blur)
{
    if (!keep || origin.x < 0 || origin.y < 0 || (origin.x == 0 && origin.y == 0) || origin.x >= source.width ||
        origin.y >= source.height) {
        blur(source, rect);
        return;
    }
    // The view is only read.
    const ZGeneralPixelMap view = ZGeneralPixelMap::view_of(const_cast<ZGeneralPixelMap&>(source),
                                                            ZIntRect(origin.x, origin.y, source.width, source.height));
    blur(view, rect.translated(ZIntPoint(-origin.x, -origin.y)));
}

}  // namespace

void to_tile_rect(ZIntPoint& point_out, ZIntRect& rect_out, const ZIntRect& area, const ZIntPoint& origin,
                  bool keep)
{
    point_out = ZIntPoint(area.left - origin.x, area.top - origin.y);
    rect_out = area;
    if (!keep)
        rect_out.translate(ZIntPoint(-origin.x, -origin.y));
}

bool copy_area_to_tile(B3RetouchWorkspace&, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                       bool source_in_level, const ZIntRect& area, const ZIntPoint& origin)
{
    if (area.is_empty())
        return false;
    ZIntPoint at;
    ZIntRect rect;
    to_tile_rect(at, rect, area, origin, source_in_level);
    // The region copy clips silently; check first that a block is left and that the pair
    // of types is one it copies, so the caller learns whether anything was written.
    ZIntRect clipped = rect;
    ZIntPoint clipped_at = at;
    if (!source.clip_region(target, clipped, clipped_at, 1, 1))
        return false;
    const int a = source.type, b = target.type;
    const auto converts = [](int t) {
        return t == ZGeneralPixelMap::Alpha8 || t == ZGeneralPixelMap::Alpha16 || t == ZGeneralPixelMap::BGRA8 ||
               t == ZGeneralPixelMap::BGRA16;
    };
    if (a != b && !(converts(a) && converts(b)))
        return false;
    target.copy_region(source, rect, at, false);
    return true;
}

void copy_channel_to_tile(B3RetouchWorkspace&, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                          const ZIntRect& area, const ZIntPoint& origin, int channel)
{
    ZIntPoint at;
    ZIntRect rect;
    to_tile_rect(at, rect, area, origin, false);
    if (rect.is_empty())
        return;
    target.copy_channel(source, rect, at, channel);
}

void smooth_area_masked(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                        bool keep, const ZGeneralPixelMap& mask, double radius, const ZIntRect& area,
                        const ZIntPoint& origin)
{
    ZIntPoint at;
    ZIntRect rect;
    to_tile_rect(at, rect, area, origin, keep);
    BodySculpting::PixelMapBlur blur(target);
    in_tile_frame(source, keep, rect, origin, [&](const ZGeneralPixelMap& from, const ZIntRect& block) {
        blur.masked_gaussian_blur(radius, from, block, mask, at, at, workspace.blur_flag != 0);
    });
}

int smoothing_tolerance(float w)
{
    const float q = 1.0f - w;
    return static_cast<int>(q * q * 16000.0f + 1.0f);
}

void smooth_area_weighted(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                          bool keep, const ZGeneralPixelMap& mask, double radius, float w, const ZIntRect& area,
                          const ZIntPoint& origin)
{
    ZIntPoint at;
    ZIntRect rect;
    to_tile_rect(at, rect, area, origin, keep);
    BodySculpting::PixelMapBlur blur(target);
    in_tile_frame(source, keep, rect, origin, [&](const ZGeneralPixelMap& from, const ZIntRect& block) {
        blur.range_blur(radius, smoothing_tolerance(w), from, block, mask, at, at, workspace.blur_flag != 0);
    });
}

void blur_map(B3RetouchWorkspace& workspace, ZGeneralPixelMap& map, double radius, int index)
{
    BodySculpting::PixelMapBlur blur(map);
    blur.blur(radius, index, workspace.blur_flag != 0);
}
