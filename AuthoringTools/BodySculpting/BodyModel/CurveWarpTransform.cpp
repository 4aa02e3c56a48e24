/*
 * Warps a copy of a body model one bone at a time so that the rest of the body follows the curves
 * that an edit changed. For each bone, warp_bone_curves pairs control points with targets, adds
 * anchors that map onto themselves, collects the model's movable points, warps them and stores
 * them back. Each bone works on the result left by the bones before it, so their order matters.
 * Points travel as flat lists matched by index, which means that the collecting and storing loops
 * must visit the same sets in the same order. The CurveWarpTransform is shared by the steps and
 * remembers its last control and mesh points.
 */
#include "AuthoringTools/BodySculpting/BodyModel/CurveWarpTransform.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSBase.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The face box is enlarged by this factor so that the warp sees a face line
// reaching a little beyond forehead and chin.
constexpr double face_enlargement = 1.25;
// The torso step is undone when it pushes an offset this far from its rest.
constexpr double torso_deviation_limit = 10.0;

// Runs once after the last warp, because each bone's warp adds its own offset change to the
// curves.
void clamp_offsets(BodyModel& model)
{
    for (BodyCurve* c : model.collect_curves())
        c->limit_offset_deviations();
}

// The rest value of offset j is j itself: an offset of 12.5 at knot 2 deviates by 10.5, which is
// over the torso limit of 10.
double largest_offset_deviation(const BodyModel& model)
{
    double largest = 0.0;
    for (const BodyCurve* c : model.collect_curves()) {
        const VArray& offsets = c->inq_offsets();
        for (int j = 0; j < offsets.inq_no_elements(); ++j)
            largest = std::max(largest, std::fabs(offsets(j) - j));
    }
    return largest;
}

// Knot j of the spline, when it has one.
bool knot_point(const BodyCurve& c, int j, VPoint2D& p)
{
    // A spline has one knot more than it has pieces, so with 4 pieces the indices 0 to 4 are
    // accepted. On false, p is left as it was.
    if (j < 0 || j > c.inq_spline().inq_no_splines())
        return false;
    p = c.inq_spline().inq_knot_point(static_cast<unsigned>(j));
    return true;
}

} // namespace

VPoint2DVec take_points(const VPoint2DVec& points, int& position, int count)
{
    // The end index is inclusive: position 2 and count 3 take points 2 to 4 and leave the position
    // at 5. A count of 0 has to bypass the call, since the end would lie before the start.
    VPoint2DVec taken;
    if (count > 0)
        taken = points.inq(static_cast<unsigned>(position), static_cast<unsigned>(position + count - 1));
    position += count;
    return taken;
}

CurveWarpTransform::CurveWarpTransform() : transform(std::make_unique<VTransform2DMLSAff>()) {}

CurveWarpTransform::CurveWarpTransform(double alpha) : CurveWarpTransform()
{
    // The cast is valid because the delegated constructor has just made a transform of exactly
    // this type.
    static_cast<VTransform2DMLSAff*>(transform.get())->set_alpha(alpha);
}

CurveWarpTransform::CurveWarpTransform(std::unique_ptr<VTransform2DBase> transform_in)
    : transform(std::move(transform_in))
{
}

CurveWarpTransform::~CurveWarpTransform() = default;

namespace {

// Bits are compared instead of values, so 0.0 and -0.0 count as different while a NaN equals the
// same NaN. The valid flags must agree as well.
bool same_bits(const VPoint2DVec& a, const VPoint2DVec& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i].x, &b[i].x, sizeof(double)) != 0 || std::memcmp(&a[i].y, &b[i].y, sizeof(double)) != 0 ||
            a[i].valid != b[i].valid)
            return false;
    return true;
}

} // namespace

bool CurveWarpTransform::holds_points(const VPoint2DVec& control, const VPoint2DVec& mesh) const
{
    // The held flag keeps two empty lists from matching before anything has been handed over, as
    // the stored lists start out empty.
    return held && same_bits(held_control, control) && same_bits(held_mesh, mesh);
}

