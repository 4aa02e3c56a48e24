#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

TorvaneCanvasController::TorvaneCanvasController(TorvaneMain* main_in, TorvaneImageCanvas* companion_in)
    : main(main_in), companion(companion_in)
{
}

TorvaneCanvasController::~TorvaneCanvasController() = default;

TorvaneModeBase* TorvaneCanvasController::inq_mode() const
{
    return main ? main->inq_mode_for_controller(this) : nullptr;
}

void TorvaneCanvasController::attach_mode_draws() {}
void TorvaneCanvasController::reattach() {}
void TorvaneCanvasController::show_rect_and_reattach(const OrvixVisionLib::VRect&) {}
void TorvaneCanvasController::detach_all() {}
void TorvaneCanvasController::show_rect(const OrvixVisionLib::VRect&) {}
void TorvaneCanvasController::update_canvas() {}
void TorvaneCanvasController::animate_to_rect(const OrvixVisionLib::VRect&) {}
void TorvaneCanvasController::show_companion_rect() {}
void TorvaneCanvasController::show_image_rect() {}
void TorvaneCanvasController::zoom_canvas(double) {}
void TorvaneCanvasController::set_zoom(double) {}
void TorvaneCanvasController::set_zoom_to_companion(double) {}
void TorvaneCanvasController::mouse_move_event(QMouseEvent*) {}
void TorvaneCanvasController::mouse_press_event(QMouseEvent*) {}
void TorvaneCanvasController::mouse_release_event(QMouseEvent*) {}
void TorvaneCanvasController::mouse_double_click_event(QMouseEvent*) {}
void TorvaneCanvasController::wheel_event(QWheelEvent*) {}
void TorvaneCanvasController::enter_event(QEvent*) {}
void TorvaneCanvasController::leave_event(QEvent*) {}
void TorvaneCanvasController::key_press_event(QKeyEvent*) {}
void TorvaneCanvasController::key_release_event(QKeyEvent*) {}
void TorvaneCanvasController::resize_event(QResizeEvent*) {}
void TorvaneCanvasController::touch_pan(const OrvixVisionLib::VPoint2D&) {}
void TorvaneCanvasController::touch_zoom(const OrvixVisionLib::VPoint2D&, double) {}
void TorvaneCanvasController::view_changed() {}
