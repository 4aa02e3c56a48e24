/*
 * Turns the events of one canvas into calls on its drawers and on the mode in its place, and into
 * moves of the view. The mode is looked up through the main object at each use, so a change of
 * mode takes effect with the next event. On a plain left or right press, a move or a double click,
 * the inherited drawer handling runs before the mode is told. Panning and pinching go through the
 * view manager to the other canvases too, while the show and zoom methods set this canvas's
 * rectangle alone. The attached mode and document serial decide whether existing drawers can be
 * kept.
 */
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQColorDraw.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRectF>
#include <QWheelEvent>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The grey that fills a canvas with no project open.
const QColor empty_canvas_grey(45, 45, 45, 255);

bool is_left_or_right(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton;
}

} // namespace

TorvaneCanvasController::TorvaneCanvasController(TorvaneMain* main_in, TorvaneImageCanvas* companion_in)
    : main(main_in), companion(companion_in)
{
}

TorvaneCanvasController::~TorvaneCanvasController() = default;

// Null when the main object is gone or has no mode for this controller, so callers test the result
// before using it.
TorvaneModeBase* TorvaneCanvasController::inq_mode() const
{
    return main ? main->inq_mode_for_controller(this) : nullptr;
}

TorvaneCursorStack* TorvaneCanvasController::inq_cursor_stack() const
{
    return main ? main->inq_cursor_stack() : nullptr;
}

// Each push should be matched by pop_cursor, or cleared together with the others by
// pop_all_cursors. Without a main object or a stack, all three do nothing.
void TorvaneCanvasController::push_cursor(Qt::CursorShape shape)
{
    if (TorvaneCursorStack* stack = inq_cursor_stack())
        stack->set_override_cursor(shape);
}

void TorvaneCanvasController::pop_cursor()
{
    if (TorvaneCursorStack* stack = inq_cursor_stack())
        stack->restore_override_cursor();
}

void TorvaneCanvasController::pop_all_cursors()
{
    if (TorvaneCursorStack* stack = inq_cursor_stack())
        stack->restore_override_cursors();
}

// BOUNDS_FROM_OTHER names no canvas as the source, so the manager skips none and this canvas gets
// its new view from there as well. The manager drops the rectangle when there is no photograph or
// when its size is not positive and finite.
void TorvaneCanvasController::move_all_views(const VRect& rect)
{
    if (main != nullptr && main->inq_view_manager() != nullptr)
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_OTHER, rect);
}


// ---- drawers and view -----------------------------------------------------

namespace {

// Stands for the document in the comparison with attached_serial; 0 means that no document is
// open.
std::uint64_t open_document_serial(const TorvaneMain* main)
{
    const TorvaneSession* session = main != nullptr ? main->inq_session() : nullptr;
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_serial() : 0;
}

} // namespace

// Adds to what the canvas holds without clearing it, so drawers made earlier have to be removed
// first, as reattach does.
void TorvaneCanvasController::attach_mode_draws()
{
    // Reset first, so that leaving without a mode or a project does not keep a record of drawers
    // that were not made.
    attached_mode = nullptr;
    const bool project_open = main != nullptr && main->inq_session() != nullptr &&
                              main->inq_session()->inq_project() != nullptr;
    if (project_open) {
        if (TorvaneModeBase* mode = inq_mode()) {
            ++draws_built;
            mode->add_draws(this);
            mode->add_warp_note_draws();
            mode->set_active(true);
            attached_mode = mode;
            attached_serial = open_document_serial(main);
        }
        // With a project open but no mode the canvas gets no drawer at all; the grey fill is for
        // the case without a project.
        return;
    }
    if (canvas != nullptr)
        canvas->add_draw(new VQColorDraw(empty_canvas_grey));
}

// The order matters: the mode is inactive while its drawers are taken away, the canvas is emptied,
// the mode gives up its own drawers and warp notes, and only then are new ones made.
void TorvaneCanvasController::reattach()
{
    TorvaneModeBase* mode = inq_mode();
    if (mode != nullptr)
        mode->set_active(false);
    clear_draws();
    if (mode != nullptr) {
        mode->remove_draws();
        mode->remove_warp_note_draws();
    }
    attach_mode_draws();
    // attach_mode_draws activates the mode only with a project open; this also restores it when
    // only the grey fill was added.
    if (mode != nullptr)
        mode->set_active(true);
    update_canvas();
}

