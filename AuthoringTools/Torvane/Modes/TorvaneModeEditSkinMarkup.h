#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QString>

class QImage;
class SkinBrushEngine;
class TorvaneDrawCircleCursor;
class TorvaneDrawFace;
class TorvaneDrawMovablePoint;
class TorvaneModeEditSkin;
class VQImageDraw;

namespace BodySculpting {
class BodyModel;
}
namespace OrvixVisionLib {
class VRect;
}

// The left-canvas companion of the skin editing mode ("EDIT_SKIN_MARKUP"). Over the
// unwarped photograph it shows the skin selection (the current person's combined skin
// value) as a red overlay of up to half opacity; the user paints add skin and remove skin
// here with the skin mode's brush engine, with a live preview dab under the hovering
// cursor. A right-button press, or holding Shift, paints with the opposite tool and
// switches back when the stroke ends. Each finished stroke is one undo step. A round
// handle places the person's belly button; each drag of it is one undo step.
class TorvaneModeEditSkinMarkup : public TorvaneModeBase
{
    Q_OBJECT

public:
    // The overlay drawer's layer, and the belly-button handle's and face box's.
    static constexpr int overlay_layer = 10;
    static constexpr int handle_layer = 20;
    // How far (widget pixels) beyond the belly-button handle's ring the pointer shows the
    // handle's label.
    static constexpr double belly_button_label_reach = 24.0;

    // The face box of the skin section: a square about the face ellipse of the person's
    // skin map, turned with it, its side the ellipse's height (image points, y up); empty
    // without an ellipse.
    static OrvixVisionLib::VRect inq_face_box(BodySculpting::BodyModel& body);
    // A red face box drawer at that box, telling the user that the face has a section of
    // its own. The canvas never picks it (a drag there is a brush stroke); the mode gives
    // it the pointer while a stroke is painted.
    static TorvaneDrawFace* make_face_box_draw(const OrvixVisionLib::VRect& box);
    // The pointer given to the face box (its text shows while the point is inside), or
    // taken from it; true when the text came or went. Nothing without a drawer.
    static bool hover_face_box(TorvaneDrawFace* draw, const OrvixVisionLib::VPoint2D& point);
    static bool leave_face_box(TorvaneDrawFace* draw);

    explicit TorvaneModeEditSkinMarkup(TorvaneMain* main_in);
    ~TorvaneModeEditSkinMarkup() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_skin_markup); }

    // An engine to paint with in place of the skin mode's (not owned); null goes back to
    // the skin mode's.
    void set_brush_engine(SkinBrushEngine* engine_in) { engine_set = engine_in; }
    // The engine set, else the skin mode's; null while there is none.
    SkinBrushEngine* inq_brush_engine() const;
    // The skin section's state: the skin mode's. A stroke made while it is off switches it
    // on, stashed edits back, in the stroke's undo step.
    bool is_section_on() const;
    // Image units, or relative to the face width.
    void set_cursor_radius(double r, bool image_units);
    // Takes the hover preview away and asks QML for the opposite tool, when there is one.
    void toggle_opposite_tool();
    // Ends a left-canvas stroke: one undo step for it; always tells the skin mode.
    void end_stroke();

    bool is_stroke_in_progress() const { return stroke_in_progress; }
    // The skin-selection overlay (8-bit indexed, photograph size); null outside the mode.
    const QImage* inq_overlay() const { return overlay; }
    TorvaneDrawCircleCursor* inq_cursor() const { return cursor; }
    // The belly-button handle on the canvas; null while the mode is not attached.
    TorvaneDrawMovablePoint* inq_belly_button_draw() const { return handle_draw; }
    // The face box on the canvas; null while the mode is not attached.
    TorvaneDrawFace* inq_face_box_draw() const { return face_box_draw; }
    bool is_belly_button_drag_in_progress() const { return belly_drag; }

    // Where the belly-button handle stands (image point, y up).
    const OrvixVisionLib::VPoint2D& inq_belly_button_handle() const { return belly_button_handle; }
    void set_belly_button_handle(const OrvixVisionLib::VPoint2D& point);
    // The canvas painted again, when the mode is on one.
    void repaint();

    void start_mode(const OrvixVisionLib::VString& argument) override;
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void mouse_right_release_event(QMouseEvent* event) override;
    void key_press_event(QKeyEvent* event) override;
    void key_release_event(QKeyEvent* event) override;
    void leave_event() override;
    void enter_event() override;

public slots:
    // The whole overlay, or one box of it, redrawn from the skin map; nothing without the
    // overlay image.
    void update_thresholded_skin_map_display();
    void update_thresholded_skin_map_display(ZIntRect roi_to_update);
    // The stroke in progress drawn into the overlay over the box.
    void update_thresholded_skin_map_display_temporary(ZIntRect roi_to_update);

signals:
    void skin_brush_used();
    // A touch-up change of the picture: the skin mode redraws the right canvas.
    void touchup_brush_used();
    void setCurrentToolRadius(double value_from_cpp);
    void setCurrentToolStrength(double value_from_cpp);
    void setCurrentTool(QString tool_name_from_cpp);
    void end_brush_right_canvas();
    void nextTool();
    void set_section_on(bool on);
    void update_tuck_belly_slider_state();
    void skin_added();
    void skin_removed();
    void skin_smoothed();
    void skin_restored();
    void skin_dodged();
    void skin_burned();

private:
    // The pixel under an event: column floor(x), row H - 1 - y counted from the top.
    bool pixel_of(QMouseEvent* event, int& x, int& y) const;
    void remove_hover_preview();
    void start_stroke(int x, int y);
    TorvaneModeEditSkin* inq_skin_mode() const;
    void push_stroke_command();
    // True while the pointer holds or hovers the belly-button handle.
    bool handle_under_pointer() const;
    // True when the event's point is on the handle or a little way around it.
    bool pointer_near_handle(QMouseEvent* event) const;
    void show_belly_button_label(bool show);
    // Shift paints with the opposite tool until it is let go; the switch back happens once.
    void begin_shift_opposite();
    void end_shift_opposite();

    SkinBrushEngine* engine_set = nullptr;
    TorvaneDrawCircleCursor* cursor = nullptr;
    QImage* overlay = nullptr;
    VQImageDraw* overlay_draw = nullptr;
    TorvaneDrawMovablePoint* handle_draw = nullptr;
    TorvaneDrawFace* face_box_draw = nullptr;
    bool stroke_in_progress = false;
    bool belly_drag = false;
    // The tool was switched to its opposite by the Shift key until it is let go, or by a
    // press with Shift held until the stroke ends.
    bool shift_opposite = false;
    bool stroke_opposite = false;
    OrvixVisionLib::VPoint2D belly_button_handle;
};
