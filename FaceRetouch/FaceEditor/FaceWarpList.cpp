#include "FaceRetouch/FaceEditor/FaceWarpList.h"

#include "FaceRetouch/Engine/B3PassHelpers.h"
#include "Utility/Geometry/ZDoublePoint.h"

void FaceWarpList::append(const ZVector& source_points, const ZVector& target_points, const ZIntVector& triangles)
{
    records.push_back({source_points, target_points, triangles});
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