void CurveWarpTransform::hold_points(const VPoint2DVec& control, const VPoint2DVec& mesh)
{
    held_control = control;
    held_mesh = mesh;
    held = true;
}

// ---- the two warps ----------------------------------------------------------

std::unique_ptr<BodyModel> warp_body_model(CurveWarpTransform& warp, const BodyModel& original,
                                           const BodyModel& edited, const std::vector<int32_t>& bone_order,
                                           const VStringVector& bone_names)
{
    std::unique_ptr<BodyModel> result = original.clone();
    for (const int32_t b : bone_order) {
        // Source and target come from the two unchanging models, while the curves being moved are
        // fetched from the result, which earlier bones may already have warped.
        const std::vector<BodyCurve*> source = original.inq_curves_on_bone(b, true);
        const std::vector<BodyCurve*> target = edited.inq_curves_on_bone(b, true);
        if (curves_changed(source, target))
            warp_bone_curves(warp, *result, result->inq_curves_on_bone(b, true), source, target, bone_names);
    }
    clamp_offsets(*result);
    return result;
}

std::unique_ptr<BodyModel> warp_body_model_with_torso(CurveWarpTransform& warp, const BodyModel& original,
                                                      const BodyModel& edited, const std::vector<int32_t>& bone_order,
                                                      const VStringVector& bone_names)
{
    std::unique_ptr<BodyModel> result = original.clone();
    const Skeleton& skeleton = original.inq_skeleton();
    // Goes backwards through the list, so the bone with first priority is warped last, on top of
    // what the others did.
    for (auto it = bone_order.rbegin(); it != bone_order.rend(); ++it) {
        const int32_t b = *it;
        // An index that is no edge of the skeleton is skipped here because the name lookup below
        // uses it directly.
        if (b < 0 || b >= skeleton.inq_no_edges())
            continue;
        if (bone_names.inq_size() > 0 && !bone_names.contains(skeleton.inq_edge(static_cast<unsigned>(b))->inq_name()))
            continue;
        const std::vector<BodyCurve*> source = original.inq_curves_on_bone(b, true);
        if (!source.empty())
            warp_bone_curves(warp, *result, result->inq_curves_on_bone(b, true), source,
                             edited.inq_curves_on_bone(b, true), bone_names);
    }

    // The torso step pulls the spine curves back to where they are in O,
    // carrying the rest of the person with them.
    const BodyModel before_torso(*result);
    const int spine = edited.inq_skeleton().inq_edge_index(VString("spine"));
    const std::vector<BodyCurve*> spine_curves = result->inq_curves_on_bone(spine, true);
    if (spine >= 0 && !spine_curves.empty()) {
        // The same list serves as curves and source, so in the target distance du + dt - ds the
        // first and last terms cancel and the original's distance dt remains.
        warp_bone_curves(warp, *result, spine_curves, spine_curves, original.inq_curves_on_bone(spine, true),
                         VStringVector(VString("spine")));
        // Must be tested before clamp_offsets below, which limits the deviations and would hide
        // how far the torso step went.
        if (largest_offset_deviation(*result) > torso_deviation_limit) {
            report_diagnostic("warp_body_model_with_torso -- the torso step bends the curves too far; "
                              "the person is warped without it\n");
            *result = before_torso;
        }
    }
    clamp_offsets(*result);
    return result;
}

