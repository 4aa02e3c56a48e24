#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

// The editing mode of the free-hand reshaping tools (brushes, drag, expand, contract).
class TorvaneModeEditTools : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditTools(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_TOOLS"); }
};
