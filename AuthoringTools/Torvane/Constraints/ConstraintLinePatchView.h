#pragma once

#include "AuthoringTools/Torvane/Constraints/ConstraintPatchViewBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

namespace OrvixVisionLib {
class ConstraintLinePatch;
}

// The view of a drawn line: the outlines of its solid segments (the gaps left open) and,
// while its region is selected, its three handles: round ones at the start and the end,
// a square one on the line's side at its middle for the width.
class ConstraintLinePatchView : public ConstraintPatchViewBase
{
    Q_OBJECT

public:
    enum class Handle { none = -1, start = 0, end = 1, width = 2 };
    // Handle size in widget pixels (the radius of the round ones).
    static constexpr double handle_radius = 6.0;

    ConstraintLinePatchView(const OrvixVisionLib::ConstraintLinePatch& line, bool selected_in);

    // The width handle: the middle of the line moved half the width to the line's left.
    static OrvixVisionLib::VPoint2D inq_width_handle(const OrvixVisionLib::ConstraintLinePatch& line);
    // The handle within `tolerance` image units of the point, the nearest; none when none.
    static Handle inq_handle_at(const OrvixVisionLib::ConstraintLinePatch& line, const OrvixVisionLib::VPoint2D& p,
                                double tolerance);

    int inq_type() const override { return 41; }

protected:
    void paint_over(QPainter& painter, const QTransform& view) override;

private:
    OrvixVisionLib::VPoint2D start;
    OrvixVisionLib::VPoint2D end;
    OrvixVisionLib::VPoint2D width_handle;
};
