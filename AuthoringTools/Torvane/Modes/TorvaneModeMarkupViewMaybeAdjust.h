#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The markup stage that fits the body model to the photograph. The fitting is long, so
// the mode starts on the initialiser's worker thread behind a progress message while
// the window keeps painting. Shows the photograph washed out.
class TorvaneModeMarkupViewMaybeAdjust : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeMarkupViewMaybeAdjust(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"); }
    // A threaded initialiser: the fitting runs on its worker thread.
    TorvaneModeInitialiser* create_initialiser() override;
};
