/*
 * Shows a skin map as a red indexed overlay on the left canvas and turns pointer and key input
 * into brush strokes or drags of a belly-button handle. start_mode makes the overlay image, and
 * add_draws then hands it to a drawer, so they have to run in that order. A press starts a stroke,
 * moves add dabs to the overlay through the shared brush engine, and the release pushes an undo
 * command whose callback draws the overlay again from the map. Tool, radius and strength changes
 * leave here as signals. The stroke, drag and opposite-tool flags decide how each event is read.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"
#include "AuthoringTools/Torvane/Draw/VQImageDraw.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupApplyBrush.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupMoveBellyButton.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/SkinStrokeContext.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTransform>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <limits>

TorvaneModeEditSkinMarkup::TorvaneModeEditSkinMarkup(TorvaneMain* main_in)
    : TorvaneModeBase(main_in), cursor(new TorvaneDrawCircleCursor(this))
{
    canvas_role = left_role;
    mute_colours = true;
}

// The overlay drawer holds a plain pointer to the overlay image, so that pointer is cleared before
// the image is deleted. The drawers themselves are not deleted here; the cursor and the overlay
// are.
TorvaneModeEditSkinMarkup::~TorvaneModeEditSkinMarkup()
{
    cursor->forget_drawer();
    if (overlay_draw != nullptr)
        overlay_draw->image = nullptr;
    delete overlay;
    delete cursor;
}

OrvixVisionLib::VRect TorvaneModeEditSkinMarkup::inq_face_box(BodySculpting::BodyModel& body)
{
    if (!body.has_skin_map())
        return OrvixVisionLib::VRect();
    const OrvixVisionLib::VEllipse& face = body.inq_skin_map().inq_exclusion_ellipse();
    // Written as a negated comparison so that a height that is not a number is refused along with
    // zero and negative ones.
    if (!(face.height > 0.0))
        return OrvixVisionLib::VRect();
    // The height serves for both sides, so the box is square whatever the ellipse's width: a
    // height of 80 gives an 80 by 80 box with the ellipse's centre and angle.
    return OrvixVisionLib::VRect(face.centre, face.height, face.height, face.angle);
}

TorvaneDrawFace* TorvaneModeEditSkinMarkup::make_face_box_draw(const OrvixVisionLib::VRect& box)
{
    auto* draw = new TorvaneDrawFace(QColor(255, 0, 0, 255));
    draw->set_z_order(handle_layer);
    // Strokes pass over the face: the canvas must not take a press there as a drag.
    draw->pickable = false;
    draw->visible = true;
    draw->set_rect(box);
    draw->set_hover_text(OrvixVisionLib::VString(wrap_in_font(tr("to edit the face,<br/>use the face section"), 0)));
    return draw;
}

// The result is what the drawer reports about its text coming or going; without a drawer it is
// false. No repaint is asked for here, so the caller has to do that.
bool TorvaneModeEditSkinMarkup::hover_face_box(TorvaneDrawFace* draw, const OrvixVisionLib::VPoint2D& point)
{
    return draw != nullptr && draw->set_pointer(point);
}

bool TorvaneModeEditSkinMarkup::leave_face_box(TorvaneDrawFace* draw)
{
    // A point that is not a number lies inside no box.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return hover_face_box(draw, OrvixVisionLib::VPoint2D(nan, nan));
}

// The point is kept even while there is no drawer. This moves the handle only: the body model is
// not written.
void TorvaneModeEditSkinMarkup::set_belly_button_handle(const OrvixVisionLib::VPoint2D& point)
{
    belly_button_handle = point;
    if (handle_draw != nullptr)
        handle_draw->set_position(QPointF(point.x, point.y));
}

// A hidden handle does not count, even if its hover flag is still set. The dragging flag keeps the
// answer true when the pointer runs ahead of the handle during a drag.
bool TorvaneModeEditSkinMarkup::handle_under_pointer() const
{
    return handle_draw != nullptr && handle_draw->visible && (handle_draw->hovered || handle_draw->dragging);
}

// The overlay's visibility is read from the section state on each call, so a change of the section
// shows at the next repaint without further bookkeeping.
void TorvaneModeEditSkinMarkup::repaint()
{
    // The skin selection shows only while the section is on.
    if (overlay_draw != nullptr)
        overlay_draw->visible = is_section_on();
    if (draw_canvas != nullptr)
        draw_canvas->update();
}

void TorvaneModeEditSkinMarkup::set_cursor_radius(double r, bool image_units)
{
    if (image_units)
        cursor->set_radius(r, false);
    else
        cursor->set_relative_radius(r, false);
}

// The overlay is built anew at the size of the current project's image. The old one goes first,
// after the drawer has let go of it, so starting again without end_mode leaves no dangling
// pointer. Without a project image the overlay stays null, and the display updates then do
// nothing.
void TorvaneModeEditSkinMarkup::start_mode(const OrvixVisionLib::VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    if (overlay_draw != nullptr)
        overlay_draw->image = nullptr;
    delete overlay;
    overlay = nullptr;
    const BodySculpting::BodyModelProject* project = inq_project();
    if (project != nullptr && project->inq_image() != nullptr) {
        overlay = new QImage(project->inq_image()->inq_image_width(), project->inq_image()->inq_image_height(),
                             QImage::Format_Indexed8);
        // Index i: red at alpha i / 2, so full skin shows at half opacity.
        QVector<QRgb> table(256);
        // Integer division: index 255 gets alpha 127, index 100 gets 50 and index 0 is fully
        // transparent.
        for (int i = 0; i < 256; ++i)
            table[i] = qRgba(255, 0, 0, i / 2);
        overlay->setColorTable(table);
        // A new QImage has undefined pixels, so they are set to the transparent index before
        // anything can draw them.
        overlay->fill(0);
    }
    // A person whose belly button was never placed gets it at the pelvis joint.
    BodySculpting::BodyModel* body = session != nullptr ? session->inq_current_body_model() : nullptr;
    // A valid position is left alone, and without a pelvis vertex the belly button stays unplaced,
    // which keeps the handle hidden in add_draws. The position is written straight to the body,
    // with no undo command pushed.
    if (body != nullptr && !body->inq_belly_button().valid)
        if (const BodySculpting::SkeletonVertex* pelvis = body->inq_skeleton().find_vertex(OrvixVisionLib::VString("pelvis")))
            body->set_belly_button(pelvis->inq_position(), true);
    repaint();
}

// The drawer is told to forget the image before it is deleted, as in start_mode. A stroke still
// running is dropped: its flag is cleared and no command is pushed for it.
bool TorvaneModeEditSkinMarkup::end_mode(const OrvixVisionLib::VString& next_mode)
{
    if (overlay_draw != nullptr)
        overlay_draw->image = nullptr;
    delete overlay;
    overlay = nullptr;
    stroke_in_progress = false;
    return TorvaneModeBase::end_mode(next_mode);
}

void TorvaneModeEditSkinMarkup::add_draws(TorvaneCanvasController*)
{
    SkinBrushEngine* engine = inq_brush_engine();
    if (draw_canvas == nullptr)
        return;
    cursor->attach_to_canvas();
    // The markup tools get a circle of the engine's radius, with the detector size as the ratio of
    // its inner part. With other tools the cursor is hidden on this canvas.
    if (engine != nullptr && engine->is_markup_tool()) {
        cursor->set_radius(engine->inq_radius(), true);
        cursor->set_inner_ratio(engine->inq_detector_size());
    } else
        cursor->hide();
    // The drawer borrows the image that start_mode made. start_mode clears this pointer when it
    // replaces the image and does not set it again, so the drawers have to be added after it.
    overlay_draw = new VQImageDraw(overlay, QColor(0, 0, 0, 0), false);
    overlay_draw->set_z_order(overlay_layer);
    overlay_draw->visible = is_section_on();
    draw_canvas->add_draw(overlay_draw);
    // The handle: white, twice the retexturer's scale unit across, at the belly button.
    TorvaneModeEditSkin* skin = inq_skin_mode();
    // While the skin is looked for, the handle has the default size.
    BodySculpting::ImageRetexturer* retexturer =
        skin != nullptr && !skin->inq_searching() ? skin->inq_retexturer() : nullptr;
    // A retexturer scale of 3 gives a handle size of 6; with no retexturer or a scale that is not
    // positive, the unit 5 gives 10.
    const double unit = retexturer != nullptr && retexturer->inq_scale() > 0.0 ? retexturer->inq_scale() : 5.0;
    handle_draw = new TorvaneDrawMovablePoint(QColor(255, 255, 255, 255), 2.0 * unit);
    handle_draw->set_z_order(handle_layer);
    handle_draw->label = OrvixVisionLib::VString(wrap_in_font(tr("drag belly button<br/>to correct position"), 0));
    // The label would cover the belly and the selection there: it shows only while the
    // pointer is near the handle.
    handle_draw->show_label = false;
    BodySculpting::BodyModel* body = session != nullptr ? session->inq_current_body_model() : nullptr;
    // Without a valid belly button the handle is still created but hidden, and the checks on
    // visible keep it from catching presses.
    handle_draw->visible = body != nullptr && body->inq_belly_button().valid;
    if (body != nullptr)
        set_belly_button_handle(body->inq_belly_button());
    draw_canvas->add_draw(handle_draw);
    face_box_draw = make_face_box_draw(body != nullptr ? inq_face_box(*body) : OrvixVisionLib::VRect());
    draw_canvas->add_draw(face_box_draw);
    update_thresholded_skin_map_display();
    // Mouse moves and presses are ignored until this point, when the drawers they use exist and
    // the overlay has been filled.
    set_active(true);
    repaint();
}

// The pointers are dropped without deleting the drawers, and the null checks in the other methods
// then turn their work into nothing. A stroke or handle drag under way is abandoned without an
// undo step. The overlay image stays, since it belongs to start_mode and end_mode.
void TorvaneModeEditSkinMarkup::remove_draws()
{
    cursor->forget_drawer();
    overlay_draw = nullptr;
    handle_draw = nullptr;
    face_box_draw = nullptr;
    stroke_in_progress = false;
    belly_drag = false;
    shift_opposite = false;
    stroke_opposite = false;
    set_active(false);
}

// Without a body or a skin map the overlay keeps its present pixels and is merely repainted.
void TorvaneModeEditSkinMarkup::update_thresholded_skin_map_display()
{
    BodySculpting::BodyModel* body = session != nullptr ? session->inq_current_body_model() : nullptr;
    if (overlay == nullptr)
        return;
    if (body != nullptr && body->has_skin_map())
        body->inq_skin_map().render_display(*overlay);
    repaint();
}

void TorvaneModeEditSkinMarkup::update_thresholded_skin_map_display(ZIntRect roi_to_update)
{
    BodySculpting::BodyModel* body = session != nullptr ? session->inq_current_body_model() : nullptr;
    // An empty box ends the call before the repaint. remove_hover_preview relies on this when the
    // engine has no preview to take away.
    if (overlay == nullptr || roi_to_update.is_empty())
        return;
    if (body != nullptr && body->has_skin_map())
        body->inq_skin_map().render_display(*overlay, roi_to_update);
    repaint();
}

// The preview goes into the same image that shows the real selection, while the skin map is only
// handed to the engine for drawing it. Rendering the box again from the map is therefore what
// wipes the preview. No repaint happens here: mouse_move_event and start_stroke do it once they
// are finished.
void TorvaneModeEditSkinMarkup::update_thresholded_skin_map_display_temporary(ZIntRect roi_to_update)
{
    SkinBrushEngine* engine = inq_brush_engine();
    BodySculpting::BodyModel* body = session != nullptr ? session->inq_current_body_model() : nullptr;
    if (overlay == nullptr || engine == nullptr || body == nullptr || !body->has_skin_map() ||
        roi_to_update.is_empty())
        return;
    engine->show_stroke_preview(*overlay, body->inq_skin_map(), roi_to_update);
}

// Image points have y up and pixel rows count from the top. With a height of 480, the point (12.7,
// 100.25) gives column 12 and row 378, from 478.75 less 100 cut to a whole number. The result is
// not clipped to the image. On false, x and y are left untouched.
bool TorvaneModeEditSkinMarkup::pixel_of(QMouseEvent* event, int& x, int& y) const
{
    const BodySculpting::BodyModelProject* project = inq_project();
    if (draw_canvas == nullptr || project == nullptr || project->inq_image() == nullptr)
        return false;
    const QPointF p = draw_canvas->map_to_image(*event);
    const int height = project->inq_image()->inq_image_height();
    x = static_cast<int>(std::floor(p.x()));
    y = static_cast<int>(height - 1 - p.y());
    return true;
}

// The engine gives the box its last preview dab covered, and that box is drawn again from the skin
// map.
void TorvaneModeEditSkinMarkup::remove_hover_preview()
{
    SkinBrushEngine* engine = inq_brush_engine();
    if (engine == nullptr)
        return;
    const ZIntRect rect = engine->take_preview_rect();
    update_thresholded_skin_map_display(rect);
}

void TorvaneModeEditSkinMarkup::begin_shift_opposite()
{
    SkinBrushEngine* engine = inq_brush_engine();
    // The flag is set before the switch, while the engine still has the tool being left. A tool
    // without an opposite leaves it false, so letting go of Shift switches nothing.
    shift_opposite = engine != nullptr && !engine->inq_opposite_tool().isEmpty();
    toggle_opposite_tool();
}

// The flag is cleared first, so a second release finds nothing to switch back.
void TorvaneModeEditSkinMarkup::end_shift_opposite()
{
    if (!shift_opposite)
        return;
    shift_opposite = false;
    toggle_opposite_tool();
}

bool TorvaneModeEditSkinMarkup::pointer_near_handle(QMouseEvent* event) const
{
    if (handle_draw == nullptr || !handle_draw->visible || draw_canvas == nullptr || event == nullptr)
        return false;
    if (handle_under_pointer())
        return true;
    // Within a few widget pixels of the handle's ring, whatever the zoom.
    const QTransform view = draw_canvas->inq_transform();
    const QPointF centre = view.map(handle_draw->position);
    // The handle's size is in image units and is brought to widget pixels, while the extra reach
    // is already in them. Size 10 at a view scale of 2 makes a ring of 20, so the label shows
    // within 44 pixels of the centre.
    const double ring = handle_draw->size * TorvaneDrawMovablePoint::inq_view_scale(view);
    const QPointF at(event->pos());
    return std::hypot(at.x() - centre.x(), at.y() - centre.y()) <= ring + belly_button_label_reach;
}

void TorvaneModeEditSkinMarkup::show_belly_button_label(bool show)
{
    // Called on every active mouse move, so an unchanged state returns before asking for a
    // repaint.
    if (handle_draw == nullptr || handle_draw->show_label == show)
        return;
    handle_draw->show_label = show;
    repaint();
}

// The preview under the pointer was drawn with the tool being left, so it is wiped before the
// signal goes out. Switching back is done by calling this again, which works as long as the two
// tools name each other as opposites.
void TorvaneModeEditSkinMarkup::toggle_opposite_tool()
{
    SkinBrushEngine* engine = inq_brush_engine();
    remove_hover_preview();
    if (engine == nullptr)
        return;
    const QString opposite = engine->inq_opposite_tool();
    if (!opposite.isEmpty())
        emit setCurrentTool(opposite);
}

void TorvaneModeEditSkinMarkup::mouse_move_event(QMouseEvent* event)
{
    SkinBrushEngine* engine = inq_brush_engine();
    if (!active)
        return;
    show_belly_button_label(!stroke_in_progress && !belly_drag && pointer_near_handle(event));
    // The handle comes before the brush: over it, or while it is dragged, there is no cursor and
    // no preview dab. A stroke already running is not interrupted when it crosses the handle.
    if (!stroke_in_progress && handle_under_pointer()) {
        remove_hover_preview();
        if (cursor->has_drawer())
            cursor->hide();
        repaint();
        return;
    }
    if (cursor->has_drawer())
        cursor->update_at_mouse(event);
    int x = 0, y = 0;
    if (engine != nullptr && pixel_of(event, x, y)) {
        if (stroke_in_progress) {
            // The engine returns the box that the new segment touched, so the overlay is redrawn
            // there and not over the whole photograph.
            update_thresholded_skin_map_display_temporary(engine->dab_segment(x, y));
            const QPointF p = draw_canvas->map_to_image(*event);
            hover_face_box(face_box_draw, OrvixVisionLib::VPoint2D(p.x(), p.y()));
        } else if (engine->is_markup_tool()) {
            // The last dab is wiped before the next is drawn; otherwise hovering would leave a
            // trail of previews in the overlay.
            remove_hover_preview();
            update_thresholded_skin_map_display_temporary(engine->preview_dab(x, y));
        }
    }
    repaint();
}

// The engine must not be null; mouse_press_event checks that. The hover preview goes first, and
// the engine's stroke is cleared so that nothing of an earlier one is carried into the first dab.
void TorvaneModeEditSkinMarkup::start_stroke(int x, int y)
{
    SkinBrushEngine* engine = inq_brush_engine();
    stroke_in_progress = true;
    remove_hover_preview();
    engine->clear_stroke();
    update_thresholded_skin_map_display_temporary(engine->dab(x, y));
    repaint();
}

void TorvaneModeEditSkinMarkup::mouse_press_event(QMouseEvent* event)
{
    SkinBrushEngine* engine = inq_brush_engine();
    // A second button pressed during a stroke or handle drag is ignored, so the two cannot run
    // together.
    if (!active || stroke_in_progress || belly_drag)
        return;
    // The handle's hover state may lag one move behind: the press tests the point itself.
    if (handle_under_pointer() ||
        (handle_draw != nullptr && handle_draw->visible && draw_canvas != nullptr &&
         handle_draw->inq_pick_distance(draw_canvas->map_to_image(*event)) == 0.0)) {
        // The method returns before the brush code, so a press on the handle does not paint,
        // whichever tool is chosen.
        belly_drag = true;
        show_belly_button_label(false);
        return;
    }
    if (engine == nullptr || !engine->is_markup_tool())
        return;
    int x = 0, y = 0;
    // The pixel is found before any tool switch, so a press that has none leaves the tool as it
    // was.
    if (!pixel_of(event, x, y))
        return;
    // The right button paints with the opposite tool: QML selects it, and the tool
    // setters reach the engine before the first dab.
    // Shift held down before the pointer came to this canvas reached another canvas as a
    // key: the press's own modifiers count as well, for this stroke, as on the right canvas.
    if (event->button() == Qt::RightButton)
        toggle_opposite_tool();
    else if ((event->modifiers() & Qt::ShiftModifier) && !shift_opposite) {
        // Reached only if the Shift key itself has not switched the tool already, since a second
        // switch would bring the original tool back. The flag is what makes the release undo this
        // one.
        stroke_opposite = !engine->inq_opposite_tool().isEmpty();
        toggle_opposite_tool();
    }
    if (!engine->is_markup_tool())
        return;
    start_stroke(x, y);
}

// The order matters: the stroke is finished while its own tool is still selected, and only then is
// a switch made for it by Shift undone.
void TorvaneModeEditSkinMarkup::mouse_release_event(QMouseEvent*)
{
    if (cursor->has_drawer())
        cursor->stop_fade();
    if (stroke_in_progress)
        end_stroke();
    if (stroke_opposite) {
        stroke_opposite = false;
        toggle_opposite_tool();
    }
    if (belly_drag) {
        belly_drag = false;
        BodySculpting::BodyModel* body = session != nullptr ? session->inq_current_body_model() : nullptr;
        // The drag becomes one command, pushed at release with the place where the drawer then
        // stands. Moves in between push nothing.
        if (body != nullptr && handle_draw != nullptr && main != nullptr && main->inq_undo_stack() != nullptr)
            main->inq_undo_stack()->push(new CommandSkinMarkupMoveBellyButton(
                this, body, OrvixVisionLib::VPoint2D(handle_draw->position.x(), handle_draw->position.y())));
    }
    repaint();
}

void TorvaneModeEditSkinMarkup::mouse_right_release_event(QMouseEvent* event)
{
    // Remembered here because mouse_release_event clears the flag. A right press that took hold of
    // the handle switched no tool, so none is switched back after it.
    const bool was_stroking = stroke_in_progress;
    mouse_release_event(event);
    if (was_stroking)
        toggle_opposite_tool();
}

// Also called from the Shift key handlers when no stroke may be running. Then nothing is pushed,
// but the face box still loses the pointer and the closing signal still goes out.
void TorvaneModeEditSkinMarkup::end_stroke()
{
    SkinBrushEngine* engine = inq_brush_engine();
    if (stroke_in_progress && engine != nullptr) {
        // The finished stroke by its tool: its signal and its name for the usage figures;
        // remove blemish reports neither.
        const char* used = nullptr;
        // These signals are sent before the stroke's command is pushed, so a listener must not
        // count on finding it on the undo stack.
        switch (engine->inq_tool_kind()) {
        case SkinToolAddSkin: emit skin_added(); used = "add"; break;
        case SkinToolRemoveSkin: emit skin_removed(); used = "remove"; break;
        case SkinToolSmoothSkin: emit skin_smoothed(); used = "smooth"; break;
        case SkinToolRestore: emit skin_restored(); used = "restore"; break;
        case SkinToolDodge: emit skin_dodged(); used = "dodge"; break;
        case SkinToolBurn: emit skin_burned(); used = "burn"; break;
        default: break;
        }
        if (used != nullptr && main != nullptr && main->inq_analytics() != nullptr)
            main->inq_analytics()->tool_used(QString::fromLatin1(used));
        // The command is given the engine, so the stroke mask is reset only after the push.
        push_stroke_command();
        stroke_in_progress = false;
        engine->reset_stroke_mask();
    }
    stroke_in_progress = false;
    leave_face_box(face_box_draw);
    emit end_brush_right_canvas();
}

void TorvaneModeEditSkinMarkup::push_stroke_command()
{
    SkinBrushEngine* engine = inq_brush_engine();
    BodySculpting::BodyModel* body = session != nullptr ? session->inq_current_body_model() : nullptr;
    TorvaneUndoStack* stack = main != nullptr ? main->inq_undo_stack() : nullptr;
    // A stroke that touched no pixels has an empty box and leaves no undo step.
    if (engine == nullptr || body == nullptr || stack == nullptr || engine->inq_stroke_rect().is_empty())
        return;
    TorvaneModeEditSkin* skin = inq_skin_mode();
    // A stroke while the section is off switches it on first, so that its stashed edits
    // are back before the stroke's command copies the markup under it.
    const bool switch_on = skin != nullptr && !skin->is_section_on();
    // The macro joins both commands, so one undo takes back the stroke and the switching on
    // together. The choice is held in a constant because the section's state changes in between,
    // and endMacro has to match beginMacro.
    if (switch_on) {
        stack->beginMacro(tr("skin stroke"));
        stack->push(new CommandSkinSectionOnOff(skin, true));
    }
    SkinStrokeContext context;
    context.engine = engine;
    context.body = body;
    // Read after the switch-on command has been pushed, so that it tells the state the stroke is
    // applied in.
    context.section_on = is_section_on();
    context.session = session;
    context.session_info = main->inq_session_info();
    // Both callbacks hold this mode's pointer, so the mode must still exist whenever they run. The
    // skin mode is looked up at each call instead of being kept.
    context.set_section_on = [this](bool on) {
        if (TorvaneModeEditSkin* mode = inq_skin_mode())
            mode->set_section_on(on);
        emit set_section_on(on);
    };
    // Drawing the whole overlay from the skin map replaces the temporary stroke preview with the
    // selection as it now stands.
    context.after_change = [this] {
        update_thresholded_skin_map_display();
        emit skin_brush_used();
        if (TorvaneModeEditSkin* mode = inq_skin_mode())
            mode->update_tuck_belly_slider_state();
        emit update_tuck_belly_slider_state();
    };
    stack->push(new CommandSkinMarkupApplyBrush(context));
    if (switch_on)
        stack->endMacro();
}

// The cast gives null when the mode is absent or of another type, so callers have to test the
// result.
TorvaneModeEditSkin* TorvaneModeEditSkinMarkup::inq_skin_mode() const
{
    return main != nullptr ? qobject_cast<TorvaneModeEditSkin*>(main->inq_mode(TorvaneModeId::edit_skin))
                           : nullptr;
}

SkinBrushEngine* TorvaneModeEditSkinMarkup::inq_brush_engine() const
{
    if (engine_set != nullptr)
        return engine_set;
    TorvaneModeEditSkin* skin = inq_skin_mode();
    return skin != nullptr ? skin->inq_brush_engine() : nullptr;
}

// Without a skin mode the section counts as on, so the overlay is shown and no switch-on command
// is needed.
bool TorvaneModeEditSkinMarkup::is_section_on() const
{
    TorvaneModeEditSkin* skin = inq_skin_mode();
    return skin == nullptr || skin->is_section_on();
}

void TorvaneModeEditSkinMarkup::key_press_event(QKeyEvent* event)
{
    SkinBrushEngine* engine = inq_brush_engine();
    // Auto-repeat is ignored, so holding a key down makes one step. Command chords are left to the
    // base class.
    if (engine != nullptr && !event->isAutoRepeat() && !is_command_chord(event)) {
        const QString text = event->text();
        const double face_width = cursor->inq_face_width();
        const double v = SkinBrushEngine::inq_size_value(engine->inq_radius(), face_width);
        // The same keys change the detector size of a markup tool and the strength of other tools.
        // From 0.5 the lower key asks for 0.45, and from 0.02 it asks for 0, the limit.
        const double q = engine->is_markup_tool() ? engine->inq_detector_size() : engine->inq_strength();
        // On a US keyboard each pair is one key with and without Shift, so the shortcuts still
        // work while Shift holds the opposite tool.
        if (text == QLatin1String("(") || text == QLatin1String("9")) {
            emit setCurrentToolStrength(std::max(0.0, q - 0.05));
            event->accept();
        } else if (text == QLatin1String(")") || text == QLatin1String("0")) {
            emit setCurrentToolStrength(std::min(1.0, q + 0.05));
            event->accept();
        } else if (text == QLatin1String("[") || text == QLatin1String("{")) {
            remove_hover_preview();
            // The size value runs from -1 to 1 in steps of 0.1, relative to the face width: -0.95
            // becomes -1. The preview is wiped first because it was drawn at the old radius.
            emit setCurrentToolRadius(std::max(-1.0, v - 0.1));
            event->accept();
        } else if (text == QLatin1String("]") || text == QLatin1String("}")) {
            remove_hover_preview();
            emit setCurrentToolRadius(std::min(1.0, v + 0.1));
            event->accept();
        } else if (event->key() == Qt::Key_Tab)
            emit nextTool();
        else if (event->key() == Qt::Key_Shift && !shift_opposite) {
            // A running stroke is finished before the switch, so it is recorded under the tool
            // that painted it. Painting goes on with the next press.
            end_stroke();
            begin_shift_opposite();
        }
    }
    // The base class gets the event even when it was accepted above.
    TorvaneModeBase::key_press_event(event);
}

void TorvaneModeEditSkinMarkup::key_release_event(QKeyEvent* event)
{
    // Only a switch that Shift made is undone: Shift pressed over another canvas and let go
    // here leaves the tool alone.
    if (event->key() == Qt::Key_Shift && !event->isAutoRepeat()) {
        // The stroke is closed while the opposite tool is still selected. A switch made by the
        // press's modifiers alone is not undone here but at the mouse release.
        end_stroke();
        end_shift_opposite();
    }
    TorvaneModeBase::key_release_event(event);
}

// Everything that depends on the pointer is taken away: circle, face text, preview dab and handle
// label. The stroke and drag flags are left as they are, so the release can still finish either
// one.
void TorvaneModeEditSkinMarkup::leave_event()
{
    if (cursor->has_drawer())
        cursor->hide();
    leave_face_box(face_box_draw);
    remove_hover_preview();
    show_belly_button_label(false);
    repaint();
    TorvaneModeBase::leave_event();
}

void TorvaneModeEditSkinMarkup::enter_event()
{
    // Shown where it was last, at the size the tool gave it (none for the touch-up tools).
    if (active && cursor->has_drawer())
        cursor->show_cursor();
    repaint();
    TorvaneModeBase::enter_event();
}
