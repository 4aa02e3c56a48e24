/*
 * Makes short contours for the shoulders and across the torso, and joins leg outlines to torso
 * outlines. The cross line is built in two steps: a clearance test against the arm outlines, then
 * a contour through the cross points, both taken from inq_torso_cross_points. The joining works in
 * place on the caller's contour lists, so it should run once for a given set of lists.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyOutlineHelpers.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"

#include <algorithm>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Some outline contour of the set crosses the segment.
bool outline_crosses(const BodyModel& model, unsigned set_index, const VLineSegment2D& segment)
{
    const BodyCurveSet* set = model.inq_curve(set_index);
    if (!set)
        return false;
    const VContourVec outline = set->inq_outline();
    for (int i = 0; i < outline.size(); ++i)
        if (outline[i].inq_intersects_segment(segment))
            return true;
    return false;
}

const BodyCurve* curve_of(const BodyModel& model, unsigned set_index, unsigned curve_index)
{
    const BodyCurveSet* set = model.inq_curve(set_index);
    return set ? set->inq_curve(curve_index) : nullptr;
}

void join(const BodyCurve* leg, const BodyCurve* torso, VContourVec& target, VContourVec& source)
{
    // A leg curve is joined at its start and a torso curve at its end. Visibility is sampled 0.001
    // inside those ends, and a hidden end leaves both lists untouched.
    if (!leg || !torso || !leg->inq_visibility().inq_value(0.001) ||
        !torso->inq_visibility().inq_value(torso->inq_no_splines() - 0.001))
        return;
    if (target.empty() || source.empty())
        return;
    const VContour taken = source.take_first();
    VContour& last = target[target.size() - 1];
    // An empty contour has no end point to average, so the two are simply put together.
    if (taken.empty() || last.empty()) {
        last = last + taken;
        return;
    }
    const VPoint2D end = last.inq_last_point();
    // The last point moves halfway to the next contour's start, so the step is split at the seam:
    // ends at (10, 20) and (14, 20) meet at (12, 20).
    last.set_point(static_cast<unsigned>(last.size() - 1), (end + taken.inq_points()[0]) * 0.5);
    last = last + taken;
}

} // namespace

VContourVec inq_shoulder_marks(const BodyModel& model)
{
    VContourVec marks;
    const Skeleton& s = model.inq_skeleton();
    const struct {
        const char* bone;
        const char* shoulder;
    } sides[] = {{"right_upper_arm", "right_shoulder"}, {"left_upper_arm", "left_shoulder"}};
    for (const auto& side : sides) {
        const SkeletonEdge* bone = s.find_edge(side.bone);
        const SkeletonVertex* shoulder = s.find_vertex(side.shoulder);
        // A side without a usable arm bone or shoulder joint is left out, so the result holds from
        // none to two marks.
        if (!bone || !bone->is_valid() || !shoulder)
            continue;
        const VPoint2D p = shoulder->inq_position();
        marks.append_contour(VContour(p - VPoint2D(1.0, 0.0), p + VPoint2D(1.0, 0.0), false));
    }
    return marks;
}

VPoint2DVec inq_torso_cross_points(const BodyModel& model, double x)
{
    const BodyCurve* c0 = curve_of(model, 2, 0);
    const BodyCurve* c1 = curve_of(model, 2, 1);
    if (!c0 || !c1)
        return VPoint2DVec();
    // x is scaled by the spline count plus one: 9 splines and x = 0.5 give parameter 5. The three
    // points below span only the middle third between the curves.
    const VPoint2D p0 = c0->inq_spline_position((c0->inq_no_splines() + 1) * x);
    const VPoint2D p1 = c1->inq_spline_position((c1->inq_no_splines() + 1) * x);
    VPoint2DVec points;
    points.append_point((p0 * 2.0 + p1) / 3.0);
    points.append_point((p0 + p1) * 0.5);
    points.append_point((p0 + p1 * 2.0) / 3.0);
    return points;
}

bool is_torso_cross_line_clear(const BodyModel& model, double x)
{
    const VPoint2DVec p = inq_torso_cross_points(model, x);
    if (p.size() < 3)
        return false;
    const VLineSegment2D s(p[0], p[2]);
    const int spine = inq_bone_rank(model, "spine");
    // A higher rank lies further in front, so an arm's outline matters only when its upper or
    // lower bone ranks above the spine. Set 1 is tested for the left arm and set 0 for the right.
    // With no priority order all ranks are -1 and the line counts as clear.
    if ((spine < inq_bone_rank(model, "left_upper_arm") || spine < inq_bone_rank(model, "left_lower_arm")) && outline_crosses(model, 1, s))
        return false;
    if (spine >= inq_bone_rank(model, "right_upper_arm") && spine >= inq_bone_rank(model, "right_lower_arm"))
        return true;
    return !outline_crosses(model, 0, s);
}

VContourVec inq_torso_cross_line(const BodyModel& model, const BodyModel* other, double x)
{
    // The other model, when given, decides only whether the line is clear; the points still come
    // from this model.
    if (!is_torso_cross_line_clear(other ? *other : model, x))
        return VContourVec();
    const VPoint2DVec p = inq_torso_cross_points(model, x);
    return p.size() == 3 ? VContourVec(VContour(p, false)) : VContourVec();
}

void join_leg_and_torso_outlines(const BodyModel& model, VContourVec& target_1, VContourVec& source_1_reversed,
                                 VContourVec& target_0, VContourVec& source_0_reversed, VContourVec& source_1_normal,
                                 VContourVec& source_0_normal, const Skeleton& skeleton)
{
    // The reversal comes from the skeleton passed in, not from the model's own. It decides which
    // leg continues each torso curve, and only the two source lists of that case are used.
    const bool reversed = is_hips_reversed(skeleton);
    const BodyCurve* torso_0 = curve_of(model, 2, 0);
    const BodyCurve* torso_1 = curve_of(model, 2, 1);
    if (reversed) {
        join(curve_of(model, 4, 3), torso_1, target_1, source_1_reversed);
        join(curve_of(model, 3, 2), torso_0, target_0, source_0_reversed);
    } else {
        join(curve_of(model, 3, 3), torso_1, target_1, source_1_normal);
        join(curve_of(model, 4, 2), torso_0, target_0, source_0_normal);
    }
}

} // namespace BodySculpting