bool curves_changed(const std::vector<BodyCurve*>& original, const std::vector<BodyCurve*>& edited)
{
    if (original.empty())
        return false;
    // The loops below pair curves by index, which needs lists of equal length.
    if (edited.size() != original.size())
        return true;
    const SkeletonEdge* bone_o = original[0]->inq_bone();
    const SkeletonEdge* bone_e = edited[0]->inq_bone();
    // With one bone missing the curves count as changed; with both missing they count as
    // unchanged, and the knots are not looked at.
    if (bone_o == nullptr || bone_e == nullptr)
        return bone_o != bone_e;
    if (bone_o->inq_vertex1_position() != bone_e->inq_vertex1_position() ||
        bone_o->inq_vertex2_position() != bone_e->inq_vertex2_position())
        return true;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const BodyCurve& o = *original[i];
        const BodyCurve& e = *edited[i];
        for (int j = 0; j <= o.inq_no_splines(); ++j) {
            // Visibility is taken from the original curve alone, so a knot hidden there cannot
            // mark the bone as changed.
            if (!o.is_visible_at(j))
                continue;
            VPoint2D po;
            VPoint2D pe;
            // A knot that exists on only one of the two splines also counts as a change.
            if (knot_point(o, j, po) != knot_point(e, j, pe) || po != pe)
                return true;
        }
    }
    return false;
}

void warp_bone_curves(CurveWarpTransform& warp, BodyModel& result, const std::vector<BodyCurve*>& curves,
                      const std::vector<BodyCurve*>& source, const std::vector<BodyCurve*>& target,
                      const VStringVector& bone_names)
{
    if (curves.size() != source.size() || target.size() != source.size()) {
        report_diagnostic("warp_bone_curves -- the curve lists do not correspond (%d, %d, %d curves)\n",
                          static_cast<int>(curves.size()), static_cast<int>(source.size()),
                          static_cast<int>(target.size()));
        return;
    }
    // The control points must be collected before the targets, because collecting the targets
    // changes the offsets of the result's curves, and in the torso step those are also the source
    // curves.
    VPoint2DVec control = collect_curve_control_points(source);
    if (control.size() == 0)
        return;
    VPoint2DVec targets = collect_curve_target_points(curves, source, target);
    // Adding the same positions to both lists pins these joints, since each one's target is its
    // own place.
    if (bone_names.inq_size() > 0) {
        const VPoint2DVec fixed = result.inq_skeleton().inq_vertex_positions_outside_edges(bone_names);
        control.append(fixed);
        targets.append(fixed);
    }
    // The square is measured after the fixed joints have been added, so it surrounds them too.
    const VPoint2DVec square = square_anchor_points(control);
    control.append(square);
    targets.append(square);

    // The bone exists here: without one, collect_curve_control_points returns an empty list and
    // the function has already left.
    const VString bone_name = source[0]->inq_bone()->inq_name();
    const VPoint2DVec mesh = collect_warp_mesh_points(result, bone_name);
    store_warp_mesh_points(result, apply_curve_warp(warp, control, mesh, targets), bone_name);
}

// ---- control and target points ----------------------------------------------

VPoint2DVec collect_curve_control_points(const std::vector<BodyCurve*>& source)
{
    VPoint2DVec points;
    if (source.empty() || source[0]->inq_bone() == nullptr)
        return points;
    points.append_point(source[0]->inq_bone()->inq_vertex1_position());
    points.append_point(source[0]->inq_bone()->inq_vertex2_position());
    for (const BodyCurve* s : source)
        for (int j = 0; j <= s->inq_no_splines(); ++j) {
            VPoint2D p;
            // The same test, visible and within the spline's knots, selects the targets in
            // collect_curve_target_points; a difference between the two would break the pairing by
            // index.
            if (s->is_visible_at(j) && knot_point(*s, j, p))
                points.append_point(p);
        }
    return points;
}

