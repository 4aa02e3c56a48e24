#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

class QRect;

namespace OrvixVisionLib {
class VCircle;
}

// A circle in image coordinates (or, with a fixed radius, of a radius in widget pixels
// around the mapped centre), outlined in black under its colour pass and optionally
// filled, optionally clipped to a widget rectangle. Picked inside and near its edge.
class VQCircleDraw : public VQDraw
{
public:
    VQCircleDraw() = default;

    void set_circle(const OrvixVisionLib::VCircle& circle);
    void set_alpha(int alpha) { colour.setAlpha(alpha); }
    // The integer image rectangle around the circle, one pixel wider on every side.
    QRect inq_bounding_rect() const;

    void paint(QPainter& painter, const QTransform& view) override;
    // max(0, distance to the centre - radius).
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 2; }

    QPointF centre = QPointF(0.0, 0.0);
    double radius = 0.0;
    QRectF clip_rect;
    QColor colour = QColor(255, 255, 255, 255);
    double width = 2.0;
    bool outline = true;
    bool filled = false;
    bool fixed_radius = false;
};