void TorvaneCanvasController::show_rect_and_reattach(const VRect& rect)
{
    // The mode draws its picture for the new view once: a mode whose drawers are made
    // again draws it as it makes them (the editing modes do), so the view is applied
    // without drawing, and the picture is drawn after the drawers only when making them
    // did not draw it.
    bool view_applied = false;
    const qint64 pictures_before = companion != nullptr ? companion->inq_picture_serial() : 0;
    if (canvas != nullptr) {
        canvas->set_view_rect(rect.to_q_rect_f());
        // The hold spans just apply_view_rect: a view_changed call arriving meanwhile is noted in
        // held_view_change instead of drawing. It ends before reattach, so view changes during the
        // rebuild draw as usual.
        holding_view_change = true;
        held_view_change = false;
        canvas->apply_view_rect();
        holding_view_change = false;
        view_applied = held_view_change;
    }
    reattach();
    if (view_applied && (companion == nullptr || companion->inq_picture_serial() == pictures_before))
        view_changed();
}

void TorvaneCanvasController::show_rect_and_attach(const VRect& rect)
{
    TorvaneModeBase* mode = inq_mode();
    // Both parts are needed: the same mode object may serve another document, and then its drawers
    // belong to the earlier one. attached_mode is only compared here, not dereferenced.
    const bool current = mode != nullptr && mode == attached_mode && attached_serial == open_document_serial(main);
    if (!current) {
        show_rect_and_reattach(rect);
        return;
    }
    if (canvas != nullptr) {
        canvas->set_view_rect(rect.to_q_rect_f());
        canvas->apply_view_rect();
    }
    // As when the user moves the view: the drawers that follow the zoom follow it.
    mode->view_changed();
    update_canvas();
}

void TorvaneCanvasController::detach_all()
{
    // Forgetting the mode makes the next show_rect_and_attach build the drawers again instead of
    // taking the emptied canvas for current.
    attached_mode = nullptr;
    clear_draws();
    if (TorvaneModeBase* mode = inq_mode()) {
        mode->remove_draws();
        mode->remove_warp_note_draws();
    }
}

void TorvaneCanvasController::show_widened(const QRectF& rect)
{
    if (canvas == nullptr)
        return;
    // Widening comes before applying, so the whole requested rectangle stays in view when its
    // shape differs from the widget's.
    canvas->set_view_rect(canvas->widen_to_aspect(rect));
    canvas->apply_view_rect();
    canvas->update();
}

void TorvaneCanvasController::show_rect(const VRect& rect)
{
    show_widened(rect.to_q_rect_f());
}

void TorvaneCanvasController::update_canvas()
{
    if (canvas != nullptr)
        canvas->update();
}

// Moves this canvas alone; the view manager's own animation is not involved.
void TorvaneCanvasController::animate_to_rect(const VRect& rect)
{
    if (canvas == nullptr)
        return;
    canvas->set_view_rect_animated(canvas->widen_to_aspect(rect.to_q_rect_f()));
    canvas->update();
}

// Takes the pixmap's size as the view, starting at 0, 0 and without widening it to the widget's
// aspect.
void TorvaneCanvasController::show_companion_rect()
{
    if (canvas == nullptr || companion == nullptr)
        return;
    const QPixmap& pixmap = companion->inq_pixmap();
    canvas->set_view_rect(QRectF(0.0, 0.0, pixmap.width(), pixmap.height()));
    canvas->apply_view_rect();
}

void TorvaneCanvasController::show_image_rect()
{
    if (main != nullptr && main->inq_view_manager() != nullptr)
        show_rect(main->inq_view_manager()->inq_image_rect());
}

void TorvaneCanvasController::zoom_canvas(double factor)
{
    if (canvas == nullptr)
        return;
    canvas->zoom_view_rect(factor);
    canvas->update();
}

// The scale s is in canvas pixels per image unit: 800 x 600 at s = 2 gives a view of 400 x 300,
// reaching 200 and 150 to either side of the centre.
void TorvaneCanvasController::show_size_about_centre(double w, double h, double s)
{
    // Written as a negated comparison so that a NaN scale is turned away along with zero and
    // negative ones, before the division.
    if (canvas == nullptr || !(s > 0.0))
        return;
    const QPointF centre = canvas->inq_view().centre;
    const QSizeF size(w / s, h / s);
    show_widened(QRectF(centre.x() - size.width() * 0.5, centre.y() - size.height() * 0.5, size.width(), size.height()));
}

