#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QQuickPaintedItem>
#include <QRect>

class QTimeLine;
class QTouchEvent;
class TorvaneCanvasController;
class TorvaneImageCanvas;
class TorvaneMain;
class VQCanvas;
class ZGeneralPixelMap;

// The overlay item of one canvas place: paints the drawers of the mode attached to
// that place and takes the user's mouse, hover, touch and key input. It owns a hidden
// drawing canvas, to which it forwards every event (the canvas hands them to the
// controller and on to the mode), keeps that canvas's size equal to its own and
// repaints itself and the image item underneath after every input event.
class TorvaneCanvas : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit TorvaneCanvas(QQuickItem* parent = nullptr);
    ~TorvaneCanvas() override;

    // Once per place, right, left and navigator in that order.
    void init(TorvaneMain* main_in, TorvaneImageCanvas* companion_in);
    void refresh(const QRect& r);
    // Hands the display map and the device pixel ratio to the image item.
    void set_image(const ZGeneralPixelMap* map, double device_pixel_ratio);
    void clear_overlay();
    void resize_canvas(double width, double height);
    void sync_size_from_qml();

    VQCanvas* inq_canvas() const { return canvas; }
    TorvaneCanvasController* inq_controller() const { return controller; }
    TorvaneImageCanvas* inq_companion() const { return companion; }
    bool inq_receive_mouse_events() const { return receive_mouse_events; }

    Q_INVOKABLE void set_receive_mouse_events(bool receive_events);

    void paint(QPainter* painter) override;

signals:
    // A new picture went to the image item (set_image).
    void imageSet();

protected:
    void geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void touchEvent(QTouchEvent* event) override;

private slots:
    void touch_leave_event();
    void handle_canvas_changed();

private:
    // A drawing canvas exists and input is switched on.
    bool forwards_input() const;
    // Two fingers pinch-zoom about their midpoint; three or more pan with their centroid.
    void multi_touch(const QTouchEvent& event);

    VQCanvas* canvas = nullptr;
    TorvaneCanvasController* controller = nullptr;
    TorvaneImageCanvas* companion = nullptr;
    TorvaneMain* main = nullptr;
    bool receive_mouse_events = true;
    bool busy = false;
    QTouchEvent* saved_touch_event = nullptr;
    QTimeLine* touch_leave_timer = nullptr;
    double pinch_ratio = 0.0;
    OrvixVisionLib::VPoint2D pan_centroid;
};
