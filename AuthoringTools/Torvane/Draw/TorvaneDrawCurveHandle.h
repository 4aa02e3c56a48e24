#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QColor>

class QRect;
class QTransform;

// A round handle on a body curve of the curve markup: a filled disc with a dark rim that
// keeps its size on the screen whatever the zoom (its radius is in widget pixels at
// 100 DPI). The handle never moves itself: a drag only records where the pointer is in
// `drag_point`, and the owning mode turns the drag into a change of the curve and puts the
// handle where the refitted curve passes. `curve` and `knot` say which curve point the
// handle stands for.
class TorvaneDrawCurveHandle : public VQDraw
{
public:
    // Widget pixels at 100 DPI.
    static constexpr double default_radius = 6.0;
    static constexpr double rim_width = 2.0;

    explicit TorvaneDrawCurveHandle(const QColor& colour_in);

    // The disc's and the rim's widths in widget pixels on the canvas's screen.
    int inq_pixel_radius() const;
    int inq_pixel_rim_width() const;
    // The widget square the canvas repaints for the handle under the view.
    QRect inq_update_rect(const QTransform& view) const;
    // Forgets the pointer of the last drag.
    void reset_drag();
    // Widget pixels per image unit on the canvas's current view (1 without a canvas): how
    // the handles of a fixed screen size measure their pick distances in image units.
    static double inq_canvas_scale(const VQCanvas* canvas);

    void paint(QPainter& painter, const QTransform& view) override;
    // 0 on the disc, else the distance to its rim in image units; -1 while hidden or not
    // pickable.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    // Ends the drag and forgets its pointer.
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 19; }

    QColor colour;
    // The fill while the pointer is over the handle or it is grabbed.
    QColor highlight_colour = QColor(255, 255, 255);
    QColor rim_colour = QColor(20, 20, 20);
    // Image coordinates.
    OrvixVisionLib::VPoint2D position = OrvixVisionLib::VPoint2D(0.0, 0.0);
    double radius = default_radius;
    bool hovered = false;
    bool dragging = false;
    // Where the pointer is during a drag (and after it, until reset_drag); invalid when no
    // drag was made.
    OrvixVisionLib::VPoint2D drag_point;
    int curve = -1;
    int knot = -1;
};
