#pragma once

#include "AuthoringTools/Torvane/Draw/VQPolygonDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <QColor>

class QPainterPath;
class QRect;

// The outline of the curve set being adjusted, shown as a translucent region under its
// curves: the contours (image coordinates, each drawn closed) filled once where they
// overlap and outlined in a darker colour (the base's colour) along the region's
// boundary. Decoration only: never picked, never hovered.
class TorvaneDrawCurveRegion : public VQPolygonDraw
{
public:
    // The outline's pen width, DPI-scaled.
    static constexpr double outline_width = 2.0;

    // The outline becomes the fill's colour darkened, opaque.
    explicit TorvaneDrawCurveRegion(const QColor& fill_colour_in = QColor(255, 255, 255, 60));

    // Copies the contours; the region is no longer empty. Contours of fewer than two
    // points are left out of the picture.
    void set_region(const OrvixVisionLib::VContourVec& region_in);
    const OrvixVisionLib::VContourVec& inq_region() const { return region; }
    // Sets the fill and, from it, the outline.
    void set_fill_colour(const QColor& fill_colour_in);
    // The outline that goes with a fill: its colour darkened, opaque.
    static QColor inq_darker_outline(const QColor& fill);
    // The union of the contours under the view, in widget coordinates.
    QPainterPath inq_region_path(const QTransform& view) const;

    void paint(QPainter& painter, const QTransform& view) override;
    // The largest double: never within a pick tolerance.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;

    QColor fill_colour;

private:
    OrvixVisionLib::VContourVec region;
};
