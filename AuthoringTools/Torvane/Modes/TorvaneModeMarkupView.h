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
};
