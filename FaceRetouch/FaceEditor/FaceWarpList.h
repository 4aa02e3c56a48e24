#pragma once

#include <vector>

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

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

// A copy of the points moved through every record in order: a point inside a triangle of a
// record's source points goes to the same place in the corresponding target triangle; a
// point inside none stays. An odd last value is left as it is.
ZVector map_through_face_warps(const FaceWarpList& list, const ZVector& points);
