#pragma once

// The people the body-engine benchmarks work on.

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "BenchPhotograph.h"

// A standard skeleton standing upright, seen from the front, the arms held a
// little away from the body, the legs straight down.
inline BodySculpting::Skeleton standing_skeleton()
{
    using OrvixVisionLib::VPoint2D;
    OrvixVisionLib::VPoint2DVec p;
    for (const VPoint2D& q : {VPoint2D(200, 50), VPoint2D(200, 100), VPoint2D(200, 150), VPoint2D(260, 150),
                              VPoint2D(270, 250), VPoint2D(275, 350), VPoint2D(140, 150), VPoint2D(130, 250),
                              VPoint2D(125, 350), VPoint2D(200, 350), VPoint2D(230, 350), VPoint2D(235, 500),
                              VPoint2D(235, 650), VPoint2D(170, 350), VPoint2D(165, 500), VPoint2D(165, 650)})
        p.append_point(q);
    return BodySculpting::Skeleton::build_from_points(p);
}

// The standing figure scaled to 3500 pixels tall, in the middle of the benchmarks'
// 6000 x 4000 photograph.
inline BodySculpting::Skeleton photograph_skeleton()
{
    using OrvixVisionLib::VPoint2D;
    const OrvixVisionLib::VPoint2DVec joints = standing_skeleton().inq_vertex_position_vector();
    OrvixVisionLib::VPoint2DVec placed;
    for (int i = 0; i < joints.size(); ++i)
        placed.append_point(VPoint2D(photo_width / 2.0 + (joints[i].x - 200) * 5.0, 200 + joints[i].y * 5.0));
    return BodySculpting::Skeleton::build_from_points(placed);
}