VPoint2DVec collect_curve_target_points(const std::vector<BodyCurve*>& curves, const std::vector<BodyCurve*>& source,
                                        const std::vector<BodyCurve*>& target)
{
    VPoint2DVec points;
    if (source.empty() || curves.size() != source.size() || target.size() != source.size())
        return points;
    const SkeletonEdge* bu = curves[0]->inq_bone();
    const SkeletonEdge* bs = source[0]->inq_bone();
    const SkeletonEdge* bt = target[0]->inq_bone();
    if (bu == nullptr || bs == nullptr || bt == nullptr)
        return points;
    // The edit's shift is added to where the result's bone is now: an end at x = 52 whose source
    // and target are at 50 and 57 goes to 59. Movement from earlier bones is thus kept.
    points.append_point(bu->inq_vertex1_position() + (bt->inq_vertex1_position() - bs->inq_vertex1_position()));
    points.append_point(bu->inq_vertex2_position() + (bt->inq_vertex2_position() - bs->inq_vertex2_position()));

    for (std::size_t i = 0; i < source.size(); ++i) {
        BodyCurve& u = *curves[i];
        const BodyCurve& s = *source[i];
        const BodyCurve& t = *target[i];
        const int n = s.inq_no_splines();
        // Every quantity is read before R's curve changes: the source may be
        // R's curve itself.
        const VArray du = u.inq_knot_distances();
        const VArray dt = t.inq_knot_distances();
        const VArray ds = s.inq_knot_distances();
        // A copy, so that adding the changes below does not disturb the source's offsets when both
        // are the same curve.
        VArray offsets = u.inq_offsets();
        const VArray& ot = t.inq_offsets();
        const VArray& os = s.inq_offsets();
        // Limited by the shortest array, so no read runs past an end; a knot beyond it keeps
        // distance 0.
        const int knots = std::min({n + 1, du.inq_no_elements(), dt.inq_no_elements(), ds.inq_no_elements()});
        const int offset_count =
            std::min({n + 1, offsets.inq_no_elements(), ot.inq_no_elements(), os.inq_no_elements()});
        std::vector<double> v(static_cast<std::size_t>(n + 1), 0.0);
        // With du = 12, ds = 10 and dt = 13 the knot goes to distance 15: the result's own
        // distance plus the edit's change of 3.
        for (int j = 0; j < knots; ++j)
            v[static_cast<std::size_t>(j)] = du(j) + dt(j) - ds(j);
        for (int j = 0; j < offset_count; ++j)
            offsets(j) += ot(j) - os(j);
        // Recorded before set_offsets, since u and s may be the same curve and the selection has
        // to match the control points.
        std::vector<bool> visible(static_cast<std::size_t>(n + 1));
        for (int j = 0; j <= n; ++j)
            visible[static_cast<std::size_t>(j)] = s.is_visible_at(j) && j <= s.inq_spline().inq_no_splines();
        // The new offsets must be in place before inq_point_at is asked for the target positions.
        u.set_offsets(offsets);
        for (int j = 0; j <= n; ++j)
            if (visible[static_cast<std::size_t>(j)])
                points.append_point(u.inq_point_at(VPoint2D(j, v[static_cast<std::size_t>(j)])));
    }
    return points;
}

VPoint2DVec square_anchor_points(const VPoint2DVec& points)
{
    // A bounding box of 40 by 100 becomes 80 by 200 before it is made square, which keeps the
    // anchors away from the points they surround.
    VRect box(points, true);
    box.scale_size(2.0);
    box.make_square();
    return box.inq_boundary_points(20);
}

// ---- the points a bone's warp moves -------------------------------------------

VPoint2DVec inq_enlarged_face_line(const BodyModel& model)
{
    // Both early returns give back these two unset points, so the mesh layout keeps its length
    // without a face.
    VPoint2DVec line(2);
    if (model.inq_face() == nullptr)
        return line;
    VRect face = model.inq_face()->inq_face_rect();
    if (face.is_empty())
        return line;
    face.scale_size(face_enlargement);
    line.set(0, (face.inq_top_left() + face.inq_top_right()) / 2.0);
    line.set(1, (face.inq_bottom_left() + face.inq_bottom_right()) / 2.0);
    return line;
}

void set_face_line_from_enlarged(BodyModel& model, const VPoint2D& top, const VPoint2D& bottom)
{
    // Undoes the enlargement: a face from y = 100 to 180 is warped as a line from 90 to 190, and
    // if that line comes back unmoved, the middle 140 and the half length 50 / 1.25 = 40 give 100
    // and 180 again.
    const VPoint2D middle = (top + bottom) / 2.0;
    Skeleton& skeleton = model.inq_skeleton();
    skeleton.update_vertex_position(0u, middle + (top - middle) / face_enlargement);
    skeleton.update_vertex_position(1u, middle + (bottom - middle) / face_enlargement);
}

