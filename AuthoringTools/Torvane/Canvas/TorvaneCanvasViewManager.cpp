#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QRect>
#include <QTimeLine>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

constexpr int animation_duration_ms = 250;
constexpr int animation_interval_ms = 20;
// 1 / ln 256: the slider spans ln(32 x) from 0 (a thirty-second of the picture's height
// visible) to ln 256 (eight picture heights).
constexpr double slider_log_scale = 0.18033688011112042;

const char* const right_only = "RIGHT_CANVAS_ONLY";
const char* const left_only = "LEFT_CANVAS_ONLY";

// A view the canvases can show: positive, finite sizes and a finite centre.
bool is_showable(const VRect& r)
{
    return std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0.0 && r.height > 0.0 &&
           std::isfinite(r.centre.x) && std::isfinite(r.centre.y) && std::isfinite(r.angle);
}

// Whether two views are one once written to a project file, which keeps them in 32-bit floats.
bool same_when_stored(const VRect& a, const VRect& b)
{
    const auto f = [](double v) { return static_cast<float>(v); };
    return f(a.width) == f(b.width) && f(a.height) == f(b.height) && f(a.angle) == f(b.angle) &&
           f(a.centre.x) == f(b.centre.x) && f(a.centre.y) == f(b.centre.y);
}

