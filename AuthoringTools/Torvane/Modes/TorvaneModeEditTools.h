#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QString>

#include <functional>
#include <memory>

class QTimeLine;
class TorvaneDrawBulgeBusterPreview;
class TorvaneDrawCircleCursor;
class TorvaneDrawSquareCursor;
class TorvaneModeEditShape;
class TorvaneSignals;

namespace BodySculpting {
class BodyModels;
class BulgeEstimator;
class ImageWarper;
} // namespace BodySculpting
namespace OrvixVisionLib {
class VArray;
} // namespace OrvixVisionLib

// The editing mode of the free-hand reshaping tools ("EDIT_TOOLS", QML context property
// tools_mode, section handle "shape tools"): brushes that warp the photograph's mesh,
// drags of the body's curves and joints, and the bulge buster. Nine tools, numbered 0-8
// (the number is also what the usage log records as "ToolNo"):
//   0 bulge buster, 1 drag, 2 expand, 3 edit body, 4 repair, 5 drag rigid,
//   6 edit body local, 7 contract, 8 revert.
// "edit body" is the tool at construction. Partners (drag / drag rigid, expand / contract,
// repair / revert, edit body / edit body local) take over while Shift or the right button
// is held; partners share their strength, and expand/contract and repair/revert also their
// size.
//
// Sizes are relative to the face width (the width of the face box of the session's
// current person): one per tool, 0.5 at construction; the interface's size slider v in
// [-1, 1] gives 10^v. Strengths are 0.5 at construction; a slider value v is stored as
// v + 0.001, so no strength is exactly 0.
//
// Strokes: a press with a brush makes one warp step at the cursor; drag and drag rigid
// step at every move, expand, contract, repair and revert at every 20 ms tick while the
// button is held (drag rigid repairs once the pointer has rested for 200 ms). Every step
// is a CommandToolsWarp; the steps of one stroke merge into one undo entry. "edit body"
// drags a curve (the curve's set fitted through the pointer, the person following) or a
// joint, "edit body local" bends a curve only within the square cursor; a drag is one
// CommandToolsMoveCurve or CommandToolsMoveSkeleton at its release.
//
// The bulge buster's live preview is drawn by a preview object of its own
// (TorvaneDrawBulgeBusterPreview); the calls the mode makes of it go through the
// preview_* hooks below.
class TorvaneModeEditTools : public TorvaneModeEditBase
{
    Q_OBJECT
    // What the section says of the chosen tool; empty: nothing to say.
    Q_PROPERTY(QString toolNote READ inq_tool_note NOTIFY toolNoteChanged)

public:
    static constexpr int tool_count = 9;
    static constexpr int bulge_buster_tool = 0;
    static constexpr int drag_tool = 1;
    static constexpr int expand_tool = 2;
    static constexpr int edit_body_tool = 3;
    static constexpr int repair_tool = 4;
    static constexpr int drag_rigid_tool = 5;
    static constexpr int edit_body_local_tool = 6;
    static constexpr int contract_tool = 7;
    static constexpr int revert_tool = 8;
    // What a curve dragged locally measures its reach in while no face width is known.
    static constexpr double default_local_curve_radius = 50.0;
    // The hold time line: its length, its tick, and the rest drag rigid waits before it
    // repairs.
    static constexpr int hold_milliseconds = 100000;
    static constexpr int hold_tick_milliseconds = 20;
    static constexpr int rigid_repair_wait_milliseconds = 200;
    // The opacity of the curves the mode draws (0-255).
    static constexpr int curve_alpha = 255;
    static constexpr const char* section_handle = "shape tools";

    explicit TorvaneModeEditTools(TorvaneMain* main_in);
    ~TorvaneModeEditTools() override;

    // The tool's identifier as QML and the hub know it ("bulge_buster", "drag", "expand",
    // "edit body", ...); empty beyond the table.
    static QString tool_identifier(int tool);
    // The partner's number; the tool itself for the bulge buster.
    static int partner_tool(int tool);
    // The brushes that warp the mesh.
    static bool is_brush_tool(int tool);

