#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QColor>

#include <memory>

class QTextDocument;

// The box around a person's face. It is outlined in its colour over a dark border and,
// while the pointer lies inside it, shows its hover text (white HTML on a dark box)
// centred under the box. Dragging inside the box moves it; dragging from near a corner
// resizes it as a square about the opposite corner. The mode reads `dragging` and
// `rect` in its own mouse handlers and turns a finished drag into an undo step.
class TorvaneDrawFace : public VQDraw
{
public:
    // Corners within this fraction of the side from the grabbed point resize the box.
    static constexpr double corner_fraction = 0.25;
    // The smallest side a resize leaves, in image pixels.
    static constexpr double minimum_side = 8.0;

    explicit TorvaneDrawFace(const QColor& colour_in);
    ~TorvaneDrawFace() override;

    // The box (no repaint).
    void set_rect(const OrvixVisionLib::VRect& rect_in) { rect = rect_in; }
    const OrvixVisionLib::VRect& inq_rect() const { return rect; }
    // The HTML shown while the pointer is inside; empty shows nothing.
    void set_hover_text(const OrvixVisionLib::VString& html);
    const OrvixVisionLib::VString& inq_hover_text() const { return hover_text; }
    // The pointer's image point: the hover text shows while it lies inside the box.
    // True when that changed (the caller repaints).
    bool set_pointer(const OrvixVisionLib::VPoint2D& image_point);
    bool inq_pointer_inside() const { return pointer_inside; }
    bool inq_contains(const OrvixVisionLib::VPoint2D& image_point) const;
    // The widget rectangle the hover text fills for the view; null without a text.
    QRect inq_text_rect(const QTransform& view) const;

    // A black border of 4 DPI-scaled pixels under a line of the colour of 2; the hover
    // text while the pointer is inside.
    void paint(QPainter& painter, const QTransform& view) override;
    // 0 inside, else the distance to the outline; -1 for an empty box. Remembers the
    // point: the canvas picks the drawer at the press that starts a drag.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    // The same point twice gives the same box.
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    // Puts the box back where the drag found it.
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 14; }

    QColor colour;
    OrvixVisionLib::VRect rect;
    bool dragging = false;
    bool highlighted = false;
    // Set at the start of a drag that resizes; otherwise the drag moves the box.
    bool resizing = false;

private:
    // The widget area of the outline and of the hover text.
    QRect inq_area(const QTransform& view) const;

    OrvixVisionLib::VString hover_text;
    std::unique_ptr<QTextDocument> document;
    bool pointer_inside = false;
    OrvixVisionLib::VPoint2D last_pick_point;
    OrvixVisionLib::VRect drag_start_rect;
    // Moving: the grabbed point minus the centre. Resizing: the fixed corner, the box's
    // unit axes and the signs of the grabbed corner along them, seen from the fixed one.
    OrvixVisionLib::VPoint2D grab_offset;
    OrvixVisionLib::VPoint2D fixed_corner;
    OrvixVisionLib::VPoint2D axis_u;
    OrvixVisionLib::VPoint2D axis_v;
    double sign_u = 1.0;
    double sign_v = 1.0;
};
