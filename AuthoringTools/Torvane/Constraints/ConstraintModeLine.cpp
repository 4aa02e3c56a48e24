/*
 * Turns a press, drag and release into one straight line. A valid start point marks a gesture
 * under way: press sets it, move and release do nothing without it, and cancel and forget_drawers
 * reset it. The preview is an outline rebuilt from a temporary line patch at each move; the
 * regions change only at the release.
 */
#include "AuthoringTools/Torvane/Constraints/ConstraintModeLine.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintPatchViewBase.h"
#include "AuthoringTools/Torvane/Draw/VQContourDraw.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintLinePatch.h"

#include <cmath>

using OrvixVisionLib::VPoint2D;

namespace {

// In image pixels: a drag from (0, 0) to (1, 1) is about 1.4 long and adds nothing, so a plain
// click leaves no line.
constexpr double shortest_line = 2.0;

} // namespace

ConstraintModeLine::ConstraintModeLine(ConstrainedWarpingInterface* owner_in) : ConstraintMode(owner_in) {}

// A drawer still listed belongs to its canvas, which may already be gone (and have
// deleted it): it is left alone.
ConstraintModeLine::~ConstraintModeLine() = default;

void ConstraintModeLine::press(VQCanvas* canvas, const VPoint2D& p, Qt::KeyboardModifiers)
{
    cancel(canvas);
    if (owner == nullptr || !owner->inq_editing_enabled())
        return;
    start = VPoint2D(p.x, p.y);
    // The width is fixed at the press, so preview and finished line agree even if the brush size
    // changes during the drag.
    width = 2.0 * owner->inq_brush_radius();
    show_preview(canvas, p);
}

void ConstraintModeLine::show_preview(VQCanvas* canvas, const VPoint2D& p)
{
    if (canvas == nullptr)
        return;
    // The drawer is made once per gesture; later moves only replace its contour.
    if (preview == nullptr) {
        preview = new VQContourDraw(ConstraintPatchViewBase::patch_colour);
        preview->pickable = false;
        preview->set_z_order(100);
        preview->set_width(2.0);
        canvas->add_draw(preview);
    }
    const OrvixVisionLib::ConstraintLinePatch line(start, p, width, {});
    preview->set_contour(line.inq_outline());
    canvas->update();
}

void ConstraintModeLine::move(VQCanvas* canvas, const VPoint2D& p, bool pressed, Qt::KeyboardModifiers)
{
    if (pressed && start.valid)
        show_preview(canvas, p);
}

void ConstraintModeLine::release(VQCanvas* canvas, const VPoint2D& p, Qt::KeyboardModifiers)
{
    if (!start.valid)
        return;
    // cancel resets start, so it is copied first. width survives cancel and can still be used
    // below.
    const VPoint2D from = start;
    cancel(canvas);
    if (std::hypot(p.x - from.x, p.y - from.y) >= shortest_line && owner != nullptr)
        owner->add_line(from, VPoint2D(p.x, p.y), width);
}

void ConstraintModeLine::cancel(VQCanvas* canvas)
{
    start = VPoint2D();
    // The preview is deleted only if remove_from_canvas reports true; otherwise just the pointer
    // is dropped.
    if (preview != nullptr && preview->remove_from_canvas())
        delete preview;
    preview = nullptr;
    if (canvas != nullptr)
        canvas->update();
}

void ConstraintModeLine::forget_drawers()
{
    // The canvas has already deleted the preview, so only the pointer is cleared. Resetting start
    // ends the gesture too, and a later release adds no line.
    preview = nullptr;
    start = VPoint2D();
}
