/*
 * Keeps a small picture with an outline of the region the main canvases show, and turns drags and
 * wheel turns over it into view changes. shown_rect is the state in the middle: drags and the
 * wheel write it and pass it to the view manager, while show_view_rect takes it from outside and
 * moves the outline. The picture follows a separate path: each new picture of the right canvas
 * restarts a timer, whose timeout draws the edited picture or, failing that, the base's. add_draws
 * sets up the outline and that connection, and remove_draws undoes both.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawNavigatorRect.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The navigator's background around the picture (B, G, R, A little-endian), as the
// photograph's own navigator picture has it.
constexpr std::uint32_t navigator_margin = 0xFF3D3D3Du;
// How long after the main canvas's last new picture the navigator redraws.
constexpr int redraw_delay_ms = 150;

// The map's pixels outside the rectangle (display pixels, clipped to the map) take the
// colour.
void fill_outside(ZGeneralPixelMap& map, const OrvixVisionLib::VRect& inside, std::uint32_t colour)
{
    // The loop below writes whole 32-bit pixels, so a map of another format is left as it is.
    if (map.type != ZGeneralPixelMap::BGRA8 || map.bytes_per_pixel != 4)
        return;
    // Rows are stored bottom-up, as the rectangle's y runs.
    const double x0 = std::min(inside.inq_leftmost(), inside.inq_rightmost());
    const double x1 = std::max(inside.inq_leftmost(), inside.inq_rightmost());
    const double y0 = std::min(inside.inq_topmost(), inside.inq_bottommost());
    const double y1 = std::max(inside.inq_topmost(), inside.inq_bottommost());
    // Rounding outwards keeps pixels the picture covers only in part: with x from 10.4 to 20.2,
    // columns 10 to 20 stay and the fill starts at 21.
    const int left = std::clamp(int(std::floor(x0)), 0, int(map.width));
    // The lower limit is left, not 0, so the range cannot turn inside out. A rectangle wholly to
    // the left of the map gives 0 and 0, and every column is filled.
    const int right = std::clamp(int(std::ceil(x1)), left, int(map.width));
    const int low = std::clamp(int(std::floor(y0)), 0, int(map.height));
    const int high = std::clamp(int(std::ceil(y1)), low, int(map.height));
    for (int y = 0; y < int(map.height); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(map.row(y));
        // Rows below or above the rectangle are filled over their full width; the others only at
        // the sides.
        const bool whole = y < low || y >= high;
        for (int x = 0; x < int(map.width); ++x)
            if (whole || x < left || x >= right)
                row[x] = colour;
    }
}

} // namespace

TorvaneModeNavigator::TorvaneModeNavigator(TorvaneMain* main_in)
    : TorvaneModeBase(main_in), redraw_timer(new QTimer(this))
{
    canvas_role = navigator_role;
    // Starting a running timer begins its interval again, so a burst gives one redraw: pictures at
    // 0, 100 and 200 ms lead to a single one at about 350 ms.
    redraw_timer->setSingleShot(true);
    redraw_timer->setInterval(redraw_delay_ms);
    connect(redraw_timer, &QTimer::timeout, this, [this] {
        // The mode may have become inactive or lost its canvas since the timer started; the redraw
        // is then dropped.
        if (!active || !canvas)
            return;
        update_display_image();
        canvas->refresh(QRect());
    });
}

bool TorvaneModeNavigator::has_pending_redraw() const
{
    return redraw_timer->isActive();
}

bool TorvaneModeNavigator::end_mode(const OrvixVisionLib::VString&)
{
    return true;
}

void TorvaneModeNavigator::add_draws(TorvaneCanvasController*)
{
    // The explicit base call skips this class's choice of the edited picture, which comes with the
    // redraw after the right canvas's next new picture.
    TorvaneModeBase::update_display_image();
    if (!draw_canvas)
        return;
    rect_draw = new TorvaneDrawNavigatorRect();
    draw_canvas->add_draw(rect_draw);
    // view_changed passes the rectangle on only while the mode is active, so the activation has to
    // come before it.
    set_active(true);
    view_changed();
    // Every new picture of the main canvas (an edit, a section switch, the end of the
    // animation) brings the navigator's picture up to date a moment later.
    if (TorvaneCanvas* right = main ? main->inq_right_canvas() : nullptr)
        connect(right, &TorvaneCanvas::imageSet, redraw_timer, qOverload<>(&QTimer::start), Qt::UniqueConnection);
}

void TorvaneModeNavigator::remove_draws()
{
    // Only the pointer is cleared, since the drawing canvas owns the object. follow_rect and
    // view_changed test it and then do nothing.
    rect_draw = nullptr;
    // A redraw still waiting must not fire once the draws are gone.
    redraw_timer->stop();
    if (TorvaneCanvas* right = main ? main->inq_right_canvas() : nullptr)
        disconnect(right, &TorvaneCanvas::imageSet, redraw_timer, nullptr);
}

void TorvaneModeNavigator::mouse_move_event(QMouseEvent*)
{
    follow_rect();
}

void TorvaneModeNavigator::follow_rect()
{
    // The canvas has moved the grabbed rectangle to the pointer: the views follow it.
    if (!rect_draw || !rect_draw->dragging)
        return;
    shown_rect = rect_draw->rect;
    if (main && main->inq_view_manager())
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_NAVIGATOR, shown_rect);
}

// Nothing is grabbed here: the mode learns of a drag from the dragging flag of rect_draw, which
// follow_rect reads.
void TorvaneModeNavigator::mouse_press_event(QMouseEvent*) {}
void TorvaneModeNavigator::mouse_double_click_event(QMouseEvent*) {}
void TorvaneModeNavigator::mouse_release_event(QMouseEvent*)
{
    // The rectangle has taken the release point: the views end where it ends.
    follow_rect();
}
void TorvaneModeNavigator::key_press_event(QKeyEvent*) {}

void TorvaneModeNavigator::wheel_event(QWheelEvent* event)
{
    // Qt reports 120 units for one notch of a common wheel; finer devices give fractions of a
    // notch.
    const double notches = event->angleDelta().y() / 120.0;
    // One notch up gives 1 / 1.02, so a view 1000 wide shrinks to about 980 and the main picture
    // grows; one notch down gives 1 / 0.98, about 1020. At 50 notches down the divisor reaches
    // zero, which the test below catches.
    const double factor = 1.0 / (notches * 0.02 + 1.0);
    OrvixVisionLib::VRect zoomed = shown_rect;
    zoomed.width *= factor;
    zoomed.height *= factor;
    // A large wheel turn makes the factor zero, negative or infinite: the view stays.
    if (!(zoomed.width > 0.0 && zoomed.height > 0.0 && std::isfinite(zoomed.width) && std::isfinite(zoomed.height)))
        return;
    // This writes shown_rect, which the view manager is given next.
    show_view_rect(zoomed);
    if (main && main->inq_view_manager())
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_NAVIGATOR, shown_rect);
}

void TorvaneModeNavigator::show_view_rect(const OrvixVisionLib::VRect& rect)
{
    // Kept even while there is no outline to move: add_draws calls view_changed, which gives a new
    // outline this rectangle.
    shown_rect = rect;
    view_changed();
    if (draw_canvas)
        draw_canvas->update();
}

OrvixVisionLib::VRect TorvaneModeNavigator::inq_visible_image_rect() const
{
    // This is the region inside the outline, not the navigator canvas's own view.
    return shown_rect;
}

void TorvaneModeNavigator::view_changed()
{
    if (active && rect_draw)
        rect_draw->set_rect(shown_rect);
}

bool TorvaneModeNavigator::inq_shows_edits() const
{
    // With no main mode the cast gets a null pointer and gives null, so the answer is false.
    return main != nullptr && dynamic_cast<const TorvaneModeEditBase*>(main->inq_main_mode()) != nullptr;
}

void TorvaneModeNavigator::update_display_image()
{
    // When the edited picture cannot be drawn, the base's picture is shown instead, so the
    // navigator does not depend on the manipulator being there.
    if (inq_shows_edits() && render_edited_picture())
        return;
    TorvaneModeBase::update_display_image();
}

bool TorvaneModeNavigator::render_edited_picture()
{
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    const TorvaneCanvas* navigator = main ? main->inq_navigator_canvas() : nullptr;
    if (!image || !canvas || !navigator || !navigator->inq_canvas())
        return false;
    // The size is set before the map is asked for, so that the map fits the navigator canvas as it
    // is now.
    image->set_display_size3(OrvixVisionLib::VRect(QRectF(navigator->inq_canvas()->rect())));
    ZGeneralPixelMap* map = image->inq_display_image3();
    if (!map || !map->has_pixels())
        return false;
    if (!render_edited(main, *map, navigator->inq_canvas()->inq_visible_image_rect(), navigator_margin))
        return false;
    canvas->set_image(map, image->inq_device_pixel_ratio());
    return true;
}

bool TorvaneModeNavigator::render_edited(TorvaneMain* main, ZGeneralPixelMap& map, const OrvixVisionLib::VRect& view,
                                         std::uint32_t background)
{
    // Being static, this takes all it needs from main and its arguments, not from a navigator.
    // Each missing piece returns false before anything is drawn into the map.
    TorvaneSession* session = main ? main->inq_session() : nullptr;
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    BodySculpting::BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    BodySculpting::ImageManipulator* manipulator = main ? main->inq_image_manipulator() : nullptr;
    if (!image || !manipulator || !map.has_pixels())
        return false;
    // The working image holds the skin work and the picture adjustments (while the picture
    // section is open they are drawn over each display instead, as below).
    ZPixelMapPyramid* source =
        image->inq_adjusted_pyramid() != nullptr ? image->inq_adjusted_pyramid() : image->inq_image_pyramid();
    if (!source)
        return false;
    BodySculpting::ImageWarper* warper = manipulator->has_image_warper() ? manipulator->inq_image_warper() : nullptr;
    // Without a warper there is no reshaping to draw, and the same source is only resampled to the
    // view.
    if (warper)
        warper->render_warped_image(*source, map, view, 1.0);
    else
        OrvixVisionLib::VWarpImage::render_image(*source, map, view, background);
    // Where the whole photograph falls in the map's pixels. It can reach past the map's edges,
    // hence the intersection before the effects are applied.
    const OrvixVisionLib::VRect shown =
        OrvixVisionLib::VWarpImage::map_rect_to_view(image->inq_image_size(), OrvixVisionLib::VRect(map), view, false);
    if (main->inq_main_mode() && main->inq_main_mode()->inq_id() == TorvaneModeId::edit_picture)
        manipulator->apply_global_effects(map, shown.inq_intersection(OrvixVisionLib::VRect(map)));
    // The warper is not given the background colour, so the margin is painted here for both ways
    // of drawing. Coming after the effects, it keeps its exact colour.
    fill_outside(map, shown, background);
    return true;
}