void TorvaneCanvasController::set_zoom(double s)
{
    if (canvas != nullptr)
        show_size_about_centre(canvas->width(), canvas->height(), s);
}

// Sizes the view from the companion's pixmap instead of the widget, so the result matches the
// scale s exactly only where widening adds nothing.
void TorvaneCanvasController::set_zoom_to_companion(double s)
{
    if (companion != nullptr)
        show_size_about_centre(companion->inq_pixmap().width(), companion->inq_pixmap().height(), s);
}

// ---- events ---------------------------------------------------------------

void TorvaneCanvasController::enter_event(QEvent*)
{
    TorvaneModeBase* mode = inq_mode();
    if (mode != nullptr && mode->inq_active())
        mode->enter_event();
    // Takes the keyboard focus on entry, so that Ctrl and the mode's keys reach this canvas
    // without a click.
    if (canvas != nullptr)
        canvas->setFocus(Qt::OtherFocusReason);
    // Ctrl may have gone down while the pointer was elsewhere, in which case key_press_event did
    // not run here to show the open hand.
    if (!dragging && (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0 && ctrl_pan_enabled)
        push_cursor(Qt::OpenHandCursor);
}

void TorvaneCanvasController::leave_event(QEvent*)
{
    TorvaneModeBase* mode = inq_mode();
    if (mode != nullptr && mode->inq_active())
        mode->leave_event();
    // Clears the whole stack, since the number of hands pushed by entering, key presses and
    // panning is not tracked.
    pop_all_cursors();
}

void TorvaneCanvasController::key_press_event(QKeyEvent* event)
{
    if (!dragging && event->key() == Qt::Key_Control && ctrl_pan_enabled)
        push_cursor(Qt::OpenHandCursor);
    if (TorvaneModeBase* mode = inq_mode())
        mode->key_press_event(event);
    handle_key_press(*event);
}

void TorvaneCanvasController::key_release_event(QKeyEvent* event)
{
    // During a pan the closed hand stays although Ctrl is up; mouse_release_event then clears the
    // cursors.
    if (!pan_anchor.valid && event->key() == Qt::Key_Control && ctrl_pan_enabled)
        pop_all_cursors();
    if (TorvaneModeBase* mode = inq_mode())
        mode->key_release_event(event);
}

void TorvaneCanvasController::mouse_press_event(QMouseEvent* event)
{
    TorvaneModeBase* mode = inq_mode();
    // Other buttons still reach the drawers, but not the mode, and the event is left ignored.
    if (!is_left_or_right(event->button())) {
        event->ignore();
        handle_mouse_press(*event);
        return;
    }
    // A Ctrl press starts a pan and returns before any drawer is grabbed or the mode is told. The
    // anchor and the view at that moment are kept as the fixed reference for the whole drag.
    if ((event->modifiers() & Qt::ControlModifier) != 0 && ctrl_pan_enabled) {
        if (mode != nullptr) {
            pan_anchor = VPoint2D(event->localPos());
            pan_start_rect = mode->inq_visible_image_rect();
        }
        push_cursor(Qt::ClosedHandCursor);
        return;
    }
    // The drawer under the pointer is grabbed first: the mode sees the press knowing what
    // it grabbed (inq_grabbed_draw) and drives no drawer itself.
    handle_mouse_press(*event);
    if (mode != nullptr) {
        if ((event->modifiers() & Qt::AltModifier) != 0)
            mode->mouse_alt_press_event(event);
        else
            mode->mouse_press_event(event);
    }
}

void TorvaneCanvasController::mouse_move_event(QMouseEvent* event)
{
    if (pan_anchor.valid) {
        const double scale = canvas != nullptr ? canvas->inq_view().scale : 1.0;
        if (scale > 0.0) {
            const VPoint2D here(event->localPos());
            // Measured from the press point and applied to the starting view, so rounding does not
            // build up over many moves. At scale 2, a pointer 10 pixels to the right gives d.x =
            // -5: the view goes 5 units left and the picture follows the pointer.
            const VPoint2D d((pan_anchor.x - here.x) / scale, (pan_anchor.y - here.y) / scale);
            move_all_views(pan_start_rect.inq_translated(d));
        }
        handle_mouse_move(*event);
        return;
    }
    // The dragged drawer follows the pointer (or the hover is updated) before the mode
    // reads where it is.
    handle_mouse_move(*event);
    // With Ctrl held the drawers have followed the pointer, but the mode is not told of the move.
    if ((event->modifiers() & Qt::ControlModifier) != 0)
        return;
    TorvaneModeBase* mode = inq_mode();
    if (mode == nullptr)
        return;
    mode->mouse_move_event(event);
    // A mode may bring a drawer to the pointer (a joint being placed follows it): the
    // hover then goes to what is under the pointer now. Nothing changes when the mode
    // moved nothing.
    if ((event->buttons() & (Qt::LeftButton | Qt::RightButton)) == 0)
        update_hover(*event);
}

// A left release that ends a pan is not passed to the mode, which did not see the press either.
void TorvaneCanvasController::mouse_release_event(QMouseEvent* event)
{
    TorvaneModeBase* mode = inq_mode();
    // The dragged drawer takes the release point first; its drag ends after the mode has
    // seen the release, so the mode still finds it grabbed.
    handle_release_position(*event);
    if (event->button() == Qt::LeftButton) {
        if (pan_anchor.valid) {
            // A default point is not valid, which is what ends the pan. If Ctrl is still down,
            // only the closed hand is popped and the open hand beneath it shows again.
            pan_anchor = VPoint2D();
            if ((event->modifiers() & Qt::ControlModifier) != 0)
                pop_cursor();
            else
                pop_all_cursors();
        } else if (mode != nullptr) {
            mode->mouse_release_event(event);
        }
    } else if (event->button() == Qt::RightButton) {
        if (mode != nullptr)
            mode->mouse_right_release_event(event);
        event->ignore();
    } else {
        event->ignore();
    }
    end_release_drag();
}

void TorvaneCanvasController::mouse_double_click_event(QMouseEvent* event)
{
    handle_double_click(*event);
    if (event->button() == Qt::LeftButton) {
        if (TorvaneModeBase* mode = inq_mode())
            mode->mouse_double_click_event(event);
    } else {
        event->ignore();
    }
}

void TorvaneCanvasController::wheel_event(QWheelEvent* event)
{
    if (TorvaneModeBase* mode = inq_mode())
        mode->wheel_event(event);
}

// Applies the same view rectangle again so that it is fitted to the new widget size.
void TorvaneCanvasController::resize_event(QResizeEvent*)
{
    if (canvas != nullptr)
        canvas->apply_view_rect();
}

// Has the mode redraw its picture for the new view, unless show_rect_and_reattach is holding
// changes back; then it only leaves a note that one came.
void TorvaneCanvasController::view_changed()
{
    if (holding_view_change) {
        held_view_change = true;
        return;
    }
    if (TorvaneModeBase* mode = inq_mode())
        mode->update_display_image();
}

// The delta is in canvas pixels and moves the view itself, so a positive x shows what lies further
// right. Each call starts from the current view, unlike the mouse pan, which keeps a fixed start.
void TorvaneCanvasController::touch_pan(const VPoint2D& delta)
{
    TorvaneModeBase* mode = inq_mode();
    if (mode == nullptr)
        return;
    const double scale = canvas != nullptr ? canvas->inq_view().scale : 1.0;
    if (!(scale > 0.0))
        return;
    move_all_views(mode->inq_visible_image_rect().inq_translated(VPoint2D(delta.x / scale, delta.y / scale)));
}

// Keeps the image point under the pinch centre in place. With factor 2, that point at x = 100 and
// a view 800 wide centred on 300, the new view is 400 wide and centred on 200: the point lies a
// quarter of the way across both times. A factor above 1 zooms in.
void TorvaneCanvasController::touch_zoom(const VPoint2D& centre, double factor)
{
    TorvaneModeBase* mode = inq_mode();
    if (mode == nullptr || !(factor > 0.0))
        return;
    VRect rect = mode->inq_visible_image_rect();
    // Mapped before the views move, because the mapping depends on the canvas's current view.
    const VPoint2D c = canvas != nullptr ? canvas->map_point_to_image(centre) : centre;
    rect.set_width(rect.width / factor);
    rect.set_height(rect.height / factor);
    rect.centre = VPoint2D(c.x + (rect.centre.x - c.x) / factor, c.y + (rect.centre.y - c.y) / factor);
    move_all_views(rect);
}
