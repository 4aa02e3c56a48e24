#pragma once

#include "AuthoringTools/Torvane/Draw/TorvaneDrawBrushCursor.h"

class VQSquareCornerCursor;

// The square brush cursor of the warp tools mode's local curve tool: the corner marks of a
// square whose half side is the brush radius (VQSquareCornerCursor). The owning mode sets
// the highlight level: placed at the pointer, the cursor is opaque while the level is not
// 0 (over a curve) and faint (alpha 80) otherwise; a size change shows it opaque.
class TorvaneDrawSquareCursor : public TorvaneDrawBrushCursor
{
    Q_OBJECT

public:
    static constexpr int faint_alpha = 80;

    explicit TorvaneDrawSquareCursor(TorvaneModeBase* mode_in);

    VQSquareCornerCursor* inq_drawer() const;

    double highlight_level = 0.0;

protected:
    VQDraw* make_drawer(double radius) override;
    OrvixVisionLib::VPoint2D& drawer_centre() const override;
    int& drawer_alpha() const override;
    double& drawer_radius() const override;
    void show_inner(double f) override;
    int placed_alpha() const override { return highlight_level != 0.0 ? 255 : faint_alpha; }
};
