#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QMouseEvent>
#include <QTransform>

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
    m_hit_draw = nullptr;
}

void VQCanvasController::clear_draws()
{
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
        m_hit_draw = nullptr;
        return nullptr;
    }
    return m_hit_draw;
}

bool VQCanvasController::has_hit_draw() const
{
    return m_hit_draw != nullptr && canvas != nullptr && canvas->contains_draw(m_hit_draw);
}
