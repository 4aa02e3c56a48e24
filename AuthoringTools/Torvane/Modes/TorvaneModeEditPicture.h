#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

// The editing mode of the whole picture's colour and tone adjustments.
class TorvaneModeEditPicture : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditPicture(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_PICTURE"); }
};
