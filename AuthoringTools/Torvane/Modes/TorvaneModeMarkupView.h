#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The markup stage that shows the fitted body model over the photograph in full colour,
// and the transition through which the markup returns to an editing mode.
class TorvaneModeMarkupView : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeMarkupView(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("MARKUP_VIEW"); }

    // The transition back to an editing mode: its duration in ms, and the editing mode the
    // markup view goes on to when the transition ends.
    void prepare_return_to_edit(int duration_ms, const QString& mode_name);
    int inq_transition_duration() const { return transition_duration; }
    bool inq_return_to_edit() const { return return_to_edit; }
    const QString& inq_return_mode_name() const { return return_mode_name; }

private:
    int transition_duration = 0;
    bool return_to_edit = false;
    QString return_mode_name;
};
