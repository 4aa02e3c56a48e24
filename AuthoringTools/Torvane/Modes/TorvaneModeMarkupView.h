#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

#include <QString>

#include <functional>
#include <vector>

class QTimeLine;
class TorvaneDrawCurveSpline;

// The markup stage that shows the fitted body model over the photograph in full colour
// (every person's outline, coloured as the editing sections colour it, while the finished
// markup waits for Finish or Adjust), and the transition through which the markup returns to an editing mode: when a return
// is prepared, starting the mode plays its transition time line, and the end of the
// transition moves on to the editing mode that was named.
class TorvaneModeMarkupView : public TorvaneModeBase
{
    Q_OBJECT

public:
    // The share of moves to editing that offer the session statistics for sending.
    static constexpr double statistics_send_share = 0.25;

    explicit TorvaneModeMarkupView(TorvaneMain* main_in);

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::markup_view); }
    // Starts the transition when a return to editing is prepared.
    void after_start() override;
    // Stops a transition that is still running: leaving the mode cancels the return.
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    // The people's outlines, not to be picked or dragged.
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    // The outline drawers: one per curve of every person, person after person.
    const std::vector<TorvaneDrawCurveSpline*>& inq_outline_draws() const { return outline_draws; }

    // The transition back to an editing mode: its duration in ms, and the editing mode the
    // markup view goes on to when the transition ends.
    void prepare_return_to_edit(int duration_ms, const QString& mode_name);
    int inq_transition_duration() const { return transition_duration; }
    bool inq_return_to_edit() const { return return_to_edit; }
    const QString& inq_return_mode_name() const { return return_mode_name; }
    QTimeLine* inq_transition() const { return transition; }

    // Where move_to_edit draws its uniform number in [0, 1) from; the global generator
    // when unset.
    void set_uniform_draw(std::function<double()> draw) { uniform_draw = std::move(draw); }

public slots:
    // Leaves the markup for the prepared editing mode: the modes are prepared for the
    // project (the work that needs no GUI thread beside the window, with its progress
    // shown), then the session statistics are offered for sending on a quarter of the
    // moves, and the editing mode starts, the finish one undo step. Nothing without a
    // prepared return; a preparation that fails leaves the finished markup and its
    // question.
    void move_to_edit();

private:
    // The part of move_to_edit after the modes' preparation (prepared: whether they were),
    // which took that long.
    void enter_edit(const QString& next, bool prepared, double init_seconds);

    int transition_duration = 0;
    bool return_to_edit = false;
    QString return_mode_name;
    QTimeLine* transition = nullptr;
    std::function<double()> uniform_draw;
    std::vector<TorvaneDrawCurveSpline*> outline_draws;
};
