#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

#include <vector>

class ConstraintPatchViewBase;
class QTimer;
class TorvaneModeEditConstraints;

// The left-canvas companion of the constraint editing mode ("EDIT_CONSTRAINTS_MARKUP"):
// the photograph as it was, washed out, with the constraint regions' patch views in
// green, where the user draws with the section's current tool. The left button's press,
// moves and release go to the tool in photograph coordinates; Escape drops the gesture
// under way, Delete and Backspace go to the tool. Return or Enter held hides the views
// (the plain photograph) until released.
class TorvaneModeEditConstraintsMarkup : public TorvaneModeBase
{
    Q_OBJECT

public:
    TorvaneModeEditConstraintsMarkup(TorvaneMain* main_in, TorvaneModeEditConstraints* owner_in);
    ~TorvaneModeEditConstraintsMarkup() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_constraints_markup); }

    // The straight lines of the photograph are found the first time (for the automatic
    // straight-line regions), on the working-size picture.
    void start_mode(const OrvixVisionLib::VString& argument) override;
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    // Shows the display picture, lists the views and becomes active.
    void add_draws(TorvaneCanvasController* controller) override;
    // The canvas deleted the views and the tool's drawers: they are forgotten.
    void remove_draws() override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void key_press_event(QKeyEvent* event) override;
    void key_release_event(QKeyEvent* event) override;
    // The tool's ring leaves with the pointer (unless a gesture is under way).
    void leave_event() override;

    // The views made anew from the regions as they are (only while attached), the canvas
    // told (VQCanvas::changed).
    void refresh_views();
    // refresh_views at the next turn of the event loop: the many notifications of one
    // edit make one refresh.
    void request_views_refresh();
    const std::vector<ConstraintPatchViewBase*>& inq_views() const { return views; }
    bool inq_views_shown() const { return views_shown; }

private:
    void drop_views();

    TorvaneModeEditConstraints* owner = nullptr;
    // Listed on (and owned by) the canvas while the mode is attached.
    std::vector<ConstraintPatchViewBase*> views;
    bool views_shown = true;
    bool pressed = false;
    QTimer* views_timer = nullptr;
};
