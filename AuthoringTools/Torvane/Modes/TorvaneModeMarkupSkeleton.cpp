/*
 * Lets the user place the joints of the current person's skeleton one after another and then
 * correct them by dragging. placing_state.placing selects the phase: while placing, the joint
 * asked for follows the pointer, and clicks and keys become placing commands; afterwards the
 * canvas's drags become move commands. Edits go to the undo stack, and set_placing_state takes
 * over a new state and handles the change of phase. derive_placing_state works the state out from
 * the model when the mode starts. show_markup draws from a copy of the skeleton, so positions
 * shown provisionally do not enter the model.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandSkeletonMoveVertex.h"
#include "AuthoringTools/Torvane/Modes/CommandSkeletonPlacing.h"
#include "AuthoringTools/Torvane/Modes/CommandSkeletonSwapSides.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupViewRect.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// The stage's help: how to place the joints while they are asked for, how to check them
// once every joint is placed.
const char* skeleton_help(bool placing)
{
    return placing ? "markup_skeleton" : "markup_skeleton_check";
}

} // namespace

TorvaneModeMarkupSkeleton::TorvaneModeMarkupSkeleton(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

TorvaneModeMarkupSkeleton::~TorvaneModeMarkupSkeleton() = default;

// The joints run down one limb and then the next, while the bone numbers alternate between left
// and right. Joints 4 and 5 of the left arm therefore give bones 4 and 6, and joints 7 and 8 of
// the right arm give 5 and 7. A joint that is not listed gives -1.
int TorvaneModeMarkupSkeleton::inq_limb_bone(int joint)
{
    switch (joint) {
    case 4: return 4;   // left upper arm
    case 5: return 6;   // left lower arm
    case 7: return 5;   // right upper arm
    case 8: return 7;   // right lower arm
    case 11: return 11; // left upper leg
    case 12: return 13; // left lower leg
    case 14: return 12; // right upper leg
    case 15: return 14; // right lower leg
    default: return -1;
    }
}

BodySculpting::BodyModel* TorvaneModeMarkupSkeleton::inq_model() const
{
    return session ? session->inq_current_body_model() : nullptr;
}

int TorvaneModeMarkupSkeleton::inq_current_joint() const
{
    // A step equal to the length of the order means that every joint has had its turn, so it gives
    // -1 just as placing being off does.
    if (!placing_state.placing || placing_state.step < 0 || placing_state.step >= static_cast<int>(placing_order.size()))
        return -1;
    return placing_order[static_cast<std::size_t>(placing_state.step)];
}

// ---- starting and ending ------------------------------------------------------------

void TorvaneModeMarkupSkeleton::start_mode(const VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    // A default point is not valid, so show_markup has no pointer position to use until a mouse
    // event brings one.
    pointer = VPoint2D();
    new_drag = false;
    drag_pushed = false;
    if (TorvaneModeProgress* progress = session ? session->inq_progress() : nullptr)
        progress->set_been_in_skeleton_mode(true);
    // Must come before the help panel and the stage controls are set, since both depend on whether
    // joints are being placed.
    derive_placing_state();
    // The zoom is only requested here. show_markup carries it out once there is a drawer with a
    // skeleton in it and this is the main mode.
    zoom_on_attach = true;
    if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr) {
        emit hub->gotoQMLMarkupStage(skeleton_stage);
        hub->set_help_panel(VString(skeleton_help(placing_state.placing)));
    }
    update_stage_controls();
}

bool TorvaneModeMarkupSkeleton::end_mode(const VString& next_mode)
{
    if (canvas && main && main->inq_signals())
        emit main->inq_signals()->setNextPrevArrowsVisible(false, false);
    pointer = VPoint2D();
    const bool result = TorvaneModeBase::end_mode(next_mode);
    // The canvas has deleted the drawer.
    skeleton_draw = nullptr;
    return result;
}

void TorvaneModeMarkupSkeleton::reset()
{
    TorvaneModeBase::reset();
    // With the state, project and person all cleared, no skipped joint is carried over to whatever
    // is opened next.
    placing_state = PlacingState();
    placing_project = nullptr;
    placing_person = -1;
    pointer = VPoint2D();
}

bool TorvaneModeMarkupSkeleton::positioner_can_predict() const
{
    const BodySculpting::BodyModelProject* project = inq_project();
    const BodySculpting::BodyModel* model = inq_model();
    if (!project || !model || !project->inq_image())
        return false;
    const auto positioner = project->inq_skeleton_positioner();
    if (!positioner)
        return false;
    // The positioner is really run on the current skeleton and the photograph's size, and only
    // whether it returns something is kept. Each call costs a full prediction.
    const VRect size = project->inq_image()->inq_image_size();
    return !positioner
                ->inq_positioned_skeletons(model->inq_skeleton(), static_cast<unsigned>(size.width),
                                           static_cast<unsigned>(size.height))
                .empty();
}

void TorvaneModeMarkupSkeleton::derive_placing_state()
{
    const BodySculpting::BodyModel* model = inq_model();
    const int person = session ? session->inq_current_person() : -1;
    // Skips belong to one person of one project. If either has changed, they are forgotten before
    // the state is rebuilt.
    if (placing_project != inq_project() || placing_person != person)
        placing_state.skipped = 0;
    placing_project = inq_project();
    placing_person = person;
    // Put aside because the next line resets the whole state, the skips included.
    const unsigned skipped = placing_state.skipped;
    placing_state = PlacingState();
    // Without a usable model, or when the positioner can place the joints itself, the state just
    // reset is kept and no joint is asked for.
    if (!model || model->inq_skeleton().inq_no_vertices() != skeleton_joints || positioner_can_predict())
        return;
    // The first joint neither placed nor skipped is asked for; the joints after it are
    // asked for again in their turn. A belly button not placed on a skeleton that is (a
    // fitted one) is left to be dragged.
    const BodySculpting::Skeleton& skeleton = model->inq_skeleton();
    const auto pending = [&](int joint) {
        const bool placed = joint == TorvaneDrawSkeleton::belly_button_joint
                                ? model->inq_belly_button().valid
                                : skeleton.inq_vertex_position(static_cast<unsigned>(joint)).valid;
        // The skips are a bit mask with one bit for each joint: joint 5 has the value 1 << 5,
        // which is 32. Joint numbers must therefore stay below the width of an unsigned.
        return !placed && (skipped & (1u << static_cast<unsigned>(joint))) == 0;
    };
    // The belly button is left out of this test, so that it cannot start the placing on its own.
    // As no other joint is pending, all skips are kept and the step goes to the end.
    if (std::none_of(placing_order.begin(), placing_order.end(), [&](int joint) {
            return joint != TorvaneDrawSkeleton::belly_button_joint && pending(joint);
        })) {
        placing_state.skipped = skipped;
        placing_state.step = static_cast<int>(placing_order.size());
        return;
    }
    for (std::size_t step = 0; step < placing_order.size(); ++step) {
        const int joint = placing_order[step];
        const unsigned bit = 1u << static_cast<unsigned>(joint);
        if (pending(joint)) {
            placing_state.placing = true;
            placing_state.step = static_cast<int>(step);
            return;
        }
        // Only skips before the first pending joint survive. If the second and fifth joints in the
        // order were skipped and the third is pending, the second stays skipped, while the fifth
        // loses its bit and is asked for again.
        placing_state.skipped |= skipped & bit;
    }
    placing_state.step = static_cast<int>(placing_order.size());
}

void TorvaneModeMarkupSkeleton::set_placing_state(const PlacingState& state)
{
    // Read before the state is overwritten, because the code below acts on the change from one
    // phase to the other.
    const bool was_placing = placing_state.placing;
    placing_state = state;
    placing_project = inq_project();
    placing_person = session ? session->inq_current_person() : -1;
    // The state above is stored even when this mode is not the main one or has no canvas; only the
    // controls, the help, the zoom and the question about the sides are left out.
    if (!main || main->inq_main_mode() != this || !canvas)
        return;
    update_stage_controls();
    if (was_placing != state.placing)
        if (TorvaneSignals* hub = main->inq_signals())
            hub->set_help_panel(VString(skeleton_help(state.placing)));
    if (was_placing && !state.placing) {
        // Only the change from placing to finished gets here. Going back to placing, as an undo
        // can do, asks for neither the zoom nor the question.
        zoom_on_attach = true;
        // Asked after the step that placed the last joint is on the undo stack, so that
        // the answer's own step comes after it.
        QTimer::singleShot(0, this, [this] { ask_if_sides_flipped(); });
    }
}

void TorvaneModeMarkupSkeleton::ask_if_sides_flipped()
{
    const BodySculpting::BodyModel* model = inq_model();
    TorvaneSignals* hub = main ? main->inq_signals() : nullptr;
    // The call comes through a timer, so the mode may have changed or placing may have begun again
    // in the meantime.
    if (model == nullptr || hub == nullptr || main->inq_main_mode() != this || placing_state.placing)
        return;
    const BodySculpting::Skeleton& skeleton = model->inq_skeleton();
    const auto placed = [&skeleton](const char* name) { return skeleton.inq_vertex_position(VString(name)).valid; };
    if (!placed("chest") || !placed("pelvis"))
        return;
    // Each pair is judged only when both of its sides are placed, since skipped joints have no
    // position to compare. Shoulders and hips are tested separately, so both dialogs may be asked
    // for.
    if (placed("left_shoulder") && placed("right_shoulder") && BodySculpting::is_shoulders_reversed(skeleton))
        emit hub->showShouldersFlippedDialog();
    if (placed("left_hip") && placed("right_hip") && BodySculpting::is_hips_reversed(skeleton))
        emit hub->showHipsFlippedDialog();
}

void TorvaneModeMarkupSkeleton::swap_sides(bool legs)
{
    if (!main || !inq_model())
        return;
    // The joints are not touched here: the command does the work, and push takes ownership of it
    // and runs its redo at once.
    auto* step = new CommandSkeletonSwapSides(
        this, legs ? CommandSkeletonSwapSides::Limbs::legs : CommandSkeletonSwapSides::Limbs::arms);
    main->inq_undo_stack()->push(step);
}

void TorvaneModeMarkupSkeleton::update_stage_controls()
{
    TorvaneSignals* hub = main ? main->inq_signals() : nullptr;
    if (!hub)
        return;
    // Next goes on to the curves once every joint has had its turn.
    emit hub->setNextPrevArrowsVisible(!placing_state.placing, false);
    if (!placing_state.placing)
        emit hub->allowQMLMarkupStage(curve_stage);
}

// ---- the drawer -----------------------------------------------------------------------

void TorvaneModeMarkupSkeleton::add_draws(TorvaneCanvasController*)
{
    if (!draw_canvas)
        return;
    // The canvas deletes this drawer, so only a plain pointer is kept. It must be set before
    // view_changed below, because show_markup returns at once without a drawer.
    skeleton_draw = new TorvaneDrawSkeleton();
    skeleton_draw->set_interactive(true);
    draw_canvas->add_draw(skeleton_draw);
    set_active(true);
    view_changed();
}

void TorvaneModeMarkupSkeleton::remove_draws()
{
    skeleton_draw = nullptr;
}

double TorvaneModeMarkupSkeleton::size_factor() const
{
    const BodySculpting::BodyModelProject* project = inq_project();
    const VRect visible = draw_canvas ? draw_canvas->inq_visible_image_rect() : VRect();
    if (!project || !project->inq_image())
        return 1.0;
    const BodySculpting::BodyModelFace* face = session->inq_current_face();
    // Without a face a default rectangle is passed, which leaves the photograph and the visible
    // part to set the size.
    return TorvaneDrawSkeleton::size_factor_for(face ? face->inq_face_rect() : VRect(),
                                                project->inq_image()->inq_image_size(), visible);
}

void TorvaneModeMarkupSkeleton::show_markup()
{
    if (!skeleton_draw)
        return;
    const BodySculpting::BodyModelProject* project = inq_project();
    const BodySculpting::BodyModel* model = inq_model();
    // The joint numbers used below are fixed, so a skeleton with another number of vertices is
    // hidden. Setting an empty skeleton removes the joints of the person shown before.
    if (!project || !model || !project->inq_image() || model->inq_skeleton().inq_no_vertices() != skeleton_joints) {
        skeleton_draw->visible = false;
        skeleton_draw->set_skeleton(BodySculpting::Skeleton());
        if (draw_canvas)
            draw_canvas->update();
        return;
    }
    skeleton_draw->image_rect = project->inq_image()->inq_image_size();
    // A copy, changed below for drawing only. The model's own skeleton is read again further down
    // to tell which joints are really placed.
    BodySculpting::Skeleton shown = model->inq_skeleton();
    VPoint2D belly = model->inq_belly_button();
    // A joint not placed sits on the nearest placed joint towards the head, so that it
    // draws no bone of its own.
    for (int joint = 0; joint < skeleton_joints; ++joint) {
        if (shown.inq_vertex_position(static_cast<unsigned>(joint)).valid)
            continue;
        // Climbs along the first parent until a joint with a position is found, or ends without
        // one at the root. Joints filled in earlier count as placed for later ones, which gives
        // the same result, as they already sit on their own nearest placed ancestor.
        for (int up = joint; up >= 0;) {
            const std::vector<int> parents = shown.inq_vertex(static_cast<unsigned>(up))->inq_parent_indices();
            up = parents.empty() ? -1 : parents.front();
            if (up >= 0 && shown.inq_vertex_position(static_cast<unsigned>(up)).valid) {
                shown.update_vertex_position(static_cast<unsigned>(joint),
                                             shown.inq_vertex_position(static_cast<unsigned>(up)));
                break;
            }
        }
    }
    // A belly button not placed before the hips are has no position of its own yet; the
    // torso's "chest" or "back" reads its side from it, so it is shown below the shoulders,
    // three neck lengths down the line from the chin (a place to draw, so valid for the
    // drawer, which draws nothing at a joint without a position).
    const BodySculpting::Skeleton& placed = model->inq_skeleton();
    const VPoint2D chin = placed.inq_vertex_position(1);
    const VPoint2D right_shoulder = placed.inq_vertex_position(6);
    const VPoint2D left_shoulder = placed.inq_vertex_position(3);
    if (!belly.valid && !placed.inq_vertex_position(9).valid && chin.valid && right_shoulder.valid &&
        left_shoulder.valid) {
        // With the chin at height 100 and the middle of the shoulders at 130, the belly button is
        // shown at 130 + 3 * 30 = 220.
        const VPoint2D shoulders = (right_shoulder + left_shoulder) * 0.5;
        belly = shoulders + (shoulders - chin) * 3.0;
    }
    // The joint asked for follows the pointer. While the pointer is away from the canvas
    // one not placed before is not drawn: it would stay where the pointer left the canvas,
    // or sit on the joint before it.
    const int current = inq_current_joint();
    const VPoint2D at = pointer_over ? pointer : VPoint2D();
    if (current == TorvaneDrawSkeleton::belly_button_joint) {
        if (at.valid || !model->inq_belly_button().valid)
            belly = at;
    } else if (current >= 0 && current < skeleton_joints) {
        // A joint that already has a position, as after a step back, keeps it while the pointer is
        // away and follows the pointer once it is over the canvas.
        if (at.valid || !placed.inq_vertex_position(static_cast<unsigned>(current)).valid)
            shown.update_vertex_position(static_cast<unsigned>(current), at);
    }
    skeleton_draw->set_skeleton(shown);
    skeleton_draw->belly_button = belly;
    skeleton_draw->placing = placing_state.placing;
    // When no joint is asked for, the -1 becomes 0; the placing flag set above tells this apart
    // from joint 0 being asked for.
    skeleton_draw->current_joint = std::max(current, 0);
    skeleton_draw->previous_joint =
        placing_state.placing && placing_state.step > 0 ? placing_order[static_cast<std::size_t>(placing_state.step - 1)] : -1;
    // The test for a negative joint must come first, since shifting by a negative count is
    // undefined.
    skeleton_draw->previous_skipped =
        skeleton_draw->previous_joint >= 0 &&
        (placing_state.skipped & (1u << static_cast<unsigned>(skeleton_draw->previous_joint))) != 0;
    skeleton_draw->visible = true;
    skeleton_draw->size_factor = size_factor();
    // Comes after the drawer has been filled, because the zoom reads its bounding box. The flag is
    // cleared first: changing the view can lead back here through view_changed, and a flag still
    // set would start the zoom again.
    if (zoom_on_attach && main && main->inq_main_mode() == this) {
        zoom_on_attach = false;
        zoom_to_skeleton();
    }
    if (draw_canvas)
        draw_canvas->update();
}

void TorvaneModeMarkupSkeleton::view_changed()
{
    show_markup();
    if (canvas && main && main->inq_main_mode() == this && main->inq_signals())
        emit main->inq_signals()->setNextPrevArrowsVisible(!placing_state.placing, false);
}

void TorvaneModeMarkupSkeleton::zoom_to_skeleton()
{
    TorvaneCanvasViewManager* view_manager = inq_view_manager();
    if (!view_manager || !skeleton_draw || !inq_model())
        return;
    const VRect picture = inq_project()->inq_image()->inq_image_size();
    // While joints are being placed the whole photograph is shown. Project and image are used here
    // without a test, as show_markup has checked both before calling.
    VRect part = picture;
    if (!placing_state.placing) {
        // The margin is added to the skeleton's box before the face is joined to it, which is why
        // markup_view_rect below gets a factor of 1.0.
        part = VRect(skeleton_draw->inq_bounding_rect()).inq_scaled_size(view_margin_factor);
        const BodySculpting::BodyModelFace* face = session->inq_current_face();
        if (face && !face->inq_face_rect().is_empty())
            part = part.inq_union(face->inq_face_rect());
    }
    // Fitted to the canvas (a wide part gets the height that shows its whole width) and
    // kept on the photograph.
    const VRect target = markup_view_rect(part, 1.0, picture, draw_canvas);
    if (target.is_empty())
        return;
    view_manager->set_view_rect(BOUNDS_FROM_OTHER, target);
}

// ---- the user's input ------------------------------------------------------------------

VPoint2D TorvaneModeMarkupSkeleton::image_point(QMouseEvent* event) const
{
    const QPointF p = draw_canvas->map_to_image(*event);
    return VPoint2D(p.x(), p.y());
}

void TorvaneModeMarkupSkeleton::track_drag()
{
    // The canvas has moved the grabbed joint to the pointer before this.
    if (!skeleton_draw || !skeleton_draw->dragging || !draw_canvas)
        return;
    const int joint = skeleton_draw->active_joint;
    const BodySculpting::BodyModel* model = inq_model();
    if (model && main && joint >= 0 && joint <= TorvaneDrawSkeleton::belly_button_joint) {
        const VPoint2D now = skeleton_draw->inq_joint_position(joint);
        const VPoint2D was = joint == TorvaneDrawSkeleton::belly_button_joint
                                 ? model->inq_belly_button()
                                 : model->inq_skeleton().inq_vertex_position(static_cast<unsigned>(joint));
        // The distance is measured from the model's position and not from the last event, so small
        // moves add up: two moves of 0.6 in one direction make 1.2 and then give a step. A click
        // that barely moves the joint leaves nothing to undo.
        if (now.inq_dist(was) > 1.0) {
            main->inq_undo_stack()->push(new CommandSkeletonMoveVertex(this, joint, now, new_drag));
            // Only the first command of a drag is given true, which marks where the drag begins.
            // drag_pushed tells key_press_event that Escape has a step to take back.
            new_drag = false;
            drag_pushed = true;
            emit vertexEdited();
        }
    }
    draw_canvas->update();
    if (main && main->inq_signals())
        emit main->inq_signals()->windowModified();
}

void TorvaneModeMarkupSkeleton::handle_pointer(QMouseEvent* event, PointerEvent kind)
{
    if (!skeleton_draw || !draw_canvas)
        return;
    const VPoint2D p = image_point(event);
    // Placing uses up the event, and the drag code below is not reached. A press only records the
    // pointer, because the joint is placed on release.
    if (placing_state.placing) {
        // The joint asked for follows the pointer; a left click places it, a right click
        // goes back.
        pointer = p;
        // An event on the canvas shows that the pointer is there, even if enter_event has not come
        // first.
        pointer_over = true;
        if (kind == PointerEvent::move)
            show_markup();
        else if (kind == PointerEvent::left_release)
            place_current_joint(p);
        else if (kind == PointerEvent::right_release)
            step_back();
        return;
    }
    if (kind == PointerEvent::press) {
        // Whatever the button: the canvas drags with either. The press itself moves nothing.
        new_drag = true;
        drag_pushed = false;
        return;
    }
    // A release is tracked like a move, so the last stretch of a drag is recorded before new_drag
    // is cleared.
    track_drag();
    if (kind == PointerEvent::left_release || kind == PointerEvent::right_release)
        new_drag = false;
}

void TorvaneModeMarkupSkeleton::mouse_move_event(QMouseEvent* event)
{
    handle_pointer(event, PointerEvent::move);
}

void TorvaneModeMarkupSkeleton::mouse_press_event(QMouseEvent* event)
{
    handle_pointer(event, PointerEvent::press);
}

void TorvaneModeMarkupSkeleton::mouse_release_event(QMouseEvent* event)
{
    handle_pointer(event, PointerEvent::left_release);
}

void TorvaneModeMarkupSkeleton::mouse_right_release_event(QMouseEvent* event)
{
    handle_pointer(event, PointerEvent::right_release);
}

void TorvaneModeMarkupSkeleton::enter_event()
{
    TorvaneModeBase::enter_event();
    if (!pointer_over) {
        pointer_over = true;
        // Without a known position the joint asked for would be drawn no differently, so no redraw
        // is needed.
        if (pointer.valid)
            show_markup();
    }
}

void TorvaneModeMarkupSkeleton::leave_event()
{
    if (pointer_over) {
        // Only the flag changes and the position is kept, so on return the joint reappears where
        // the pointer left until the next move.
        pointer_over = false;
        if (pointer.valid)
            show_markup();
    }
    TorvaneModeBase::leave_event();
}

void TorvaneModeMarkupSkeleton::key_press_event(QKeyEvent* event)
{
    if (placing_state.placing && !is_command_chord(event) &&
        (event->key() == Qt::Key_H || event->key() == Qt::Key_S)) {
        // The key is used up even if the command does not apply and nothing is pushed. Key
        // combinations that is_command_chord recognises go on to the base class.
        event->accept();
        if (event->key() == Qt::Key_H)
            toggle_current_bone();
        else
            skip_current_joint();
        return;
    }
    // The controller cancels the drawer's drag after this: the project goes back with it.
    if (event->key() == Qt::Key_Escape && skeleton_draw && skeleton_draw->dragging && drag_pushed && main) {
        // Cleared before the undo, so that a second Escape cannot take back a step made before
        // this drag. The event still goes on to the base class below.
        drag_pushed = false;
        new_drag = false;
        main->inq_undo_stack()->undo();
    }
    TorvaneModeBase::key_press_event(event);
}

// ---- the placing steps -------------------------------------------------------------------

bool TorvaneModeMarkupSkeleton::push_placing(int action, const VPoint2D& point)
{
    const auto kind = static_cast<CommandSkeletonPlacing::Action>(action);
    // Asking first whether the action applies keeps steps without effect off the undo stack. A
    // result of true means that the command was pushed and its redo has run.
    if (!main || !inq_model() || !CommandSkeletonPlacing::applies(placing_state, kind, point))
        return false;
    main->inq_undo_stack()->push(new CommandSkeletonPlacing(this, kind, point));
    return true;
}

bool TorvaneModeMarkupSkeleton::place_current_joint(const VPoint2D& point)
{
    return push_placing(static_cast<int>(CommandSkeletonPlacing::Action::place), point);
}

bool TorvaneModeMarkupSkeleton::step_back()
{
    // Going back, toggling a bone and skipping need no position, so these three pass a default
    // point, which is not valid.
    return push_placing(static_cast<int>(CommandSkeletonPlacing::Action::back), VPoint2D());
}

bool TorvaneModeMarkupSkeleton::toggle_current_bone()
{
    return push_placing(static_cast<int>(CommandSkeletonPlacing::Action::toggle_bone), VPoint2D());
}

bool TorvaneModeMarkupSkeleton::skip_current_joint()
{
    return push_placing(static_cast<int>(CommandSkeletonPlacing::Action::skip), VPoint2D());
}
