/*
 * Stores the meshes of reshaped faces and replays them, oldest first, on images and on points.
 * Images are drawn by the pixel map's pyramid warp, which takes its meshes in fixed point, so each
 * mesh is converted just before the draw; points are mapped in floating point through the same
 * triangles. Every record works on the outcome of the one before it, so the order of appending
 * matters.
 */
#include "FaceRetouch/FaceEditor/FaceWarpList.h"

#include "FaceRetouch/Engine/B3PassHelpers.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <algorithm>
#include <cmath>

namespace {

// The triangle rasteriser draws in 24.8 fixed point; positions beyond this
// many pixels from the origin are held there so the products it forms stay
// within 64 bits and the conversion within 32.
constexpr double MAX_WARP_COORDINATE = double(1 << 22);

// Warp flags of the face meshes: both triangle orientations are drawn.
constexpr int FACE_WARP_FLAGS = 3;

} // namespace

void FaceWarpList::append(const ZVector& source_points, const ZVector& target_points, const ZIntVector& triangles)
{
    records.push_back({source_points, target_points, triangles});
}

// Not-a-number needs its own test because every comparison with it is false and the clamp would
// let it through. A coordinate of 1.5 becomes 384, and the limit of 2^22 becomes 2^30, which still
// fits a signed 32-bit value.
ZIntVector face_warp_fixed_points(const ZVector& points)
{
    ZVector held = points;
    for (int i = 0; i < held.inq_count(); ++i) {
        const double v = held[i];
        held[i] = std::isnan(v) ? 0.0 : std::clamp(v, -MAX_WARP_COORDINATE, MAX_WARP_COORDINATE);
    }
    return ZIntVector(held, 8);
}

std::shared_ptr<ZGeneralPixelMap> apply_face_warps(const FaceWarpList& list,
                                                   const std::shared_ptr<ZGeneralPixelMap>& image,
                                                   const ZIntPoint& offset)
{
    std::shared_ptr<ZGeneralPixelMap> result = image;
    if (!image)
        return result;
    for (const FaceWarpRecord& record : list.inq_records()) {
        // Copies, since the shift must not reach the stored record: with an offset of (100, 50) a
        // mesh point at (130, 70) becomes (30, 20).
        ZVector source = record.source_points;
        ZVector target = record.target_points;
        for (ZVector* v : {&source, &target})
            for (int i = 0; i + 1 < v->inq_count(); i += 2) {
                (*v)[i] -= double(offset.x);
                (*v)[i + 1] -= double(offset.y);
            }
        // The draw needs a map of its own: the pyramid is built on the result so far, which for
        // the first record is the caller's image.
        auto next = std::make_shared<ZGeneralPixelMap>(*image);
        ZPixelMapPyramid pyramid(result, false, false);
        next->warp_from_pyramid(pyramid, face_warp_fixed_points(source), face_warp_fixed_points(target),
                                record.triangles, FACE_WARP_FLAGS);
        result = std::move(next);
    }
    return result;
}

ZVector map_through_face_warps(const FaceWarpList& list, const ZVector& points)
{
    ZVector result = points;
    for (const FaceWarpRecord& record : list.inq_records())
        for (int i = 0; i + 1 < result.inq_count(); i += 2) {
            const ZDoublePoint p = map_point_through_mesh(ZDoublePoint(result[i], result[i + 1]), record.source_points,
                                                          record.target_points, record.triangles);
            result[i] = p.x;
            result[i + 1] = p.y;
        }
    return result;
}

void warp_face_region(ZGeneralPixelMap& target, const std::shared_ptr<ZGeneralPixelMap>& source,
                      const ZIntRect& region, const ZVector& source_points, const ZVector& target_points,
                      const ZIntVector& triangles)
{
    const double region_height = double(region.bottom) - double(region.top);
    if (!source || region_height <= 0.0)
        return;
    // The height alone sets the scale of both axes, so shapes keep their proportions. With a
    // target 200 high and a region 100 high from (10, 20), the point (60, 30) lands on (100, 20).
    const double scale = double(target.height) / region_height;
    ZVector moved = target_points;
    for (int i = 0; i + 1 < moved.inq_count(); i += 2) {
        moved[i] = (moved[i] - region.left) * scale;
        moved[i + 1] = (moved[i + 1] - region.top) * scale;
    }
    target.clear();
    ZPixelMapPyramid pyramid(source, false, false);
    target.warp_from_pyramid(pyramid, face_warp_fixed_points(source_points), face_warp_fixed_points(moved), triangles,
                             FACE_WARP_FLAGS);
}
