/*
 * Lets the user drag a face's feature points on the left canvas and keeps the face manipulator,
 * the drawer and the undo stack in step. add_draws creates the drawer and fills it from the
 * manipulator; without a drawer the mouse handlers return at once. A press records the point's
 * index and start, moves write into the manipulator and read the points back into the drawer, and
 * the release pushes one command with start and end. drag_index and press_point together are the
 * state of the drag, so they are set and cleared together. recalculate is a separate step that
 * carries the points to the face record and the warp.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFaceMarkup.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFaceFeatures.h"
#include "AuthoringTools/Torvane/Modes/CommandFaceMoveMarkupPoint.h"
#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QMouseEvent>
#include <QRect>
#include <QUndoStack>

using OrvixVisionLib::VPoint2D;

namespace {

constexpr int face_point_count = 21;
// A drag re-renders the face each time the point has gone this part of the face's width.
constexpr double render_step = 0.01;

} // namespace

TorvaneModeEditFaceMarkup::TorvaneModeEditFaceMarkup(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
    mute_colours = true;
}

BodySculpting::FaceManipulator* TorvaneModeEditFaceMarkup::inq_face_manipulator()
{
    // The manipulator is looked up at each call and not kept, so a caller has to test the result
    // for null every time.
    BodySculpting::ImageManipulator* manipulator = main != nullptr ? main->inq_image_manipulator() : nullptr;
    return manipulator != nullptr ? manipulator->inq_face_manipulator() : nullptr;
}

double TorvaneModeEditFaceMarkup::inq_face_width() const
{
    // No face and a face of zero width both end in the fallback. A width of 300 gives a render
    // step of 3; the fallback of 1 gives 0.01.
    const BodySculpting::BodyModelFace* face = session != nullptr ? session->inq_current_face() : nullptr;
    const double width = face != nullptr ? face->inq_face_rect().width : 0.0;
    // A person without a face box still gets a finite threshold.
    return width > 0.0 ? width : 1.0;
}

void TorvaneModeEditFaceMarkup::show_face_message(bool shown)
{
    if (main == nullptr || main->inq_signals() == nullptr)
        return;
    // The hub and the finished text are captured by value below, so the posted call reads no
    // member of the mode.
    TorvaneSignals* hub = main->inq_signals();
    // A face placed by hand (no face finder, or a fit that failed) has its points from the
    // face box alone: the note says so.
    BodySculpting::FaceManipulator* faces = shown ? inq_face_manipulator() : nullptr;
    // A current person below 0 is looked up as person 0. When the note is being hidden faces stays
    // null, so this is false and the text is empty.
    const bool from_box = faces != nullptr && session != nullptr &&
                          faces->is_face_placed_by_hand(std::max(0, session->inq_current_person()));
    const QString text = !shown ? QString()
                         : from_box ? tr("The face's points were placed from the face box; correct them here on "
                                         "the left if they seem wrong")
                                    : tr("Estimated face feature points\nAdjust these if they seem wrong for "
                                         "improved results");
    post_to_gui_thread([hub, text, shown] { emit hub->showFaceMessageDialog(text, shown); }, this);
}

void TorvaneModeEditFaceMarkup::start_mode(const OrvixVisionLib::VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    post_to_gui_thread(
        [this] {
            // The note on the points only where there are points to check.
            BodySculpting::FaceManipulator* faces = inq_face_manipulator();
            if (faces != nullptr && faces->inq_original_face_points().size() > 0)
                show_face_message(true);
        },
        this);
}

bool TorvaneModeEditFaceMarkup::end_mode(const OrvixVisionLib::VString& next_mode)
{
    // Sent even if a press has hidden the note already; hiding carries an empty text.
    show_face_message(false);
    return TorvaneModeBase::end_mode(next_mode);
}

void TorvaneModeEditFaceMarkup::add_draws(TorvaneCanvasController*)
{
    if (draw_canvas == nullptr)
        return;
    // This is a borrowed pointer once add_draw has taken the drawer: the canvas deletes it, and
    // remove_draws merely forgets it.
    features_draw = new TorvaneDrawFaceFeatures();
    features_draw->editable = section_on;
    draw_canvas->add_draw(features_draw);
    update_points();
    update_display_image();
    // refresh_overlays does nothing while the mode is inactive, so the flag has to be set before
    // it.
    set_active(true);
    refresh_overlays();
}

void TorvaneModeEditFaceMarkup::remove_draws()
{
    features_draw = nullptr;
    // A drag cut off here is over: with no index and an invalid press point, a later move or
    // release is ignored.
    drag_index = -1;
    press_point = VPoint2D();
    set_active(false);
}

void TorvaneModeEditFaceMarkup::refresh_overlays()
{
    if (active && canvas != nullptr && draw_canvas != nullptr)
        canvas->refresh(QRect());
}

void TorvaneModeEditFaceMarkup::update_points()
{
    BodySculpting::FaceManipulator* faces = features_draw != nullptr ? inq_face_manipulator() : nullptr;
    if (faces == nullptr)
        return;
    // One valid point is enough to show the drawer. Invalid points are passed on as well, so the
    // drawer does not keep an old position for them.
    bool any = false;
    for (int i = 0; i < face_point_count; ++i) {
        const VPoint2D p = faces->inq_face_point(i);
        features_draw->set_feature_position(i, p);
        any = any || p.valid;
    }
    // A face editor without this face has no points to show or drag.
    features_draw->visible = any;
    if (draw_canvas != nullptr)
        draw_canvas->update();
}

void TorvaneModeEditFaceMarkup::set_section_on(bool on)
{
    // Stored before the test, so that a switch made while there is no drawer is picked up by the
    // next add_draws.
    section_on = on;
    if (!active || features_draw == nullptr)
        return;
    features_draw->editable = on;
    refresh_overlays();
}

void TorvaneModeEditFaceMarkup::recalculate()
{
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    BodySculpting::BodyModelFace* face = session != nullptr ? session->inq_current_face() : nullptr;
    if (faces == nullptr || face == nullptr)
        return;
    // The record takes the points first, because the constraint below is updated from this face.
    face->set_feature_points(faces->inq_original_face_points());
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    BodySculpting::ImageWarper* warper = manipulator != nullptr ? manipulator->inq_image_warper() : nullptr;
    if (auto* constraints = warper != nullptr ? warper->inq_constraint_manager_interface() : nullptr)
        constraints->update_face_constraint(*face, std::max(0, session->inq_current_person()));
}

// ---- the mouse ---------------------------------------------------------------------------------

void TorvaneModeEditFaceMarkup::mouse_press_event(QMouseEvent* event)
{
    if (event == nullptr || features_draw == nullptr || draw_canvas == nullptr || !features_draw->visible ||
        !features_draw->editable)
        return;
    // The canvas grabbed the feature point under the pointer before this.
    const int index = features_draw->active_feature;
    // An active feature is not enough: the canvas must also have given the grab to this drawer and
    // not to another one.
    if (inq_grabbed_draw() != features_draw || index < 0)
        return;
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    if (faces == nullptr)
        return;
    show_face_message(false);
    drag_index = index;
    press_point = faces->inq_face_point(index);
    // Move and release ignore a drag whose press point is invalid, so the drawer's position stands
    // in when the manipulator has none.
    if (!press_point.valid)
        press_point = features_draw->inq_feature_position(index);
    last_rendered = press_point;
    // Emptied first, so that without a warper the snapshots are not those of an earlier press.
    brush_offset_snapshot = OrvixVisionLib::VPoint2DVec();
    brush_vertex_snapshot = OrvixVisionLib::VPoint2DVec();
    brush_mask_snapshot = OrvixVisionLib::VArrayInt();
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    if (BodySculpting::ImageWarper* warper = manipulator != nullptr ? manipulator->inq_image_warper() : nullptr) {
        const BodySculpting::ImageMeshes* meshes = warper->inq_image_meshes();
        brush_offset_snapshot = meshes->inq_brush_offsets();
        brush_vertex_snapshot = meshes->inq_base_vertices();
        brush_mask_snapshot = meshes->inq_grid_mask();
    }
}

void TorvaneModeEditFaceMarkup::mouse_move_event(QMouseEvent* event)
{
    if (event == nullptr || drag_index < 0 || !press_point.valid || features_draw == nullptr || draw_canvas == nullptr)
        return;
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    if (faces == nullptr)
        return;
    const VPoint2D p(draw_canvas->map_to_image(*event));
    // The manipulator moves first, since update_points refills the drawer from it; the point is
    // drawn where the manipulator has it.
    faces->move_face_point(drag_index, p, true);
    update_points();
    refresh_overlays();
    // With a face 200 wide the step is 2: after a render at x = 100, a move to 101.5 only redraws
    // the points, while 102.5 renders and becomes the new reference.
    if (last_rendered.inq_dist(p) > render_step * inq_face_width()) {
        last_rendered = p;
        emit render_face();
    }
}

void TorvaneModeEditFaceMarkup::mouse_release_event(QMouseEvent* event)
{
    if (event == nullptr || drag_index < 0 || !press_point.valid || features_draw == nullptr || draw_canvas == nullptr)
        return;
    const VPoint2D p(draw_canvas->map_to_image(*event));
    const int index = drag_index;
    const VPoint2D pressed = press_point;
    // Nothing is picked while the command recalculates; a click that did not drag the
    // point is no step.
    features_draw->editable = false;
    // QUndoStack::push runs the command's redo at once, so its work is done inside this call, with
    // picking off and is_dragging still true.
    if (pressed.inq_dist(p) > 0.0 && main != nullptr && main->inq_undo_stack() != nullptr)
        main->inq_undo_stack()->push(new CommandFaceMoveMarkupPoint(this, pressed, p, index));
    press_point = VPoint2D();
    drag_index = -1;
    // The drawer is tested again because the redo ran other code since the first test.
    if (features_draw != nullptr)
        features_draw->editable = section_on;
}
