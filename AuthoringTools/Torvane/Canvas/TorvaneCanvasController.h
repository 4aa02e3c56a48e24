#pragma once

#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPointer>
#include <Qt>

#include <cstdint>

class TorvaneCursorStack;
class TorvaneImageCanvas;
class TorvaneMain;
class TorvaneModeBase;

// The application's controller of one overlay canvas: finds the mode the main object
// has attached to its place and hands it the input, pans the view with Ctrl-drag and
// touch, zooms with a pinch (both through the view manager, so all canvases follow),
// and re-attaches the mode's drawers when modes change.
class TorvaneCanvasController : public VQCanvasController
{
public:
    TorvaneCanvasController(TorvaneMain* main_in, TorvaneImageCanvas* companion_in);
    ~TorvaneCanvasController() override;

    // The mode's drawers with a project open; a grey fill without one.
    void attach_mode_draws();
    void reattach();
    void show_rect_and_reattach(const OrvixVisionLib::VRect& rect);
    // Shows the rectangle; the mode's drawers are made only when those on the canvas are
    // not the current mode's for the open document (they are told of the new view).
    void show_rect_and_attach(const OrvixVisionLib::VRect& rect);
    // How many times the mode's drawers were made for this canvas.
    int inq_draws_built() const { return draws_built; }
    void detach_all();
    void show_rect(const OrvixVisionLib::VRect& rect);
    void update_canvas();

    void animate_to_rect(const OrvixVisionLib::VRect& rect);
    void show_companion_rect();
    void show_image_rect();
    void zoom_canvas(double factor);
    void set_zoom(double s);
    void set_zoom_to_companion(double s);

    void set_ctrl_pan_enabled(bool enabled) { ctrl_pan_enabled = enabled; }
    bool inq_ctrl_pan_enabled() const { return ctrl_pan_enabled; }
    bool inq_panning() const { return pan_anchor.valid; }

    void mouse_move_event(QMouseEvent* event) override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void mouse_double_click_event(QMouseEvent* event) override;
    void wheel_event(QWheelEvent* event) override;
    void enter_event(QEvent* event) override;
    void leave_event(QEvent* event) override;
    void key_press_event(QKeyEvent* event) override;
    void key_release_event(QKeyEvent* event) override;
    void resize_event(QResizeEvent* event) override;
    void touch_pan(const OrvixVisionLib::VPoint2D& delta) override;
    void touch_zoom(const OrvixVisionLib::VPoint2D& centre, double factor) override;
    void view_changed() override;

private:
    TorvaneModeBase* inq_mode() const;
    TorvaneCursorStack* inq_cursor_stack() const;
    void push_cursor(Qt::CursorShape shape);
    void pop_cursor();
    void pop_all_cursors();
    // Shows the rectangle on every canvas through the view manager.
    void move_all_views(const OrvixVisionLib::VRect& rect);
    // Shows the rectangle widened to the widget's aspect, applied and repainted.
    void show_widened(const QRectF& rect);
    // A view rectangle of w / s x h / s about the current view centre, widened to the
    // widget's aspect, applied and repainted.
    void show_size_about_centre(double w, double h, double s);

    // Null once the main object is being destroyed: a canvas that outlives it (its QML
    // engine goes last) finds no mode to detach.
    QPointer<TorvaneMain> main;
    TorvaneImageCanvas* companion = nullptr;
    OrvixVisionLib::VPoint2D pan_anchor;
    OrvixVisionLib::VRect pan_start_rect;
    bool ctrl_pan_enabled = true;
    // The mode and document the drawers on the canvas were made for; null when the
    // canvas holds none of a mode's.
    const TorvaneModeBase* attached_mode = nullptr;
    std::uint64_t attached_serial = 0;
    int draws_built = 0;
    // While show_rect_and_reattach applies a view: the mode's picture is not drawn for
    // it yet (held_view_change says the view changed).
    bool holding_view_change = false;
    bool held_view_change = false;
};
