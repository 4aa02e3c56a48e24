/*
 * Plays the before/after animation by turning a frame counter into an interpolation value and
 * having the image manipulator render that blend for the right canvas. start() draws frame 0
 * itself, then the timer drives next_frame(), which advances the counter and draws through
 * show_frame(). The first failed draw stops the timer.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawWarpAndPhotometricAnimation.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QRect>
#include <QTimer>

namespace {

// A null at either link comes back as null, so a non-null result also proves that main is set;
// start() relies on this when it dereferences main.
BodySculpting::ImageWarper* warper_of(TorvaneMain* main)
{
    BodySculpting::ImageManipulator* manipulator = main != nullptr ? main->inq_image_manipulator() : nullptr;
    return manipulator != nullptr ? manipulator->inq_image_warper() : nullptr;
}

} // namespace

TorvaneDrawWarpAndPhotometricAnimation::TorvaneDrawWarpAndPhotometricAnimation(TorvaneMain* main_in)
    : main(main_in), timer(new QTimer(this))
{
    pickable = false;
    timer->setInterval(frame_interval_ms);
    connect(timer, &QTimer::timeout, this, &TorvaneDrawWarpAndPhotometricAnimation::next_frame);
}

TorvaneDrawWarpAndPhotometricAnimation::~TorvaneDrawWarpAndPhotometricAnimation() = default;

double TorvaneDrawWarpAndPhotometricAnimation::inq_frame_t(int k)
{
    const int n = inq_cycle_frames();
    // C++ keeps the sign of a negative remainder, hence the second modulo: with 74 frames, k = -1
    // becomes 73.
    k = ((k % n) + n) % n;
    // Dividing by one less than the frame count makes the sweep include both ends: frame 0 gives 0
    // and frame 24 gives 1. Frames 25 to 36 hold 1, 37 to 61 sweep back, and 62 to 73 hold 0.
    const double step = 1.0 / (sweep_frames - 1);
    if (k < sweep_frames)
        return k * step;
    k -= sweep_frames;
    if (k < hold_frames)
        return 1.0;
    k -= hold_frames;
    if (k < sweep_frames)
        return 1.0 - k * step;
    return 0.0;
}

bool TorvaneDrawWarpAndPhotometricAnimation::start()
{
    BodySculpting::ImageWarper* warper = warper_of(main);
    if (warper == nullptr || main->inq_right_canvas() == nullptr)
        return false;
    // The frames draw on the meshes as they are: the warp is brought up to date once.
    if (warper->is_warp_dirty())
        warper->update_warp();
    frame = 0;
    // Drawing before the timer starts lets a failure reach the caller as false instead of
    // surfacing at the first tick.
    if (!show_frame(inq_frame_t(frame)))
        return false;
    timer->start();
    return true;
}

void TorvaneDrawWarpAndPhotometricAnimation::stop()
{
    timer->stop();
}

bool TorvaneDrawWarpAndPhotometricAnimation::is_running() const
{
    return timer->isActive();
}

void TorvaneDrawWarpAndPhotometricAnimation::next_frame()
{
    frame = (frame + 1) % inq_cycle_frames();
    // A frame that cannot be drawn any more (the project went) ends the animation.
    if (!show_frame(inq_frame_t(frame)))
        stop();
}

bool TorvaneDrawWarpAndPhotometricAnimation::show_frame(double t)
{
    BodySculpting::ImageManipulator* manipulator = main != nullptr ? main->inq_image_manipulator() : nullptr;
    TorvaneCanvas* right = main != nullptr ? main->inq_right_canvas() : nullptr;
    if (manipulator == nullptr || right == nullptr || right->inq_canvas() == nullptr ||
        manipulator->inq_image_warper() == nullptr)
        return false;
    BodySculpting::BodyModelProjectImage* image = manipulator->inq_project()->inq_image();
    if (image == nullptr)
        return false;
    const VQCanvas* drawing = right->inq_canvas();
    // The device pixel ratio the modes render their display pictures with.
    const TorvaneCanvas* left = main->inq_left_canvas();
    // The ratio comes from the left canvas, although size and visible area come from the right
    // one; without a left canvas it falls back to 1.
    const double ratio = left != nullptr && left->inq_canvas() != nullptr ? left->inq_canvas()->devicePixelRatioF() : 1.0;
    manipulator->render_animation_frame(OrvixVisionLib::VRect(QRectF(drawing->rect())), ratio,
                                        drawing->inq_visible_image_rect(), t);
    // The rendered frame is picked up from the project's image, so this check has to follow the
    // render call.
    if (image->inq_display_image() == nullptr)
        return false;
    right->set_image(image->inq_display_image(), image->inq_device_pixel_ratio());
    right->refresh(QRect());
    return true;
}
