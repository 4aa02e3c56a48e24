/*
 * Turns a pointer drag into a painted mask. A press builds the live stroke and its lock, moves add
 * evenly spaced stamps, and the release reads the mask out, clears the canvas and passes the mask
 * to finish_stroke. Subclasses can change the colour, the lock and what the finished mask does
 * without touching the gesture. The stroke pointer doubles as the sign that a gesture is under
 * way; the ring also follows the pointer between strokes.
 */
#include "AuthoringTools/Torvane/Constraints/ConstraintModeBrush.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintPatchViewBase.h"
#include "AuthoringTools/Torvane/Draw/VQBrushDraw.h"
#include "AuthoringTools/Torvane/Draw/VQCircleCursor.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VCharCompressedArray;
using OrvixVisionLib::VPoint2D;

namespace {

// Above the patch views.
constexpr int stroke_layer = 100;
constexpr int cursor_layer = 110;
// The live mask's opacity at full coverage.
constexpr unsigned char stroke_alpha = 170;

} // namespace

ConstraintModeBrush::ConstraintModeBrush(ConstrainedWarpingInterface* owner_in) : ConstraintMode(owner_in) {}

// A drawer still listed belongs to its canvas, which may already be gone (and have
// deleted it): it is left alone.
ConstraintModeBrush::~ConstraintModeBrush() = default;

QColor ConstraintModeBrush::inq_stroke_colour() const
{
    return ConstraintPatchViewBase::patch_colour;
}

OrvixVisionLib::VImage ConstraintModeBrush::inq_stroke_lock()
{
    // owner is not checked here: press calls this only once it has found the owner and its
    // regions.
    return owner->inq_lock_mask(owner->inq_drawing_target());
}

void ConstraintModeBrush::finish_stroke(const VCharCompressedArray& painted)
{
    owner->add_brush_mask(painted);
}

VCharCompressedArray ConstraintModeBrush::painted_mask(const VCharCompressedArray& coverage)
{
    // The thresholding works on a copy, so the caller's coverage stays as it was. A coverage of
    // 127 becomes 0 and 128 becomes 255.
    VCharCompressedArray painted(coverage);
    OrvixVisionLib::VImage& data = painted.inq_cropped_data();
    const std::size_t n = static_cast<std::size_t>(data.inq_no_rows()) * static_cast<std::size_t>(data.inq_no_cols()) *
                          static_cast<std::size_t>(std::max(1, data.inq_no_layers()));
    unsigned char* bytes = data.inq_data_ptr();
    if (bytes != nullptr)
        std::transform(bytes, bytes + n, bytes, [](unsigned char v) { return v >= painted_level ? 255 : 0; });
    return painted;
}

void ConstraintModeBrush::press(VQCanvas* canvas, const VPoint2D& p, Qt::KeyboardModifiers)
{
    // A stroke that never got its release is dropped first, or its drawer would be left on the
    // canvas with nothing pointing to it.
    cancel(canvas);
    BodySculpting::ImageWarpConstraintManagerInterface* regions =
        owner != nullptr ? owner->inq_constraint_manager_interface() : nullptr;
    if (regions == nullptr || !owner->inq_editing_enabled() || canvas == nullptr)
        return;
    const OrvixVisionLib::VRect& rect = regions->inq_image_rect();
    // The lock is taken once per stroke, from the drawing target at the time of the press.
    lock = inq_stroke_lock();
    stroke = new VQBrushDraw(static_cast<int>(rect.width), static_cast<int>(rect.height), inq_stroke_colour(),
                             lock.inq_no_rows() > 0 ? &lock : nullptr);
    stroke->set_max_alpha(stroke_alpha);
    // Radius and hardness are fixed here for the whole stroke; a later change of the settings
    // shows in the ring but not in the paint.
    stroke->set_radius(owner->inq_brush_radius());
    stroke->set_hardness(owner->inq_config()->inq_brush_hardness());
    stroke->set_z_order(stroke_layer);
    canvas->add_draw(stroke);
    last = VPoint2D(p.x, p.y);
    // Stamping at once lets a click without a drag paint a disc.
    stroke->stamp(QPointF(p.x, p.y));
    show_cursor(canvas, p);
}

