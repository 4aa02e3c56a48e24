#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

#include <cstdint>

class QTimer;
class TorvaneDrawNavigatorRect;

// The mode of the navigator canvas: the whole photograph small, with an outline of the
// region the main canvases show. Dragging the outline or turning the wheel over the
// navigator moves and zooms the main view; the navigator's own view does not change.
// It has no zoom keys, and it stays attached when another navigator mode is asked for.
// While an editing section is shown the navigator shows the edited picture (reshaped,
// retouched and adjusted), redrawn a moment after the main canvas's picture changes; in
// the markup it shows the photograph as it came.
class TorvaneModeNavigator : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeNavigator(TorvaneMain* main_in);

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::navigator); }
    // True, and nothing else.
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_double_click_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void key_press_event(QKeyEvent* event) override;
    void wheel_event(QWheelEvent* event) override;
    void show_view_rect(const OrvixVisionLib::VRect& rect) override;
    OrvixVisionLib::VRect inq_visible_image_rect() const override;
    void view_changed() override;
    void update_display_image() override;

    TorvaneDrawNavigatorRect* inq_rect_draw() const { return rect_draw; }
    const OrvixVisionLib::VRect& inq_shown_rect() const { return shown_rect; }

    // Whether the navigator draws the edited picture now (an editing section is shown).
    bool inq_shows_edits() const;
    // Whether a redraw after the main canvas's last picture is still to come.
    bool has_pending_redraw() const override;
    // The edited picture (reshaped, retouched and adjusted) of the view into the map,
    // `background` around the photograph; false when there is none to draw.
    static bool render_edited(TorvaneMain* main, ZGeneralPixelMap& map, const OrvixVisionLib::VRect& view,
                              std::uint32_t background);

private:
    // The edited picture into the navigator's display map; false when there is none to
    // draw.
    bool render_edited_picture();
    // While the rectangle is dragged, every canvas shows what it covers.
    void follow_rect();

    // Coalesces the main canvas's picture changes into one redraw.
    QTimer* redraw_timer = nullptr;
    // Listed on (and owned by) the navigator's drawing canvas; null when none.
    TorvaneDrawNavigatorRect* rect_draw = nullptr;
    OrvixVisionLib::VRect shown_rect;
};
