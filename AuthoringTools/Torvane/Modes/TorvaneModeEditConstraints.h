#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintWarpSetting.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

class QTimer;
class TorvaneConstrainedWarpingInterface;

namespace BodySculpting {
class WarpParameterInterface;
}

// The editing mode where the user protects parts of the photograph from the reshaping
// ("EDIT_CONSTRAINTS", right canvas, with both canvases shown): walls, furniture or the
// other arm are painted or drawn as constraint regions on the left canvas, the unwarped
// photograph (its companion "EDIT_CONSTRAINTS_MARKUP" does the drawing), while the right
// canvas shows the photograph reshaped under those regions. A press on the right canvas
// asks the interface to tell the user where to draw (showWarpFixerRightCanvasDialog).
//
// The section's interface is the mode's TorvaneConstrainedWarpingInterface
// (context property constrained_warping_interface). Every edit of the regions redraws the
// right canvas once per turn of the event loop, however many edits arrived meanwhile.
// The section switch (CommandWarpingModesSectionOnOff) lets the warp run without the
// regions while off; the regions stay, and are saved with the project.
//
// Each person's face is held by an automatic face region, which follows the face outline
// each time the mode starts (a face without outline points gets none).
class TorvaneModeEditConstraints : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    // The section's handle in the interface.
    static constexpr const char* section_handle = "constraints";

    explicit TorvaneModeEditConstraints(TorvaneMain* main_in);
    ~TorvaneModeEditConstraints() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_constraints); }
    // Protection changes how the reshaping warps the picture: a fold is told as this
    // section's own.
    bool own_changes_reshape() const override { return true; }
    // Its own left-canvas companion, TorvaneModeEditConstraintsMarkup.
    void create_companion() override;
    void start_mode(const OrvixVisionLib::VString& argument) override;
    void reset() override;
    // A project opened with its regions switched off keeps the section off.
    bool init_for_project() override;
    // Both canvases: the drawing on the left, the result on the right.
    // "before" over the left canvas is where the user draws.
    void update_canvas_titles() override;
    // A press on the right canvas: the interface points the user to the left canvas.
    void mouse_press_event(QMouseEvent* event) override;

    TorvaneConstrainedWarpingInterface* inq_constrained_warping_interface() const { return constrained_warping_interface; }

    // The section's header switch: one undoable step when it changes the state.
    Q_INVOKABLE void set_section_on_from_qml(bool on);
    // The image warper's weight settings and the picture border's fixing, for the
    // interface's advanced settings. Each change is one undo step
    // (CommandConstraintWarpSetting); values that are not positive are refused, and the
    // border is left alone while the section is off.
    Q_INVOKABLE double inq_mls_weight_parameter();
    Q_INVOKABLE void set_mls_weight_parameter(double exponent);
    Q_INVOKABLE double inq_mls_max_weight();
    Q_INVOKABLE void set_mls_max_weight(double weight);
    Q_INVOKABLE bool inq_fix_borders();
    Q_INVOKABLE void set_fix_borders(bool on);
    // What the undo steps do: the setting takes the value now. A border held again takes
    // the strength given (NaN: the default).
    void apply_mls_weight_parameter(double exponent);
    void apply_mls_max_weight(double weight);
    void apply_fix_borders(bool on, double border_strength);

    // After an edit of the regions: the right canvas is redrawn at the next turn of the
    // event loop (the left canvas's views follow the interface's overlaysChanged).
    void constraints_edited();
    // The right canvas redrawn now when a redraw waits.
    void redraw_now();
    bool has_pending_redraw() const override;

signals:
    // A warp setting changed (by the user, undo or redo).
    void warpSettingsChanged();

public slots:
    // Off: the warp runs without the regions (they are kept); on: with them again. The
    // interface's switch follows.
    void set_section_on(bool on);

private:
    // The warper's parameter interface; null without a warper.
    BodySculpting::WarpParameterInterface* inq_warp_parameters();
    // The face region of every person follows the face outline.
    void update_face_regions();
    // The switch's state follows the warper's (a project read from a file may have its
    // regions off); the interface is told when it changes.
    void follow_warper_section_state();
    // The interface's switch is told the section's state (not taken as the user's).
    void tell_section_state();
    // The held border's strength; NaN while the border is not held.
    double inq_held_border_strength();
    // A positive value given to the warper through `setter`, then the right canvas redrawn
    // and the controls told; nothing without a warper or for a value not above zero.
    void apply_positive_warp_setting(void (BodySculpting::WarpParameterInterface::*setter)(double), double value);
    // One undo step from before to after, when they differ and the warper exists.
    void push_warp_setting(CommandConstraintWarpSetting::Setting setting, double before, double after);

    TorvaneConstrainedWarpingInterface* constrained_warping_interface = nullptr;
    QTimer* redraw_timer = nullptr;
};