void ConstraintModeBrush::paint_to(const VPoint2D& p)
{
    // With a radius of 20 the step is 5: a move of 12 pixels stamps at 5 and 10. The step is at
    // least 1, so a length of 0 gives no steps and is never divided by.
    const double step = std::max(1.0, stroke->inq_radius() / 4.0);
    const double length = std::hypot(p.x - last.x, p.y - last.y);
    const int steps = static_cast<int>(std::floor(length / step));
    for (int i = 1; i <= steps; ++i) {
        const double f = i * step / length;
        stroke->stamp(QPointF(last.x + (p.x - last.x) * f, last.y + (p.y - last.y) * f));
    }
    // last stops at the final stamp, not at p, so the 2 pixels left over in that example count
    // towards the next move. Setting it to p would lose moves shorter than a step, and a slow drag
    // would paint nothing.
    if (steps > 0) {
        const double f = steps * step / length;
        last = VPoint2D(last.x + (p.x - last.x) * f, last.y + (p.y - last.y) * f);
    }
}

void ConstraintModeBrush::show_cursor(VQCanvas* canvas, const VPoint2D& p)
{
    if (canvas == nullptr || owner == nullptr)
        return;
    // The radius is read anew on each call, so the ring takes up a changed brush size at the next
    // pointer move.
    const double radius = owner->inq_brush_radius();
    if (radius <= 0.0)
        return;
    if (cursor == nullptr) {
        const QColor c = inq_stroke_colour();
        cursor = new VQCircleCursor(c.red(), c.green(), c.blue(), radius);
        cursor->pickable = false;
        cursor->set_z_order(cursor_layer);
        canvas->add_draw(cursor);
    }
    cursor->radius = radius;
    cursor->centre = VPoint2D(p.x, p.y);
    canvas->update();
}

void ConstraintModeBrush::move(VQCanvas* canvas, const VPoint2D& p, bool pressed, Qt::KeyboardModifiers)
{
    if (pressed && stroke != nullptr)
        paint_to(p);
    show_cursor(canvas, p);
}

void ConstraintModeBrush::release(VQCanvas* canvas, const VPoint2D& p, Qt::KeyboardModifiers)
{
    if (stroke == nullptr)
        return;
    // paint_to can stop almost a step short of the pointer, so a last stamp closes the stroke at
    // p.
    paint_to(p);
    stroke->stamp(QPointF(p.x, p.y));
    // The mask must be read before cancel deletes the stroke. The change comes last, when the tool
    // is no longer busy and its drawers are off the canvas.
    const VCharCompressedArray painted = painted_mask(stroke->to_char_compressed_array());
    cancel(canvas);
    finish_stroke(painted);
}

void ConstraintModeBrush::drop_drawers()
{
    // A drawer is deleted only when remove_from_canvas reports true; otherwise just the pointer is
    // dropped.
    if (stroke != nullptr && stroke->remove_from_canvas())
        delete stroke;
    stroke = nullptr;
    if (cursor != nullptr && cursor->remove_from_canvas())
        delete cursor;
    cursor = nullptr;
}

void ConstraintModeBrush::cancel(VQCanvas* canvas)
{
    // The stroke was given a pointer to lock, so it goes before lock is emptied.
    drop_drawers();
    lock = OrvixVisionLib::VImage();
    if (canvas != nullptr)
        canvas->update();
}

void ConstraintModeBrush::forget_drawers()
{
    // The canvas has already deleted the drawers, so deleting them here would free them twice.
    stroke = nullptr;
    cursor = nullptr;
    lock = OrvixVisionLib::VImage();
}
