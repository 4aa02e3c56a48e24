#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QObject>

#include <memory>
#include <vector>

class BulgeBusterLocalWarp;
class QImage;
class QMouseEvent;
class QTimeLine;
class TorvaneModeEditTools;
class VQCubicSplineCurveDraw;
class VQImageRegionDraw;
class VQSquareCornerCursor;
class ZGeneralPixelMap;

namespace OrvixVisionLib {
class VCubicSplineCurve2D;
} // namespace OrvixVisionLib

// The bulge buster's overlay and live preview on the warp tools mode's canvas.
//
// Each body contour of a person has an estimated outline E (the edge found in the
// photograph), a warp target T of the same length (the outline to correct towards) and
// one warp proportion w_i in [0, 1] per point; the outline shown is C = w T + (1 - w) E,
// in original-photograph coordinates. While the pointer moves over the photograph the
// preview finds the contour nearest to it and shows, magnified M = 2 times inside a
// square around the pointer, the current outline (blue), the target (red) and a third
// line sliding from one to the other. While the left button is held, a crop of the
// displayed photograph shows the outline carried towards the target over two seconds
// (BulgeBusterLocalWarp); at the release the mode reads the contour's new proportions
// and pushes one undo step. The preview never changes the project.
//
// Radius r: the mode's bulge-buster radius, read anew at every use; c = 1.2 r.
// Points given to it are display (warped-photograph) coordinates; the image warper's
// meshes map them to the original photograph and back.
//
// The drawers belong to the canvas once attached (the canvas deletes them when it clears
// its list; the mode then calls forget_drawers). GUI thread only.
class TorvaneDrawBulgeBusterPreview : public QObject
{
    Q_OBJECT

public:
    static constexpr double magnification = 2.0;
    static constexpr int cursor_layer = 10;
    static constexpr int blue_layer = 9;
    static constexpr int red_layer = 8;
    static constexpr int animated_layer = 7;
    static constexpr int crop_layer = 6;
    static constexpr int curve_opacity = 180;
    static constexpr int hover_alpha = 128;
    static constexpr int contour_animation_milliseconds = 1000;
    static constexpr int warp_animation_milliseconds = 2000;
    static constexpr int fade_milliseconds = 1000;
    static constexpr int tick_milliseconds = 20;
    // The crop never has more pixels a side than this (it is then shown at a lower
    // resolution instead of taking memory without bound).
    static constexpr int max_crop_side = 2048;

    explicit TorvaneDrawBulgeBusterPreview(TorvaneModeEditTools* mode_in);
    ~TorvaneDrawBulgeBusterPreview() override;

    // ---- what the mode calls ---------------------------------------------------------
    // Makes the cursor and the four drawers, lists them on the mode's canvas, all hidden.
    void attach_to_canvas();
    // The canvas has deleted its drawers.
    void forget_drawers();
    bool has_drawers() const { return cursor != nullptr; }
    void show_cursor();
    void hide();
    void set_visible(bool shown);
    void set_brush_size(double s);
    void stop_animations();
    // A square of side 2.4 x brush size about the cursor, M times as wide while a
    // contour is shown.
    OrvixVisionLib::VRect inq_update_rect() const;
    // The cursor's position; invalid (0, 0) without a cursor.
    OrvixVisionLib::VPoint2D inq_cursor_position() const;
    void update_at_mouse(QMouseEvent* event);
    // The pointer at a display point (what a mouse move does after mapping it).
    void update_at_point(const OrvixVisionLib::VPoint2D& point);
    void start_warp();
    void end_warp();
    // The whole contour's proportions after this press; empty when no contour is shown.
    OrvixVisionLib::VArray inq_new_proportions() const;
    double inq_magnification() const { return magnification; }
    // The pointer position of the last contour found; invalid while none lies under it.
    const OrvixVisionLib::VPoint2D& inq_centre() const { return centre; }

    // ---- state, for the mode and tests -------------------------------------------------
    bool is_visible() const { return visible; }
    bool is_busy() const { return busy; }
    double inq_progress() const { return progress; }
    double inq_brush_size() const { return brush_size; }
    const OrvixVisionLib::VContour& inq_current_contour() const { return current; }
    const OrvixVisionLib::VContour& inq_target_contour() const { return target; }
    const OrvixVisionLib::VArray& inq_old_proportions() const { return old_proportions; }
    const OrvixVisionLib::VArray& inq_brushed_proportions() const { return brushed_proportions; }
    const OrvixVisionLib::VArray& inq_window_mask() const { return window_mask; }
    VQSquareCornerCursor* inq_cursor() const { return cursor; }
    VQImageRegionDraw* inq_crop_draw() const { return crop_draw; }
    VQCubicSplineCurveDraw* inq_blue_draw() const { return blue_draw; }
    VQCubicSplineCurveDraw* inq_red_draw() const { return red_draw; }
    VQCubicSplineCurveDraw* inq_animated_draw() const { return animated_draw; }
    const QImage& inq_crop_image() const { return *crop_image; }
    const ZGeneralPixelMap* inq_crop_map() const;
    const BulgeBusterLocalWarp& inq_local_warp() const { return *local_warp; }
    QTimeLine* inq_contour_animation() const { return contour_animation; }
    QTimeLine* inq_warp_animation() const { return warp_animation; }
    QTimeLine* inq_cursor_fade() const { return cursor_fade; }

