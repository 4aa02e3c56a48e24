#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <QColor>
#include <QPolygonF>

class QRect;

// One of two overlapping body regions (a bone's rounded region or a person's outline)
// in the overlap markup stage, where the user clicks the region that lies in front. The
// region is filled with a translucent colour and outlined; while the pointer is over it
// the fill grows stronger and the outline turns to the highlight colour and thickens, so
// the user sees which region a click would choose. Geometry in image coordinates; the
// region is always drawn closed. Its pick distance is 0 inside, else the distance to its
// outline.
class TorvaneDrawOcclusionPolygon : public VQDraw
{
public:
    // Outline widths (DPI-scaled) and the fill's opacity, plain and hovered.
    static constexpr double outline_width = 2.0;
    static constexpr double highlighted_outline_width = 4.0;
    static constexpr int fill_alpha = 70;
    static constexpr int highlighted_fill_alpha = 150;

    explicit TorvaneDrawOcclusionPolygon(const QColor& colour_in);

    // Copies the points; the copy is closed.
    void set_contour(const OrvixVisionLib::VContour& contour_in);
    const OrvixVisionLib::VContour& inq_contour() const { return contour; }
    bool is_empty() const { return contour.size() < 3; }
    bool is_hovered() const { return highlighted; }
    // The points mapped through the view, unrounded.
    QPolygonF inq_mapped_polygon(const QTransform& view) const;
    // The fill and the outline as painted now.
    QColor inq_fill_colour() const;
    QColor inq_outline_colour() const { return highlighted ? highlight_colour : colour; }
    int inq_outline_width() const { return dpi_scaled_width(highlighted ? highlighted_outline_width : outline_width); }

    void paint(QPainter& painter, const QTransform& view) override;
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    int inq_type() const override { return 20; }

    // The region's colour: the outline as it is, the fill with fill_alpha.
    QColor colour;
    QColor highlight_colour = QColor(255, 255, 255);
    // False draws the outline alone (the left canvas shows the photograph through it).
    bool filled = true;
    bool highlighted = false;

private:
    OrvixVisionLib::VContour contour;
};