    // ---- the mode framework ---------------------------------------------------------
    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_tools); }
    bool own_changes_reshape() const override { return true; }
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_double_click_event(QMouseEvent*) override {}
    void mouse_release_event(QMouseEvent* event) override;
    void mouse_right_release_event(QMouseEvent* event) override;
    void key_press_event(QKeyEvent* event) override;
    void key_release_event(QKeyEvent* event) override;
    void leave_event() override;
    void enter_event() override;
    void view_changed() override;
    void refresh_overlays() override;
    bool init_for_project() override;
    // The search for the body's edges along the people's outlines (the bulge contours the
    // preparation below estimates), run on the worker.
    ProjectPreparation prepare_for_project_off_gui() override;
    bool update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                   bool curves_changed, bool occlusions_changed) override;
    OrvixVisionLib::VRect inq_default_view_rect() const override;
    void start_mode(const OrvixVisionLib::VString& argument) override;
    // After a project closed: a held brush stops and no drag stays under way.
    void reset() override;
    // The bulge buster: the curves shown only inside the preview's square; every other
    // tool as the edit base.
    void update_curve_display() override;
    QString inq_tool_note() const { return tool_note; }

    // ---- what QML calls ---------------------------------------------------------------
    Q_INVOKABLE void set_curves_tool();
    Q_INVOKABLE void set_curves_local_tool();
    Q_INVOKABLE void set_drag_tool();
    Q_INVOKABLE void set_expand_tool();
    Q_INVOKABLE void set_contract_tool();
    Q_INVOKABLE void set_repair_tool();
    Q_INVOKABLE void set_revert_tool();
    Q_INVOKABLE void set_bulge_buster_tool();
    Q_INVOKABLE void set_drag_rigid_tool();
    // The section switch: one undoable step while a file is open; ignored while the mode
    // echoes its own state.
    Q_INVOKABLE void set_section_on_from_qml(bool section_on);
    // v in [-1, 1]: the current tool's size becomes 10^v (and its size partner's).
    Q_INVOKABLE void set_brush_size_from_qml(double brush_size);
    // v in [0, 1]: the current tool's strength (and its partner's) becomes v + 0.001.
    Q_INVOKABLE void set_tool_strength_from_qml(double tool_strength);

    // ---- for the strokes, the commands and the other modes -----------------------------
    int inq_current_tool() const { return current_tool; }
    // The current tool's relative size (0 for a tool number beyond the table).
    double inq_tool_relative_radius() const;
    double inq_tool_relative_radius(int tool) const;
    // The current tool's strength (0 beyond the table).
    double inq_tool_strength() const;
    double inq_tool_strength(int tool) const;
    // The bulge buster's radius in image units: (0.03 e + 0.15) W for the bulge buster's
    // relative size e and the current person's face width W; 0 without a person.
    double inq_bulge_buster_radius() const;
    // How far a local curve drag reaches, in image units: the relative size of "edit body
    // local" times the face width of the session's current person; the default without
    // a project, a person or a face box. The shape mode asks it for its local curve drags.
    double inq_local_curve_radius() const;
    // Shift or the right button: the partner tool takes over (announced to QML, which
    // selects it back through its setter); the bulge buster has none.
    void switch_to_partner_tool();
    // The shape section's switch set as given, when it differs.
    void set_shape_section_on(bool on);
    TorvaneModeEditShape* inq_shape_mode() const;
    BodySculpting::ImageWarper* inq_image_warper();
    BodySculpting::BulgeEstimator* inq_warp_estimator() const { return warp_estimator.get(); }
    TorvaneDrawCircleCursor* inq_circle_cursor() const { return circle_cursor; }
    // The free-hand stroke under way: its steps merge into one undo entry.
    int inq_warp_stroke() const { return warp_stroke; }
    TorvaneDrawSquareCursor* inq_square_cursor() const { return square_cursor; }
    TorvaneDrawBulgeBusterPreview* inq_bulge_buster_preview() const { return bulge_buster_preview; }
    QTimeLine* inq_hold_time_line() const { return hold_time_line; }
    // Every curve drawer's drag state cleared.
    void reset_curve_drags();
    // After the commands replaced the target models: the picture and overlays anew, also
    // those of another editing mode showing now (its curve drawers held the old curves).
    void show_new_targets();

    // The curve and joint drags of the edit-body tools; step 0 press, 1 move, 2 release.
    // True when something was dragged.
    bool drag_body_curve(int step, bool local);
    bool drag_skeleton_joint(int step);
    void move_skeleton_joint(int joint, const OrvixVisionLib::VPoint2D& position);

