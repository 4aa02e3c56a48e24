#include "FaceRetouch/Retouch/TileCopyHelpers.h"

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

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
    blur.masked_gaussian_blur(radius, source, rect, mask, at, at, workspace.blur_flag != 0);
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
    blur.range_blur(radius, smoothing_tolerance(w), source, rect, mask, at, at, workspace.blur_flag != 0);
}

void blur_map(B3RetouchWorkspace& workspace, ZGeneralPixelMap& map, double radius, int index)
{
    BodySculpting::PixelMapBlur blur(map);
    blur.blur(radius, index, workspace.blur_flag != 0);
}
