#pragma once

#include "AuthoringTools/Torvane/Constraints/ConstraintLinePatchView.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintMode.h"

#include <memory>

namespace OrvixVisionLib {
class ConstraintLinePatch;
class VConstrainedWarpRegionBase;
} // namespace OrvixVisionLib

// The selection tool. A click on a drawn area selects its region (Shift adds it to the
// selection or takes it out), a click on nothing clears the selection. The lines of
// selected regions show handles: dragging the start or the end moves it, dragging the
// side handle sets the width; with Shift held, dragging the start or the end opens a gap
// from that end up to the pointer instead. The release makes one step. Delete or
// Backspace removes the selected regions.
class ConstraintModeSelect : public ConstraintMode
{
    Q_OBJECT

public:
    static constexpr const char* tool_name = "select";

    explicit ConstraintModeSelect(ConstrainedWarpingInterface* owner_in);
    ~ConstraintModeSelect() override;

    QString inq_name() const override { return QString::fromLatin1(tool_name); }
    void press(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers) override;
    void move(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, bool pressed,
              Qt::KeyboardModifiers modifiers) override;
    void release(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers) override;
    void cancel(VQCanvas* canvas) override;
    void forget_drawers() override;
    bool key_press(QKeyEvent* event) override;
    bool is_busy() const override { return handle != ConstraintLinePatchView::Handle::none; }

    // The line as the handle drag has made it; null while no handle is dragged.
    const OrvixVisionLib::ConstraintLinePatch* inq_dragged_line() const { return working.get(); }

private:
    // A handle of a selected region's line under the point: starts its drag.
    bool grab_handle(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, bool gap);
    void follow(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p);
    void drop_preview();

    std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase> region;
    int line_index = -1;
    ConstraintLinePatchView::Handle handle = ConstraintLinePatchView::Handle::none;
    bool gap_drag = false;
    bool moved = false;
    std::unique_ptr<OrvixVisionLib::ConstraintLinePatch> original;
    std::unique_ptr<OrvixVisionLib::ConstraintLinePatch> working;
    // Listed on the canvas while a handle is dragged.
    ConstraintLinePatchView* preview = nullptr;
};
