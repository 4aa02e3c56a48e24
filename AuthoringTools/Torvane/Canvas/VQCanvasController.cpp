/*
 * Links a controller with its canvas and turns mouse and key events into hover and drag calls on
 * drawers. The virtual handlers are empty; a subclass calls the handle_ functions from its
 * overrides, where a press hovers and then starts a drag, moves feed it, and a release or Escape
 * ends it. The held drawer and the dragging flag are shared by all these steps. The drawer is not
 * owned and may leave the canvas at any time, so it is checked against the canvas's list before
 * use.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTransform>

// Does not detach: the canvas keeps a plain pointer to its controller, so call detach before
// destroying a controller whose canvas lives on.
VQCanvasController::~VQCanvasController() = default;

void VQCanvasController::mouse_move_event(QMouseEvent*) {}
void VQCanvasController::mouse_press_event(QMouseEvent*) {}
void VQCanvasController::mouse_release_event(QMouseEvent*) {}
void VQCanvasController::mouse_double_click_event(QMouseEvent*) {}
void VQCanvasController::wheel_event(QWheelEvent*) {}
void VQCanvasController::enter_event(QEvent*) {}
void VQCanvasController::leave_event(QEvent*) {}
void VQCanvasController::key_press_event(QKeyEvent*) {}
void VQCanvasController::key_release_event(QKeyEvent*) {}
void VQCanvasController::resize_event(QResizeEvent*) {}
void VQCanvasController::drag_enter_event(QDragEnterEvent*) {}
void VQCanvasController::drop_event(QDropEvent*) {}
void VQCanvasController::touch_pan(const OrvixVisionLib::VPoint2D&) {}
void VQCanvasController::touch_zoom(const OrvixVisionLib::VPoint2D&, double) {}
void VQCanvasController::view_changed() {}
void VQCanvasController::view_animation_finished() {}
void VQCanvasController::hit_draw_changed(VQDraw*) {}

void VQCanvasController::attach(VQCanvas* canvas_in)
{
    if (canvas != nullptr) {
        OrvixVisionLib::report_diagnostic("VQCanvasController::attach -- a canvas is already attached\n");
        return;
    }
    // The two objects point at each other, so both sides are set here and both are cleared in
    // detach.
    canvas = canvas_in;
    if (canvas != nullptr)
        canvas->attach_controller(this);
}

void VQCanvasController::detach()
{
    if (canvas == nullptr) {
        OrvixVisionLib::report_diagnostic("VQCanvasController::Canvas not attached\n");
        return;
    }
    canvas->detach_controller();
    canvas = nullptr;
    // The held drawer belongs to the canvas being left. It is forgotten without a hover_leave.
    m_hit_draw = nullptr;
}

void VQCanvasController::clear_draws()
{
    // Forgotten before the deletion, so that no pointer to a deleted drawer remains.
    m_hit_draw = nullptr;
    if (canvas != nullptr)
        canvas->delete_all_draws();
}

QTransform VQCanvasController::inq_transform() const
{
    return canvas != nullptr ? canvas->inq_transform() : QTransform();
}

QPointF VQCanvasController::inq_image_pos(const QMouseEvent& event) const
{
    return canvas != nullptr ? canvas->map_to_image(event) : QPointF(event.pos());
}

VQDraw* VQCanvasController::inq_hit_draw()
{
    if (!has_hit_draw()) {
        // Clearing a stale pointer matters because a new drawer could later be created at the same
        // address and be taken for the held one.
        m_hit_draw = nullptr;
        return nullptr;
    }
    return m_hit_draw;
}

bool VQCanvasController::has_hit_draw() const
{
    // contains_draw only compares addresses, so this works even when the drawer has been deleted.
    return m_hit_draw != nullptr && canvas != nullptr && canvas->contains_draw(m_hit_draw);
}

namespace {

void set_canvas_cursor(VQCanvas* canvas, Qt::CursorShape shape)
{
    if (canvas != nullptr)
        canvas->setCursor(QCursor(shape));
}

} // namespace

VQDraw* VQCanvasController::update_hover(const QMouseEvent& event)
{
    const QTransform view = inq_transform();
    const QPointF point = view.inverted().map(QPointF(event.pos()));
    // Dropped first, because hover_leave below must not be called on a drawer that has left the
    // canvas.
    if (m_hit_draw != nullptr && !has_hit_draw())
        m_hit_draw = nullptr;
    VQDraw* hit = canvas != nullptr ? canvas->pick_draw(point) : nullptr;
    if (hit != nullptr) {
        // A drawer whose keeps_hover is false gets hover_leave and hover_enter again at each move
        // over it, followed by another hit_draw_changed.
        if (hit == m_hit_draw && hit->keeps_hover())
            return hit;
        if (m_hit_draw != nullptr)
            m_hit_draw->hover_leave(view);
        m_hit_draw = hit;
        hit->hover_enter(view);
        set_canvas_cursor(canvas, Qt::ArrowCursor);
        // Called after m_hit_draw is updated, so an override that asks for the held drawer gets
        // the new one.
        hit_draw_changed(hit);
        return hit;
    }
    // Moving from empty space to empty space changes neither the cursor nor notifies anyone.
    if (m_hit_draw == nullptr)
        return nullptr;
    m_hit_draw->hover_leave(view);
    m_hit_draw = nullptr;
    set_canvas_cursor(canvas, Qt::CrossCursor);
    hit_draw_changed(nullptr);
    return nullptr;
}

void VQCanvasController::handle_mouse_move(const QMouseEvent& event)
{
    // No hovering while a button is down, so a fast drag keeps its drawer even when the pointer
    // runs ahead of it. The middle button does not count.
    if ((event.buttons() & (Qt::LeftButton | Qt::RightButton)) != 0) {
        // inq_hit_draw checks that the drawer is still listed before m_hit_draw is used. The last
        // argument is false while Alt is held.
        if (dragging && inq_hit_draw() != nullptr)
            m_hit_draw->drag_to(inq_transform(), inq_image_pos(event), (event.modifiers() & Qt::AltModifier) == 0);
        return;
    }
    update_hover(event);
}

void VQCanvasController::handle_mouse_press(const QMouseEvent& event)
{
    // Hovering first makes the pressed drawer the held one, which the later drag_to and drag_end
    // calls go to.
    VQDraw* hit = update_hover(event);
    if (hit != nullptr) {
        hit->drag_start(inq_transform());
        dragging = true;
    }
}

void VQCanvasController::handle_mouse_release(const QMouseEvent& event)
{
    // The release point must be applied while dragging is still set; afterwards it would be
    // ignored.
    handle_release_position(event);
    end_release_drag();
}

void VQCanvasController::handle_release_position(const QMouseEvent& event)
{
    if (dragging && inq_hit_draw() != nullptr)
        m_hit_draw->drag_to(inq_transform(), inq_image_pos(event), (event.modifiers() & Qt::AltModifier) == 0);
}

void VQCanvasController::end_release_drag()
{
    if (!dragging)
        return;
    if (inq_hit_draw() != nullptr)
        m_hit_draw->drag_end(inq_transform());
    // Cleared after drag_end, so the drag still counts as running during that call. It is also
    // cleared when the drawer vanished midway.
    dragging = false;
}

VQDraw* VQCanvasController::inq_grabbed_draw()
{
    return dragging ? inq_hit_draw() : nullptr;
}

void VQCanvasController::handle_double_click(const QMouseEvent& event)
{
    update_hover(event);
}

void VQCanvasController::handle_key_press(QKeyEvent& event)
{
    if (event.key() != Qt::Key_Escape) {
        event.ignore();
        return;
    }
    // Escape without a drag does nothing, yet the event stays accepted and does not propagate.
    if (!dragging)
        return;
    if (inq_hit_draw() != nullptr)
        m_hit_draw->drag_cancel(inq_transform());
    // Forgotten without hover_leave or hit_draw_changed; the next hover enters a drawer afresh.
    // With dragging cleared, the button release that follows has no effect.
    m_hit_draw = nullptr;
    dragging = false;
}

void VQCanvasController::set_hit_draw(VQDraw* draw, bool start_drag)
{
    const QTransform view = inq_transform();
    if (has_hit_draw())
        m_hit_draw->hover_leave(view);
    // The drawer has to be listed on the canvas, or the next inq_hit_draw forgets it.
    // hit_draw_changed is not called, and start_drag false leaves a running drag marked.
    m_hit_draw = draw;
    if (start_drag)
        dragging = true;
    if (draw != nullptr)
        draw->hover_enter(view);
}

void VQCanvasController::start_drag(VQDraw* draw)
{
    if (has_hit_draw()) {
        OrvixVisionLib::report_diagnostic("VQCanvasController::m_hit_draw already set\n");
        return;
    }
    // Separate from the test above, since a drag can still be marked after its drawer has left the
    // canvas.
    if (dragging) {
        OrvixVisionLib::report_diagnostic("VQCanvasController::already dragging\n");
        return;
    }
    m_hit_draw = draw;
    if (draw != nullptr)
        draw->drag_start(inq_transform());
    set_canvas_cursor(canvas, Qt::ArrowCursor);
    dragging = true;
}
