#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

bool is_reversed(const Skeleton& skeleton, const char* left, const char* right)
{
    const VPoint2D l = skeleton.inq_vertex_position(VString(left)) - skeleton.inq_vertex_position(VString(right));
    const VPoint2D t = skeleton.inq_vertex_position(VString("chest")) - skeleton.inq_vertex_position(VString("pelvis"));
    const VPoint2D n = VPoint2D(l.y, -l.x) / l.inq_norm();
    return t.inq_dot_product(n) < 0.0;
}

} // namespace

bool is_hips_reversed(const Skeleton& skeleton)
{
    return is_reversed(skeleton, "left_hip", "right_hip");
}

bool is_shoulders_reversed(const Skeleton& skeleton)
{
    return is_reversed(skeleton, "left_shoulder", "right_shoulder");
}

} // namespace BodySculpting
