// The small regions beyond each wrist and ankle where a hand or a foot begins,
// made from the ends of the arm and leg curve sets.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// How far beyond the limb end segment a region reaches, in the model's units.
constexpr double hand_foot_depth = 15.0;

// The last point of the curve's contour (the wrist or ankle end of a lower
// limb's curve); false when the curve is missing, not valid or empty.
bool contour_end(const BodyCurve* curve, VPoint2D& end)
{
    if (!curve)
        return false;
    const VContour contour = curve->inq_contour();
    if (contour.empty())
        return false;
    end = contour.inq_last_point();
    return true;
}

// A limb without a base: both ends at the origin.
VLineSegment2D empty_segment()
{
    return VLineSegment2D(VPoint2D(0.0, 0.0), VPoint2D(0.0, 0.0));
}

// The point mirrored across the line of the bone.
VPoint2D mirrored_across(const VLineSegment2D& bone_line, const VPoint2D& p)
{
    const VPoint2D foot = bone_line.inq_length() > 0 ? bone_line.inq_projection(p) : bone_line.inq_point_1();
    return foot * 2.0 - p;
}

} // namespace

VLineSegment2D BodyCurveSet::inq_limb_end_segment(VPoint2D& direction) const
{
    const SkeletonEdge* lower = nullptr;
    for (const auto& curve : curves) {
        const SkeletonEdge* bone = curve->inq_bone();
        if (bone && bone->inq_name().contains("_lower_"))
            lower = bone;
    }
    if (!lower) {
        direction = VPoint2D(0.0, 0.0);
        return empty_segment();
    }

    const VLineSegment2D bone_line(lower->inq_vertex1_position(), lower->inq_vertex2_position());
    direction = -bone_line.inq_unit_direction();

    VPoint2D e0;
    VPoint2D e1;
    const bool has0 = contour_end(inq_curve(0), e0);
    const bool has1 = contour_end(inq_curve(1), e1);
    if (has0 && has1)
        return VLineSegment2D(e0, e1);
    if (has0)
        return VLineSegment2D(e0 + direction, mirrored_across(bone_line, e0) + direction);
    if (has1)
        return VLineSegment2D(mirrored_across(bone_line, e1) + direction, e1 + direction);
    return empty_segment();
}

VContour BodyModel::compute_hand_foot_contour(bool left, bool hand) const
{
    // Curve sets 0 right arm, 1 left arm, 3 right leg, 4 left leg.
    const unsigned set_index = hand ? (left ? 1u : 0u) : (left ? 4u : 3u);
    VPoint2D direction(0.0, 0.0);
    VLineSegment2D base(direction, direction);
    if (const BodyCurveSet* set = inq_curve(set_index))
        base = set->inq_limb_end_segment(direction);
    const VPoint2D a = base.inq_point_1();
    const VPoint2D b = base.inq_point_2();
    const VPoint2D out = direction * hand_foot_depth;
    return VContour(a, a - out, b - out, b, true);
}

VContourVec BodyModel::compute_hand_foot_contours() const
{
    VContourVec regions;
    regions.append_contour(compute_hand_foot_contour(true, true));
    regions.append_contour(compute_hand_foot_contour(false, true));
    regions.append_contour(compute_hand_foot_contour(true, false));
    regions.append_contour(compute_hand_foot_contour(false, false));
    return regions;
}

} // namespace BodySculpting
