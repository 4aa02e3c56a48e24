/*
 * Keeps one current view and derives from it the transform used for painting, for picking and for
 * converting points, so that these agree with each other. A wanted image rectangle is stored in
 * view_rect, and apply_view_rect turns it, with view_angle and the widget height, into the view;
 * storing a rectangle or angle alone moves nothing. Animated changes run from view_from to view_to
 * on a timeline whose ticks overwrite view, which is why apply_view_rect stops the timeline first.
 * Drawers are owned through one list without duplicates. Input events go unchanged to the attached
 * controller and are dropped when there is none.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"
#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimeLine>
#include <QTransform>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The bounding box of the rectangle turned by the angle (degrees) about its centre.
QRectF rotated_bounds(const QRectF& rect, double angle)
{
    // QTransform puts each new operation in front of the earlier ones, so a point first moves the
    // centre to the origin, then turns, then moves back. A 4 x 2 rectangle turned by 90 degrees
    // gives a 2 x 4 box about the same centre.
    const QPointF c = rect.center();
    QTransform m;
    m.translate(c.x(), c.y());
    m.rotate(angle);
    m.translate(-c.x(), -c.y());
    return m.mapRect(rect);
}

// Widget pixels per image unit that fit `extent` image units into `pixels`; false when
// the extent is zero, negative or not finite, or the result is not finite.
bool fitted_scale(double pixels, double extent, double& scale)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected too.
    if (!(extent > 0.0) || !std::isfinite(extent))
        return false;
    const double s = pixels / extent;
    // A tiny positive extent can still overflow the division: 600 pixels over 1e-308 units is
    // infinite.
    if (!std::isfinite(s))
        return false;
    scale = s;
    return true;
}

// Centre and angle of a fitted view; false (view untouched) when the centre is not finite.
bool set_fitted_view(VQCanvasView& view, const QRectF& rect, double angle, double scale)
{
    const QPointF c = rect.center();
    // All checks come before the first write, so the view is either changed as a whole or not at
    // all.
    if (!std::isfinite(c.x()) || !std::isfinite(c.y()) || !std::isfinite(angle))
        return false;
    view.centre = c;
    view.angle = angle;
    view.scale = scale;
    return true;
}

QRectF axis_aligned_q_rect(const VRect& target)
{
    // VRect stores its centre while QRectF wants the top left corner: centre (10, 20) with size 4
    // x 6 starts at (8, 17).
    return QRectF(target.centre.x - target.width * 0.5, target.centre.y - target.height * 0.5, target.width,
                  target.height);
}

} // namespace

VQCanvas::VQCanvas(QWidget* parent) : QWidget(parent)
{
    // Key events reach a widget only while it has the focus, which a click gives it here.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    // A run lasts 240 ms with a tick about every 20 ms, so roughly twelve steps. The canvas is the
    // parent and deletes the timeline.
    view_timeline = new QTimeLine(240, this);
    view_timeline->setEasingCurve(QEasingCurve(QEasingCurve::InOutSine));
    view_timeline->setUpdateInterval(20);
    connect(view_timeline, &QTimeLine::valueChanged, this, &VQCanvas::animate_view_tick);
    // QTimeLine emits finished only when it reaches its end, not when stop() cuts it short.
    connect(view_timeline, &QTimeLine::finished, this, &VQCanvas::animate_view_end);

    // Headless runs may have no screen at all.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty() && screens.front() != nullptr) {
        const double dpi = screens.front()->logicalDotsPerInch();
        // A zero, negative or non-finite value keeps fallback_dpi.
        if (dpi > 0.0 && std::isfinite(dpi))
            screen_dpi = dpi;
    }
}

VQCanvas::~VQCanvas()
{
    delete_all_draws();
}

// ---- the view transform and fitting ---------------------------------------------------

void VQCanvas::to_transform(const VQCanvasView& view, QTransform& transform, int w, int h)
{
    // The calls read in the opposite order to what a point goes through: minus the view centre,
    // turn, scale, then shift to the widget centre. With scale 2, angle 0, centre (10, 10) and a
    // 200 x 100 widget, image point (15, 10) becomes (5, 0), then (10, 0), then (110, 50).
    transform.reset();
    transform.translate(w * 0.5, h * 0.5);
    transform.scale(view.scale, view.scale);
    transform.rotate(view.angle, Qt::ZAxis);
    transform.translate(-view.centre.x(), -view.centre.y());
}

void VQCanvas::fit_height(VQCanvasView& view, const QRectF& rect, double angle, int h)
{
    // A 400 x 100 rectangle turned by 90 degrees has a box 400 high, so 200 pixels give a scale of
    // 0.5. The width is not looked at and may run past the widget.
    double scale = 0.0;
    if (fitted_scale(h, rotated_bounds(rect, angle).height(), scale))
        set_fitted_view(view, rect, angle, scale);
}

void VQCanvas::fit_width(VQCanvasView& view, const QRectF& rect, double angle, int w)
{
    // The counterpart of fit_height: here the height may run past the widget.
    double scale = 0.0;
    if (fitted_scale(w, rotated_bounds(rect, angle).width(), scale))
        set_fitted_view(view, rect, angle, scale);
}

void VQCanvas::fit_both(VQCanvasView& view, const QRectF& rect, double angle, int w, int h)
{
    const QRectF r2 = rotated_bounds(rect, angle);
    double sw = 0.0;
    double sh = 0.0;
    // Both sides must be fittable, and the smaller scale wins so that neither overflows: a 200 x
    // 100 box in 400 x 300 pixels gives 2 and 3, so 2 is used.
    if (fitted_scale(w, r2.width(), sw) && fitted_scale(h, r2.height(), sh))
        set_fitted_view(view, rect, angle, std::min(sw, sh));
}

double VQCanvas::normalise_degrees(double x)
{
    // Whole turns are taken off: 725 loses two of them and becomes 5.
    if (x >= 0.0)
        return x - std::floor(x / 360.0) * 360.0;
    // For -30 the floor is 0, so one turn is added and the result is 330. For -360 the floor is 1,
    // so two turns are added and the result is 360.
    const double r = x + (std::floor(x / -360.0) + 1.0) * 360.0;
    // Exact negative multiples of 360 end at 360, and so do tiny negative values through rounding;
    // both must become 0 to stay below the upper limit.
    return r == 360.0 ? 0.0 : r;
}

VQCanvasView VQCanvas::interpolate(const VQCanvasView& from, const VQCanvasView& to, double x)
{
    VQCanvasView v;
    v.scale = from.scale + (to.scale - from.scale) * x;
    v.centre = QPointF(from.centre.x() + (to.centre.x() - from.centre.x()) * x,
                       from.centre.y() + (to.centre.y() - from.centre.y()) * x);
    // With both angles in [0, 360) their difference lies strictly between -360 and 360, so one
    // correction is enough to bring it within half a turn. From 350 to 10 the difference is -340,
    // corrected to 20, and halfway the angle is 360. The result may thus pass 360, which shows the
    // same rotation.
    const double a = normalise_degrees(from.angle);
    double d = normalise_degrees(to.angle) - a;
    if (d < -180.0)
        d += 360.0;
    else if (d > 180.0)
        d -= 360.0;
    v.angle = a + d * x;
    return v;
}

// ---- drawers --------------------------------------------------------------------------

void VQCanvas::add_draw(VQDraw* draw)
{
    // Refusing a drawer that is already listed matters for ownership: delete_all_draws would
    // otherwise delete it twice.
    if (draw == nullptr || contains_draw(draw))
        return;
    draws.push_back(draw);
    draw->set_canvas(this);
}

void VQCanvas::add_draw_list(const std::vector<VQDraw*>& list)
{
    for (VQDraw* d : list)
        add_draw(d);
}

VQDraw* VQCanvas::remove_draw(VQDraw* draw)
{
    const auto it = std::find(draws.begin(), draws.end(), draw);
    if (draw == nullptr || it == draws.end())
        return nullptr;
    // The drawer is told it has no canvas before the caller takes it over, and with it the duty to
    // delete it.
    draw->set_canvas(nullptr);
    draws.erase(it);
    return draw;
}

std::vector<VQDraw*> VQCanvas::remove_draw_list(const std::vector<VQDraw*>& list)
{
    std::vector<VQDraw*> removed;
    removed.reserve(list.size());
    // The result has the length and order of the input, with null in the place of a drawer that
    // was not listed.
    for (VQDraw* d : list)
        removed.push_back(remove_draw(d));
    return removed;
}

void VQCanvas::delete_all_draws()
{
    // Emptied first, so that a drawer's destructor sees a consistent canvas.
    std::vector<VQDraw*> doomed;
    doomed.swap(draws);
    for (VQDraw* d : doomed)
        delete d;
}

bool VQCanvas::contains_draw(const VQDraw* draw) const
{
    // Compares addresses only and never follows the pointer, so a controller can ask about a
    // drawer that may already be deleted.
    return std::find(draws.begin(), draws.end(), draw) != draws.end();
}

double VQCanvas::inq_pick_tolerance() const
{
    // Dividing by the scale keeps the reach constant on the widget: 4 image units at scale 2, 16
    // at scale 0.5.
    return 8.0 / view.scale;
}

VQDraw* VQCanvas::pick_draw(const QPointF& image_point) const
{
    const double tolerance = inq_pick_tolerance();
    VQDraw* best = nullptr;
    double best_distance = 0.0;
    for (VQDraw* d : draws) {
        if (!d->visible || !d->pickable)
            continue;
        const double distance = d->inq_pick_distance(image_point);
        // The negated range test treats a negative or NaN distance as a miss, as well as one at or
        // beyond the tolerance.
        if (!(distance >= 0.0 && distance < tolerance))
            continue;
        // Z order decides before distance: a drawer at z 2 and distance 3 beats one at z 1 and
        // distance 0. When both are equal, the drawer listed first stays.
        if (best == nullptr || d->inq_z_order() > best->inq_z_order() ||
            (d->inq_z_order() == best->inq_z_order() && distance < best_distance)) {
            best = d;
            best_distance = distance;
        }
    }
    return best;
}

// ---- controller ---------------------------------------------------------------------------

void VQCanvas::attach_controller(VQCanvasController* controller_in)
{
    // An attached controller is not replaced; it must be detached first. The canvas only keeps the
    // pointer and does not own the controller. VQCanvasController::attach calls this after
    // recording the canvas on its own side.
    if (controller != nullptr) {
        OrvixVisionLib::report_diagnostic("VQCanvas::attach_controller -- the controller is already set\n");
        return;
    }
    controller = controller_in;
}

void VQCanvas::detach_controller()
{
    if (controller == nullptr) {
        OrvixVisionLib::report_diagnostic("VQCanvas::detach_controller -- the controller is not set\n");
        return;
    }
    controller = nullptr;
}

void VQCanvas::touch_pan(const VPoint2D& delta)
{
    if (controller != nullptr)
        controller->touch_pan(delta);
}

void VQCanvas::touch_zoom(const VPoint2D& centre, double factor)
{
    if (controller != nullptr)
        controller->touch_zoom(centre, factor);
}

// ---- view -----------------------------------------------------------------------------

QTransform VQCanvas::inq_transform() const
{
    QTransform t;
    // Built from the present widget size at each call, so nothing cached has to follow a resize.
    to_transform(view, t, width(), height());
    return t;
}

void VQCanvas::apply_view_rect()
{
    // isNull needs both sides to be zero. A rectangle with only one zero side goes on, and
    // fit_height then decides whether the view changes.
    if (view_rect.isNull())
        return;
    // A running animation would overwrite the fitted view at its next tick.
    stop_view_animation();
    fit_height(view, view_rect, view_angle, height());
    if (controller != nullptr)
        controller->view_changed();
}

void VQCanvas::set_view_rect_animated(const QRectF& rect)
{
    // With a current rectangle 500 units high, moves of up to 5 units jump. While view_rect is
    // still null the tolerance is 0, so the first real rectangle is animated.
    const double tolerance = 0.01 * view_rect.height();
    if (std::abs(view_rect.top() - rect.top()) <= tolerance &&
        std::abs(view_rect.bottom() - rect.bottom()) <= tolerance &&
        std::abs(view_rect.center().x() - rect.center().x()) <= tolerance) {
        view_rect = rect;
        apply_view_rect();
        // apply_view_rect does not repaint, so the jump has to ask for it.
        update();
        return;
    }
    // A rectangle that cannot be fitted leaves the target at the current view.
    VQCanvasView target = view;
    fit_height(target, rect, view_angle, height());
    animate_view_to(target);
    // The goal is recorded at once, while the view is still on its way. A zoom_view_rect during
    // the animation therefore starts from the goal and not from the intermediate view.
    view_rect = rect;
}

void VQCanvas::animate_view_to(const VQCanvasView& target)
{
    // QTimeLine does not restart while it is running, so the old run has to end first. The new one
    // begins at the view reached so far, which avoids a visible jump.
    stop_view_animation();
    view_from = view;
    view_to = target;
    // Started last, because the ticks read view_from and view_to.
    view_timeline->start();
}

void VQCanvas::stop_view_animation()
{
    // Stopping leaves the view at its last tick, and the controller gets no
    // view_animation_finished.
    if (view_timeline->state() != QTimeLine::NotRunning)
        view_timeline->stop();
}

bool VQCanvas::is_view_animating() const
{
    return view_timeline->state() != QTimeLine::NotRunning;
}

void VQCanvas::set_view(const VQCanvasView& view_in)
{
    // Neither stops a running animation, whose next tick replaces this view, nor touches
    // view_rect, nor repaints.
    view = view_in;
    if (controller != nullptr)
        controller->view_changed();
}

void VQCanvas::zoom_view_rect(double factor)
{
    const QPointF c = view_rect.center();
    // Factors above 1 zoom in: factor 2 shrinks a 400 x 300 rectangle to 200 x 150 about the same
    // centre. The factor must not be zero.
    const double w = view_rect.width() / factor;
    const double h = view_rect.height() / factor;
    view_rect = widen_to_aspect(QRectF(c.x() - w * 0.5, c.y() - h * 0.5, w, h));
    apply_view_rect();
}

VQCanvasView VQCanvas::inq_view_fitting_both() const
{
    // Works on a default view, so the current one stays as it is, and a rectangle that cannot be
    // fitted yields scale 1, angle 0 and centre (0, 0).
    VQCanvasView v;
    fit_both(v, view_rect, view_angle, width(), height());
    return v;
}

QRectF VQCanvas::widen_to_aspect(const QRectF& rect) const
{
    const int w = width();
    const int h = height();
    // Compares the two height-to-width ratios by cross multiplication, without dividing by the
    // rectangle's width. In an 800 x 600 widget a 400 x 100 rectangle gives 80000 < 240000, so its
    // height grows to 600 * 400 / 800 = 300. Fitting that height without rotation then shows the
    // full width of 400.
    if (w > 0 && rect.height() * w < rect.width() * h) {
        const double new_height = h * rect.width() / w;
        const QPointF c = rect.center();
        return QRectF(c.x() - rect.width() * 0.5, c.y() - new_height * 0.5, rect.width(), new_height);
    }
    return rect;
}

namespace {

// The widget rectangle seen through the inverse of a view: the image region it shows.
VRect shown_image_rect(const VQCanvasView& view, int w, int h)
{
    QTransform t;
    VQCanvas::to_transform(view, t, w, h);
    bool invertible = false;
    const QTransform inverse = t.inverted(&invertible);
    // A scale of 0, as fitted for a widget of zero height, has no inverse; the result is then a
    // default VRect.
    if (!invertible)
        return VRect();
    // mapRect returns an axis-aligned box, so for a turned view it also covers corners that the
    // widget does not show.
    return VRect(inverse.mapRect(QRectF(0.0, 0.0, w, h)));
}

} // namespace

VRect VQCanvas::inq_view_rect_for(const VRect& target) const
{
    VQCanvasView v;
    // Growing the height first keeps a wide target from being cut off at the sides when the view
    // is not turned.
    fit_height(v, widen_to_aspect(axis_aligned_q_rect(target)), view_angle, height());
    return shown_image_rect(v, width(), height());
}

VRect VQCanvas::inq_view_rect_for_height(const VRect& target) const
{
    VQCanvasView v;
    // Without the widening step a target wider than the widget's aspect extends beyond the
    // returned region.
    fit_height(v, axis_aligned_q_rect(target), view_angle, height());
    return shown_image_rect(v, width(), height());
}

VRect VQCanvas::inq_view_rect_fitting(const VRect& target) const
{
    VQCanvasView v;
    const QRectF r = axis_aligned_q_rect(target);
    // The cast avoids an integer division, which would make 300 / 400 zero. In that widget a
    // square target has ratio 1 > 0.75 and is fitted by height. The ratios are those of the
    // unturned target.
    if (target.height / target.width > static_cast<double>(height()) / width())
        fit_height(v, r, view_angle, height());
    else
        fit_width(v, r, view_angle, width());
    return shown_image_rect(v, width(), height());
}

VRect VQCanvas::inq_visible_image_rect() const
{
    return shown_image_rect(view, width(), height());
}

// ---- mapping ------------------------------------------------------------------------------

QPointF VQCanvas::map_to_image(const QMouseEvent& event) const
{
    // For a transform without an inverse, inverted() returns the identity, so the widget position
    // then comes back unchanged.
    return inq_transform().inverted().map(QPointF(event.pos()));
}

VPoint2D VQCanvas::map_point_to_image(const VPoint2D& widget_point) const
{
    return VPoint2D(inq_transform().inverted().map(QPointF(widget_point.x, widget_point.y)));
}

VPoint2D VQCanvas::map_cursor_to_image() const
{
    // The cursor position is in screen coordinates and must become widget coordinates before the
    // inverse view applies.
    const QPoint local = mapFromGlobal(QCursor::pos());
    return VPoint2D(inq_transform().inverted().map(QPointF(local)));
}

VPoint2D VQCanvas::map_image_to_global(const VPoint2D& image_point) const
{
    const QPoint widget_point = inq_transform().map(image_point.to_q_point());
    return VPoint2D(QPointF(mapToGlobal(widget_point)));
}

// ---- painting -----------------------------------------------------------------------------

void VQCanvas::paint_draws(QPainter& painter)
{
    const QTransform t = inq_transform();
    // During an animation the hints are left as the painter has them, so by default the
    // intermediate frames are drawn without antialiasing.
    if (!is_view_animating()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
    }

    // A copy is sorted, so the list keeps its insertion order. The stable sort paints drawers of
    // equal z in that order, later ones over earlier ones.
    std::vector<VQDraw*> ordered = draws;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const VQDraw* a, const VQDraw* b) { return a->inq_z_order() < b->inq_z_order(); });

    VQDraw* hit = nullptr;
    // inq_hit_draw returns only a drawer still listed on its canvas, so a deleted one is not
    // painted here.
    if (hit_draw_on_top && controller != nullptr)
        hit = controller->inq_hit_draw();

    for (VQDraw* d : ordered) {
        if (d != hit && d->visible)
            d->paint(painter, t);
    }
    // Skipped in the loop and painted last, the held drawer appears above even those with a higher
    // z.
    if (hit != nullptr && hit->visible)
        hit->paint(painter, t);
}

void VQCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_draws(painter);
}

OrvixVisionLib::VImage VQCanvas::render_to_image()
{
    QPixmap pixmap(size());
    // Runs the normal paint path into the pixmap, so the widget need not be visible.
    render(&pixmap, QPoint(), QRegion(rect()), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return OrvixVisionLib::VImage(pixmap.toImage());
}

bool VQCanvas::set_paint_on_screen(bool on)
{
    setAttribute(Qt::WA_PaintOnScreen, on);
    const bool previous = paint_on_screen;
    paint_on_screen = on;
    return previous;
}

// ---- events ---------------------------------------------------------------------------------

void VQCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // Qt delivers mouse events as accepted, so they do not go on to the parent unless the
    // controller calls ignore(). The base class handler is not called.
    if (controller != nullptr)
        controller->mouse_move_event(event);
}

void VQCanvas::mousePressEvent(QMouseEvent* event)
{
    if (controller != nullptr)
        controller->mouse_press_event(event);
}

void VQCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (controller != nullptr)
        controller->mouse_release_event(event);
}

void VQCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (controller != nullptr)
        controller->mouse_double_click_event(event);
}

void VQCanvas::wheelEvent(QWheelEvent* event)
{
    if (controller != nullptr)
        controller->wheel_event(event);
}

void VQCanvas::enterEvent(QEvent* event)
{
    if (controller != nullptr)
        controller->enter_event(event);
}

void VQCanvas::leaveEvent(QEvent* event)
{
    if (controller != nullptr)
        controller->leave_event(event);
}

void VQCanvas::keyPressEvent(QKeyEvent* event)
{
    if (controller != nullptr)
        controller->key_press_event(event);
}

void VQCanvas::keyReleaseEvent(QKeyEvent* event)
{
    if (controller != nullptr)
        controller->key_release_event(event);
}

void VQCanvas::resizeEvent(QResizeEvent* event)
{
    // The view's scale is not refitted here; a controller that wants the rectangle to keep filling
    // the height has to call apply_view_rect.
    if (controller != nullptr)
        controller->resize_event(event);
}

void VQCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends a drop only after the drag has been accepted, so the controller must accept it here
    // to receive drop_event.
    if (controller != nullptr)
        controller->drag_enter_event(event);
}

void VQCanvas::dropEvent(QDropEvent* event)
{
    if (controller != nullptr)
        controller->drop_event(event);
}

void VQCanvas::animate_view_tick(double x)
{
    view = interpolate(view_from, view_to, x);
    // Told before the repaint is requested, so the controller can adjust to the new view in time
    // for that frame.
    if (controller != nullptr)
        controller->view_changed();
    update();
}

void VQCanvas::animate_view_end()
{
    // Reached only after a complete run; an animation that was stopped or replaced does not report
    // here.
    if (controller != nullptr)
        controller->view_animation_finished();
}
