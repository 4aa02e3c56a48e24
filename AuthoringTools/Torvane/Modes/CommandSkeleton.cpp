/*
 * Runs a skeleton change once through the subclass's apply and from then on works from captured
 * states. The first redo captures, applies and captures again; later redos and undos restore a
 * capture, and each successful pass ends in the same finishing step. The model is looked up anew
 * through main, session and project each time, so no pointer to a person is kept between calls.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkeleton.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

struct CommandSkeleton::State
{
    BodySculpting::Skeleton skeleton;
    VPoint2D belly_button;
    TorvaneModeMarkupSkeleton::PlacingState placing;
};

CommandSkeleton::CommandSkeleton(TorvaneModeMarkupSkeleton* mode_in, const QString& text)
    : QUndoCommand(text), mode(mode_in), main(mode_in ? mode_in->inq_main() : nullptr)
{
    TorvaneSession* session = main ? main->inq_session() : nullptr;
    // Fixed at construction, so undo and redo reach the same person even after the user has made
    // another one current. Without a session it is -1, which the lookup below rejects.
    person = session ? session->inq_current_person() : -1;
}

CommandSkeleton::~CommandSkeleton() = default;

BodySculpting::BodyModel* CommandSkeleton::inq_model() const
{
    TorvaneSession* session = main ? main->inq_session() : nullptr;
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (!project || person < 0 || person >= project->inq_no_body_models())
        return nullptr;
    return project->inq_body_model(static_cast<unsigned>(person));
}

std::unique_ptr<CommandSkeleton::State> CommandSkeleton::capture() const
{
    const BodySculpting::BodyModel* model = inq_model();
    if (!model)
        return nullptr;
    auto state = std::make_unique<State>();
    state->skeleton = model->inq_skeleton();
    state->belly_button = model->inq_belly_button();
    if (mode)
        state->placing = mode->inq_placing_state();
    return state;
}

void CommandSkeleton::restore(const State& state)
{
    BodySculpting::BodyModel* model = inq_model();
    if (!model)
        return;
    model->set_skeleton(state.skeleton);
    // The captured valid flag goes back along with the point, so undo also restores whether the
    // belly button was valid.
    model->set_belly_button(state.belly_button, state.belly_button.valid);
    if (mode)
        mode->set_placing_state(state.placing);
}

void CommandSkeleton::finish()
{
    TorvaneSession* session = main ? main->inq_session() : nullptr;
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (!project)
        return;
    // Edited copies of the people follow the markup: the edits start again from it.
    if (project->inq_no_target_body_models() > 0)
        session->reset_edits_after_markup();
    note_markup_change(main, TorvaneMarkupChange::vertices);
    if (mode)
        mode->show_markup();
}

void CommandSkeleton::redo()
{
    // An empty state before marks the first run. If apply then reports no change, the state after
    // stays empty, and any later redo or undo returns without doing anything.
    if (!before) {
        before = capture();
        BodySculpting::BodyModel* model = inq_model();
        if (!before || !model) {
            // QUndoStack deletes a command that is obsolete after its redo, so a step without
            // effect does not show up in the undo history.
            setObsolete(true);
            return;
        }
        // The session and project need no check here, because a model was found only by going
        // through both.
        applied = apply(*model, *main->inq_session()->inq_project());
        if (!applied) {
            setObsolete(true);
            return;
        }
        // Captured after apply, so a placing state the subclass changed in the mode is included.
        after = capture();
    } else if (after) {
        restore(*after);
    } else {
        return;
    }
    finish();
}

void CommandSkeleton::undo()
{
    if (!before || !after)
        return;
    restore(*before);
    finish();
}

void CommandSkeleton::take_after_from(const CommandSkeleton& other)
{
    // A deep copy is needed, since QUndoStack deletes the other command after a successful merge.
    if (other.after)
        after = std::make_unique<State>(*other.after);
}

void CommandSkeleton::complete_skeleton(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project)
{
    BodySculpting::Skeleton& skeleton = model.inq_skeleton();
    // The joint names and proportions below are applied only to a skeleton with the stage's own
    // joint count; any other is left as it is.
    if (skeleton.inq_no_vertices() != TorvaneModeMarkupSkeleton::skeleton_joints)
        return;
    // Runs first, because it may move shoulders and hips, and the chest and pelvis are derived
    // from them next.
    if (const auto positioner = project.inq_skeleton_positioner(); positioner && project.inq_image()) {
        const OrvixVisionLib::VRect size = project.inq_image()->inq_image_size();
        positioner->position_skeleton(skeleton, size.width, size.height);
    }
    const VPoint2D right_shoulder = skeleton.inq_vertex_position(VString("right_shoulder"));
    const VPoint2D left_shoulder = skeleton.inq_vertex_position(VString("left_shoulder"));
    const VPoint2D right_hip = skeleton.inq_vertex_position(VString("right_hip"));
    const VPoint2D left_hip = skeleton.inq_vertex_position(VString("left_hip"));
    if (right_shoulder.valid && left_shoulder.valid && right_hip.valid && left_hip.valid) {
        const VPoint2D shoulders = (right_shoulder + left_shoulder) * 0.5;
        const VPoint2D hips = (right_hip + left_hip) * 0.5;
        // With the shoulders' midpoint at y 100 and the hips' at y 300, the chest lands at y 120
        // and the pelvis at y 280.
        skeleton.update_vertex_position(VString("chest"), shoulders + (hips - shoulders) * 0.1);
        skeleton.update_vertex_position(VString("pelvis"), shoulders + (hips - shoulders) * 0.9);
    }
    // Placed last, as the point is computed from the skeleton after chest and pelvis are updated.
    // A belly button that is already valid is not touched.
    if (!model.inq_belly_button().valid && skeleton.inq_vertex_position(VString("chest")).valid &&
        skeleton.inq_vertex_position(VString("pelvis")).valid) {
        VPoint2D belly;
        BodySculpting::SkeletonPositionerBase::inq_lower_spine_point(skeleton, belly);
        model.set_belly_button(belly, false);
    }
}