signals:
    void setCurrentToolRadius(double value_from_cpp);
    void setCurrentToolStrength(double value_from_cpp);
    void setToolStrength(QString brush_name_from_cpp, double brush_strength_from_cpp);
    void setToolRadius(QString brush_name_from_cpp, double brush_radius_from_cpp);
    void nextTool();
    void updateLiteMode();
    void setCurrentTool(QString tool_name_from_cpp);
    void curveMoved();
    void dragToolUsed();
    void dragRigidToolUsed();
    void expandToolUsed();
    void contractToolused();
    void revertToolUsed();
    void repairToolUsed();
    void bulgeBusterToolUsed();
    void toolNoteChanged(QString tool_note_from_cpp);

public slots:
    // A tick of the hold time line: one more step of the held brush.
    void mouse_pressed_update(qreal val);
    // The section flag, echoed to QML (the commands' redo and undo).
    void set_section_on(bool on);

private:
    // The current person's face width; 0 without a person, 1 for a person without a face
    // box.
    double inq_face_width() const;
    // Hides the cursors and the preview and makes the tool current (the brush tools and
    // the bulge buster).
    void choose_brush_tool(int tool);
    // The note of the tool now chosen: the bulge buster without estimated bulge contours
    // finds nothing under the cursor.
    void update_tool_note();
    // Every shown curve drawer keeps the visible stretches inside the rectangle (none for
    // an empty one); a curve with none left is hidden.
    void limit_curves_to_rect(const OrvixVisionLib::VRect& rect);
    void push_warp_step(bool new_stroke, const OrvixVisionLib::VPoint2D& previous);
    void stop_hold();
    // The left or right release's end of a curve or joint drag; true when one ended.
    bool finish_body_drag();
    void emit_tool_used();
    void run_guarded(bool guard, const std::function<void()>& send);

    // ---- the bulge-buster preview's hooks -------------------------------------------------
    void preview_attach_to_canvas();
    void preview_forget_drawer();
    void preview_set_visible(bool shown);
    void preview_show_cursor();
    void preview_hide();
    void preview_set_brush_size(double size);
    void preview_start_warp();
    void preview_end_warp();
    void preview_update_at_mouse(QMouseEvent* event);
    void preview_stop_animations();
    // The preview's centre (invalid while no contour lies under it).
    OrvixVisionLib::VPoint2D preview_centre() const;
    // The update rectangle the bulge buster's curves are shown in (the preview's square
    // about its cursor).
    OrvixVisionLib::VRect preview_update_rect() const;
    // Applies the preview's proportions at its centre (one undo step); false when that would
    // change nothing (no step is pushed then).
    bool apply_bulge_buster();

    int current_tool = edit_body_tool;
    // One relative size and one strength per tool (9 x 1 x 1).
    std::unique_ptr<OrvixVisionLib::VArray> relative_radii;
    std::unique_ptr<OrvixVisionLib::VArray> strengths;
    QTimeLine* hold_time_line = nullptr;
    TorvaneDrawCircleCursor* circle_cursor = nullptr;
    TorvaneDrawSquareCursor* square_cursor = nullptr;
    TorvaneDrawBulgeBusterPreview* bulge_buster_preview = nullptr;
    std::unique_ptr<BodySculpting::BulgeEstimator> warp_estimator;

    // Pointer state.
    bool mouse_inside = false;
    bool shift_toggle = false;
    bool right_button_toggle = false;
    bool left_button_held = false;
    bool right_button_held = false;
    int tool_at_leave = edit_body_tool;
    // Set by every pointer move.
    bool pointer_moved = false;

    // Stroke state.
    int warp_stroke = 0;
    OrvixVisionLib::VPoint2D last_point;
    OrvixVisionLib::VPoint2D global_drag_point;
    std::unique_ptr<OrvixVisionLib::VArray> saved_positioner_parameters;
    // A curve or joint drag has taken the state before it; the curve-set drag warp has been
    // prepared from it.
    bool curve_drag_begun = false;
    bool curve_drag_prepared = false;
    bool joint_drag_begun = false;
    QString tool_note;

    // What the free-hand tools show: the curves ('C' toggles it), the skeleton, and
    // whether the curve drawers are marked visible.
    bool brush_show_curves = false;
    bool brush_show_skeleton = false;
    // What "edit body" shows: curves and skeleton.
    bool edit_body_show_curves = true;
    bool edit_body_show_skeleton = true;
};
