#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

class QRect;

namespace OrvixVisionLib {
class VRect;
}

// The footprint of a round brush around the pointer: a ring of a radius in image units
// in the cursor's colour with a white ring one pixel inside it, optionally a second
// pair at a fraction of the radius. All rings fade with alpha. Never picked; ignores
// hover and drag.
class VQCircleCursor : public VQDraw
{
public:
    VQCircleCursor(int red, int green, int blue, double radius_in);

    // The integer image rectangle around the ring, one pixel wider on every side.
    QRect inq_bounding_rect() const;
    OrvixVisionLib::VRect inq_rect() const;

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 1; }

    OrvixVisionLib::VPoint2D centre;
    double radius = 0.0;
    unsigned char colour[3] = {0, 0, 0};
    double width = 1.0;
    int alpha = 255;
    bool inner_ring = false;
    double inner_fraction = 0.0;
};