VPoint2DVec collect_warp_mesh_points(const BodyModel& result, const VString& bone_name)
{
    VPoint2DVec points = inq_enlarged_face_line(result);
    for (int k = 0; k < result.inq_no_curves(); ++k) {
        const BodyCurveSet* set = result.inq_curve(static_cast<unsigned>(k));
        // Sets with a curve on the warped bone leave their joints out of the mesh, and
        // store_warp_mesh_points repeats this test to stay in step.
        if (!set->has_curve_on_bone_named(bone_name))
            points.append(set->inq_skeleton_points());
        points.append(set->inq_bezier_points());
    }
    return points;
}

VPoint2DVec apply_curve_warp(CurveWarpTransform& warp, const VPoint2DVec& control, const VPoint2DVec& mesh,
                             const VPoint2DVec& target)
{
    VTransform2DBase* transform = warp.inq_transform();
    // This kind of warp receives its points anew on each call; the held points are not consulted.
    if (auto* constrained = dynamic_cast<VTransform2DConstrainedMLSBase*>(transform)) {
        constrained->set_control_points(control);
        constrained->set_mesh_points(mesh);
        constrained->set_output_control_points(target);
        const VPoint2DVec* warped = constrained->calculate_output_mesh();
        // An empty list stands for failure. It never fits the layout, which has at least two
        // points, so store_warp_mesh_points reports it and leaves the model alone.
        return warped ? *warped : VPoint2DVec();
    }
    if (auto* mls = dynamic_cast<VTransform2DMLSBase*>(transform)) {
        if (!warp.holds_points(control, mesh)) {
            mls->set_control_points(control);
            mls->set_mesh_points(mesh, VRect());
            // Recorded right after the hand-over so that the held lists describe what the
            // transform now contains.
            warp.hold_points(control, mesh);
        }
        // Targets are passed on each call, even when control and mesh points are reused, because
        // they are not part of that comparison.
        mls->set_target_points(target);
        return mls->inq_warped_points();
    }
    report_diagnostic("apply_curve_warp -- the transform is not a moving-least-squares warp\n");
    return VPoint2DVec();
}

void store_warp_mesh_points(BodyModel& result, const VPoint2DVec& warped, const VString& bone_name)
{
    // The count is checked in full before the first write, so a wrong length cannot leave the
    // model half updated.
    int expected = 2;
    for (int k = 0; k < result.inq_no_curves(); ++k) {
        const BodyCurveSet* set = result.inq_curve(static_cast<unsigned>(k));
        if (!set->has_curve_on_bone_named(bone_name))
            expected += set->inq_no_skeleton_points();
        expected += set->inq_no_bezier_points();
    }
    if (warped.size() != expected) {
        report_diagnostic("store_warp_mesh_points -- %d warped points for %d mesh points\n", warped.size(), expected);
        return;
    }
    // Without a face box there was no face line to warp.
    if (inq_enlarged_face_line(result)[0].valid)
        set_face_line_from_enlarged(result, warped[0], warped[1]);
    // Reading starts behind the face line even when that was not stored, since its two entries are
    // still in the list.
    int a = 2;
    for (int k = 0; k < result.inq_no_curves(); ++k) {
        BodyCurveSet* set = result.inq_curve(static_cast<unsigned>(k));
        if (!set->has_curve_on_bone_named(bone_name))
            set->set_skeleton_points(take_points(warped, a, set->inq_no_skeleton_points()));
        set->set_bezier_points(take_points(warped, a, set->inq_no_bezier_points()));
        // The mean is taken from the newly stored points, so it follows both setters and comes
        // before the curves are rebuilt.
        set->update_positioner_mean();
        set->inq_positioner()->update_curves();
    }
}

} // namespace BodySculpting
