#pragma once

#include <memory>
#include <vector>

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;

// The mesh of one face's reshaping warp: the mesh points before and after the warp (x, y
// pairs) and the mesh's triangles (three point indices each).
struct FaceWarpRecord {
    ZVector source_points;
    ZVector target_points;
    ZIntVector triangles;
};

// The warps of the faces the face editor rendered, oldest first, so that points and images
// can follow the reshaped faces.
class FaceWarpList
{
public:
    void append(const ZVector& source_points, const ZVector& target_points, const ZIntVector& triangles);
    void clear() { records.clear(); }
    bool is_empty() const { return records.empty(); }
    int inq_count() const { return int(records.size()); }
    const std::vector<FaceWarpRecord>& inq_records() const { return records; }

private:
    std::vector<FaceWarpRecord> records;
};

// The image carried through every record in order, the meshes moved by minus `offset` (the
// image's position in the photograph). Each record draws the result so far through its
// mesh into a fresh copy of the input image, so pixels outside the mesh keep the input's
// values. The input is not changed; with an empty list the input itself comes back.
std::shared_ptr<ZGeneralPixelMap> apply_face_warps(const FaceWarpList& list,
                                                   const std::shared_ptr<ZGeneralPixelMap>& image,
                                                   const ZIntPoint& offset);

// A copy of the points moved through every record in order: a point inside a triangle of a
// record's source points goes to the same place in the corresponding target triangle; a
// point inside none stays. An odd last value is left as it is.
ZVector map_through_face_warps(const FaceWarpList& list, const ZVector& points);

// Clears `target` and draws `source` into it through the mesh, the target points taken
// relative to `region` of the photograph and scaled by target height / region height (the
// source points sample `source` as they are). A region of no height draws nothing.
void warp_face_region(ZGeneralPixelMap& target, const std::shared_ptr<ZGeneralPixelMap>& source,
                      const ZIntRect& region, const ZVector& source_points, const ZVector& target_points,
                      const ZIntVector& triangles);

// Mesh points in pixels to 24.8 fixed point (times 256, rounded), each held to the range
// the triangle rasteriser works in (within 2^22 pixels of the origin; not-a-number to 0).
ZIntVector face_warp_fixed_points(const ZVector& points);
