#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QColor>

class QRect;

// The outline on the navigator canvas of the image region the main canvases show. The
// user drags it to move the main view: a drag keeps the grabbed point under the pointer,
// and the navigator mode reads `dragging` and the rectangle on every move. Hidden (not
// painted, not picked) until the first set_rect.
class TorvaneDrawNavigatorRect : public VQDraw
{
public:
    // Outlined in red.
    TorvaneDrawNavigatorRect();
    explicit TorvaneDrawNavigatorRect(const QColor& colour_in);

    // Shows the rectangle; no repaint.
    void set_rect(const OrvixVisionLib::VRect& rect_in);
    const OrvixVisionLib::VRect& inq_rect() const { return rect; }
    // The bounding box of the rectangle in whole image pixels.
    QRect inq_bounds() const;

    // A black border of 4 DPI-scaled pixels under a line of the colour of 2.
    void paint(QPainter& painter, const QTransform& view) override;
    // 0 inside, else the distance to the outline; -1 while hidden.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    // Puts the rectangle back where the drag found it.
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 14; }

    QColor colour;
    OrvixVisionLib::VRect rect;
    OrvixVisionLib::VRect drag_start_rect;
    bool dragging = false;
    bool hidden = true;
    bool highlighted = false;
    // Pointer minus centre at the first move of a drag; invalid until then.
    OrvixVisionLib::VPoint2D grab_offset;
};
