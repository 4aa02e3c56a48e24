#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QObject>
#include <QString>

class QTimeLine;
class TorvaneCanvas;
class TorvaneMain;
class TorvaneSession;

// The source of a view change; the canvas it names is not updated again.
enum QZBoundsChanged
{
    BOUNDS_FROM_LEFT_CANVAS = 0,
    BOUNDS_FROM_RIGHT_CANVAS = 1,
    BOUNDS_FROM_NAVIGATOR = 2,
    BOUNDS_FROM_OTHER = 3
};

// Decides which part of the picture the canvases show and which canvases are visible:
// moves the views of the three canvas places together, animates zooms to the picture,
// the body or the face, answers the navigator's zoom slider and keeps it in step, and
// holds the canvas visibility ("RIGHT_CANVAS_ONLY", "LEFT_CANVAS_ONLY",
// "BOTH_CANVASES") the main window follows. Published to QML as "view_manager".
class TorvaneCanvasViewManager : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneCanvasViewManager(TorvaneMain* main_in);
    ~TorvaneCanvasViewManager() override;

signals:
    void setZoomSlider(double slider_value);
    void changeCanvasVisibility(QString canvasVisibility);

public slots:
    void set_view_rect(QZBoundsChanged change_source, OrvixVisionLib::VRect new_bounds);
    void animate_view_tick(double s);
    void change_canvas_visibility_after_view_change();
    void move_mouse_after_view_change_internal();
    bool inq_canvas_visibility_changed();

public:
    Q_INVOKABLE void zoom_canvases(double scaling);
    Q_INVOKABLE void zoom_to_picture();
    Q_INVOKABLE void zoom_to_face();
    Q_INVOKABLE void zoom_to_body();
    Q_INVOKABLE void trigger_animation();
    Q_INVOKABLE void set_canvas_visibility(QString visibility);

    void animate_to(const OrvixVisionLib::VRect& target, bool wait_for_trigger, int duration);
    void request_canvas_visibility(const OrvixVisionLib::VString& visibility);
    const OrvixVisionLib::VString& inq_canvas_visibility() const { return canvas_visibility; }
    OrvixVisionLib::VRect inq_image_rect() const;
    OrvixVisionLib::VRect inq_visible_rect() const;
    OrvixVisionLib::VRect inq_body_rect() const;
    OrvixVisionLib::VRect inq_face_rect() const;
    OrvixVisionLib::VRect inq_view_rect_for(const OrvixVisionLib::VRect& target) const;
    bool is_animating() const;
    TorvaneCanvas* inq_main_canvas() const;
    void show_picture();
    void show_body();
    void show_face();
    void zoom_by(double factor);
    void move_mouse_after_view_change(const OrvixVisionLib::VPoint2D& image_point);
    void set_target_rect(const OrvixVisionLib::VRect& rect) { anim_to = rect; }

private:
    QTimeLine* view_timeline = nullptr;
    OrvixVisionLib::VRect anim_from;
    OrvixVisionLib::VRect anim_to;
    bool animation_pending = false;
    TorvaneMain* main = nullptr;
    TorvaneSession* session = nullptr;
    OrvixVisionLib::VString canvas_visibility;
    bool canvas_visibility_changed = false;
    OrvixVisionLib::VString pending_canvas_visibility;
    OrvixVisionLib::VPoint2D mouse_target;
};
