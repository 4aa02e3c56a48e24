#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The plain left-canvas mode beside an editing mode: the photograph as it was, for the
// before/after comparison.
class TorvaneModeEditView : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditView(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_VIEW"); }
};
