#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <vector>

class QPainter;
class QTimeLine;
class QTransform;
class VQCanvasController;
class VQDraw;

namespace OrvixVisionLib {
class VImage;
class VPoint2D;
class VRect;
} // namespace OrvixVisionLib

// The view of a drawing canvas: widget pixels per image unit, rotation in degrees and
// the image point shown at the widget's centre.
struct VQCanvasView
{
    double scale = 1.0;
    double angle = 0.0;
    QPointF centre = QPointF(0.0, 0.0);
};

// The drawing surface of the overlay framework: a widget (never shown in this program)
// that holds an ordered list of drawers, a view mapping image coordinates to widget
// coordinates (zoom, rotation, pan) with an optional animated change, and one attached
// controller to which it hands every input event. It paints its drawers in z order
// through the view, picks the drawer under a point and converts points between widget,
// image and screen coordinates. The photograph itself is shown by another item below it.
//
// Listed drawers belong to the canvas (delete_all_draws and the destructor delete them);
// remove_draw hands one back to the caller.
class VQCanvas : public QWidget
{
    Q_OBJECT

public:
    // The DPI used when no screen is known.
    static constexpr double fallback_dpi = 96.0;

    explicit VQCanvas(QWidget* parent = nullptr);
    ~VQCanvas() override;

    QSize sizeHint() const override { return size_hint; }

    // ---- the view transform and fitting ----------------------------------
    // Image to widget for a widget of w x h: translate to the widget centre, scale,
    // rotate by the angle, translate by minus the view centre.
    static void to_transform(const VQCanvasView& view, QTransform& transform, int w, int h);
    // The view centred on the rectangle, turned by the angle, whose scale fits the
    // rotated rectangle's bounding box to the height (width, both). A rectangle whose
    // fitted side is zero or not finite leaves the view unchanged.
    static void fit_height(VQCanvasView& view, const QRectF& rect, double angle, int h);
    static void fit_width(VQCanvasView& view, const QRectF& rect, double angle, int w);
    static void fit_both(VQCanvasView& view, const QRectF& rect, double angle, int w, int h);
    // Scale and centre linearly, the angle along the shorter arc.
    static VQCanvasView interpolate(const VQCanvasView& from, const VQCanvasView& to, double x);
    // Into [0, 360).
    static double normalise_degrees(double x);

    // ---- drawers -----------------------------------------------------------
    // Ignores null and drawers already listed.
    void add_draw(VQDraw* draw);
    void add_draw_list(const std::vector<VQDraw*>& list);
    // The drawer, no longer listed and no longer owned; null when it was not listed.
    VQDraw* remove_draw(VQDraw* draw);
    std::vector<VQDraw*> remove_draw_list(const std::vector<VQDraw*>& list);
    void delete_all_draws();
    bool contains_draw(const VQDraw* draw) const;
    const std::vector<VQDraw*>& inq_draws() const { return draws; }
    // The visible, pickable drawer nearest in z order and then distance within 8 widget
    // pixels (strictly) of the image point; null when none.
    VQDraw* pick_draw(const QPointF& image_point) const;
    // 8 widget pixels in image units.
    double inq_pick_tolerance() const;

    // ---- controller --------------------------------------------------------
    void attach_controller(VQCanvasController* controller_in);
    void detach_controller();
    VQCanvasController* inq_controller() const { return controller; }

    // Touch gestures of the application canvas, handed to the controller.
    void touch_pan(const OrvixVisionLib::VPoint2D& delta);
    void touch_zoom(const OrvixVisionLib::VPoint2D& centre, double factor);

    // ---- view --------------------------------------------------------------
    void set_view_rect(const QRectF& rect) { view_rect = rect; }
    const QRectF& inq_view_rect() const { return view_rect; }
    // Fits the view's height to the view rectangle (nothing for a null rectangle); no repaint.
    void apply_view_rect();
    // Animated unless top, bottom and horizontal centre each move by at most 1 % of the
    // current view rectangle's height, in which case the view jumps.
    void set_view_rect_animated(const QRectF& rect);
    void animate_view_to(const VQCanvasView& target);
    void stop_view_animation();
    bool is_view_animating() const;
    void set_view(const VQCanvasView& view_in);
    const VQCanvasView& inq_view() const { return view; }
    const VQCanvasView& inq_view_target() const { return view_to; }
    void set_view_angle(double degrees) { view_angle = degrees; }
    double inq_view_angle() const { return view_angle; }
    void zoom_view_rect(double factor);
    VQCanvasView inq_view_fitting_both() const;
    // The rectangle widened to the widget's aspect when it is wider than the widget.
    QRectF widen_to_aspect(const QRectF& rect) const;
    OrvixVisionLib::VRect inq_view_rect_for(const OrvixVisionLib::VRect& target) const;
    OrvixVisionLib::VRect inq_view_rect_for_height(const OrvixVisionLib::VRect& target) const;
    OrvixVisionLib::VRect inq_view_rect_fitting(const OrvixVisionLib::VRect& target) const;
    OrvixVisionLib::VRect inq_visible_image_rect() const;
    // The image-to-widget transform of the current view for the widget's size.
    QTransform inq_transform() const;

    // ---- mapping -----------------------------------------------------------
    QPointF map_to_image(const QMouseEvent& event) const;
    OrvixVisionLib::VPoint2D map_point_to_image(const OrvixVisionLib::VPoint2D& widget_point) const;
    OrvixVisionLib::VPoint2D map_cursor_to_image() const;
    OrvixVisionLib::VPoint2D map_image_to_global(const OrvixVisionLib::VPoint2D& image_point) const;

    // ---- painting ------------------------------------------------------------
    // Paints the drawers into the caller's painter (widget coordinates).
    void paint_draws(QPainter& painter);
    OrvixVisionLib::VImage render_to_image();
    // Returns the previous value.
    bool set_paint_on_screen(bool on);

    // Logical DPI of the first screen when the canvas was made (96 without a screen);
    // drawers scale their pen widths by it / 100. Off-screen renderers may set another.
    double inq_screen_dpi() const { return screen_dpi; }
    void set_screen_dpi(double dpi) { screen_dpi = dpi; }
    bool hit_draw_on_top = true;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void animate_view_tick(double x);
    void animate_view_end();

private:
    VQCanvasController* controller = nullptr;
    QSize size_hint = QSize(100, 100);
    std::vector<VQDraw*> draws;
    VQCanvasView view;
    QRectF view_rect;
    double view_angle = 0.0;
    QTimeLine* view_timeline = nullptr;
    VQCanvasView view_from;
    VQCanvasView view_to;
    bool paint_on_screen = false;
    double screen_dpi = fallback_dpi;
};
