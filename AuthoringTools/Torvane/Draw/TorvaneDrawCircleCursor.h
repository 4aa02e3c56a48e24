#pragma once

#include "AuthoringTools/Torvane/Draw/TorvaneDrawBrushCursor.h"

class VQCircleCursor;

// The round brush cursor of the skin, skin-markup and warp tools modes: a black ring of
// the brush's radius with a white ring inside it (VQCircleCursor), always opaque while
// placed.
class TorvaneDrawCircleCursor : public TorvaneDrawBrushCursor
{
    Q_OBJECT

public:
    explicit TorvaneDrawCircleCursor(TorvaneModeBase* mode_in);

    VQCircleCursor* inq_drawer() const;

protected:
    VQDraw* make_drawer(double radius) override;
    OrvixVisionLib::VPoint2D& drawer_centre() const override;
    int& drawer_alpha() const override;
    double& drawer_radius() const override;
    void show_inner(double f) override;
};
