#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <array>

class TorvaneDrawSkeleton;

namespace BodySculpting {
class BodyModel;
}

// The markup stage where the user places the joints of the current person's skeleton
// (stage 3). Shows the photograph washed out with the skeleton drawer over it.
//
// Adjusting: the user drags a joint or the belly button; each drag is one undo step
// (CommandSkeletonMoveVertex). The dragged joint is pinned where it is left, and the
// skeleton positioner, when it has a model, moves the joints not pinned to follow it.
//
// Placing: when the positioner has no model and the person's joints are not all placed
// (a new person has only forehead and chin), the drawer's placing regime asks for the
// joints one after another in placing order, the joint asked for following the pointer:
// a left click places it there, a right click goes back to the joint before, 'h' marks
// the bone ending at the joint as hidden (or visible again) and 's' skips a limb joint
// that cannot be seen at all (it stays unplaced, and its bones are marked hidden once
// every joint has had its turn). Each of these is one undo step
// (CommandSkeletonPlacing). After the last joint the user adjusts by dragging, and the
// Next button (curve stage) becomes reachable.
class TorvaneModeMarkupSkeleton : public TorvaneModeBase
{
    Q_OBJECT

public:
    static constexpr int skeleton_stage = 3;
    static constexpr int curve_stage = 4;
    static constexpr int skeleton_joints = 16;
    // The view shows the skeleton's box enlarged by this factor, with the face box.
    static constexpr double view_margin_factor = 1.25;
    // The joints the placing regime asks for, in placing rank order: the drawer's rank
    // order without forehead and chin (placed with the face box) and chest and pelvis
    // (which follow the shoulders and hips).
    static constexpr std::array<int, 13> placing_order = {6, 7, 8, 3, 4, 5, 16, 13, 14, 15, 10, 11, 12};

    // Where the placing regime stands: the index in placing_order of the joint asked for
    // (the order's length once every joint has had its turn) and the joints skipped (bit
    // per joint index).
    struct PlacingState
    {
        bool placing = false;
        int step = 0;
        unsigned skipped = 0;
        bool operator==(const PlacingState& other) const = default;
    };

    explicit TorvaneModeMarkupSkeleton(TorvaneMain* main_in);
    ~TorvaneModeMarkupSkeleton() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::markup_skeleton); }
    void start_mode(const OrvixVisionLib::VString& argument) override;
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void mouse_right_release_event(QMouseEvent* event) override;
    // The pointer gone from the canvas: the joint asked for, which follows it, goes too,
    // and comes back where the pointer was when it enters again.
    void enter_event() override;
    void leave_event() override;
    // 'h' and 's' in the placing regime; Escape during a drag takes the drag back.
    void key_press_event(QKeyEvent* event) override;
    void view_changed() override;
    void reset() override;

    // The skeleton limb bone that ends at a joint (the bone the "press 'h'" prompt names);
    // -1 for joints without one.
    static int inq_limb_bone(int joint);

    // The drawer filled from the current person and repainted.
    void show_markup();
    // Shows the whole photograph while placing, else the skeleton's box enlarged by the
    // margin factor together with the face box.
    void zoom_to_skeleton();

    bool inq_placing() const { return placing_state.placing; }
    // The joint asked for; -1 when not placing.
    int inq_current_joint() const;
    const PlacingState& inq_placing_state() const { return placing_state; }
    // The undo steps' way back to a state; the stage's controls follow when it is shown.
    void set_placing_state(const PlacingState& state);

    // The placing regime's steps, each pushed as one undo step; false when not placing or
    // the step does not apply (going back from the first joint, 'h' or skipping where no
    // limb bone ends).
    bool place_current_joint(const OrvixVisionLib::VPoint2D& point);
    bool step_back();
    bool toggle_current_bone();
    bool skip_current_joint();

    // Null while the mode is not on its canvas.
    TorvaneDrawSkeleton* inq_skeleton_draw() const { return skeleton_draw; }

    // The answer "no" to the question whether a skeleton that looks seen from behind is:
    // the person's left and right arms (legs false) or legs (true) change places, one
    // undo step. Without a placed person nothing happens.
    Q_INVOKABLE void swap_sides(bool legs);
    // Once every joint has had its turn: asks through the signal hub whether the person
    // is seen from behind when the shoulders, or the hips, lie the other way round from a
    // front view (left joint on the image's right).
    void ask_if_sides_flipped();

signals:
    // A drag moved a joint of the project.
    void vertexEdited();

private:
    BodySculpting::BodyModel* inq_model() const;
    // Placing is needed when the positioner cannot complete the person's skeleton and a
    // joint of the placing order is neither placed nor skipped.
    void derive_placing_state();
    bool positioner_can_predict() const;
    void update_stage_controls();
    OrvixVisionLib::VPoint2D image_point(QMouseEvent* event) const;
    enum class PointerEvent { move, press, left_release, right_release };
    // The mouse handlers' common road: the placing steps while placing, else the drag.
    void handle_pointer(QMouseEvent* event, PointerEvent kind);
    // The project follows the grabbed joint (the canvas has moved it to the pointer) when
    // it lies more than 1 image unit away.
    void track_drag();
    bool push_placing(int action, const OrvixVisionLib::VPoint2D& point);
    double size_factor() const;

    // Listed on (and owned by) the right drawing canvas while the mode is there.
    TorvaneDrawSkeleton* skeleton_draw = nullptr;
    PlacingState placing_state;
    // Whose placing state it is.
    const void* placing_project = nullptr;
    int placing_person = -1;
    // The last pointer position over the canvas (image coordinates), and whether the
    // pointer is over the canvas now.
    OrvixVisionLib::VPoint2D pointer;
    bool pointer_over = false;
    // A press has started a drag that has not pushed its step yet.
    bool new_drag = false;
    // The drag in progress has pushed its step.
    bool drag_pushed = false;
    bool zoom_on_attach = false;
};
