#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QObject>

class QTimer;
class TorvaneMain;

// The before/after animation of the editing modes: the right canvas plays frames between
// the photograph as it was and as it is now, reshaped and retouched, back and forth until
// stopped. Frame t (0 the original, 1 the edited picture) draws both pictures on the warp
// meshes interpolated by t and cross-fades them (the image manipulator's animation frame),
// so the body moves and the retouching fades in together.
//
// One cycle: `sweep_frames` frames from the original to the edited picture, the edited
// picture held for `hold_frames`, the way back, the original held; a GUI-thread timer
// shows one frame every `frame_interval_ms`, so the window stays responsive.
//
// The frames go to the image item under the overlay canvas (the picture the mode shows
// otherwise); the drawer paints nothing over it, so the mode's other overlays stay on top.
// It is held by its mode, not listed on a canvas: the canvas rebuilds its overlay list on
// every view change, which must not end the animation.
class TorvaneDrawWarpAndPhotometricAnimation : public QObject, public VQDraw
{
    Q_OBJECT

public:
    static constexpr int sweep_frames = 25;
    static constexpr int hold_frames = 12;
    static constexpr int frame_interval_ms = 40;

    explicit TorvaneDrawWarpAndPhotometricAnimation(TorvaneMain* main_in);
    ~TorvaneDrawWarpAndPhotometricAnimation() override;

    // Brings the warp up to date, shows the first frame (the original) and starts the
    // timer. False, and nothing runs, without a person to reshape or a right canvas.
    bool start();
    void stop();
    bool is_running() const;

    // Frames in one cycle, and the interpolation of frame k of a cycle (k taken modulo
    // the cycle).
    static int inq_cycle_frames() { return 2 * (sweep_frames + hold_frames); }
    static double inq_frame_t(int frame);
    // The frame shown last (0 after start).
    int inq_frame() const { return frame; }
    // Renders the frame of interpolation t onto the right canvas; false when nothing
    // could be drawn.
    bool show_frame(double t);

    void paint(QPainter&, const QTransform&) override {}
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 7; }

public slots:
    // The timer's tick: the next frame of the cycle.
    void next_frame();

private:
    TorvaneMain* main = nullptr;
    QTimer* timer = nullptr;
    int frame = 0;
};
