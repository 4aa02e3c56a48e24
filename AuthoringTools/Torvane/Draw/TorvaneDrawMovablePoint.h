#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QColor>
#include <QPointF>

class QPoint;
class QRect;

// A draggable round handle with an optional help label, such as the belly-button handle
// of the skin markup. The circle keeps its size relative to the photograph (its radius is
// `size` image units) with a fixed 4-pixel pen; the hovered handle is drawn as a ring.
// The owner reads `position` when the user lets go, and puts the handle back with
// set_position when its commands undo or redo.
class TorvaneDrawMovablePoint : public VQDraw
{
public:
    // The size is truncated to whole image units.
    TorvaneDrawMovablePoint(const QColor& colour_in, double size_in);

    // No repaint.
    void set_position(const QPointF& position_in) { position = position_in; }
    // The widget square the canvas repaints for the handle under the view.
    QRect inq_update_rect(const QTransform& view) const;
    // Widget pixels per image unit along the view's x axis (the view's zoom, whatever
    // its rotation).
    static double inq_view_scale(const QTransform& view);

    // A help label: the HTML laid out centred by a new document at its natural size, on
    // an opaque (30, 30, 30) box whose top-left corner is the widget point. Nothing for
    // empty HTML. Shared by the application's handles.
    static void paint_help_label(QPainter& painter, const QPoint& top_left, const OrvixVisionLib::VString& html);

    void paint(QPainter& painter, const QTransform& view) override;
    // 0 within `size` of the position (strictly), else the distance; -1 while hidden.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    // Puts the handle back where the drag started.
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 11; }

    QColor colour;
    QPointF position = QPointF(0.0, 0.0);
    QPointF saved_position = QPointF(0.0, 0.0);
    bool hovered = false;
    bool dragging = false;
    bool show_label = true;
    OrvixVisionLib::VString label;
    // Radius and pick radius in image units.
    int size = 0;
};
