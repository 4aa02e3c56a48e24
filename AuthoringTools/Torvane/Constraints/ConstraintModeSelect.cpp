/*
 * Turns pointer and key events on the canvas into region selection and line-handle drags. A press
 * tries the handles of the selected regions first and changes the selection only when none is hit.
 * A grabbed line is cloned twice: one clone stays as it was, the other is remade from it at every
 * move and shown by a temporary drawer. The region's own patch is not written during the drag; the
 * release compares the two clones and passes a changed copy of the whole patch to the owner. Every
 * drag ends through cancel(), which wipes the shared drag state.
 */
#include "AuthoringTools/Torvane/Constraints/ConstraintModeSelect.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::ConstraintLinePatch;
using OrvixVisionLib::VPoint2D;
using Handle = ConstraintLinePatchView::Handle;


ConstraintModeSelect::ConstraintModeSelect(ConstrainedWarpingInterface* owner_in) : ConstraintMode(owner_in) {}

// A drawer still listed belongs to its canvas, which may already be gone (and have
// deleted it): it is left alone.
ConstraintModeSelect::~ConstraintModeSelect() = default;

void ConstraintModeSelect::drop_preview()
{
    // The drawer is deleted here only when the canvas gave it up; otherwise just the pointer is
    // let go.
    if (preview != nullptr && preview->remove_from_canvas())
        delete preview;
    preview = nullptr;
}

bool ConstraintModeSelect::grab_handle(VQCanvas* canvas, const VPoint2D& p, bool gap)
{
    // Without a canvas to ask, 4.0 stands in as the pick tolerance.
    const double tolerance = canvas != nullptr ? canvas->inq_pick_tolerance() : 4.0;
    for (const auto& selected : owner->inq_selected_regions()) {
        const OrvixVisionLib::ConstraintCompositePatch* patch = selected->inq_patch();
        // Regions without a patch and face regions offer no handles, even while selected.
        if (patch == nullptr || owner->is_face_region(selected))
            continue;
        for (int i = 0; i < patch->inq_line_patch_count(); ++i) {
            // The first handle within tolerance wins, in the order of the selection and then of
            // the lines in the patch.
            const Handle h = ConstraintLinePatchView::inq_handle_at(*patch->inq_line_patch(i), p, tolerance);
            if (h == Handle::none)
                continue;
            region = selected;
            line_index = i;
            handle = h;
            // Shift has no effect on the side handle: it still sets the width.
            gap_drag = gap && h != Handle::width;
            moved = false;
            original = patch->inq_line_patch(i)->clone();
            working = original->clone();
            return true;
        }
    }
    return false;
}

void ConstraintModeSelect::press(VQCanvas* canvas, const VPoint2D& p, Qt::KeyboardModifiers modifiers)
{
    // A drag left over from an earlier press is dropped first, even when editing turns out to be
    // disabled.
    cancel(canvas);
    if (owner == nullptr || !owner->inq_editing_enabled())
        return;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    if (grab_handle(canvas, p, shift))
        return;
    const auto hit = owner->inq_region_at(p);
    // A hit region with a negative row counts as a click on nothing.
    const int row = hit ? owner->inq_regions_model()->inq_row_of(hit) : -1;
    if (row >= 0)
        owner->select_row(row, shift);
    else if (!shift)
        owner->clear_selection();
}

void ConstraintModeSelect::follow(VQCanvas* canvas, const VPoint2D& p)
{
    const VPoint2D a = original->inq_start_point();
    const VPoint2D b = original->inq_end_point();
    const double length = original->inq_length();
    // Each move starts again from the original, so gaps and widths from earlier moves do not pile
    // up.
    working = original->clone();
    // For a line from (0, 0) to (10, 0) and the pointer at (4, 3), t is 4: the start handle opens
    // the gap 0 to 4, the end handle 4 to 10. A line of zero length has no direction to project
    // on, so a Shift drag there moves the end point instead.
    if (gap_drag && length > 0.0) {
        // Distance along the line of the pointer's foot.
        const double t = std::clamp(((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length, 0.0, length);
        if (handle == Handle::start)
            working->add_gap(0.0, t, false);
        else
            working->add_gap(t, length, true);
    } else if (handle == Handle::start) {
        working->set_start_point(ConstrainedWarpingInterface::storable(p), true);
    } else if (handle == Handle::end) {
        working->set_end_point(ConstrainedWarpingInterface::storable(p), true);
    } else if (handle == Handle::width && length > 0.0) {
        // Twice the pointer's distance from the line, at least one pixel.
        const double across = std::fabs((p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x)) / length;
        // With the same line and pointer, across is 3 and the width becomes 6; at a distance of
        // 0.3 the result 0.6 is raised to 1.
        working->set_width(ConstrainedWarpingInterface::storable(std::max(1.0, 2.0 * across)));
    }
    moved = true;
    // The old drawer must go before the pointer is overwritten, or it would stay listed on the
    // canvas.
    drop_preview();
    if (canvas != nullptr) {
        preview = new ConstraintLinePatchView(*working, true);
        preview->set_z_order(100);
        canvas->add_draw(preview);
        canvas->update();
    }
}

void ConstraintModeSelect::move(VQCanvas* canvas, const VPoint2D& p, bool pressed, Qt::KeyboardModifiers)
{
    if (pressed && handle != Handle::none && original)
        follow(canvas, p);
}

void ConstraintModeSelect::release(VQCanvas* canvas, const VPoint2D& p, Qt::KeyboardModifiers)
{
    if (handle == Handle::none || !original)
        return;
    // The release point is followed too, so the final line fits it even when no move event came
    // before.
    follow(canvas, p);
    // Region, index and line are taken out here because cancel() below resets all three.
    const auto target = region;
    const int index = line_index;
    std::unique_ptr<ConstraintLinePatch> line = std::move(working);
    // A drag that brings the line back to its original makes no step.
    const bool changed = moved && !(*line == *original);
    cancel(canvas);
    // The patch may have changed since the press, so the index is checked again before use.
    if (!changed || !target || target->inq_patch() == nullptr || index >= target->inq_patch()->inq_line_patch_count())
        return;
    // The change is made on a clone; the live patch is left for the owner to replace.
    std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> after = target->inq_patch()->clone();
    after->inq_line_patch(index)->assign(*line);
    owner->change_region_shape(target, std::move(after));
}

void ConstraintModeSelect::cancel(VQCanvas* canvas)
{
    drop_preview();
    region.reset();
    line_index = -1;
    handle = Handle::none;
    gap_drag = false;
    moved = false;
    original.reset();
    working.reset();
    if (canvas != nullptr)
        canvas->update();
}

void ConstraintModeSelect::forget_drawers()
{
    // Clearing the pointer first keeps cancel() from touching a drawer that may no longer exist.
    preview = nullptr;
    cancel(nullptr);
}

bool ConstraintModeSelect::key_press(QKeyEvent* event)
{
    if (event == nullptr || owner == nullptr)
        return false;
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The key counts as handled even when nothing is selected.
        owner->remove_selected();
        return true;
    }
    return false;
}
