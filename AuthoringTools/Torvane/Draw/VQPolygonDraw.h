#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <QColor>

class QPolygon;
class QRect;

// A hatched (or filled) area with a two-pixel outline, held as a contour in image
// coordinates. It is always drawn closed, even from an open contour; its pick distance
// is the contour's own distance, 0 inside a closed one.
class VQPolygonDraw : public VQDraw
{
public:
    explicit VQPolygonDraw(const QColor& colour_in) : colour(colour_in) {}

    // Copies the points and the closed flag; the polygon is no longer empty.
    void set_contour(const OrvixVisionLib::VContour& contour_in);
    void set_colour(const QColor& colour_in) { colour = colour_in; }
    void set_brush_style(int style) { brush_style = style; }
    const OrvixVisionLib::VContour& inq_contour() const { return contour; }
    // Of the unmapped points.
    QRect inq_bounding_rect() const;
    // The mapped points, each coordinate truncated toward zero.
    QPolygon inq_mapped_polygon(const QTransform& view) const;

    void paint(QPainter& painter, const QTransform& view) override;
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    int inq_type() const override { return 13; }

    QColor colour;
    bool empty = true;
    bool outline = true;
    OrvixVisionLib::VContour contour;
    bool highlighted = false;
    int brush_style = Qt::Dense3Pattern;
};
