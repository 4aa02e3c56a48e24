#pragma once

class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class QPointF;
class QResizeEvent;
class QTransform;
class QWheelEvent;
class VQCanvas;
class VQDraw;

namespace OrvixVisionLib {
class VPoint2D;
}

// Receives every input event of one drawing canvas and decides what it does. The base
// holds the attachment to one canvas and the drawer it currently holds (hovered or
// dragged); its virtual event operations are empty, and the application's controller
// overrides them.
class VQCanvasController
{
public:
    VQCanvasController() = default;
    virtual ~VQCanvasController();
    VQCanvasController(const VQCanvasController&) = delete;
    VQCanvasController& operator=(const VQCanvasController&) = delete;

    virtual void mouse_move_event(QMouseEvent* event);
    virtual void mouse_press_event(QMouseEvent* event);
    virtual void mouse_release_event(QMouseEvent* event);
    virtual void mouse_double_click_event(QMouseEvent* event);
    virtual void wheel_event(QWheelEvent* event);
    virtual void enter_event(QEvent* event);
    virtual void leave_event(QEvent* event);
    virtual void key_press_event(QKeyEvent* event);
    virtual void key_release_event(QKeyEvent* event);
    virtual void resize_event(QResizeEvent* event);
    virtual void drag_enter_event(QDragEnterEvent* event);
    virtual void drop_event(QDropEvent* event);
    // A pan by a delta in widget pixels, and a zoom by a factor about a widget point.
    virtual void touch_pan(const OrvixVisionLib::VPoint2D& delta);
    virtual void touch_zoom(const OrvixVisionLib::VPoint2D& centre, double factor);
    // The canvas's view changed; its own view animation ended.
    virtual void view_changed();
    virtual void view_animation_finished();
    // After each change of the hovered drawer (null: none).
    virtual void hit_draw_changed(VQDraw* draw);

    // Attaches to one canvas (a second attach is reported and changes nothing).
    void attach(VQCanvas* canvas_in);
    // Detaches (reported when not attached) and forgets the held drawer.
    void detach();
    VQCanvas* inq_canvas() const { return canvas; }
    // Forgets the held drawer and deletes every drawer of the canvas.
    void clear_draws();
    // The canvas's view transform; the identity without a canvas.
    QTransform inq_transform() const;
    // The event's position in image coordinates; its widget position without a canvas.
    QPointF inq_image_pos(const QMouseEvent& event) const;
    // The held drawer while it is still listed on the canvas; otherwise it is forgotten
    // and null is returned.
    VQDraw* inq_hit_draw();
    bool has_hit_draw() const;

    // The shared overlay behaviour that subclasses call from their event overrides.
    // Hover: the drawer under the pointer becomes the held one (hover_enter/hover_leave,
    // hit_draw_changed); returns it, or null over empty space.
    VQDraw* update_hover(const QMouseEvent& event);
    // With the left or right button held: drags the held drawer; otherwise hovers.
    void handle_mouse_move(const QMouseEvent& event);
    // Hovers, then starts a drag of the drawer under the pointer (whatever the button).
    void handle_mouse_press(const QMouseEvent& event);
    // Ends a drag with a last drag_to and drag_end.
    void handle_mouse_release(const QMouseEvent& event);
    // The two halves of handle_mouse_release, for a controller that lets others see the
    // release between them: the dragged drawer takes the release point (it stays the
    // grabbed one), then its drag ends.
    void handle_release_position(const QMouseEvent& event);
    void end_release_drag();
    void handle_double_click(const QMouseEvent& event);
    // Escape cancels a drag; other keys are ignored so that they propagate.
    void handle_key_press(QKeyEvent& event);
    // Makes a drawer the held one (hover_leave to the old, hover_enter to the new),
    // optionally marking it dragged; no drag_start is sent.
    void set_hit_draw(VQDraw* draw, bool start_drag);
    // Starts a drag of a drawer chosen by code (reported and ignored while one is held
    // or dragged).
    void start_drag(VQDraw* draw);
    bool inq_dragging() const { return dragging; }
    // The drawer the press grabbed while its drag lasts (still listed); null otherwise.
    VQDraw* inq_grabbed_draw();

protected:
    VQCanvas* canvas = nullptr;
    VQDraw* m_hit_draw = nullptr;
    bool dragging = false;
};
