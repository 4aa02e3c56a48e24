#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QObject>

class QMouseEvent;
class QTimeLine;
class TorvaneModeBase;
class VQDraw;

// What the round and the square brush cursors share: the brush size relative to the face
// width of the project's first person, a drawer on the mode's drawing canvas placed at the
// pointer, and the fade that lets a cursor shown away from the pointer (while a size slider
// moves) disappear over one second.
//
// The face width is that of the face box of the project's first original body model; with
// no project or no body model it is 1 and the cursor is 1 image unit whatever its relative
// size, and a person without a face box (width 0) also counts as width 1.
//
// The drawer belongs to the canvas's draw list once attached; the cursor never deletes it.
// Operations marked "needs a drawer" are called by the modes only between attach_to_canvas
// and forget_drawer. GUI thread only.
class TorvaneDrawBrushCursor : public QObject
{
    Q_OBJECT

public:
    static constexpr int fade_milliseconds = 1000;
    static constexpr int fade_tick_milliseconds = 20;
    static constexpr int cursor_layer = 10;

    explicit TorvaneDrawBrushCursor(TorvaneModeBase* mode_in);
    ~TorvaneDrawBrushCursor() override;

    // Makes the drawer (black, sized inq_radius, opaque, layer 10) and lists it on the
    // mode's drawing canvas.
    void attach_to_canvas();
    void forget_drawer() { drawer = nullptr; }
    bool has_drawer() const { return drawer != nullptr; }

    // Relative radius times the face width; 1 without a body model.
    double inq_radius() const;
    double inq_relative_radius() const { return relative_radius; }
    // The face width the sizes are measured in (1 when there is none).
    double inq_face_width() const;
    // Needs a drawer.
    OrvixVisionLib::VPoint2D inq_centre() const;
    bool is_visible() const;
    int inq_alpha() const;
    double inq_drawer_radius() const;

    // Stores the size; with a drawer and a canvas the cursor shows at full opacity at the
    // new size, and when it was hidden and keep_position is false it appears in the middle
    // of the view and fades out.
    void set_relative_radius(double r, bool keep_position);
    // r in image units.
    void set_radius(double r, bool keep_position);
    // Shows the inner ring (square) at that fraction of the size.
    void set_inner_ratio(double f);
    // Needs a drawer: shown at its last centre, sized inq_radius.
    void show_cursor();
    // Needs a drawer: hidden, no repaint.
    void hide();
    // Needs a drawer: shown opaque at the pointer, the fade stopped.
    void update_at_mouse(QMouseEvent* event);
    // Needs a drawer: shown opaque at the point, the fade stopped.
    void set_centre(const OrvixVisionLib::VPoint2D& point);
    // Needs a drawer; hiding also stops the fade.
    void set_visible(bool shown);
    void stop_fade();
    void key_event() {}

    QTimeLine* inq_fade() const { return fade; }

public slots:
    void fade_cursor_update(qreal t);
    void set_invisible();

protected:
    // The drawer of the cursor's kind with those settings (not yet listed).
    virtual VQDraw* make_drawer(double radius) = 0;
    virtual OrvixVisionLib::VPoint2D& drawer_centre() const = 0;
    virtual int& drawer_alpha() const = 0;
    virtual double& drawer_radius() const = 0;
    virtual void show_inner(double f) = 0;
    // The opacity of a placed cursor (the square one dims away from curves).
    virtual int placed_alpha() const { return 255; }

    VQDraw* drawer = nullptr;

private:
    // The drawer shown opaque in the middle of the view, fading out.
    void show_in_view_centre();
    void repaint();

    QTimeLine* fade = nullptr;
    TorvaneModeBase* mode = nullptr;
    double relative_radius = 0.5;
};
