#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

// The editing mode of the skin, with the belly-button handle on the left canvas.
class TorvaneModeEditSkin : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditSkin(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_SKIN"); }
    // Its own left-canvas companion, TorvaneModeEditSkinMarkup.
    void create_companion() override;
};
