#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The markup stage that places the face of the person to work on (and, in the first
// stage, lets the user choose that person). Started for a photograph without people.
// Shows the photograph washed out; its companion is the default left null mode.
class TorvaneModeMarkupFace : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeMarkupFace(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("MARKUP_FACE"); }

    // Set by the main object right after switching here: true in the first markup stage,
    // where the user chooses the person, false in the second.
    void set_choose_subject(bool choose) { choose_subject = choose; }
    bool inq_choose_subject() const { return choose_subject; }

private:
    bool choose_subject = false;
};
