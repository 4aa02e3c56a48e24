/*
 * Moves the rest of a person after one curve set has been reshaped. Preparation stores the dragged
 * set's outline as the warp's control points and a flat list of the model's other points as its
 * mesh; propagation aims the control points at the outline's present place and writes the warped
 * list back by position. The list's order is therefore shared by the code that builds it, counts
 * it and writes it back. Preparation has to see the outline before the edit: when propagate
 * prepares by itself, control and target points come from the same outline and there is no shift
 * to pass on.
 */
#include "AuthoringTools/BodySculpting/BodyModel/CurveSetDragWarp.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/CurveWarpTransform.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The set's position among the model's sets; -1 when the model does not
// hold it.
int set_index_in(const BodyModel& model, const BodyCurveSet& set)
{
    // Sets are compared by address, so a copy with equal contents is not found.
    for (int k = 0; k < model.inq_no_curves(); ++k)
        if (model.inq_curve(static_cast<unsigned>(k)) == &set)
            return k;
    return -1;
}

// The face line, then every set but the skipped one: joints, Bezier points.
VPoint2DVec collect_layout(const BodyModel& model, int skipped)
{
    // The face line fills two entries even without a face box, so the first set's points start at
    // index 2. A skipped value of -1 leaves no set out.
    VPoint2DVec points = inq_enlarged_face_line(model);
    for (int k = 0; k < model.inq_no_curves(); ++k) {
        if (k == skipped)
            continue;
        const BodyCurveSet* set = model.inq_curve(static_cast<unsigned>(k));
        points.append(set->inq_skeleton_points());
        points.append(set->inq_bezier_points());
    }
    return points;
}

int layout_size(const BodyModel& model, int skipped)
{
    // Starts at the two face line points and must count exactly what collect_layout appends.
    int size = 2;
    for (int k = 0; k < model.inq_no_curves(); ++k)
        if (k != skipped) {
            const BodyCurveSet* set = model.inq_curve(static_cast<unsigned>(k));
            size += set->inq_no_skeleton_points() + set->inq_no_bezier_points();
        }
    return size;
}

} // namespace

CurveSetDragWarp::CurveSetDragWarp(double alpha) : mls(std::make_unique<VTransform2DMLSAff>())
{
    mls->set_alpha(alpha);
}

// Defined here, where the transform's type is complete, because the header only declares it and
// unique_ptr needs the full type to delete it.
CurveSetDragWarp::~CurveSetDragWarp() = default;

void CurveSetDragWarp::reset()
{
    prepared_set_index = -1;
}

void CurveSetDragWarp::set_alpha(double alpha)
{
    mls->set_alpha(alpha);
    // Before the first preparation there are no points to work on, so only the exponent is stored.
    if (mls->inq_control_points().size() > 0 && mls->inq_mesh_points().size() > 0)
        mls->preprocess();
}

VPoint2DVec CurveSetDragWarp::inq_control_points(const VRect& frame, const BodyCurveSet& dragged)
{
    // Control and target points are paired by index, so both calls need the same order and the
    // same frame.
    VPoint2DVec points(dragged.inq_outline());
    points.append(frame.inq_boundary_points(20));
    return points;
}

void CurveSetDragWarp::prepare(const VRect& frame, BodyModel& model, const BodyCurveSet& dragged)
{
    const int index = set_index_in(model, dragged);
    mls->set_control_points(inq_control_points(frame, dragged));
    mls->set_mesh_points(collect_layout(model, index), VRect());
    mls->preprocess();
    prepared_set_index = index;
}

void CurveSetDragWarp::propagate(const VRect& frame, BodyModel& model, const BodyCurveSet& dragged)
{
    const int index = set_index_in(model, dragged);
    // The test for a negative index is needed on its own: a set the model does not hold also has
    // index -1 and would otherwise match the reset state.
    if (prepared_set_index < 0 || index != prepared_set_index)
        prepare(frame, model, dragged);

    const VPoint2DVec targets = inq_control_points(frame, dragged);
    if (targets.size() != mls->inq_control_points().size()) {
        report_diagnostic("CurveSetDragWarp::propagate -- the dragged outline has %d points, %d when prepared\n",
                          targets.size(), mls->inq_control_points().size());
        return;
    }
    mls->set_target_points(targets);
    const VPoint2DVec warped = mls->inq_warped_points();
    if (warped.size() != layout_size(model, index)) {
        report_diagnostic("CurveSetDragWarp::propagate -- %d warped points for a model of %d\n", warped.size(),
                          layout_size(model, index));
        return;
    }

    // The face line was warped only when the person had a face box.
    if (mls->inq_mesh_points()[0].valid) {
        set_face_line_from_enlarged(model, warped[0], warped[1]);
        if (model.inq_face() != nullptr)
            model.inq_face()->set_from_skeleton(model.inq_skeleton());
    }
    int a = 2;
    for (int k = 0; k < model.inq_no_curves(); ++k) {
        if (k == index)
            continue;
        BodyCurveSet* set = model.inq_curve(static_cast<unsigned>(k));
        // take_points advances the read position, so joints must be taken before Bezier points, as
        // they were collected.
        set->set_skeleton_points(take_points(warped, a, set->inq_no_skeleton_points()));
        set->set_bezier_points(take_points(warped, a, set->inq_no_bezier_points()));
        set->update_positioner_mean();
        set->inq_positioner()->refresh_model();
        set->inq_positioner()->update_curves();
    }
}

} // namespace BodySculpting