    // ---- the steps, on their own ---------------------------------------------------------
    // The window of a contour about a square: m_i = [target_i in it] + [current_i in it];
    // with f and l the first and last index of a positive m_i, the window runs from
    // max(f - 3, 0) up to (not including) min(l + 3, n - 1). first = last = 0 (an empty
    // window) when no point lies in the square; the mask holds 1 inside the window.
    struct Window
    {
        int first = 0;
        int end = 0;
        OrvixVisionLib::VArray mask;
    };
    static Window window_about(const OrvixVisionLib::VContour& current, const OrvixVisionLib::VContour& target,
                               const OrvixVisionLib::VRect& square);
    // The brushed proportions divided by their smallest positive entry (by 1 when that is
    // above 1 or there is none).
    static OrvixVisionLib::VArray normalised_proportions(const OrvixVisionLib::VArray& brushed);
    // Per point: w + d t / (1 - w) for 0 < w < 1, d t for w <= 0, 1 for w >= 1; then at
    // most 1. Empty when the arrays differ in length.
    static OrvixVisionLib::VArray new_proportions(const OrvixVisionLib::VArray& old_proportions,
                                                  const OrvixVisionLib::VArray& brushed, double t);
    // The crop's side in pixels for a square of side d image units shown M times as
    // wide at the given widget pixels per image unit and device pixel ratio; 0 (no crop)
    // for an empty visible rectangle or anything below one pixel; at most max_crop_side.
    static int crop_side(double d, double widget_scale, double device_pixel_ratio,
                         const OrvixVisionLib::VRect& visible_rect);

public slots:
    void draw_animated_contour(double p);
    void fade_cursor_update(qreal x);
    void update_warped_preview(double t);

private:
    double inq_radius() const;
    // Hides the curves and crop and forgets the contour.
    void drop_contour();
    // Finds the contour at the display point; true when one with at least three window
    // points is shown.
    bool find_contour(const OrvixVisionLib::VPoint2D& display_point);
    void restrict_to_window(const OrvixVisionLib::VPoint2D& p, double s);
    // Draws the displayed photograph about the cursor into the crop and maps the
    // contours into the magnified frame; false when no crop can be made.
    bool render_crop();
    bool prepare_warp();
    void show_curves();
    // The curve drawn only inside the square.
    static void set_curve_in(VQCubicSplineCurveDraw* draw, OrvixVisionLib::VCubicSplineCurve2D& curve,
                             const OrvixVisionLib::VContour& points, const OrvixVisionLib::VRect& square);
    void set_crop_image(const ZGeneralPixelMap& map);
    void refresh();

    TorvaneModeEditTools* mode = nullptr;
    VQSquareCornerCursor* cursor = nullptr;
    VQImageRegionDraw* crop_draw = nullptr;
    VQCubicSplineCurveDraw* animated_draw = nullptr;
    VQCubicSplineCurveDraw* blue_draw = nullptr;
    VQCubicSplineCurveDraw* red_draw = nullptr;
    std::unique_ptr<OrvixVisionLib::VCubicSplineCurve2D> animated_curve;
    std::unique_ptr<OrvixVisionLib::VCubicSplineCurve2D> blue_curve;
    std::unique_ptr<OrvixVisionLib::VCubicSplineCurve2D> red_curve;
    bool visible = false;
    bool busy = false;
    double brush_size = 1.0;
    OrvixVisionLib::VContour current{false};
    OrvixVisionLib::VContour target{false};
    OrvixVisionLib::VArray old_proportions;
    OrvixVisionLib::VArray brushed_proportions;
    OrvixVisionLib::VArray window_mask;
    OrvixVisionLib::VPoint2D centre;
    double progress = 0.0;
    // A press came after the contour was found (its proportions may have changed since).
    bool pressed_since_found = false;
    // Widget pixels per image unit the crop is shown at (its image's device pixel ratio
    // makes it cover the magnified square exactly).
    double crop_logical_side = 0.0;
    std::unique_ptr<ZGeneralPixelMap> crop_map;
    std::unique_ptr<QImage> crop_image;
    std::unique_ptr<BulgeBusterLocalWarp> local_warp;
    QTimeLine* contour_animation = nullptr;
    QTimeLine* warp_animation = nullptr;
    QTimeLine* cursor_fade = nullptr;
};
