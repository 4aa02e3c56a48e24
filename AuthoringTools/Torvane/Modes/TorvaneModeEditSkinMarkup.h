#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The left-canvas companion of the skin editing mode, where the belly button is placed.
// Shows the photograph washed out.
class TorvaneModeEditSkinMarkup : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditSkinMarkup(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_SKIN_MARKUP"); }
};
