#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

class QPainterPath;
class QPointF;
class QRect;

namespace OrvixVisionLib {
class VRect;
}

// The footprint of a square tool around the pointer: the four corners of a square of a
// half size in image units in the cursor's colour, the same marks in white two pixels
// further in, and optionally the corners of an inner square. Never picked; ignores
// hover and drag.
class VQSquareCornerCursor : public VQDraw
{
public:
    VQSquareCornerCursor(int red, int green, int blue, double half_size_in);

    QRect inq_bounding_rect() const;
    OrvixVisionLib::VRect inq_rect() const;
    // The corner marks of the square with those corners (top-left, top-right,
    // bottom-right, bottom-left) for arms of the given fraction of the side.
    static QPainterPath corner_marks(const QPointF& tl, const QPointF& tr, const QPointF& br, const QPointF& bl,
                                     double fraction);

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 21; }

    OrvixVisionLib::VPoint2D centre;
    double half_size = 0.0;
    unsigned char colour[3] = {0, 0, 0};
    int alpha = 255;
    double corner_fraction = 0.2;
    double width = 1.0;
    bool inner_square = false;
    double inner_fraction = 0.0;
};
