#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QObject>
#include <QString>

class QTimeLine;
class TorvaneCanvas;
class TorvaneMain;
class TorvaneModeBase;
class TorvaneSession;
class VQCanvas;

namespace BodySculpting {
class BodyModelFace;
class Skeleton;
} // namespace BodySculpting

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
//
// Views travel as image rectangles; the manager asks the mode attached to each place
// to show them. A rectangle of zero, negative or non-finite size is refused and the
// views stay where they are. GUI thread only.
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
    // The view a project opens at, animated to as animate_to does: the view saved with it,
    // which has the shape of the canvas it was saved from. A saved view that does not fit
    // this canvas (of another shape, so saved at another window size) shows the whole
    // picture, in the middle: fitted here it would show another part of the picture, cut
    // off where the saved one was not. So does a saved view that, fitted to this canvas,
    // leaves room around the picture down (across) while it cuts the picture across (down):
    // a part cut off at one side only would look like a fault.
    void restore_view(const OrvixVisionLib::VRect& saved, bool wait_for_trigger, int duration);
    void request_canvas_visibility(const OrvixVisionLib::VString& visibility);
    const OrvixVisionLib::VString& inq_canvas_visibility() const { return canvas_visibility; }
    OrvixVisionLib::VRect inq_image_rect() const;
    OrvixVisionLib::VRect inq_visible_rect() const;
    OrvixVisionLib::VRect inq_body_rect() const;
    OrvixVisionLib::VRect inq_face_rect() const;
    OrvixVisionLib::VRect inq_view_rect_for(const OrvixVisionLib::VRect& target) const;
    bool is_animating() const;
    // The closed document's view work ends with it: a running or pending animation stops,
    // and the visibility and pointer move waiting for its end are dropped.
    void end_view_work_of_closed_document();
    TorvaneCanvas* inq_main_canvas() const;
    void show_picture();
    void show_body();
    void show_face();
    void zoom_by(double factor);
    // Where the main canvas's view holds the picture's whole width (height), the picture
    // is put in the middle across (down) it: after the window's size changed, a view kept
    // from before would leave it off to one side. Nothing while the view animates.
    void centre_whole_picture();
    void move_mouse_after_view_change(const OrvixVisionLib::VPoint2D& image_point);
    void set_target_rect(const OrvixVisionLib::VRect& rect) { anim_to = rect; }

protected:
    // ---- what the manager reads of, and does to, the program around it ----------
    // By default the main object's places and modes and the session's current person.
    // Roles are the modes' canvas roles: 2 right, 1 left, 0 navigator.
    // The photograph's rectangle (top-left at the origin); empty without a project whose
    // image holds a photograph.
    virtual OrvixVisionLib::VRect inq_photograph_rect() const;
    virtual TorvaneModeBase* inq_place_mode(int role) const;
    // Null until QML has connected the canvas items.
    virtual TorvaneCanvas* inq_place_canvas(int role) const;
    // The drawing surface of that place's overlay canvas; null before it exists.
    virtual VQCanvas* inq_place_drawing_canvas(int role) const;
    virtual void refresh_place(int role);
    virtual bool inq_lite_mode() const;
    // The current person's skeleton (not the edited target's) and face record; null
    // without a person.
    virtual const BodySculpting::Skeleton* inq_person_skeleton() const;
    virtual const BodySculpting::BodyModelFace* inq_person_face() const;
    // The current (right-canvas) mode moves the mouse pointer over the image point.
    virtual void move_mouse_of_current_mode(const OrvixVisionLib::VPoint2D& image_point);

private:
    // 1 (left) when the visibility is exactly "LEFT_CANVAS_ONLY", else 2 (right).
    int inq_main_role() const;
    VQCanvas* inq_main_drawing_canvas() const;
    // The main canvas's own fit of the target, before any pull toward the centre; the
    // default rectangle without a main canvas.
    OrvixVisionLib::VRect fit_to_main_canvas(const OrvixVisionLib::VRect& target) const;
    // The picture's rectangle when the target is the whole picture's view as a project file
    // keeps it (32-bit floats), else the target.
    OrvixVisionLib::VRect as_whole_picture_when_stored_alike(const OrvixVisionLib::VRect& target) const;
    // The view with its centre on the picture's across (down) where it is at least as wide
    // (tall) as the picture: a view restored from a project, or kept from a canvas of
    // another shape, shows the picture in the middle, never off to one side.
    OrvixVisionLib::VRect centred_where_whole(OrvixVisionLib::VRect view) const;
    void start_animation(const OrvixVisionLib::VRect& target, bool wait_for_trigger, int duration, bool restoring);
    // Where the animation ends on the main canvas as it is now: the target fitted to it and
    // centred where it holds the whole picture; for a restored view (restore_view) the whole
    // picture where the saved view does not fit the canvas or the fitted view holds the
    // picture one way only.
    OrvixVisionLib::VRect fitted_target(const OrvixVisionLib::VRect& target) const;

    QTimeLine* view_timeline = nullptr;
    OrvixVisionLib::VRect anim_from;
    OrvixVisionLib::VRect anim_to;
    bool animation_pending = false;
    // The animation goes to a project's saved view (restore_view).
    bool anim_restores = false;
    TorvaneMain* main = nullptr;
    TorvaneSession* session = nullptr;
    OrvixVisionLib::VString canvas_visibility;
    bool canvas_visibility_changed = false;
    OrvixVisionLib::VString pending_canvas_visibility;
    OrvixVisionLib::VPoint2D mouse_target;
};
