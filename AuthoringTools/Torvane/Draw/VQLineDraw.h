#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QColor>

class QRect;

// One segment in image coordinates, drawn with a DPI-scaled pen in its colour, over an
// opaque black pen twice as wide when outlined, solid or dashed. Nothing is drawn
// unless both ends are valid. Picked by the distance to the segment.
class VQLineDraw : public VQDraw
{
public:
    // An invalid colour and invalid ends: paints nothing.
    VQLineDraw() = default;
    VQLineDraw(const QColor& colour_in, double width_in, bool outline_in)
        : colour(colour_in), width(width_in), outline(outline_in)
    {
    }

    void set_segment(const OrvixVisionLib::VLineSegment2D& segment);
    void set_points(const OrvixVisionLib::VPoint2D& p1, const OrvixVisionLib::VPoint2D& p2);
    const OrvixVisionLib::VPoint2D& inq_point_1() const { return point_1; }
    const OrvixVisionLib::VPoint2D& inq_point_2() const { return point_2; }
    OrvixVisionLib::VLineSegment2D inq_segment() const;
    QRect inq_bounding_rect() const;

    void paint(QPainter& painter, const QTransform& view) override;
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 9; }

    QColor colour;
    double width = 0.0;
    bool outline = false;
    OrvixVisionLib::VPoint2D point_1;
    OrvixVisionLib::VPoint2D point_2;
    bool dashed = false;
};
