#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawNavigatorRect.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QWheelEvent>

#include <cmath>

TorvaneModeNavigator::TorvaneModeNavigator(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = navigator_role;
}

bool TorvaneModeNavigator::end_mode(const OrvixVisionLib::VString&)
{
    return true;
}

void TorvaneModeNavigator::add_draws(TorvaneCanvasController*)
{
    TorvaneModeBase::update_display_image();
    if (!draw_canvas)
        return;
    rect_draw = new TorvaneDrawNavigatorRect();
    draw_canvas->add_draw(rect_draw);
    set_active(true);
    view_changed();
}

void TorvaneModeNavigator::remove_draws()
{
    rect_draw = nullptr;
}

void TorvaneModeNavigator::mouse_move_event(QMouseEvent*)
{
    if (!rect_draw || !rect_draw->dragging)
        return;
    shown_rect = rect_draw->rect;
    if (main && main->inq_view_manager())
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_NAVIGATOR, shown_rect);
}

void TorvaneModeNavigator::mouse_press_event(QMouseEvent*) {}
void TorvaneModeNavigator::mouse_double_click_event(QMouseEvent*) {}
void TorvaneModeNavigator::mouse_release_event(QMouseEvent*) {}
void TorvaneModeNavigator::key_press_event(QKeyEvent*) {}

void TorvaneModeNavigator::wheel_event(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / 120.0;
    const double factor = 1.0 / (notches * 0.02 + 1.0);
    OrvixVisionLib::VRect zoomed = shown_rect;
    zoomed.width *= factor;
    zoomed.height *= factor;
    // A large wheel turn makes the factor zero, negative or infinite: the view stays.
    if (!(zoomed.width > 0.0 && zoomed.height > 0.0 && std::isfinite(zoomed.width) && std::isfinite(zoomed.height)))
        return;
    show_view_rect(zoomed);
    if (main && main->inq_view_manager())
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_NAVIGATOR, shown_rect);
}

void TorvaneModeNavigator::show_view_rect(const OrvixVisionLib::VRect& rect)
{
    shown_rect = rect;
    view_changed();
    if (draw_canvas)
        draw_canvas->update();
}

OrvixVisionLib::VRect TorvaneModeNavigator::inq_visible_image_rect() const
{
    return shown_rect;
}

void TorvaneModeNavigator::view_changed()
{
    if (active && rect_draw)
        rect_draw->set_rect(shown_rect);
}
