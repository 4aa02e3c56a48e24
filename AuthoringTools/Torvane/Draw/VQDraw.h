#pragma once

class QPainter;
class QRect;
class QPointF;
class QTransform;
class VQCanvas;

// The base of every object drawn over the photograph on a drawing canvas: labels,
// pictures, lines, curves, cursors and the application's handles. A drawer keeps its
// geometry in image coordinates and paints it through the view transform (image to
// widget pixels) that the canvas hands it; the painter draws in widget coordinates.
// It tells how far an image point is from it (image units; 0 on or inside, negative
// when it declines to be picked) and reacts to hover and drag calls of the controller.
//
// A drawer listed on a canvas is owned by it: clearing or destroying the canvas deletes
// it; taking it off hands it back to its holder. Not a Qt object; a drawer that needs
// signals or timers derives from QObject first and VQDraw second.
class VQDraw
{
public:
    VQDraw() = default;
    virtual ~VQDraw() = default;
    VQDraw(const VQDraw&) = delete;
    VQDraw& operator=(const VQDraw&) = delete;

    virtual void paint(QPainter& painter, const QTransform& view) = 0;
    // -1 in the base: not pickable.
    virtual double inq_pick_distance(const QPointF& point);
    virtual int inq_z_order() const { return z_order; }
    virtual void set_z_order(int z) { z_order = z; }
    virtual bool keeps_hover() const { return true; }
    // Asks the canvas widget to repaint the widget area the drawer covers.
    virtual void update_area(const QTransform& view) = 0;
    virtual void hover_enter(const QTransform& view);
    virtual void hover_leave(const QTransform& view);
    virtual void drag_start(const QTransform& view);
    // without_alt is true unless the Alt key is held.
    virtual void drag_to(const QTransform& view, const QPointF& point, bool without_alt);
    virtual void drag_end(const QTransform& view);
    virtual void drag_cancel(const QTransform& view);
    // A class number, for information only.
    virtual int inq_type() const = 0;

    // Called by the canvas only, when it lists or unlists the drawer.
    void set_canvas(VQCanvas* canvas_in) { canvas = canvas_in; }
    VQCanvas* inq_canvas() const { return canvas; }
    // True when the drawer is on no canvas, or its canvas removed exactly this drawer.
    bool remove_from_canvas();
    // Saves the painter and combines the view with its transform, so the drawer can
    // draw in image coordinates until end_paint.
    static void begin_paint(QPainter& painter, const QTransform& view);
    static void end_paint(QPainter& painter);

    // The canvas's screen DPI (96 without a canvas) and a DPI-scaled pen width:
    // width x DPI / 100, truncated.
    double inq_screen_dpi() const;
    int dpi_scaled_width(double width) const;
    // The integer rectangle from (floor(x - s) - 1, floor(y - s) - 1) to
    // (ceil(x + s) + 1, ceil(y + s) + 1): a shape of half size s about (x, y) with a pixel
    // to spare on every side.
    static QRect padded_bounding_rect(double x, double y, double s);

    VQCanvas* canvas = nullptr;
    bool visible = true;
    int z_order = 0;
    bool pickable = true;
};
