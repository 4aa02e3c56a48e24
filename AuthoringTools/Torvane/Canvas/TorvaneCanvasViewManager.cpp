#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"

#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QTimeLine>

TorvaneCanvasViewManager::TorvaneCanvasViewManager(TorvaneMain* main_in)
    : view_timeline(new QTimeLine(250)), main(main_in), session(main_in ? main_in->inq_session() : nullptr),
      canvas_visibility("RIGHT_CANVAS_ONLY")
{
}

TorvaneCanvasViewManager::~TorvaneCanvasViewManager()
{
    delete view_timeline;
}

void TorvaneCanvasViewManager::set_view_rect(QZBoundsChanged, OrvixVisionLib::VRect) {}
void TorvaneCanvasViewManager::animate_view_tick(double) {}
void TorvaneCanvasViewManager::change_canvas_visibility_after_view_change() {}
void TorvaneCanvasViewManager::move_mouse_after_view_change_internal() {}

bool TorvaneCanvasViewManager::inq_canvas_visibility_changed()
{
    return canvas_visibility_changed;
}

void TorvaneCanvasViewManager::zoom_canvases(double) {}
void TorvaneCanvasViewManager::zoom_to_picture() {}
void TorvaneCanvasViewManager::zoom_to_face() {}
void TorvaneCanvasViewManager::zoom_to_body() {}
void TorvaneCanvasViewManager::trigger_animation() {}

void TorvaneCanvasViewManager::set_canvas_visibility(QString visibility)
{
    canvas_visibility = OrvixVisionLib::VString(visibility);
}

void TorvaneCanvasViewManager::animate_to(const OrvixVisionLib::VRect&, bool, int) {}

void TorvaneCanvasViewManager::request_canvas_visibility(const OrvixVisionLib::VString& visibility)
{
    canvas_visibility = visibility;
    emit changeCanvasVisibility(visibility.to_qstring());
}

OrvixVisionLib::VRect TorvaneCanvasViewManager::inq_image_rect() const
{
    return OrvixVisionLib::VRect();
}

OrvixVisionLib::VRect TorvaneCanvasViewManager::inq_visible_rect() const
{
    return OrvixVisionLib::VRect();
}

OrvixVisionLib::VRect TorvaneCanvasViewManager::inq_body_rect() const
{
    return OrvixVisionLib::VRect();
}

OrvixVisionLib::VRect TorvaneCanvasViewManager::inq_face_rect() const
{
    return OrvixVisionLib::VRect();
}

OrvixVisionLib::VRect TorvaneCanvasViewManager::inq_view_rect_for(const OrvixVisionLib::VRect& target) const
{
    return target;
}

bool TorvaneCanvasViewManager::is_animating() const
{
    return view_timeline->state() == QTimeLine::Running;
}

TorvaneCanvas* TorvaneCanvasViewManager::inq_main_canvas() const
{
    return nullptr;
}

void TorvaneCanvasViewManager::show_picture() {}
void TorvaneCanvasViewManager::show_body() {}
void TorvaneCanvasViewManager::show_face() {}
void TorvaneCanvasViewManager::zoom_by(double) {}
void TorvaneCanvasViewManager::move_mouse_after_view_change(const OrvixVisionLib::VPoint2D&) {}
