#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <QColor>

class QPainterPath;
class QRect;

// An open or closed polyline in image coordinates, stroked in its colour over a wider
// black pass, optionally with its vertices marked. Its pen widths are plain pixels (not
// DPI-scaled); the black pass stays at least two pixels wider than the colour pass.
// Never picked.
class VQContourDraw : public VQDraw
{
public:
    explicit VQContourDraw(const QColor& colour_in) : colour(colour_in) {}

    void set_contour(const OrvixVisionLib::VContour& contour_in);
    // Also widens the black pass to w + 2 when w reaches it.
    void set_width(double w);
    void set_outline_width(double w) { outline_width = w; }
    double inq_width() const { return width; }
    double inq_outline_width() const { return outline_width; }
    const OrvixVisionLib::VContour& inq_contour() const { return contour; }
    QRect inq_bounding_rect() const;
    // The mapped polyline, closed back to the first point for a closed contour.
    QPainterPath inq_mapped_path(const QTransform& view) const;

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    int inq_type() const override { return 4; }

    QColor colour;
    bool outline = true;
    bool empty = true;
    OrvixVisionLib::VContour contour;
    bool show_points = false;
    double width = 2.0;
    double outline_width = 4.0;
};