// Values below lo become lo, above hi become hi (lo <= hi).
double clamp_into(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

TorvaneCanvasViewManager::TorvaneCanvasViewManager(TorvaneMain* main_in)
    : view_timeline(new QTimeLine(animation_duration_ms, this)), main(main_in),
      session(main_in ? main_in->inq_session() : nullptr), canvas_visibility(right_only)
{
    // The time line's ease-in-out curve shape.
    view_timeline->setEasingCurve(QEasingCurve::InOutSine);
    view_timeline->setUpdateInterval(animation_interval_ms);
    connect(view_timeline, &QTimeLine::valueChanged, this, &TorvaneCanvasViewManager::animate_view_tick);
    // At the end of an animation the pending visibility first, then the pending mouse move.
    connect(view_timeline, &QTimeLine::finished, this,
            &TorvaneCanvasViewManager::change_canvas_visibility_after_view_change);
    connect(view_timeline, &QTimeLine::finished, this,
            &TorvaneCanvasViewManager::move_mouse_after_view_change_internal);
}

TorvaneCanvasViewManager::~TorvaneCanvasViewManager() = default;

// ---- the program around the manager ---------------------------------------------------

VRect TorvaneCanvasViewManager::inq_photograph_rect() const
{
    if (session == nullptr || session->inq_project() == nullptr)
        return VRect();
    const BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
    if (image == nullptr || !image->has_image())
        return VRect();
    return image->inq_image_size();
}

TorvaneModeBase* TorvaneCanvasViewManager::inq_place_mode(int role) const
{
    if (main == nullptr)
        return nullptr;
    switch (role) {
    case TorvaneModeBase::right_role:
        return main->inq_main_mode();
    case TorvaneModeBase::left_role:
        return main->inq_left_mode();
    case TorvaneModeBase::navigator_role:
        return main->inq_navigator_mode();
    default:
        return nullptr;
    }
}

TorvaneCanvas* TorvaneCanvasViewManager::inq_place_canvas(int role) const
{
    if (main == nullptr)
        return nullptr;
    switch (role) {
    case TorvaneModeBase::right_role:
        return main->inq_right_canvas();
    case TorvaneModeBase::left_role:
        return main->inq_left_canvas();
    case TorvaneModeBase::navigator_role:
        return main->inq_navigator_canvas();
    default:
        return nullptr;
    }
}

VQCanvas* TorvaneCanvasViewManager::inq_place_drawing_canvas(int role) const
{
    TorvaneCanvas* canvas = inq_place_canvas(role);
    return canvas ? canvas->inq_canvas() : nullptr;
}

void TorvaneCanvasViewManager::refresh_place(int role)
{
    if (TorvaneCanvas* canvas = inq_place_canvas(role))
        canvas->refresh(QRect());
}

bool TorvaneCanvasViewManager::inq_lite_mode() const
{
    return session != nullptr && session->inq_lite_mode();
}

const BodySculpting::Skeleton* TorvaneCanvasViewManager::inq_person_skeleton() const
{
    return session ? session->inq_current_skeleton() : nullptr;
}

const BodySculpting::BodyModelFace* TorvaneCanvasViewManager::inq_person_face() const
{
    return session ? session->inq_current_face() : nullptr;
}

void TorvaneCanvasViewManager::move_mouse_of_current_mode(const VPoint2D& image_point)
{
    if (TorvaneModeBase* mode = inq_place_mode(TorvaneModeBase::right_role))
        mode->move_mouse_to_image_point(image_point);
}

// ---- views ------------------------------------------------------------------------------

int TorvaneCanvasViewManager::inq_main_role() const
{
    return canvas_visibility == VString(left_only) ? TorvaneModeBase::left_role : TorvaneModeBase::right_role;
}

TorvaneCanvas* TorvaneCanvasViewManager::inq_main_canvas() const
{
    return inq_place_canvas(inq_main_role());
}

VQCanvas* TorvaneCanvasViewManager::inq_main_drawing_canvas() const
{
    return inq_place_drawing_canvas(inq_main_role());
}

VRect TorvaneCanvasViewManager::fit_to_main_canvas(const VRect& target) const
{
    const VQCanvas* canvas = inq_main_drawing_canvas();
    return canvas ? canvas->inq_view_rect_for(target) : VRect();
}

VRect TorvaneCanvasViewManager::as_whole_picture_when_stored_alike(const VRect& target) const
{
    // A reopened project's view went through the file's floats: when it cannot be told from
    // the whole picture's view, it is that view to the last bit, so the canvases sample the
    // photograph exactly where they did before saving (a view off by 1e-5 pixel moves a
    // noisy picture's rounding, and the last row's centres lie on the picture's edge).
    const VRect whole = inq_image_rect();
    return same_when_stored(target, fit_to_main_canvas(whole)) ? whole : target;
}

void TorvaneCanvasViewManager::set_view_rect(QZBoundsChanged change_source, VRect new_bounds)
{
    const VRect photograph = inq_photograph_rect();
    if (photograph.is_empty())
        return;
    // A degenerate view (a zoom factor driven to zero or below, a non-finite size) would
    // collapse the canvases' views and put a zero height into the slider's logarithm.
    if (!is_showable(new_bounds))
        return;
    if (change_source != BOUNDS_FROM_LEFT_CANVAS) {
        if (TorvaneModeBase* mode = inq_place_mode(TorvaneModeBase::left_role)) {
            mode->show_view_rect(new_bounds);
            mode->view_changed();
            refresh_place(TorvaneModeBase::left_role);
        }
    }
    if (change_source != BOUNDS_FROM_RIGHT_CANVAS) {
        if (TorvaneModeBase* mode = inq_place_mode(TorvaneModeBase::right_role)) {
            mode->show_view_rect(new_bounds);
            mode->view_changed();
            refresh_place(TorvaneModeBase::right_role);
        }
    }
    // The navigator outlines what the main canvas shows: the bounds widened to its shape,
    // which differ from the bounds asked for when they were fitted to a canvas of another
    // width (an animation begun before the canvases' layout changed).
    if (change_source != BOUNDS_FROM_NAVIGATOR) {
        if (TorvaneModeBase* mode = inq_place_mode(TorvaneModeBase::navigator_role)) {
            const VRect shown = inq_visible_rect();
            mode->show_view_rect(is_showable(shown) ? shown : new_bounds);
            refresh_place(TorvaneModeBase::navigator_role);
        }
    }
    const double x = new_bounds.height / photograph.height;
    emit setZoomSlider(100.0 * std::log(32.0 * x) * slider_log_scale);
}

void TorvaneCanvasViewManager::animate_view_tick(double s)
{
    const VPoint2D centre = anim_from.centre * (1.0 - s) + anim_to.centre * s;
    const double width = (1.0 - s) * anim_from.width + s * anim_to.width;
    const double height = (1.0 - s) * anim_from.height + s * anim_to.height;
    set_view_rect(BOUNDS_FROM_OTHER, VRect(centre, width, height, 0.0));
}

void TorvaneCanvasViewManager::zoom_canvases(double scaling)
{
    const VRect photograph = inq_photograph_rect();
    if (photograph.is_empty())
        return;
    const VRect visible = inq_visible_rect();
    const double f = std::pow(2.0, 0.08 * scaling) * 0.03125 * photograph.height / visible.height;
    set_view_rect(BOUNDS_FROM_OTHER, visible.inq_scaled_size(f));
}

void TorvaneCanvasViewManager::zoom_by(double factor)
{
    set_view_rect(BOUNDS_FROM_OTHER, inq_visible_rect().inq_scaled_size(factor));
}

// ---- animation --------------------------------------------------------------------------

void TorvaneCanvasViewManager::animate_to(const VRect& target, bool wait_for_trigger, int duration)
{
    start_animation(target, wait_for_trigger, duration, false);
}

void TorvaneCanvasViewManager::restore_view(const VRect& saved, bool wait_for_trigger, int duration)
{
    start_animation(saved, wait_for_trigger, duration, true);
}

void TorvaneCanvasViewManager::start_animation(const VRect& target, bool wait_for_trigger, int duration, bool restoring)
{
    if (inq_main_drawing_canvas() == nullptr || !is_showable(target))
        return;
    view_timeline->stop();
    view_timeline->setDuration(duration > 0 ? duration : animation_duration_ms);
    anim_to = target;
    anim_from = inq_visible_rect();
    animation_pending = false;
    anim_restores = restoring;
    if (wait_for_trigger) {
        // The canvas layout is about to change; trigger_animation starts once it settled.
        // The whole picture's view is told apart now, against the canvas that shows it:
        // fitted to the new canvas it would otherwise keep the old canvas's shape and show
        // the photograph smaller than the new canvas allows.
        anim_to = as_whole_picture_when_stored_alike(target);
        animation_pending = true;
        return;
    }
    anim_to = fitted_target(target);
    view_timeline->start();
}

VRect TorvaneCanvasViewManager::fitted_target(const VRect& target) const
{
    const VRect stored = as_whole_picture_when_stored_alike(target);
    const VRect shaped = fit_to_main_canvas(stored);
    const VRect fitted = centred_where_whole(shaped);
    const VRect picture = inq_image_rect();
    const VQCanvas* canvas = inq_main_drawing_canvas();
    if (!anim_restores || picture.is_empty() || canvas == nullptr || !is_showable(shaped))
        return fitted;
    // A saved view of another shape than this canvas was saved from a canvas of another
    // size: shown here it would show another part of the picture, cut where the saved one
    // was not. By more than two of the canvas's pixels, so that a window a pixel larger or
    // smaller still shows the view it was saved with.
    const double canvas_pixels = canvas->height() / shaped.height;
    if ((shaped.width - stored.width) * canvas_pixels > 2.0 || (shaped.height - stored.height) * canvas_pixels > 2.0)
        return fit_to_main_canvas(picture);
    // By more than a pixel of the photograph: a view as tall (wide) as the picture leaves
    // no room.
    const auto room = [](double view, double whole) { return view > whole + 1.0; };
    const auto cut = [](double view, double whole) { return view < whole - 1.0; };
    if ((room(fitted.height, picture.height) && cut(fitted.width, picture.width)) ||
        (room(fitted.width, picture.width) && cut(fitted.height, picture.height)))
        return fit_to_main_canvas(picture);
    return fitted;
}

void TorvaneCanvasViewManager::trigger_animation()
{
    if (animation_pending && inq_main_drawing_canvas() != nullptr) {
        anim_from = inq_visible_rect();
        anim_to = fitted_target(anim_to);
        const TorvaneModeBase* mode = inq_place_mode(TorvaneModeBase::right_role);
        // A section that zooms shows the whole body, or the whole picture, when the view
        // does not hold the body.
        const TorvaneSectionRow* section = mode ? TorvaneSectionRegistry::find_by_mode(mode->inq_name()) : nullptr;
        if (section != nullptr && section->mode == mode->inq_name() && section->zoom != TorvaneSectionRow::Zoom::keep) {
            const VRect body = inq_body_rect();
            if (!body.inq_is_inside_rect(anim_to))
                anim_to = fit_to_main_canvas(section->zoom == TorvaneSectionRow::Zoom::body ? body : inq_image_rect());
        }
        view_timeline->start();
        animation_pending = false;
    }
    canvas_visibility_changed = false;
}

bool TorvaneCanvasViewManager::is_animating() const
{
    return view_timeline->state() == QTimeLine::Running;
}

void TorvaneCanvasViewManager::end_view_work_of_closed_document()
{
    // Its ticks would go on drawing the closed document's views into whatever the canvases
    // show next, and at its end put the next document at a view that was the closed one's.
    view_timeline->stop();
    animation_pending = false;
    pending_canvas_visibility = VString();
    mouse_target = VPoint2D();
}

// ---- zooms ------------------------------------------------------------------------------

void TorvaneCanvasViewManager::zoom_to_picture()
{
    if (inq_place_canvas(TorvaneModeBase::left_role) == nullptr || inq_main_drawing_canvas() == nullptr)
        return;
    view_timeline->stop();
    view_timeline->setDuration(animation_duration_ms);
    anim_to = inq_image_rect();
    anim_from = inq_visible_rect();
    animation_pending = false;
    if (!is_showable(anim_to))
        return;
    anim_to = fit_to_main_canvas(anim_to);
    view_timeline->start();
}

void TorvaneCanvasViewManager::zoom_to_body()
{
    if (inq_place_canvas(TorvaneModeBase::left_role) == nullptr)
        return;
    if (inq_lite_mode())
        zoom_to_picture();
    else
        animate_to(inq_body_rect(), false, animation_duration_ms);
}

void TorvaneCanvasViewManager::zoom_to_face()
{
    if (inq_place_canvas(TorvaneModeBase::left_role) == nullptr)
        return;
    if (inq_lite_mode())
        zoom_to_picture();
    else
        animate_to(inq_face_rect(), false, animation_duration_ms);
}

void TorvaneCanvasViewManager::show_picture()
{
    if (inq_place_canvas(TorvaneModeBase::left_role) == nullptr || inq_main_drawing_canvas() == nullptr)
        return;
    set_view_rect(BOUNDS_FROM_OTHER, fit_to_main_canvas(inq_image_rect()));
}

void TorvaneCanvasViewManager::show_body()
{
    if (inq_place_canvas(TorvaneModeBase::left_role) == nullptr || inq_main_drawing_canvas() == nullptr)
        return;
    set_view_rect(BOUNDS_FROM_OTHER, fit_to_main_canvas(inq_body_rect()));
}

void TorvaneCanvasViewManager::show_face()
{
    if (inq_place_canvas(TorvaneModeBase::left_role) == nullptr || inq_main_drawing_canvas() == nullptr)
        return;
    set_view_rect(BOUNDS_FROM_OTHER, fit_to_main_canvas(inq_face_rect()));
}

// ---- rectangles -------------------------------------------------------------------------

VRect TorvaneCanvasViewManager::inq_image_rect() const
{
    const VRect photograph = inq_photograph_rect();
    return photograph.is_empty() ? VRect() : VRect(photograph.width, photograph.height);
}

VRect TorvaneCanvasViewManager::inq_visible_rect() const
{
    const VQCanvas* canvas = inq_main_drawing_canvas();
    return canvas ? canvas->inq_visible_image_rect() : VRect();
}

VRect TorvaneCanvasViewManager::inq_body_rect() const
{
    const BodySculpting::Skeleton* skeleton = inq_lite_mode() ? nullptr : inq_person_skeleton();
    // Without a person there is no body to frame: the whole picture stands in for it.
    if (skeleton == nullptr)
        return inq_image_rect();
    VRect b = skeleton->inq_bounding_rect(false);
    const double s = skeleton->inq_face_rect().height;
    if (b.width > b.height) {
        b.set_width(b.width + s);
        b.set_height(b.height + 2.0 * s);
    } else {
        b.set_width(b.width + 2.0 * s);
        b.set_height(b.height + s);
    }
    return b.inq_intersection(inq_image_rect());
}

VRect TorvaneCanvasViewManager::inq_face_rect() const
{
    const BodySculpting::BodyModelFace* face = inq_lite_mode() ? nullptr : inq_person_face();
    if (face == nullptr)
        return inq_image_rect();
    return face->inq_face_rect().inq_scaled_size(1.5);
}

VRect TorvaneCanvasViewManager::centred_where_whole(VRect view) const
{
    const VRect picture = inq_image_rect();
    if (picture.is_empty())
        return view;
    if (view.width >= picture.width)
        view.centre.x = picture.centre.x;
    if (view.height >= picture.height)
        view.centre.y = picture.centre.y;
    return view;
}

void TorvaneCanvasViewManager::centre_whole_picture()
{
    if (is_animating())
        return;
    const VRect visible = inq_visible_rect();
    const VRect centred = centred_where_whole(visible);
    // Far below a pixel: a view centred already is left alone (no redraw).
    const double tolerance = 1e-6 * std::max(visible.width, visible.height);
    if (is_showable(centred) && (std::abs(centred.centre.x - visible.centre.x) > tolerance ||
                                 std::abs(centred.centre.y - visible.centre.y) > tolerance))
        set_view_rect(BOUNDS_FROM_OTHER, centred);
}

VRect TorvaneCanvasViewManager::inq_view_rect_for(const VRect& target) const
{
    VRect v = fit_to_main_canvas(target);
    const VPoint2D c = inq_image_rect().centre;
    // Where the view is wider (taller) than the target, its centre may move as far toward
    // the picture's centre as keeps the target inside it.
    const double lo_x = target.inq_leftmost() + v.width / 2.0;
    const double hi_x = target.inq_rightmost() - v.width / 2.0;
    if (hi_x < lo_x)
        v.centre.x = clamp_into(c.x, hi_x, lo_x);
    const double lo_y = target.inq_topmost() + v.height / 2.0;
    const double hi_y = target.inq_bottommost() - v.height / 2.0;
    if (hi_y < lo_y)
        v.centre.y = clamp_into(c.y, hi_y, lo_y);
    v.centre.valid = true;
    return v;
}

// ---- canvas visibility ------------------------------------------------------------------

void TorvaneCanvasViewManager::request_canvas_visibility(const VString& visibility)
{
    if (is_animating()) {
        pending_canvas_visibility = visibility;
        return;
    }
    canvas_visibility_changed = canvas_visibility_changed || visibility != canvas_visibility;
    canvas_visibility = visibility;
    emit changeCanvasVisibility(visibility.to_qstring());
}

void TorvaneCanvasViewManager::change_canvas_visibility_after_view_change()
{
    if (pending_canvas_visibility.is_empty())
        return;
    canvas_visibility = pending_canvas_visibility;
    pending_canvas_visibility = VString();
    emit changeCanvasVisibility(canvas_visibility.to_qstring());
}

void TorvaneCanvasViewManager::set_canvas_visibility(QString visibility)
{
    const VString v(visibility);
    const bool changed = v != canvas_visibility;
    canvas_visibility = v;
    if (!changed)
        return;
    if (v != VString(right_only)) {
        if (TorvaneModeBase* mode = inq_place_mode(TorvaneModeBase::left_role)) {
            mode->update_display_image();
            refresh_place(TorvaneModeBase::left_role);
        }
    }
    if (v != VString(left_only)) {
        if (TorvaneModeBase* mode = inq_place_mode(TorvaneModeBase::right_role)) {
            mode->update_display_image();
            refresh_place(TorvaneModeBase::right_role);
        }
    }
}

bool TorvaneCanvasViewManager::inq_canvas_visibility_changed()
{
    return canvas_visibility_changed;
}

// ---- the mouse pointer after a view change ----------------------------------------------

void TorvaneCanvasViewManager::move_mouse_after_view_change(const VPoint2D& image_point)
{
    if (is_animating())
        mouse_target = image_point;
    else
        move_mouse_of_current_mode(image_point);
}

void TorvaneCanvasViewManager::move_mouse_after_view_change_internal()
{
    if (mouse_target.valid)
        move_mouse_of_current_mode(mouse_target);
    mouse_target = VPoint2D();
}
