/*
 * Previews the correction of a body outline near the pointer and plays it as a warp while the
 * mouse is pressed. update_at_point looks up the outline, cuts it to a window, magnifies it with a
 * crop of the picture and starts a looping animation from the present outline to its target.
 * start_warp then plays the warp on the crop, and progress records how far it got.
 * inq_new_proportions combines that progress with the old and brushed weights. Proportions and
 * mask span the full outline, while current and target hold only the window, so these must be
 * replaced together.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawBulgeBusterPreview.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BulgeEstimator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/BulgeBusterLocalWarp.h"
#include "AuthoringTools/Torvane/Draw/VQCubicSplineCurveDraw.h"
#include "AuthoringTools/Torvane/Draw/VQImageRegionDraw.h"
#include "AuthoringTools/Torvane/Draw/VQSquareCornerCursor.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"

#include <QImage>
#include <QMouseEvent>
#include <QTimeLine>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VArray;
using OrvixVisionLib::VContour;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The axis-aligned square of side s centred at p.
VRect square_at(const VPoint2D& p, double s)
{
    // s is the full side, not the half side: p = (10, 20) with s = 4 gives the square from (8, 18)
    // to (12, 22).
    return VRect(VPoint2D(p.x - s / 2, p.y - s / 2), VPoint2D(p.x + s / 2, p.y + s / 2));
}

// Mixes two outlines point by point: p = 0 gives from and p = 1 gives to. The result is open and
// stops at the shorter of the two.
VContour blend(const VContour& from, const VContour& to, double p)
{
    VContour result(false);
    for (int i = 0; i < from.size() && i < to.size(); ++i) {
        const VPoint2D& a = from.inq_points()[i];
        const VPoint2D& b = to.inq_points()[i];
        result.append_point(VPoint2D((1 - p) * a.x + p * b.x, (1 - p) * a.y + p * b.y));
    }
    return result;
}

// Every point q becomes centre + f (q - centre).
VContour magnified(const VContour& contour, const VPoint2D& centre, double f)
{
    // The centre stays fixed: with the centre at x = 10 and f = 2, a point at 13 moves to 16.
    VContour result(false);
    for (int i = 0; i < contour.size(); ++i) {
        const VPoint2D& q = contour.inq_points()[i];
        result.append_point(VPoint2D(centre.x + f * (q.x - centre.x), centre.y + f * (q.y - centre.y)));
    }
    return result;
}

bool usable_with_proportions(const BodySculpting::BulgeContourRef& ref)
{
    // The outline is read point by point in all three: they must agree in length.
    return ref.is_usable() && ref.estimated->size() > 0 && ref.estimated->size() == ref.warp_target->size() &&
           ref.proportions->inq_no_elements() == ref.estimated->size();
}

} // namespace

TorvaneDrawBulgeBusterPreview::TorvaneDrawBulgeBusterPreview(TorvaneModeEditTools* mode_in)
    : mode(mode_in), animated_curve(std::make_unique<OrvixVisionLib::VCubicSplineCurve2D>()),
      blue_curve(std::make_unique<OrvixVisionLib::VCubicSplineCurve2D>()),
      red_curve(std::make_unique<OrvixVisionLib::VCubicSplineCurve2D>()), crop_map(std::make_unique<ZGeneralPixelMap>()),
      crop_image(std::make_unique<QImage>()), local_warp(std::make_unique<BulgeBusterLocalWarp>()),
      contour_animation(new QTimeLine(contour_animation_milliseconds, this)),
      warp_animation(new QTimeLine(warp_animation_milliseconds, this)),
      cursor_fade(new QTimeLine(fade_milliseconds, this))
{
    contour_animation->setEasingCurve(QEasingCurve::Linear);
    // A loop count of 0 makes QTimeLine repeat forever, so this animation runs until something
    // stops it. The warp below plays once and then holds its last value.
    contour_animation->setLoopCount(0);
    contour_animation->setUpdateInterval(tick_milliseconds);
    connect(contour_animation, &QTimeLine::valueChanged, this, &TorvaneDrawBulgeBusterPreview::draw_animated_contour);
    warp_animation->setEasingCurve(QEasingCurve::Linear);
    warp_animation->setLoopCount(1);
    warp_animation->setUpdateInterval(tick_milliseconds);
    connect(warp_animation, &QTimeLine::valueChanged, this, &TorvaneDrawBulgeBusterPreview::update_warped_preview);
    cursor_fade->setEasingCurve(QEasingCurve::InCurve);
    cursor_fade->setUpdateInterval(tick_milliseconds);
    connect(cursor_fade, &QTimeLine::valueChanged, this, &TorvaneDrawBulgeBusterPreview::fade_cursor_update);
}

TorvaneDrawBulgeBusterPreview::~TorvaneDrawBulgeBusterPreview()
{
    // The time lines are children: none may tick into a half-destroyed preview.
    contour_animation->stop();
    warp_animation->stop();
    cursor_fade->stop();
}

const ZGeneralPixelMap* TorvaneDrawBulgeBusterPreview::inq_crop_map() const
{
    return crop_map.get();
}

double TorvaneDrawBulgeBusterPreview::inq_radius() const
{
    return mode != nullptr ? mode->inq_bulge_buster_radius() : 0.0;
}

void TorvaneDrawBulgeBusterPreview::refresh()
{
    if (mode != nullptr)
        mode->refresh_overlays();
}

// ---- drawers ---------------------------------------------------------------------------------

void TorvaneDrawBulgeBusterPreview::attach_to_canvas()
{
    VQCanvas* canvas = mode != nullptr ? mode->inq_draw_canvas() : nullptr;
    cursor = new VQSquareCornerCursor(0, 0, 255, 10.0);
    cursor->z_order = cursor_layer;
    cursor->alpha = hover_alpha;
    // The drawer is given the address of the QImage. set_crop_image later assigns through that
    // same pointer and tells the drawer nothing, so the object must not be replaced by another
    // one.
    crop_draw = new VQImageRegionDraw(crop_image.get(), QPointF());
    crop_draw->z_order = crop_layer;
    animated_draw = new VQCubicSplineCurveDraw(QColor(255, 0, 0), nullptr, nullptr);
    animated_draw->width = 6.0;
    animated_draw->underlay = false;
    animated_draw->z_order = animated_layer;
    blue_draw = new VQCubicSplineCurveDraw(QColor(0, 0, 255), nullptr, nullptr);
    blue_draw->z_order = blue_layer;
    red_draw = new VQCubicSplineCurveDraw(QColor(255, 0, 0), nullptr, nullptr);
    red_draw->z_order = red_layer;
    for (VQCubicSplineCurveDraw* draw : {animated_draw, blue_draw, red_draw}) {
        draw->alpha = curve_opacity;
        // Shown only: the pointer must reach the photograph under them.
        draw->pickable = false;
    }
    animated_draw->set_curve(animated_curve.get());
    blue_draw->set_curve(blue_curve.get());
    red_draw->set_curve(red_curve.get());
    if (canvas != nullptr)
        for (VQDraw* draw : std::initializer_list<VQDraw*>{cursor, crop_draw, animated_draw, blue_draw, red_draw})
            canvas->add_draw(draw);
    visible = false;
    cursor->visible = false;
    cursor_fade->stop();
    for (VQDraw* draw : std::initializer_list<VQDraw*>{crop_draw, animated_draw, blue_draw, red_draw})
        draw->visible = false;
}

void TorvaneDrawBulgeBusterPreview::forget_drawers()
{
    // The time lines stop before the pointers are cleared, because their ticks work on the
    // drawers. busy is reset as well, since a press may be under way and would otherwise block
    // update_at_point after the next attach.
    contour_animation->stop();
    warp_animation->stop();
    cursor_fade->stop();
    cursor = nullptr;
    crop_draw = nullptr;
    animated_draw = nullptr;
    blue_draw = nullptr;
    red_draw = nullptr;
    busy = false;
}

void TorvaneDrawBulgeBusterPreview::set_visible(bool shown)
{
    // Recorded even without drawers, so the flag and the drawers can differ: start_warp and
    // set_brush_size switch single drawers on again after calling this with false.
    visible = shown;
    if (cursor == nullptr)
        return;
    cursor->visible = shown;
    cursor->alpha = hover_alpha;
    cursor_fade->stop();
    for (VQDraw* draw : std::initializer_list<VQDraw*>{crop_draw, animated_draw, blue_draw, red_draw})
        draw->visible = shown;
}

void TorvaneDrawBulgeBusterPreview::show_cursor()
{
    set_visible(true);
    if (cursor != nullptr)
        cursor->half_size = inq_radius();
}

void TorvaneDrawBulgeBusterPreview::hide()
{
    set_visible(false);
}

// warp_animation is left running on purpose of the press: only start_warp, end_warp,
// forget_drawers and the destructor stop it.
void TorvaneDrawBulgeBusterPreview::stop_animations()
{
    contour_animation->stop();
    cursor_fade->stop();
}

void TorvaneDrawBulgeBusterPreview::set_brush_size(double s)
{
    brush_size = s;
    VQCanvas* canvas = mode != nullptr ? mode->inq_draw_canvas() : nullptr;
    if (cursor == nullptr || canvas == nullptr)
        return;
    // Must be read before set_visible(false) switches the cursor off, as it decides whether the
    // cursor is moved to the middle of the view and faded.
    const bool was_shown = cursor->visible;
    contour_animation->stop();
    set_visible(false);
    cursor->half_size = s;
    cursor->visible = true;
    cursor->alpha = 255;
    // The square is 1.2 times the brush size to each side, the same factor find_contour starts
    // with: a size of 50 gives a half size of 60.
    cursor->half_size = 1.2 * s;
    if (!was_shown) {
        cursor->centre =
            canvas->map_point_to_image(VPoint2D(canvas->rect().center().x(), canvas->rect().center().y()));
        cursor_fade->stop();
        cursor_fade->start();
    }
    refresh();
}

void TorvaneDrawBulgeBusterPreview::fade_cursor_update(qreal x)
{
    if (cursor == nullptr)
        return;
    cursor->alpha = static_cast<int>((1.0 - x) * 255.0);
    refresh();
}

VRect TorvaneDrawBulgeBusterPreview::inq_update_rect() const
{
    // The full side of the cursor square, twice 1.2 times the brush size: a size of 50 gives 120.
    // When a usable outline is held, the magnified crop and curves cover more, so the side grows
    // by the same factor.
    double side = 2.4 * brush_size;
    if (current.size() > 2 && current.size() == target.size())
        side *= magnification;
    return square_at(inq_cursor_position(), side);
}

VPoint2D TorvaneDrawBulgeBusterPreview::inq_cursor_position() const
{
    return cursor != nullptr ? cursor->centre : VPoint2D();
}

// ---- following the pointer ---------------------------------------------------------------------

void TorvaneDrawBulgeBusterPreview::update_at_mouse(QMouseEvent* event)
{
    if (busy || event == nullptr || mode == nullptr || mode->inq_draw_canvas() == nullptr)
        return;
    update_at_point(VPoint2D(mode->inq_draw_canvas()->map_to_image(*event)));
}

void TorvaneDrawBulgeBusterPreview::update_at_point(const VPoint2D& point)
{
    // While a warp plays, pointer moves are ignored, so the outline and weights being applied
    // cannot be swapped under it.
    if (busy || cursor == nullptr || mode == nullptr)
        return;
    // The centre has to be set before find_contour and show_curves, because both place the crop
    // and curves around inq_cursor_position.
    cursor->centre = point;
    cursor->alpha = hover_alpha;
    const BodySculpting::BodyModelProject* project = mode->inq_project();
    const BodySculpting::BodyModelProjectImage* image = project != nullptr ? project->inq_image() : nullptr;
    if (image == nullptr || !image->inq_image_size().inq_contains_point(point)) {
        set_visible(false);
        refresh();
        return;
    }
    // Everything is switched on first; a failed lookup then hides the curves and crop again
    // through drop_contour, leaving only the cursor.
    set_visible(true);
    // After a press the contour has new proportions: it is looked up again.
    if (centre.valid && !pressed_since_found && centre.inq_dist(point) <= 1.0) {
        refresh();
        return;
    }
    pressed_since_found = false;
    if (!find_contour(point))
        drop_contour();
    else
        show_curves();
    refresh();
}

// Clears the found outline together with its weights and mask. With current empty, start_warp
// returns early, so a press away from an outline plays nothing.
void TorvaneDrawBulgeBusterPreview::drop_contour()
{
    contour_animation->stop();
    for (VQDraw* draw : std::initializer_list<VQDraw*>{animated_draw, blue_draw, red_draw, crop_draw})
        if (draw != nullptr)
            draw->visible = false;
    centre = VPoint2D();
    current = VContour(false);
    target = VContour(false);
    old_proportions = VArray();
    brushed_proportions = VArray();
    window_mask = VArray();
}

// Returns false when there is nothing to correct at the point. Some members may already be filled
// by then, so the caller must follow a failure with drop_contour.
bool TorvaneDrawBulgeBusterPreview::find_contour(const VPoint2D& display_point)
{
    const double r = inq_radius();
    cursor->half_size = 1.2 * r;
    BodySculpting::ImageWarper* warper = mode->inq_image_warper();
    BodySculpting::BulgeEstimator* estimator = mode->inq_warp_estimator();
    BodySculpting::BodyModelProject* project = mode->inq_project();
    if (warper == nullptr || estimator == nullptr || project == nullptr || !(r > 0.0))
        return false;
    // The estimator and the owner's contours are asked in original picture coordinates, so the
    // displayed point is mapped back first.
    const VPoint2D p = warper->inq_image_meshes()->map_to_original(display_point);
    const BodySculpting::BulgeContourRef ref = estimator->find_bulge_at(p, r);
    if (!usable_with_proportions(ref))
        return false;
    BodySculpting::BodyModel* owner = project->inq_target_body_model(static_cast<unsigned>(ref.owner_index));
    if (owner == nullptr)
        return false;

    // The outline as shown now: C = w T + (1 - w) E point by point.
    const VArray& w = *ref.proportions;
    current = VContour::inq_blended(*ref.warp_target, ref.estimated->inq_points(), w);
    current.set_closed(false);
    // The weights are kept at full outline length, while current and target are cut below;
    // window_mask links the two.
    old_proportions = w;
    brushed_proportions = normalised_proportions(owner->inq_contours().inq_brushed_proportions(p, r, 1.0, ref));
    target = VContour(ref.warp_target->inq_points(), false);
    cursor->half_size = 2.4 * r;
    // The cut comes before the mapping to warped coordinates, because p and the square are in
    // original coordinates like the contours at this stage.
    restrict_to_window(p, 2.4 * r);
    // Fewer than three window points draw no curve and warp nothing: nothing to apply.
    if (current.size() < 3 || current.size() != target.size())
        return false;
    current = warper->inq_image_meshes()->map_contour_to_warped(current);
    target = warper->inq_image_meshes()->map_contour_to_warped(target);
    current.set_closed(false);
    target.set_closed(false);
    // A failed crop does not fail the lookup: render_crop has magnified the contours by then, so
    // the curves can be shown without the picture.
    if (render_crop() && crop_draw != nullptr)
        crop_draw->visible = true;
    else if (crop_draw != nullptr)
        crop_draw->visible = false;
    return true;
}

TorvaneDrawBulgeBusterPreview::Window TorvaneDrawBulgeBusterPreview::window_about(const VContour& current_in,
                                                                                  const VContour& target_in,
                                                                                  const VRect& square)
{
    Window window;
    const int n = std::min(current_in.size(), target_in.size());
    window.mask = VArray::zeros_array(n, 1, 1);
    int first = -1;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        // A point counts when either its present or its target position lies in the square, so an
        // outline that moves into or out of the square is still caught.
        const int m = (square.inq_contains_point(target_in.inq_points()[i]) ? 1 : 0) +
                      (square.inq_contains_point(current_in.inq_points()[i]) ? 1 : 0);
        if (m > 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return window;
    // The window is one unbroken run from the first hit to the last, widened at both ends, with
    // end exclusive. Hits from 5 to 9 on a 20 point outline give first = 2 and end = 12, so points
    // 2 to 11. Misses between two hits stay in.
    window.first = std::max(first - 3, 0);
    window.end = std::min(last + 3, n - 1);
    for (int i = window.first; i < window.end; ++i)
        window.mask(i) = 1.0;
    return window;
}

void TorvaneDrawBulgeBusterPreview::restrict_to_window(const VPoint2D& p, double s)
{
    const Window window = window_about(current, target, square_at(p, s));
    window_mask = window.mask;
    VContour cut_current(false);
    VContour cut_target(false);
    for (int i = window.first; i < window.end; ++i) {
        cut_current.append_point(current.inq_points()[i]);
        cut_target.append_point(target.inq_points()[i]);
    }
    current = cut_current;
    target = cut_target;
}

VArray TorvaneDrawBulgeBusterPreview::normalised_proportions(const VArray& brushed)
{
    // Scales the weights so that the smallest positive one becomes 1: {0, 0.2, 0.5} turns into {0,
    // 1, 2.5}. Zeros stay zero, and with no positive weight, or none below 1, the divisor stays 1
    // and nothing changes.
    double g = 1.0;
    for (int i = 0; i < brushed.inq_no_elements(); ++i)
        if (brushed(i) > 0.0)
            g = std::min(g, brushed(i));
    VArray result = brushed;
    for (int i = 0; i < result.inq_no_elements(); ++i)
        result(i) /= g;
    return result;
}

VArray TorvaneDrawBulgeBusterPreview::new_proportions(const VArray& old_in, const VArray& brushed, double t)
{
    // Weights of different lengths cannot be matched point by point, so a default array is
    // returned instead.
    if (old_in.inq_no_elements() != brushed.inq_no_elements())
        return VArray();
    VArray result = old_in;
    for (int i = 0; i < result.inq_no_elements(); ++i) {
        const double w = old_in(i);
        const double dt = brushed(i) * t;
        // A fully corrected point stays so (its formula would divide by zero).
        const double value = w >= 1.0 ? 1.0 : w > 0.0 ? w + dt / (1.0 - w) : dt;
        // The cap matters because normalised weights can exceed 1: a point with old weight 0 and
        // brushed weight 2.5 reaches 1.25 at t = 0.5 and is stored as 1.
        result(i) = std::min(value, 1.0);
    }
    return result;
}

int TorvaneDrawBulgeBusterPreview::crop_side(double d, double widget_scale, double device_pixel_ratio,
                                             const VRect& visible_rect)
{
    if (visible_rect.is_empty() || !std::isfinite(d) || !std::isfinite(widget_scale) ||
        !std::isfinite(device_pixel_ratio))
        return 0;
    const double side = magnification * d * widget_scale * device_pixel_ratio;
    if (!(side >= 1.0))
        return 0;
    // Clamped while still a double: converting a value too large for int would be undefined. The
    // fraction is dropped, and a return of 0 means there is nothing to render.
    return static_cast<int>(std::min(side, static_cast<double>(max_crop_side)));
}

bool TorvaneDrawBulgeBusterPreview::render_crop()
{
    // The side of the picture square that gets magnified, 2.4 times the radius: a radius of 50
    // shows 120 image units.
    const double d = 2.0 * 1.2 * inq_radius();
    const VPoint2D at = inq_cursor_position();
    // The contours are shown magnified about the cursor, crop or not.
    current = magnified(current, at, magnification);
    target = magnified(target, at, magnification);

    const VQCanvas* canvas = mode->inq_draw_canvas();
    BodySculpting::BodyModelProject* project = mode->inq_project();
    BodySculpting::BodyModelProjectImage* image = project != nullptr ? project->inq_image() : nullptr;
    BodySculpting::ImageWarper* warper = mode->inq_image_warper();
    if (canvas == nullptr || image == nullptr || warper == nullptr || image->inq_original_image() == nullptr)
        return false;
    const double dpr = image->inq_device_pixel_ratio() > 0.0 ? image->inq_device_pixel_ratio() : 1.0;
    const int n = crop_side(d, canvas->inq_view().scale, dpr, canvas->inq_visible_image_rect());
    // The shown picture: with the skin and picture edits when the project has them.
    ZPixelMapPyramid* pyramid =
        image->inq_adjusted_pyramid() != nullptr ? image->inq_adjusted_pyramid() : image->inq_image_pyramid();
    if (n < 1 || pyramid == nullptr)
        return false;
    *crop_map = ZGeneralPixelMap(n, n, image->inq_original_image()->type);
    warper->render_warped_image(*pyramid, *crop_map, square_at(at, d), 1.0);
    if (crop_draw != nullptr)
        crop_draw->position = QPointF(at.x - d, at.y - d);
    // The side on screen in widget pixels, without the device pixel ratio. It must be set before
    // set_crop_image, which divides by it, and it stays in use for the warped frames of the press.
    crop_logical_side = magnification * d * canvas->inq_view().scale;
    set_crop_image(*crop_map);
    return true;
}

void TorvaneDrawBulgeBusterPreview::set_crop_image(const ZGeneralPixelMap& map)
{
    *crop_image = ZQImageFuncs::to_qimage(map);
    // Shown over exactly the magnified square, whatever the crop's resolution.
    if (crop_logical_side > 0.0 && !crop_image->isNull())
        crop_image->setDevicePixelRatio(map.width / crop_logical_side);
}

void TorvaneDrawBulgeBusterPreview::set_curve_in(VQCubicSplineCurveDraw* draw,
                                                 OrvixVisionLib::VCubicSplineCurve2D& curve, const VContour& points,
                                                 const VRect& square)
{
    // The curve is set first because the partition is computed from it. Taking the complement of
    // the part outside the square leaves the part inside, so the drawn line ends at the edge of
    // the magnified square.
    curve.set(points.inq_points(), false);
    if (draw != nullptr)
        draw->set_curve(&curve, curve.inq_outside_partition(square.to_contour()).inq_complement());
}

void TorvaneDrawBulgeBusterPreview::show_curves()
{
    for (VQCubicSplineCurveDraw* draw : {animated_draw, blue_draw, red_draw})
        if (draw != nullptr)
            draw->visible = true;
    // draw_animated_contour clips around centre, so it must be set before the first frame is drawn
    // below. It is also what update_at_point compares the next pointer position with.
    centre = inq_cursor_position();
    const VRect square = square_at(centre, 2.4 * inq_radius() * magnification);
    set_curve_in(blue_draw, *blue_curve, current, square);
    set_curve_in(red_draw, *red_curve, target, square);
    draw_animated_contour(0.0);
    // Stopped first so that a new outline starts its animation from the beginning.
    contour_animation->stop();
    contour_animation->start();
}

void TorvaneDrawBulgeBusterPreview::draw_animated_contour(double p)
{
    // Ticks can arrive after drop_contour has emptied the contours, so the lengths are checked on
    // each frame.
    if (current.size() < 3 || current.size() != target.size())
        return;
    const VRect square = square_at(centre, 2.0 * 1.2 * inq_radius() * magnification);
    set_curve_in(animated_draw, *animated_curve, blend(current, target, p), square);
    if (animated_draw != nullptr)
        animated_draw->colour =
            QColor(static_cast<int>(255.0 * (1.0 - p)), 0, static_cast<int>(255.0 * p));
    if (cursor != nullptr)
        cursor->alpha = 255;
    refresh();
}

// ---- the press -------------------------------------------------------------------------------------

void TorvaneDrawBulgeBusterPreview::start_warp()
{
    // Every press starts from nothing: a release before the first frame applies nothing.
    progress = 0.0;
    pressed_since_found = true;
    if (current.size() < 3 || current.size() != target.size())
        return;
    // Prepared before anything is hidden or busy is set, so a failure leaves the display as it
    // was.
    if (!prepare_warp())
        return;
    busy = true;
    contour_animation->stop();
    // Hides the curves and stops the cursor fade; the crop and the cursor are then switched on
    // again, as only they are shown during the warp.
    set_visible(false);
    if (crop_draw != nullptr)
        crop_draw->visible = true;
    if (cursor != nullptr)
        cursor->visible = true;
    warp_animation->stop();
    warp_animation->start();
}

bool TorvaneDrawBulgeBusterPreview::prepare_warp()
{
    if (!crop_map->has_pixels())
        return false;
    const double n = crop_map->width;
    // Half the side of the magnified square. The contours were already magnified by render_crop,
    // so the factor belongs here too.
    const double x = 1.2 * inq_radius() * magnification;
    if (!(x > 0.0))
        return false;
    const VPoint2D origin = inq_cursor_position() - VPoint2D(x, x);
    // Crop pixels per image unit. With x = 120 and n = 480 it is 2, so a contour point 30 units
    // right of the square's left edge lands at crop column 60. Using the real crop width keeps
    // this right for a capped crop.
    const double s = n / (2.0 * x);
    const VContour b = magnified(current + (-origin), VPoint2D(0, 0), s);
    const VContour a = magnified(target + (-origin), VPoint2D(0, 0), s);
    return local_warp->prepare(*crop_map, b, a, magnification);
}

void TorvaneDrawBulgeBusterPreview::update_warped_preview(double t)
{
    // Recorded before the check, so inq_new_proportions sees the latest progress even when no
    // frame can be made.
    progress = t;
    if (!local_warp->is_prepared())
        return;
    // Picks the weights of the window points only, giving one amount per point of the cut contours
    // handed to prepare, in the same order. A weight of 1 at t = 0.4 gives 0.4, and larger weights
    // stop at 1.
    std::vector<double> amounts;
    for (int i = 0; i < window_mask.inq_no_elements() && i < brushed_proportions.inq_no_elements(); ++i)
        if (window_mask(i) != 0.0)
            amounts.push_back(std::min(brushed_proportions(i) * t, 1.0));
    if (!local_warp->warp(amounts))
        return;
    set_crop_image(local_warp->inq_output());
    refresh();
}

// Ends the press and lets the pointer be followed again. progress and the weights are kept, so
// inq_new_proportions gives the same result before and after this call.
void TorvaneDrawBulgeBusterPreview::end_warp()
{
    busy = false;
    warp_animation->stop();
    local_warp->clear();
    hide();
}

VArray TorvaneDrawBulgeBusterPreview::inq_new_proportions() const
{
    // The result spans the whole outline, not just the window. With progress 0, a release before
    // the first frame, old weights between 0 and 1 come back unchanged.
    return new_proportions(old_proportions, brushed_proportions, progress);
}
